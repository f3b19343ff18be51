#include <array>

#include "sections/sections.h"

namespace velkan {

namespace {
// Thirty entries of four bytes: attribute, internal id, threshold, flag.
// An entry whose four bytes are all zero is empty.
constexpr unsigned kTableOffset = 1796;
constexpr unsigned kEntries = 30;
constexpr unsigned kEntrySize = 4;
}  // namespace

void write_smart_settings(const CduImage& image, ReportStream& out) {
    std::array<SmartAttribute, kEntries> defined{};
    std::size_t count = 0;
    for (unsigned i = 0; i < kEntries; ++i) {
        const std::uint8_t* e = image.data() + kTableOffset + i * kEntrySize;
        if ((e[0] | e[1] | e[2] | e[3]) == 0) continue;
        defined[count++] = SmartAttribute{static_cast<std::uint8_t>(i), e[0], e[1], e[2], e[3]};
    }
    out.smart_attributes(std::span<const SmartAttribute>(defined.data(), count));
}

}  // namespace velkan
