#include <cstring>

#include "sections/sections.h"

namespace velkan {

DefinedSmartEntries defined_smart_entries(const CduImage& image) noexcept {
    DefinedSmartEntries defined;
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        const std::uint8_t* e = image.data() + kSmartTableOffset + i * kSmartEntrySize;
        std::uint32_t word;  // the four bytes at once: most tables are mostly empty
        std::memcpy(&word, e, sizeof word);
        if (word == 0) continue;
        defined.entries[defined.count++] =
            SmartAttribute{static_cast<std::uint8_t>(i), e[0], e[1], e[2], e[3]};
    }
    return defined;
}

void write_smart_settings(const CduImage& image, ReportStream& out) {
    const DefinedSmartEntries defined = defined_smart_entries(image);
    out.smart_attributes(defined.span());
}

}  // namespace velkan
