#pragma once

#include "model/report.h"
#include "sections/descriptions.h"

namespace velkan {

namespace tables::devsleep {
inline constexpr Setting kRows[] = {
    enumerated("DevSleep Support", "devsleep_support", bits(1672, 0, 1), lists::kSupport),
    enumerated("DevSleep Wakeup with COMWAKE", "devsleep_wakeup_with_comwake", bits(1672, 4, 5), lists::kSupport),
};
inline constexpr Section kSection{{"\nDevSleep Settings\n", "devsleep"}, {kLabelWidth, kRows}};
}  // namespace tables::devsleep

constexpr void write_devsleep(const CduImage& image, ReportStream& out) {
    write_section(image, tables::devsleep::kSection, out);
}

}  // namespace velkan
