#include <array>

#include "sections/sections.h"

namespace velkan {

void write_smart_settings(const CduImage& image, ReportStream& out) {
    std::array<SmartAttribute, kSmartEntries> defined{};
    std::size_t count = 0;
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        const std::uint8_t* e = image.data() + kSmartTableOffset + i * kSmartEntrySize;
        if ((e[0] | e[1] | e[2] | e[3]) == 0) continue;
        defined[count++] = SmartAttribute{static_cast<std::uint8_t>(i), e[0], e[1], e[2], e[3]};
    }
    out.smart_attributes(std::span<const SmartAttribute>(defined.data(), count));
}

}  // namespace velkan
