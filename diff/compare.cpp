#include "diff/compare.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "writers/json_text.h"

namespace velkan {

namespace {

// Settings are matched by key, which is unique across the report.
std::string_view key_of(const RecordedSetting& s) { return s.setting->key; }

bool same(const SmartAttribute& x, const SmartAttribute& y) {
    return x.attribute == y.attribute && x.internal_id == y.internal_id &&
           x.threshold == y.threshold && x.flag == y.flag;
}

void compare_settings(const RecordedReport& a, const RecordedReport& b,
                      std::vector<SettingDifference>& out) {
    std::map<std::string_view, std::size_t> in_b;
    for (std::size_t i = 0; i < b.settings.size(); ++i) in_b.emplace(key_of(b.settings[i]), i);
    std::set<std::string_view> in_a;
    for (const RecordedSetting& s : a.settings) in_a.insert(key_of(s));

    std::size_t next_b = 0;
    const auto only_b_while = [&](auto more) {
        for (; next_b < b.settings.size() && more(); ++next_b)
            out.push_back({nullptr, &b.settings[next_b]});
    };
    for (const RecordedSetting& s : a.settings) {
        const auto match = in_b.find(key_of(s));
        if (match == in_b.end() || match->second < next_b) {
            out.push_back({&s, nullptr});
            continue;
        }
        only_b_while([&] { return next_b < match->second; });
        const RecordedSetting& t = b.settings[next_b++];
        if (s.value != t.value) out.push_back({&s, &t});
        only_b_while([&] {
            const RecordedSetting& u = b.settings[next_b];
            return u.section == s.section && in_a.count(key_of(u)) == 0;
        });
    }
    only_b_while([] { return true; });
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
            if (!same(*x, *y)) out.push_back({x->index, *x, *y});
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

void append_recorded_place(std::string& out, const RecordedSetting& s) {
    append_place(out, s.section, s.group, *s.setting);
}

void append_recorded_value(std::string& out, const RecordedSetting& s) {
    append_value(out, s.value, s.description);
}

}  // namespace

void append_place(std::string& out, std::string_view section, std::string_view group,
                  const Setting& setting) {
    out.push_back('[');
    out.append(section);
    if (!group.empty()) out.append(" / ").append(group);
    out.append("] ").append(setting.label);
}

void append_number(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append_value(std::string& out, std::int32_t value, const Description* description) {
    append_number(out, value);
    if (description != nullptr) out.append(" (").append(description->text).append(")");
}

void append_entry(std::string& out, const std::optional<SmartAttribute>& e) {
    if (!e) {
        out.append("empty");
        return;
    }
    // Written by hand: this runs for every entry of every image of a fleet.
    static constexpr char kHex[] = "0123456789abcdef";
    const auto hex = [&](std::uint8_t byte) {
        const char text[4] = {'0', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(text, sizeof text);
    };
    hex(e->attribute);
    out.push_back(' ');
    hex(e->internal_id);
    out.push_back(' ');
    append_number(out, e->threshold);
    out.push_back(' ');
    hex(e->flag);
}

void append_place_json(std::string& out, std::string_view section, std::string_view section_key,
                       std::string_view group, const Setting& setting) {
    out.append("\"section\": ");
    append_json_string(out, section);
    out.append(", \"section_key\": ");
    append_json_string_or_null(out, section_key);
    out.append(", \"group\": ");
    append_json_string_or_null(out, group);
    out.append(", \"label\": ");
    append_json_string(out, setting.label);
    out.append(", \"key\": ");
    append_json_string_or_null(out, setting.key);
}

void append_entry_json(std::string& out, const std::optional<SmartAttribute>& e) {
    if (!e) return append_json_null(out);
    out.append("{\"attribute\": ");
    append_json_number(out, e->attribute);
    out.append(", \"internal_id\": ");
    append_json_number(out, e->internal_id);
    out.append(", \"threshold\": ");
    append_json_number(out, e->threshold);
    out.append(", \"flag\": ");
    append_json_number(out, e->flag);
    out.push_back('}');
}

void append_file_json(std::string& out, std::string_view path, std::size_t bytes_read) {
    out.append("{\"file\": ");
    append_json_string(out, path);
    out.append(", \"bytes_read\": ");
    append_json_number(out, static_cast<std::int64_t>(bytes_read));
    out.push_back('}');
}

void append_differences_json(std::string& out, const Comparison& c, std::string_view indent) {
    out.append("\"differences\": ");
    append_json_list(out, c.settings, indent, [&](const SettingDifference& d) {
        const RecordedSetting& s = d.place();
        out.push_back('{');
        append_place_json(out, s.section, s.section_key, s.group, *s.setting);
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

Comparison compare(ComparedImage a, ComparedImage b) {
    Comparison c;
    c.bytes_read_a = a.bytes_read;
    c.bytes_read_b = b.bytes_read;
    compare_settings(a.report, b.report, c.settings);
    compare_smart(a.report.smart, b.report.smart, c.smart);
    return c;
}

std::string comparison_text(const Comparison& c, std::string_view path_a, std::string_view path_b) {
    std::string out;
    if (!c.any()) return out;
    out.append("--- ").append(path_a).append("\n+++ ").append(path_b).push_back('\n');
    return out.append(comparison_lines(c));
}

std::string comparison_lines(const Comparison& c) {
    std::string out;
    if (c.bytes_read_differ())
        out.append("[Image] bytes read: ")
            .append(std::to_string(c.bytes_read_a))
            .append(" -> ")
            .append(std::to_string(c.bytes_read_b))
            .push_back('\n');
    for (const SettingDifference& d : c.settings) {
        append_recorded_place(out, d.place());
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
        char index[8];
        std::snprintf(index, sizeof index, "%02u", d.index);
        out.append("[SMART] ").append(index).append(": ");
        append_entry(out, d.a);
        out.append(" -> ");
        append_entry(out, d.b);
        out.push_back('\n');
    }
    return out;
}

std::string comparison_json(const Comparison& c, std::string_view path_a, std::string_view path_b) {
    std::string out = "{\"format_version\": 1,\n \"a\": ";
    append_file_json(out, path_a, c.bytes_read_a);
    out.append(",\n \"b\": ");
    append_file_json(out, path_b, c.bytes_read_b);
    out.append(",\n ");
    append_differences_json(out, c, " ");
    out.append("}\n");
    return out;
}

}  // namespace velkan
