#include "diff/directories.h"

#include <algorithm>
#include <utility>

#include "diff/diff_text.h"
#include "writers/file_name.h"
#include "writers/json_names.h"

namespace velkan {

MatchedNames match_names(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    MatchedNames m;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i] < b[j])) {
            m.only_a.push_back(std::move(a[i++]));
        } else if (i == a.size() || b[j] < a[i]) {
            m.only_b.push_back(std::move(b[j++]));
        } else {
            m.both.push_back(std::move(a[i++]));
            ++j;
        }
    }
    return m;
}

std::string path_in(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

void append_only_in(std::string& out, std::string_view dir, std::string_view name) {
    out.append("Only in ");
    append_shown_name(out, dir);
    out.append(": ");
    append_shown_name(out, name);
    out.push_back('\n');
}

void DirectoryText::add(const Comparison& c, std::string_view name, std::string& out) const {
    append_comparison_text(out, c, path_in(dir_a_, name), path_in(dir_b_, name));
}

void DirectoryText::end(const MatchedNames& names, std::string& out) const {
    for (const std::string& name : names.only_a) append_only_in(out, dir_a_, name);
    for (const std::string& name : names.only_b) append_only_in(out, dir_b_, name);
}

void begin_directories_json(JsonWriter& out, std::string_view dir_a, std::string_view dir_b) {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kFormatVersion);
    out.number(kComparisonFormatVersion);
    for (const auto& [key, dir] : {std::pair{names::kA, dir_a}, std::pair{names::kB, dir_b}}) {
        out.key(key);
        out.begin_object();
        out.key(names::kDirectory);
        out.string(dir);
        out.end_object();
    }
    out.key(names::kPairs);
    out.begin_array();
}

void write_pair_json(JsonWriter& out, const Comparison& c, std::string_view name, std::string_view path_a,
                     std::string_view path_b) {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kName);
    out.string(name);
    write_compared_json(out, c, path_a, path_b);
    out.end_object();
}

void end_directories_json(JsonWriter& out, const MatchedNames& m) {
    namespace names = json_names;
    out.end_array();
    for (const auto& [key, list] : {std::pair{names::kOnlyInA, &m.only_a}, std::pair{names::kOnlyInB, &m.only_b}}) {
        out.key(key);
        out.begin_array();
        for (const std::string& name : *list) out.string(name);
        out.end_array();
    }
    out.end_object();
    out.end_document();
}

}  // namespace velkan
