#include "diff/compare.h"

#include <array>
#include <cstring>
#include <optional>

#include "diff/diff_text.h"
#include "model/catalogue.h"
#include "model/report.h"
#include "writers/file_name.h"
#include "writers/json_names.h"
#include "writers/json_text.h"
#include "writers/output_buffer.h"
#include "writers/value_text.h"

namespace velkan {

namespace {

// The runs of bytes that neither of two layouts reads, made the first time
// a pair of layouts is compared byte by byte (--bytes), for that pair alone:
// most programs compare no unread bytes, and most runs meet one pair.
struct Run {
    // The run is half open: first 10 and end 14 cover bytes 10 to 13, and end - first is the
    // length. ByteRange in the header has an inclusive last instead.
    std::uint16_t first;
    std::uint16_t end;  // one past the last
};

const std::vector<Run>& unread_runs(unsigned la, unsigned lb) {
    static std::array<std::optional<std::vector<Run>>, kLayouts * kLayouts> pairs;
    std::optional<std::vector<Run>>& runs = pairs[la * kLayouts + lb];
    if (runs) return *runs;
    runs.emplace();
    const ReadMask& ma = layout_read_mask(la);
    const ReadMask& mb = layout_read_mask(lb);
    for (std::size_t at = 0; at < kImageSize;) {
        if (ma[at] != 0 || mb[at] != 0) {
            ++at;
            continue;
        }
        const std::size_t first = at;
        while (at < kImageSize && ma[at] == 0 && mb[at] == 0) ++at;
        runs->push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(at)});
    }
    return *runs;
}

// Both lists hold the defined entries in index order.
void compare_smart(const std::vector<SmartAttribute>& a, const std::vector<SmartAttribute>& b,
                   std::vector<SmartDifference>& out) {
    auto x = a.begin();
    auto y = b.begin();
    // A merge by index: if A has entries 1 and 5 and B has 5 and 7, then 1 is only in A, 5 is
    // compared and 7 is only in B. It relies on the index order; an unsorted list would report
    // shared entries as one-sided.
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
    // A null here means that the setting has a value but no description, whereas a null for the
    // whole side means that the image lacks the setting.
    if (s->description != nullptr) out.string(s->description->text);
    else out.null();
    out.end_object();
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
        // Put through a buffer over the string: what runs for every line of
        // every image of a fleet costs a copy per piece rather than a call
        // to grow the string.
        OutputBuffer text(out);
        for (const SettingDifference& d : c.settings) {
            text.put(place_text(*d.entry));
            text.put(": ");
            if (d.b == nullptr) {
                text.put("only in A: ");
                put_value(text, d.a->value, d.a->description);
            } else if (d.a == nullptr) {
                text.put("only in B: ");
                put_value(text, d.b->value, d.b->description);
            } else {
                put_value(text, d.a->value, d.a->description);
                text.put(" -> ");
                put_value(text, d.b->value, d.b->description);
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
    for (const ReservedDifference& d : c.reserved) append_reserved_line(out, d.offset, d.a, d.b);
    for (const ByteRange& r : c.unread) append_unread_line(out, r.first, r.last);
}

}  // namespace

void compare_reserved(const CduImage& a, const CduImage& b, std::vector<ReservedDifference>& out) {
    out.clear();
    const unsigned la = image_layout(a);
    const unsigned lb = image_layout(b);
    const ReadMask& ma = layout_read_mask(la);
    const ReadMask& mb = layout_read_mask(lb);
    // The bytes where either layout may hold reserved bits: both lists are
    // sorted, and are walked side by side, each offset once.
    const std::span<const std::uint16_t> x = partly_read_bytes(la);
    const std::span<const std::uint16_t> y = partly_read_bytes(lb);
    std::size_t i = 0, j = 0;
    while (i < x.size() || j < y.size()) {
        const std::uint16_t at = j == y.size() || (i < x.size() && x[i] <= y[j]) ? x[i] : y[j];
        if (i < x.size() && x[i] == at) ++i;
        if (j < y.size() && y[j] == at) ++j;
        const std::uint8_t in_a = reserved_bits(a, ma, at);
        const std::uint8_t in_b = reserved_bits(b, mb, at);
        if (in_a != in_b) out.push_back({at, in_a, in_b});
    }
}

void compare_unread(const CduImage& a, const CduImage& b, std::vector<ByteRange>& out) {
    out.clear();
    for (const Run& run : unread_runs(image_layout(a), image_layout(b))) {
        if (std::memcmp(a.data() + run.first, b.data() + run.first, run.end - run.first) == 0)
            continue;
        for (std::size_t at = run.first; at < run.end;) {
            if (a[at] == b[at]) {
                ++at;
                continue;
            }
            const std::size_t first = at;
            while (at < run.end && a[at] != b[at]) ++at;
            out.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(at - 1)});
        }
    }
}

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
    out.key(names::kReserved);
    out.begin_array();
    for (const ReservedDifference& d : c.reserved) {
        out.begin_object();
        out.key(names::kOffset);
        out.number(d.offset);
        out.key(names::kA);
        out.number(d.a);
        out.key(names::kB);
        out.number(d.b);
        out.end_object();
    }
    out.end_array();
    // The other lists are written even when empty. This one is left out when it was not compared,
    // so an empty array means that the bytes were compared and found equal.
    if (!c.unread_compared) return;
    out.key(names::kUnread);
    out.begin_array();
    for (const ByteRange& r : c.unread) write_byte_range_json(out, r.first, r.last);
    out.end_array();
}

