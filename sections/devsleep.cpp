/*
 * Prints two support settings from separate bit pairs of byte 1672. This holds for
 * power-management layout 1 only, since layout 2 reads the same byte as its auto slumber timer.
 */
#include "sections/descriptions.h"
#include "sections/sections.h"

namespace velkan {

namespace {
constexpr Setting kRows[] = {
    enumerated("DevSleep Support", "devsleep_support", bits(1672, 0, 1), lists::kSupport),
    enumerated("DevSleep Wakeup with COMWAKE", "devsleep_wakeup_with_comwake", bits(1672, 4, 5), lists::kSupport),
};
constexpr Section kSection{{"\nDevSleep Settings\n", "devsleep"}, {kLabelWidth, kRows}};
}  // namespace

void write_devsleep(const CduImage& image, ReportStream& out) {
    write_section(image, kSection, out);
}

}  // namespace velkan
