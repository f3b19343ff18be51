#pragma once

// Two directories compared image by image, as velkan-diff DIR1 DIR2 does:
// the images of the same name in both are compared as two images are, and
// the names only one directory holds are listed after them, as diff does
// with directories. The names are given; reading the directories is the
// program's.

#include <string>
#include <string_view>
#include <vector>

#include "diff/compare.h"
#include "writers/json_writer.h"

namespace velkan {

// The names of two directories matched up, each list in byte order: those
// both hold, and those only one holds.
struct MatchedNames {
    std::vector<std::string> both;
    std::vector<std::string> only_a;
    std::vector<std::string> only_b;
};
// The names may come in any order, as a directory lists them.
MatchedNames match_names(std::vector<std::string> a, std::vector<std::string> b);

// The path of NAME in DIR: DIR/NAME, without a second slash after a DIR
// that ends in one.
std::string path_in(std::string_view dir, std::string_view name);

// "Only in DIR: NAME\n", both shown as file names are (writers/file_name.h).
void append_only_in(std::string& out, std::string_view dir, std::string_view name);

// The text of the comparison: each pair that differs as the two images'
// comparison (comparison_text of DIR1/NAME and DIR2/NAME), in name order,
// then the names only in the first directory, then those only in the
// second, each as an "Only in" line.
class DirectoryText {
public:
    DirectoryText(std::string_view dir_a, std::string_view dir_b) : dir_a_(dir_a), dir_b_(dir_b) {}
    // One pair compared; nothing when its images do not differ.
    void add(const Comparison& c, std::string_view name, std::string& out) const;
    void end(const MatchedNames& names, std::string& out) const;

private:
    std::string dir_a_;
    std::string dir_b_;
};

// The same as one JSON document (velkan-diff(1)):
//   {"format_version": 2, "a": {"directory": DIR1}, "b": {"directory": DIR2},
//    "pairs": [{"name": N, "a": {"file", "bytes_read"}, "b": {...},
//               "differences": [...], "smart": [...], "reserved": [...]}, ...],
//    "only_in_a": [N, ...], "only_in_b": [N, ...]}
// Every pair compared is an element of "pairs", those that do not differ
// too, in name order.
void begin_directories_json(JsonWriter& out, std::string_view dir_a, std::string_view dir_b);
void write_pair_json(JsonWriter& out, const Comparison& c, std::string_view name, std::string_view path_a,
                     std::string_view path_b);
void end_directories_json(JsonWriter& out, const MatchedNames& names);

}  // namespace velkan
