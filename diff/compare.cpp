#include "diff/compare.h"

#include "check/check.h"
#include "diff/diff_text.h"
#include "model/catalogue.h"
#include "writers/json_text.h"

namespace velkan {

namespace {

// Both reports print their settings in the catalogue's order, each leaving
// out the other layouts' settings: walked side by side by their places in
// the catalogue, a setting both print is met on both sides at once.
void compare_settings(const RecordedReport& a, const RecordedReport& b,
                      std::vector<SettingDifference>& out) {
    const std::vector<RecordedSetting>& x = a.settings;
    const std::vector<RecordedSetting>& y = b.settings;
    CataloguePlace in_a, in_b;
    constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
    const auto place = [](const std::vector<RecordedSetting>& s, std::size_t i, CataloguePlace& p) {
        return i < s.size() ? p.next(*s[i].setting) : kEnd;
    };
    std::size_t i = 0, j = 0;
    std::size_t at_a = place(x, i, in_a), at_b = place(y, j, in_b);
    while (i < x.size() || j < y.size()) {
        if (at_a == at_b) {
            if (x[i].value != y[j].value) out.push_back({&x[i], &y[j]});
            at_a = place(x, ++i, in_a);
            at_b = place(y, ++j, in_b);
        } else if (at_a < at_b) {
            out.push_back({&x[i], nullptr});
            at_a = place(x, ++i, in_a);
        } else {
            out.push_back({nullptr, &y[j]});
            at_b = place(y, ++j, in_b);
        }
    }
}

// Both lists hold the defined entries in index order.
void compare_smart(const std::vector<SmartAttribute>& a, const std::vector<SmartAttribute>& b,
                   std::vector<SmartDifference>& out) {
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() || y != b.end()) {
        if (y == b.end() || (x != a.end() && x->index < y->index)) {
            out.push_back({x->index, *x, std::nullopt});
            ++x;
        } else if (x == a.end() || y->index < x->index) {
            out.push_back({y->index, std::nullopt, *y});
            ++y;
        } else {
            if (smart_key(*x) != smart_key(*y)) out.push_back({x->index, *x, *y});
            ++x;
            ++y;
        }
    }
}

void append_side_json(std::string& out, const RecordedSetting* s) {
    if (s == nullptr) return append_json_null(out);
    out.append("{\"value\": ");
    append_json_number(out, s->value);
    out.append(", \"description\": ");
    if (s->description != nullptr) append_json_string(out, s->description->text);
    else append_json_null(out);
    out.push_back('}');
}

void append_recorded_value(std::string& out, const RecordedSetting& s) {
    append_value(out, s.value, s.description);
}

void append_lines(std::string& out, const Comparison& c) {
    if (c.bytes_read_differ()) {
        out.append("[Image] bytes read: ");
        append_json_number(out, static_cast<std::int64_t>(c.bytes_read_a));
        out.append(" -> ");
        append_json_number(out, static_cast<std::int64_t>(c.bytes_read_b));
        out.push_back('\n');
    }
    for (const SettingDifference& d : c.settings) {
        const RecordedSetting& s = d.place();
        append_place(out, s.section, s.group, *s.setting);
        out.append(": ");
        if (d.b == nullptr) {
            out.append("only in A: ");
            append_recorded_value(out, *d.a);
        } else if (d.a == nullptr) {
            out.append("only in B: ");
            append_recorded_value(out, *d.b);
        } else {
            append_recorded_value(out, *d.a);
            out.append(" -> ");
            append_recorded_value(out, *d.b);
        }
        out.push_back('\n');
    }
    for (const SmartDifference& d : c.smart) {
        append_smart_place(out, d.index);
        out.append(": ");
        append_entry(out, d.a);
        out.append(" -> ");
        append_entry(out, d.b);
        out.push_back('\n');
    }
}

}  // namespace

void append_differences_json(std::string& out, const Comparison& c, std::string_view indent) {
    out.append("\"differences\": ");
    append_json_list(out, c.settings, indent, [&](const SettingDifference& d) {
        const RecordedSetting& s = d.place();
        out.push_back('{');
        append_place_json(out, s.section_key, s.section, s.group, *s.setting);
        out.append(", \"a\": ");
        append_side_json(out, d.a);
        out.append(", \"b\": ");
        append_side_json(out, d.b);
        out.push_back('}');
    });
    out.append(",\n").append(indent).append("\"smart\": ");
    append_json_list(out, c.smart, indent, [&](const SmartDifference& d) {
        out.append("{\"index\": ");
        append_json_number(out, d.index);
        out.append(", \"a\": ");
        append_entry_json(out, d.a);
        out.append(", \"b\": ");
        append_entry_json(out, d.b);
        out.push_back('}');
    });
}

void compare(ComparedImage a, ComparedImage b, Comparison& c) {
    c.bytes_read_a = a.bytes_read;
    c.bytes_read_b = b.bytes_read;
    c.settings.clear();
    c.smart.clear();
    compare_settings(a.report, b.report, c.settings);
    compare_smart(a.report.smart, b.report.smart, c.smart);
}

Comparison compare(ComparedImage a, ComparedImage b) {
    Comparison c;
    compare(a, b, c);
    return c;
}

void append_comparison_text(std::string& out, const Comparison& c, std::string_view path_a,
                            std::string_view path_b) {
    if (!c.any()) return;
    out.append("--- ").append(path_a).append("\n+++ ").append(path_b).push_back('\n');
    append_lines(out, c);
}

std::string comparison_text(const Comparison& c, std::string_view path_a, std::string_view path_b) {
    std::string out;
    append_comparison_text(out, c, path_a, path_b);
    return out;
}

std::string comparison_lines(const Comparison& c) {
    std::string out;
    append_lines(out, c);
    return out;
}

std::string comparison_json(const Comparison& c, std::string_view path_a, std::string_view path_b) {
    std::string out = "{\"format_version\": ";
    append_json_number(out, kFindingsFormatVersion);
    out.append(",\n \"a\": ");
    append_file_json(out, path_a, c.bytes_read_a);
    out.append(",\n \"b\": ");
    append_file_json(out, path_b, c.bytes_read_b);
    out.append(",\n ");
    append_differences_json(out, c, " ");
    out.append("}\n");
    return out;
}

}  // namespace velkan
