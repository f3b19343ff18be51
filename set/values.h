#pragma once

// Texts as people write them, set against the texts of the tables: the
// descriptions of a setting's values and the keys of settings. A description
// is matched without regard to case or blanks ("500 ms" is "500ms"); what
// matches nothing is answered with the nearest texts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/setting.h"

namespace velkan {

// The text in lower case without its blanks (spaces and tabs), as
// descriptions are compared: "Default (10 ms)" is "default(10ms)".
std::string folded(std::string_view text);

// The number of single-character insertions, deletions and substitutions
// that turn one text into the other.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The descriptions whose folded text is the text's, in table order.
std::vector<const Description*> folded_matches(Descriptions descriptions, std::string_view text);

// The descriptions nearest to a text that matches none, nearest first, at
// most three; empty when none is near. Near are, first, the descriptions
// that hold a number the text holds ("6" and "6 GBs", "50ms" and "Default
// (50ms)"; not "-1", "LM75" or "PLL/4") or that hold the text or are held by
// it, of three characters or more ("Expanded" and "Expanded Security Erase
// unit"); failing those, for a text that is no number, the descriptions
// fewest edits away if that is a few for the text's length, a third of it
// or two, but never all. A number written in hex is the field's bits and holds no
// number of a description.
std::vector<const Description*> nearest_descriptions(Descriptions descriptions, std::string_view text);

// The descriptions of values other than the number that are that number
// written in decimal, perhaps with a plus sign ("+3" for 3): those a bare
// number could also mean.
std::vector<const Description*> descriptions_reading_as(Descriptions descriptions, std::uint64_t number);

// " (did you mean A, B or C?)", or empty for no suggestions.
std::string did_you_mean(std::span<const std::string> suggestions);

// "3 (6 GBs)": a value with its description, as messages list them.
std::string value_and_description(const Description& description);

}  // namespace velkan
