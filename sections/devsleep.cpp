#include "sections/descriptions.h"
#include "sections/sections.h"

namespace velkan {

namespace {
constexpr Heading kHeading{"\nDevSleep Settings\n"};

constexpr Setting kRows[] = {
    enumerated("DevSleep Support", bits(1672, 0, 1), lists::kSupport),
    enumerated("DevSleep Wakeup with COMWAKE", bits(1672, 4, 5), lists::kSupport),
};
constexpr SettingTable kTable{kLabelWidth, kRows};
}  // namespace

void write_devsleep(const CduImage& image, ReportStream& out) {
    out.heading(kHeading);
    write_table(image, kTable, out);
}

}  // namespace velkan
