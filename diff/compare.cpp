#include "diff/compare.h"

#include "diff/diff_text.h"
#include "model/catalogue.h"
#include "writers/json_names.h"
#include "writers/json_text.h"

namespace velkan {

namespace {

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

// {"value": V, "description": D}, or null for a setting the image does not print.
void write_side_json(JsonWriter& out, const RecordedSetting* s) {
    if (s == nullptr) return out.null();
    out.begin_object();
    out.key(json_names::kValue);
    out.number(s->value);
    out.key(json_names::kDescription);
    if (s->description != nullptr) out.string(s->description->text);
    else out.null();
    out.end_object();
}

// At most what one line of the text takes.
std::size_t line_room(const SettingDifference& d) {
    const auto side = [](const RecordedSetting* s) {
        return s == nullptr ? 0 : TextRoom::value_room(s->description);
    };
    return place_text(*d.entry).size() + side(d.a) + side(d.b) + 16;  // ": only in A: ", "\n"
}

void append_lines(std::string& out, const Comparison& c) {
    if (c.bytes_read_differ()) {
        out.append("[Image] bytes read: ");
        append_json_number(out, static_cast<std::int64_t>(c.bytes_read_a));
        out.append(" -> ");
        append_json_number(out, static_cast<std::int64_t>(c.bytes_read_b));
        out.push_back('\n');
    }
    {
        TextRoom text(out);
        for (const SettingDifference& d : c.settings) {
            text.make_room(line_room(d));
            text.put(place_text(*d.entry));
            text.put(": ");
            if (d.b == nullptr) {
                text.put("only in A: ");
                text.value(d.a->value, d.a->description);
            } else if (d.a == nullptr) {
                text.put("only in B: ");
                text.value(d.b->value, d.b->description);
            } else {
                text.value(d.a->value, d.a->description);
                text.put(" -> ");
                text.value(d.b->value, d.b->description);
            }
            text.put('\n');
        }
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

void write_differences_json(JsonWriter& out, const Comparison& c) {
    namespace names = json_names;
    out.key(names::kDifferences);
    out.begin_array();
    for (const SettingDifference& d : c.settings) {
        out.begin_object();
        write_place_json(out, *d.entry);
        out.key(names::kA);
        write_side_json(out, d.a);
        out.key(names::kB);
        write_side_json(out, d.b);
        out.end_object();
    }
    out.end_array();
    out.key(names::kSmart);
    out.begin_array();
    for (const SmartDifference& d : c.smart) {
        out.begin_object();
        out.key(names::kIndex);
        out.number(d.index);
        out.key(names::kA);
        write_entry_json(out, d.a);
        out.key(names::kB);
        write_entry_json(out, d.b);
        out.end_object();
    }
    out.end_array();
}

void compare(ComparedImage a, ComparedImage b, Comparison& c) {
    c.bytes_read_a = a.bytes_read;
    c.bytes_read_b = b.bytes_read;
    c.settings.clear();
    c.smart.clear();
    for_each_setting_difference(a.report, b.report,
                                [&](const CatalogueEntry& e, const RecordedSetting* x,
                                    const RecordedSetting* y) { c.settings.push_back({x, y, &e}); });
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

void write_comparison_json(JsonWriter& out, const Comparison& c, std::string_view path_a,
                           std::string_view path_b) {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kFormatVersion);
    out.number(kComparisonFormatVersion);
    out.key(names::kA);
    out.begin_object();
    write_file_json(out, path_a, c.bytes_read_a);
    out.end_object();
    out.key(names::kB);
    out.begin_object();
    write_file_json(out, path_b, c.bytes_read_b);
    out.end_object();
    write_differences_json(out, c);
    out.end_object();
    out.end_document();
}

std::string comparison_json(const Comparison& c, std::string_view path_a, std::string_view path_b) {
    std::string text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    write_comparison_json(out, c, path_a, path_b);
    out.flush();
    return text;
}

}  // namespace velkan
