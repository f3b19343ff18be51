/*
 * Finds where two recorded reports differ and renders the result as text lines or as JSON.
 * Settings are paired by key and SMART entries by index, and each pair that differs or lacks a
 * side becomes a difference record, the missing side being null or nullopt. The renderers work
 * from those records alone. Setting differences point at the settings inside the two reports, so
 * the reports must stay alive and unchanged for as long as the Comparison is used.
 */
#include "report/compare.h"

#include <cstdio>
#include <map>
#include <set>

#include "report/json_text.h"

namespace velkan {

namespace {

// Settings are matched by key, which is unique across the report.
std::string_view key_of(const RecordedSetting& s) { return s.setting->key; }

// The index is left out, as the caller has already matched it.
bool same(const SmartAttribute& x, const SmartAttribute& y) {
    return x.attribute == y.attribute && x.internal_id == y.internal_id &&
           x.threshold == y.threshold && x.flag == y.flag;
}

// Merges both lists into one sequence that follows a's order, with the settings only b has slotted
// in beside their neighbours. With P, Q, R in a and P, X, R in b, all in one section, X is
// reported as only in B right after P is matched, then Q as only in A, and P and R only if their
// values differ.
void compare_settings(const RecordedReport& a, const RecordedReport& b,
                      std::vector<SettingDifference>& out) {
    // Maps each key to its position in b; emplace keeps the first position should a key repeat.
    std::map<std::string_view, std::size_t> in_b;
    for (std::size_t i = 0; i < b.settings.size(); ++i) in_b.emplace(key_of(b.settings[i]), i);
    std::set<std::string_view> in_a;
    for (const RecordedSetting& s : a.settings) in_a.insert(key_of(s));

    // The first setting of b not yet dealt with. It only moves forward, so no setting of b is
    // reported twice.
    std::size_t next_b = 0;
    // The bound is tested before more(), so a condition may read b.settings[next_b] without a
    // check of its own.
    const auto only_b_while = [&](auto more) {
        for (; next_b < b.settings.size() && more(); ++next_b)
            out.push_back({nullptr, &b.settings[next_b]});
    };
    for (const RecordedSetting& s : a.settings) {
        const auto match = in_b.find(key_of(s));
        // A match behind next_b has already been passed, which happens when the two orders
        // disagree. With P, Q in a and Q, P in b, matching P first reports Q as only in B, and Q's
        // own turn then reports it as only in A.
        if (match == in_b.end() || match->second < next_b) {
            out.push_back({&s, nullptr});
            continue;
        }
        // Reports what b holds ahead of the match. The loop ends with next_b on the match itself,
        // which the next line relies on.
        only_b_while([&] { return next_b < match->second; });
        const RecordedSetting& t = b.settings[next_b++];
        if (s.value != t.value) out.push_back({&s, &t});
        // Takes b's extra settings here while they belong to the same section, so that they are
        // not held back until the next match. A key that a also has stops the run, since it must
        // wait to be paired.
        only_b_while([&] {
            const RecordedSetting& u = b.settings[next_b];
            return u.section == s.section && in_a.count(key_of(u)) == 0;
        });
    }
    // Whatever b still holds once a is used up has no partner left.
    only_b_while([] { return true; });
}

// Both lists hold the defined entries in index order.
void compare_smart(const std::vector<SmartAttribute>& a, const std::vector<SmartAttribute>& b,
                   std::vector<SmartDifference>& out) {
    // A merge of two sorted lists, which needs both in ascending index order. Indexes 1, 3 against
    // 3, 5 give 1 with no b side, 3 if its bytes differ, and 5 with no a side.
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

// "[Section / Group] Label"
void append_place(std::string& out, const RecordedSetting& s) {
    out.push_back('[');
    out.append(s.section);
    if (!s.group.empty()) out.append(" / ").append(s.group);
    out.append("] ").append(s.setting->label);
}

// The value as the report shows it, with its description in parentheses.
void append_value(std::string& out, const RecordedSetting& s) {
    out.append(std::to_string(s.value));
    if (s.description != nullptr) out.append(" (").append(s.description->text).append(")");
}

void append_entry(std::string& out, const std::optional<SmartAttribute>& e) {
    if (!e) {
        out.append("empty");
        return;
    }
    // The longest text, such as "0xff 0xff 255 0xff", takes 18 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "0x%02x 0x%02x %u 0x%02x", e->attribute, e->internal_id,
                  e->threshold, e->flag);
    out.append(text);
}

void append_side_json(std::string& out, const RecordedSetting* s) {
    // A missing side is null as a whole; a side whose value merely has no description is an object
    // with a null description.
    if (s == nullptr) return append_json_null(out);
    out.append("{\"value\": ");
    append_json_number(out, s->value);
    out.append(", \"description\": ");
    if (s->description != nullptr) append_json_string(out, s->description->text);
    else append_json_null(out);
    out.push_back('}');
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

// A JSON array with one element on each line: "[]" when empty, else
// "[\n  ELEMENT,\n  ELEMENT\n ]".
template <typename T, typename Append>
void append_list_json(std::string& out, const std::vector<T>& items, Append append) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each element, so the last one is not followed by a comma,
        // which JSON forbids.
        out.append(i == 0 ? "\n  " : ",\n  ");
        append(items[i]);
    }
    if (!items.empty()) out.append("\n ");
    out.push_back(']');
}

}  // namespace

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
    // Without differences the text is empty, with not even the two file name lines.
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
        append_place(out, d.place());
        out.append(": ");
        // One side at most is null, so once b is known to be missing, a can be dereferenced, and
        // the other way round.
        if (d.b == nullptr) {
            out.append("only in A: ");
            append_value(out, *d.a);
        } else if (d.a == nullptr) {
            out.append("only in B: ");
            append_value(out, *d.b);
        } else {
            append_value(out, *d.a);
            out.append(" -> ");
            append_value(out, *d.b);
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
    out.append(",\n \"differences\": ");
    append_list_json(out, c.settings, [&](const SettingDifference& d) {
        // The place is taken from d.place() and not from d.a or d.b, since either of those may be
        // null.
        const RecordedSetting& s = d.place();
        out.append("{\"section\": ");
        append_json_string(out, s.section);
        out.append(", \"section_key\": ");
        append_json_string_or_null(out, s.section_key);
        out.append(", \"group\": ");
        append_json_string_or_null(out, s.group);
        out.append(", \"label\": ");
        append_json_string(out, s.setting->label);
        out.append(", \"key\": ");
        append_json_string_or_null(out, key_of(s));
        out.append(", \"a\": ");
        append_side_json(out, d.a);
        out.append(", \"b\": ");
        append_side_json(out, d.b);
        out.push_back('}');
    });
    out.append(",\n \"smart\": ");
    append_list_json(out, c.smart, [&](const SmartDifference& d) {
        out.append("{\"index\": ");
        append_json_number(out, d.index);
        out.append(", \"a\": ");
        append_entry_json(out, d.a);
        out.append(", \"b\": ");
        append_entry_json(out, d.b);
        out.push_back('}');
    });
    out.append("}\n");
    return out;
}

}  // namespace velkan
