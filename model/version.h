#pragma once

#include <string_view>

namespace velkan {

// The project's version, set once in the build ("0.4a").
inline constexpr std::string_view kVersion = VELKAN_VERSION;

}  // namespace velkan
