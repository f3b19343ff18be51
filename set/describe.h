#pragma once

// What velkan-set knows of a key, for someone about to write it: where the
// setting lies, what it takes and, given an image, what it holds there.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/cdu_image.h"

namespace velkan {

// For each key, in the order given, a block of lines, the blocks separated
// by a blank line:
//
//   led_blink_rate
//     section  Led Settings (led)
//     label    LED Blink Rate
//     offset   1542
//     bits     4-5
//     kind     enumerated
//     values   0 (250ms)
//              1 (500ms)
//     current  1 (500ms)
//
// The section by its title and key; "group" (its name and key) for a setting
// of a group, "layout" for one that only one power-management layout has;
// every value with a description, or for a numeric setting the range its
// field holds; and, with an image, "current": the value as the report prints
// it, or that the image's layout does not have the setting. A SMART entry
// (smart_00 to smart_29) is described as its four bytes.
//
// A key that names nothing adds its message to errors ("unknown key 'x'
// (did you mean ...?)", without the program's name) and no block; the text
// of the others is returned all the same.
std::string describe_settings(std::span<const std::string_view> keys, const CduImage* image,
                              std::vector<std::string>& errors);

}  // namespace velkan
