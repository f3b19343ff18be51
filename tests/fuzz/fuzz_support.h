#pragma once

// What the fuzz targets share: loading an input as a file is loaded, the
// report it renders, and failing loudly when a property does not hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/cdu_image.h"

namespace velkan::fuzz {

[[noreturn]] void fail(const char* what, std::string_view context = {});
void check(bool ok, const char* what, std::string_view context = {});

// An input loaded as velkan loads a file, and the report it renders.
struct Rendered {
    CduImage image{};
    std::string text;
};
Rendered render(const std::uint8_t* data, std::size_t size);

std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace velkan::fuzz
