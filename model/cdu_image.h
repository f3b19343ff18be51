#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velkan {

// The controller configuration block as it is held in memory: 3584 bytes,
// loaded from the start of the image file in two chunks. Bytes the file does
// not supply stay 0.
inline constexpr std::size_t kImageSize = 3584;
inline constexpr std::size_t kChunk1Size = 2048;
inline constexpr std::size_t kChunk2Size = kImageSize - kChunk1Size;

using CduImage = std::array<std::uint8_t, kImageSize>;

}  // namespace velkan
