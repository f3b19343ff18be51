#pragma once

#include <array>

#include "model/report.h"

namespace velkan {

constexpr void write_smart_settings(const CduImage& image, ReportStream& out) {
    std::array<SmartAttribute, kSmartEntries> defined{};
    std::size_t count = 0;
    for (unsigned i = 0; i < kSmartEntries; ++i)
        if (smart_entry_defined(image, i)) defined[count++] = smart_entry(image, i);
    out.smart_attributes(std::span<const SmartAttribute>(defined.data(), count));
}

}  // namespace velkan
