#include "sections/descriptions.h"
#include "sections/sections.h"

namespace velkan {

namespace {
constexpr Setting kRows[] = {
    enumerated("DevSleep Support", bits(1672, 0, 1), lists::kSupport),
    enumerated("DevSleep Wakeup with COMWAKE", bits(1672, 4, 5), lists::kSupport),
};
constexpr Section kSection{{"\nDevSleep Settings\n"}, {kLabelWidth, kRows}};
}  // namespace

void write_devsleep(const CduImage& image, ReportStream& out) {
    write_section(image, kSection, out);
}

}  // namespace velkan