void compare(ComparedImage a, ComparedImage b, Comparison& c, UnreadBytes unread) {
    c.bytes_read_a = a.bytes_read;
    c.bytes_read_b = b.bytes_read;
    // All four lists are emptied here, since the reserved and unread passes below may not run and
    // would then leave the results of an earlier comparison in c.
    c.settings.clear();
    c.smart.clear();
    c.reserved.clear();
    c.unread.clear();
    for_each_setting_difference(a.report, b.report,
                                [&](const CatalogueEntry& e, const RecordedSetting* x,
                                    const RecordedSetting* y) { c.settings.push_back({x, y, &e}); });
    compare_smart(a.report.smart, b.report.smart, c.smart);
    const bool images = a.image != nullptr && b.image != nullptr;
    if (images) compare_reserved(*a.image, *b.image, c.reserved);
    // Records that the pass really ran, not just that it was asked for: with an image missing on
    // either side it stays false.
    c.unread_compared = images && unread == UnreadBytes::Compared;
    if (c.unread_compared) compare_unread(*a.image, *b.image, c.unread);
}

Comparison compare(ComparedImage a, ComparedImage b, UnreadBytes unread) {
    Comparison c;
    compare(a, b, c, unread);
    return c;
}

ImageComparison::ImageComparison(const CduImage& a, std::size_t bytes_read_a, const CduImage& b,
                                 std::size_t bytes_read_b, UnreadBytes unread) {
    write_report(a, reports_[0]);
    write_report(b, reports_[1]);
    compare({reports_[0], bytes_read_a, &a}, {reports_[1], bytes_read_b, &b}, comparison_, unread);
}

void append_comparison_text(std::string& out, const Comparison& c, std::string_view path_a,
                            std::string_view path_b) {
    // Leaves out untouched when nothing differs, without even the two name lines. The JSON form
    // writes its document in either case.
    if (!c.any()) return;
    out.append("--- ");
    append_shown_name(out, path_a);
    out.append("\n+++ ");
    append_shown_name(out, path_b);
    out.push_back('\n');
    append_lines(out, c);
}

std::string comparison_text(const Comparison& c, std::string_view path_a, std::string_view path_b) {
    std::string out;
    append_comparison_text(out, c, path_a, path_b);
    return out;
}

std::string comparison_lines(const Comparison& c) {
    std::string out;
    // Needs no test of any(): with no differences, each part of append_lines adds nothing and the
    // result is empty.
    append_lines(out, c);
    return out;
}

void write_comparison_json(JsonWriter& out, const Comparison& c, std::string_view path_a,
                           std::string_view path_b) {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kFormatVersion);
    out.number(kComparisonFormatVersion);
    write_compared_json(out, c, path_a, path_b);
    out.end_object();
    out.end_document();
}

void write_compared_json(JsonWriter& out, const Comparison& c, std::string_view path_a, std::string_view path_b) {
    namespace names = json_names;
    out.key(names::kA);
    out.begin_object();
    write_file_json(out, path_a, c.bytes_read_a);
    out.end_object();
    out.key(names::kB);
    out.begin_object();
    write_file_json(out, path_b, c.bytes_read_b);
    out.end_object();
    write_differences_json(out, c);
}

std::string comparison_json(const Comparison& c, std::string_view path_a, std::string_view path_b) {
    std::string text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    write_comparison_json(out, c, path_a, path_b);
    // Must come before the return: the writer is destroyed only after the return value has been
    // made, too late for output it still held to reach the caller.
    out.flush();
    return text;
}

}  // namespace velkan
