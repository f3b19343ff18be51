// The page's way into the library: a C interface of plain functions that
// take bytes (an image, a file name, assignments) and give back text - a
// report, a JSON document, messages - or an image. Every rule is the
// library's: this file only calls it and lays out the few JSON documents the
// page needs beyond the programs' own (a write's result, a fleet's counts of
// findings); the catalogue is velkan-json --catalogue's.
//
// A result stays in one buffer until the next call that makes one;
// velkan_result_size() gives its length, velkan_image_result() and
// velkan_image_result_size() the image of the last write.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "check/check.h"
#include "cli/load_image.h"
#include "diff/compare.h"
#include "diff/diff_text.h"
#include "diff/reference.h"
#include "diff/tally.h"
#include "model/catalogue.h"
#include "model/load.h"
#include "model/report.h"
#include "model/version.h"
#include "sections/sections.h"
#include "set/assign.h"
#include "set/edit.h"
#include "web/hex_dump.h"
#include "web/tar_reader.h"
#include "writers/csv_report.h"
#include "writers/file_name.h"
#include "writers/json_catalogue.h"
#include "writers/json_names.h"
#include "writers/json_report.h"
#include "writers/json_writer.h"
#include "writers/recorded_report.h"
#include "writers/text_report.h"

namespace {

using velkan::CduImage;

std::string g_result;
std::vector<std::uint8_t> g_image_result;

const char* result(std::string text) {
    g_result = std::move(text);
    return g_result.c_str();
}

std::string_view text_of(const char* data, std::size_t size) { return {data, size}; }
std::span<const std::uint8_t> bytes_of(const std::uint8_t* data, std::size_t size) { return {data, size}; }

namespace names = velkan::json_names;
using Layout = velkan::JsonWriter::Layout;

// velkan's whole output for a file of this name holding these bytes.
std::string velkan_output(std::string_view name, std::span<const std::uint8_t> bytes) {
    std::string text;
    velkan::TextReport out(text);
    out.text(velkan::kBanner);
    out.text(velkan::kFileLine);
    out.text(name);
    out.text("\n");
    CduImage image;
    const velkan::LoadResult loaded = velkan::load_bytes(bytes, image);
    velkan::write_loaded_image(loaded, image, out);
    out.flush();
    return text;
}

// velkan-json's document for the file through the report, as the report's
// writer lays it out.
void write_json_document(velkan::JsonReport& report, std::string_view name, std::span<const std::uint8_t> bytes) {
    CduImage image;
    const velkan::LoadResult loaded = velkan::load_bytes(bytes, image);
    report.write({name, loaded.bytes_read(), velkan::load_messages(loaded).text}, image);
}

// velkan-json's document for the file, indented as for one image or
// compact as one line of JSON Lines.
std::string json_document(std::string_view name, std::span<const std::uint8_t> bytes, bool compact) {
    std::string text;
    velkan::JsonWriter out(text, compact ? Layout::Compact : Layout::Indented);
    velkan::JsonReport report(out);
    write_json_document(report, name, bytes);
    out.flush();
    return text;
}

// The page's own documents, compact: a member with a string or a number.
void string_member(velkan::JsonWriter& out, std::string_view name, std::string_view value) {
    out.key(name);
    out.string(value);
}
void number_member(velkan::JsonWriter& out, std::string_view name, std::int64_t value) {
    out.key(name);
    out.number(value);
}
// A member whose value is a whole document the library made as text.
void document_member(velkan::JsonWriter& out, std::string_view name, std::string_view document) {
    out.key(name);
    char* p = out.value_room(document.size());
    std::memcpy(p, document.data(), document.size());
    out.commit(p + document.size());
}

// Every setting of the catalogue with what the page needs to show, edit and
// place it, and the constants of the image: velkan-json --catalogue's
// document, on one line.
std::string catalogue_json() {
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    velkan::write_json_catalogue(out);
    out.flush();
    return text;
}

// The assignments of a write, one "KEY=VALUE" a line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// What velkan-set does with the image, named `name`, and the assignments
// (set/edit.h): the result as its dry run lists the changes, and what it
// says on standard error of the edit, in the order it says it, each line
// after its name: the notes, the new findings (which refuse the edit
// without force and are told with it), the refusals.
// {"ok": BOOL, "changed": BOOL, "changes": LINES, "said": [LINE, ...],
//  "new_findings": [{"key": KEY or null, "offset": N or null}, ...]},
// the new image kept when ok.
constexpr std::string_view kSetProgram = "velkan-set: ";

std::string set_json(std::string_view name, std::span<const std::uint8_t> bytes, std::string_view assignments,
                     bool force) {
    const std::vector<std::string_view> texts = lines_of(assignments);
    const std::string shown = velkan::shown_name(name);
    velkan::Edit edit = velkan::edit_image({.image = bytes,
                                            .image_name = shown,
                                            .image_path = name,
                                            .document = std::nullopt,
                                            .document_name = {},
                                            .assignments = texts,
                                            .force = force});
    const bool ok = edit.errors.empty();
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_object();
    out.key("ok");
    out.boolean(ok);
    out.key("changed");
    out.boolean(ok && edit.changed);
    string_member(out, "changes", ok && edit.changed ? velkan::change_lines(bytes, edit.image) : std::string());
    out.key("said");
    out.begin_array();
    const auto say = [&](std::string_view line) { out.string(std::string(kSetProgram).append(line)); };
    for (const std::string& note : edit.notes) say(note);
    for (const velkan::NewFinding& f : edit.new_findings) say(f.message);
    for (const std::string& e : edit.errors) say(e);
    out.end_array();
    out.key("new_findings");
    out.begin_array();
    for (const velkan::NewFinding& f : edit.new_findings) {
        out.begin_object();
        out.key(names::kKey);
        if (f.finding.entry != nullptr) out.string(f.finding.entry->setting->key);
        else out.null();
        out.key(names::kOffset);
        if (f.finding.offset) out.number(*f.finding.offset);
        else out.null();
        out.end_object();
    }
    out.end_array();
    out.end_object();
    out.flush();
    if (ok) g_image_result = std::move(edit.image);
    else g_image_result.clear();
    return text;
}

struct Loaded {
    CduImage image;
    velkan::LoadResult load;
};

Loaded load(std::span<const std::uint8_t> bytes) {
    Loaded l;
    l.load = velkan::load_bytes(bytes, l.image);
    return l;
}

// Both of velkan-check's forms for one image: {"text": LINES, "json": DOCUMENT}.
std::string check_both(std::string_view name, std::span<const std::uint8_t> bytes, std::uint64_t length) {
    const Loaded l = load(bytes);
    const std::vector<velkan::Finding> findings = velkan::check_image(name, l.image, l.load.bytes_read(), length);
    const velkan::CheckedImage checked{name, l.load.bytes_read(), length, findings};
    std::string lines;
    for (const velkan::Finding& f : checked.findings) velkan::append_finding_line(lines, f);
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_object();
    string_member(out, "text", lines);
    document_member(out, "json", velkan::check_json(std::span(&checked, 1)));
    out.end_object();
    out.flush();
    return text;
}

// velkan-diff's comparison of two images: {"text": TEXT, "json": DOCUMENT}.
std::string diff_both(std::string_view name_a, std::span<const std::uint8_t> a, std::string_view name_b,
                      std::span<const std::uint8_t> b, velkan::UnreadBytes unread) {
    const Loaded la = load(a), lb = load(b);
    const velkan::ImageComparison compared(la.image, la.load.bytes_read(), lb.image, lb.load.bytes_read(), unread);
    const velkan::Comparison& c = compared.comparison();
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_object();
    string_member(out, "text", velkan::comparison_text(c, name_a, name_b));
    document_member(out, "json", velkan::comparison_json(c, name_a, name_b));
    out.key("any");
    out.boolean(c.any());
    out.end_object();
    out.flush();
    return text;
}

// A fleet: the images added so far, their tally and their findings. Each
// image is kept as its name, its length and the bytes velkan reads of it,
// the bytes of all images in one block: what its lists, its comparison with
// a reference and its exports need, and no more.
struct FleetImage {
    std::string_view name;
    std::span<const std::uint8_t> bytes;  // the file's first bytes, at most an image
    std::uint64_t length;                 // the whole file's
    std::size_t bytes_read;               // as loaded
};

// The findings of a fleet counted by what they concern: the kind, the
// section, and the setting or the byte.
struct FindingCount {
    velkan::FindingKind kind;
    std::string_view section_key;
    std::string_view section_title;
    const velkan::CatalogueEntry* entry;
    std::optional<std::uint16_t> offset;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> images;  // the first few, for the page to name
};
constexpr std::size_t kNamedImages = 10;

// Storage that only grows, in blocks, so that what it gave stays where it is.
class Arena {
public:
    std::span<std::uint8_t> take(std::size_t size) {
        if (blocks_.empty() || used_ + size > kBlock) {
            blocks_.push_back(std::make_unique<std::uint8_t[]>(std::max(kBlock, size)));
            used_ = 0;
        }
        std::span<std::uint8_t> room(blocks_.back().get() + used_, size);
        used_ += size;
        return room;
    }
    void clear() {
        blocks_.clear();
        used_ = 0;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t used_ = 0;
};

struct Fleet {
    Arena arena;
    std::vector<FleetImage> images;
    std::optional<velkan::Tally> tally;
    std::vector<FindingCount> findings;  // in the order first found
    std::map<std::tuple<int, std::string_view, const void*, int>, std::size_t> finding_index;
    std::uint32_t images_with_findings = 0;

    void reset() {
        images.clear();
        images.shrink_to_fit();
        arena.clear();
        tally.reset();
        tally.emplace();
        findings.clear();
        finding_index.clear();
        images_with_findings = 0;
    }

    void add(std::string_view name, std::span<const std::uint8_t> bytes, std::uint64_t length) {
        if (!tally) reset();
        const auto index = static_cast<std::uint32_t>(images.size());
        const std::size_t kept = std::min(bytes.size(), velkan::kImageSize);
        const std::span<std::uint8_t> name_room = arena.take(name.size());
        std::memcpy(name_room.data(), name.data(), name.size());
        const std::span<std::uint8_t> bytes_room = arena.take(kept);
        std::memcpy(bytes_room.data(), bytes.data(), kept);
        const Loaded l = load(bytes_room);
        images.push_back({{reinterpret_cast<const char*>(name_room.data()), name.size()}, bytes_room, length,
                          l.load.bytes_read()});
        tally->add(l.image, l.load.bytes_read());
        const std::vector<velkan::Finding> found =
            velkan::check_image(images.back().name, l.image, l.load.bytes_read(), length);
        if (!found.empty()) ++images_with_findings;
        for (const velkan::Finding& f : found) {
            const bool by_byte = f.kind == velkan::FindingKind::ReservedBits;
            const auto key = std::make_tuple(static_cast<int>(f.kind), f.section_key,
                                             static_cast<const void*>(f.entry),
                                             by_byte && f.offset ? int{*f.offset} : -1);
            auto [at, fresh] = finding_index.try_emplace(key, findings.size());
            if (fresh) findings.push_back({f.kind, f.section_key, f.section_title, f.entry, by_byte ? f.offset : std::nullopt, 0, {}});
            FindingCount& c = findings[at->second];
            ++c.count;
            if (c.images.size() < kNamedImages && (c.images.empty() || c.images.back() != index))
                c.images.push_back(index);
        }
    }

    std::vector<std::string_view> names() const {
        std::vector<std::string_view> n;
        n.reserve(images.size());
        for (const FleetImage& i : images) n.push_back(i.name);
        return n;
    }
    std::vector<velkan::TalliedImage> tallied() const {
        std::vector<velkan::TalliedImage> t;
        for (const FleetImage& i : images) t.push_back({i.name, i.bytes_read});
        return t;
    }
};

Fleet g_fleet;

std::string fleet_findings_json() {
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_object();
    number_member(out, names::kImages, static_cast<std::int64_t>(g_fleet.images.size()));
    number_member(out, "images_with_findings", g_fleet.images_with_findings);
    out.key(names::kFindings);
    out.begin_array();
    for (const FindingCount& c : g_fleet.findings) {
        out.begin_object();
        string_member(out, names::kKind, velkan::kind_name(c.kind));
        out.key(names::kSectionKey);
        velkan::write_string_or_null(out, c.section_key);
        out.key(names::kSectionTitle);
        velkan::write_string_or_null(out, c.section_title);
        out.key(names::kKey);
        if (c.entry != nullptr) out.string(c.entry->setting->key);
        else out.null();
        out.key(names::kLabel);
        if (c.entry != nullptr) out.string(c.entry->setting->label);
        else out.null();
        out.key(names::kOffset);
        if (c.offset) out.number(*c.offset);
        else out.null();
        number_member(out, names::kCount, c.count);
        out.key(names::kImages);
        out.begin_array();
        for (const std::uint32_t i : c.images) out.number(i);
        out.end_array();
        out.end_object();
    }
    out.end_array();
    out.end_object();
    out.flush();
    return text;
}

// The fleet's images' names, in order, as a JSON array.
std::string fleet_names_json() {
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_array();
    for (const FleetImage& i : g_fleet.images) out.string(i.name);
    out.end_array();
    out.flush();
    return text;
}

// The fleet view's charts, from the tally: the bytes read (when the images
// read more than one length), each setting and each SMART entry that is
// not the same in all images, in the order of velkan-diff --json. Of each,
// its values from `first` on, `count` of them at most, in velkan-diff's
// order (most common first), each {value, description, count}, and what
// the values after them hold: {"values": N, "images": N}. No image is
// named, so the page is not handed a whole tally to show a few bars.
// A chart's value: the bytes read, a setting's (its key) or a SMART entry's.
enum class ChartValue { BytesRead, Setting, Smart };

void write_chart_values(velkan::JsonWriter& out, const velkan::ValueCounts& counts, std::uint32_t first,
                        std::uint32_t count, ChartValue kind, unsigned smart_index) {
    namespace names = velkan::json_names;
    const std::vector<const velkan::ValueCount*> ranked = counts.ranked();
    const std::size_t begin = std::min<std::size_t>(first, ranked.size());
    const std::size_t end = begin + std::min<std::size_t>(count, ranked.size() - begin);
    out.key(names::kValues);
    out.begin_array();
    for (std::size_t i = begin; i < end; ++i) {
        const velkan::ValueCount& v = *ranked[i];
        out.begin_object();
        out.key(names::kValue);
        if (kind == ChartValue::BytesRead) {
            out.number(static_cast<std::int64_t>(v.key));
        } else if (kind == ChartValue::Smart) {
            velkan::write_entry_json(out, velkan::smart_entry(smart_index, static_cast<std::uint32_t>(v.key)));
        } else {
            if (v.key == velkan::kAbsent) out.null();
            else out.number(velkan::setting_value(v.key));
            out.key(names::kDescription);
            if (v.key != velkan::kAbsent && v.description != nullptr) out.string(v.description->text);
            else out.null();
        }
        out.key(names::kCount);
        out.number(v.count);
        out.end_object();
    }
    out.end_array();
    std::int64_t images = 0;
    for (std::size_t i = end; i < ranked.size(); ++i) images += ranked[i]->count;
    out.key("rest");
    out.begin_object();
    number_member(out, "values", static_cast<std::int64_t>(ranked.size() - end));
    number_member(out, "images", images);
    out.end_object();
}

std::string fleet_charts_json(std::uint32_t first, std::uint32_t count) {
    namespace names = velkan::json_names;
    const velkan::Tally& tally = *g_fleet.tally;
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_object();
    out.key(names::kBytesRead);
    if (tally.bytes_read().differ() && tally.bytes_read().values().size() > 1) {
        out.begin_object();
        write_chart_values(out, tally.bytes_read(), first, count, ChartValue::BytesRead, 0);
        out.end_object();
    } else {
        out.null();
    }
    out.key(names::kDifferences);
    out.begin_array();
    for (const velkan::TalliedSetting& s : tally.settings()) {
        if (!s.counts.differ()) continue;
        out.begin_object();
        out.key(names::kKey);
        if (s.entry->setting->key.empty()) out.null();
        else out.string(s.entry->setting->key);
        write_chart_values(out, s.counts, first, count, ChartValue::Setting, 0);
        out.end_object();
    }
    out.end_array();
    out.key(names::kSmart);
    out.begin_array();
    for (unsigned i = 0; i < velkan::kSmartEntries; ++i) {
        if (!tally.smart()[i].differ()) continue;
        out.begin_object();
        out.key(names::kIndex);
        out.number(i);
        write_chart_values(out, tally.smart()[i], first, count, ChartValue::Smart, i);
        out.end_object();
    }
    out.end_array();
    out.end_object();
    out.flush();
    return text;
}

// A tar archive being added to the fleet as it is read.
std::optional<velkan::TarReader> g_tar;

// {"ok": BOOL, "error": TEXT, "files": N}
std::string tar_status(bool ok) {
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_object();
    out.key("ok");
    out.boolean(ok);
    string_member(out, "error", ok ? std::string_view{} : std::string_view(g_tar->error()));
    number_member(out, "files", static_cast<std::int64_t>(g_tar->files()));
    out.end_object();
    out.flush();
    return text;
}

// {"ok": BOOL, "error": TEXT}, the bytes kept when ok.
std::string parsed_hex_json(std::string_view text) {
    velkan::ParsedDump parsed = velkan::parse_hex_dump(text, velkan::kMaxImageFile);
    std::string json;
    velkan::JsonWriter out(json, Layout::Compact);
    out.begin_object();
    out.key("ok");
    out.boolean(parsed.error.empty());
    string_member(out, "error", parsed.error);
    out.end_object();
    out.flush();
    g_image_result = std::move(parsed.bytes);
    return json;
}

// The images of the fleet that hold a value: of a setting by its key (absent
// when its report does not print it), of a SMART entry by its index (its
// four bytes as smart_key makes them, 0 for empty), or the bytes read.
std::string fleet_holders_json(std::string_view what, double value) {
    std::vector<std::uint32_t> holders;
    const velkan::CatalogueEntry* entry = velkan::find_setting(what);
    const std::optional<unsigned> smart_index = velkan::smart_key_index(what);
    const bool smart = smart_index.has_value();
    const auto wanted = static_cast<std::uint64_t>(value);
    velkan::RecordedReport report;
    for (std::uint32_t i = 0; i < g_fleet.images.size(); ++i) {
        const Loaded l = load(g_fleet.images[i].bytes);
        std::uint64_t key = 0;
        if (what == "bytes_read") {
            key = l.load.bytes_read();
        } else if (smart) {
            key = velkan::smart_entry_defined(l.image, *smart_index)
                      ? velkan::smart_key(velkan::smart_entry(l.image, *smart_index))
                      : 0;
        } else if (entry != nullptr) {
            report.clear();
            velkan::write_report(l.image, report);
            key = velkan::kAbsent;
            for (const velkan::RecordedSetting& s : report.settings)
                if (s.setting == entry->setting) key = velkan::setting_key(s.value);
        }
        if (key == wanted) holders.push_back(i);
    }
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_array();
    for (const std::uint32_t i : holders) out.number(i);
    out.end_array();
    out.flush();
    return text;
}

// The images from first on, count of them, as one compact velkan-json
// document each, one a line.
std::string fleet_lines(std::uint32_t first, std::uint32_t count) {
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    velkan::JsonReport report(out);
    for (std::uint32_t i = first; i < g_fleet.images.size() && i < first + count; ++i)
        write_json_document(report, g_fleet.images[i].name, g_fleet.images[i].bytes);
    out.flush();
    return text;
}

// velkan-json --csv over the images from first on, count of them, or
// --csv-descriptions: the header row first when asked for.
std::string fleet_csv(std::uint32_t first, std::uint32_t count, bool header, bool descriptions) {
    std::string text;
    velkan::OutputBuffer out(text);
    velkan::CsvReport report(out, descriptions);
    if (header) report.write_header();
    for (std::uint32_t i = first; i < g_fleet.images.size() && i < first + count; ++i) {
        const FleetImage& image = g_fleet.images[i];
        const Loaded l = load(image.bytes);
        report.write(image.name, l.load.bytes_read(), l.image);
    }
    out.flush();
    return text;
}

// velkan-diff --reference over the fleet, the image at `reference` being
// the reference: {"text": TEXT, "json": DOCUMENT}.
std::string fleet_reference(std::uint32_t reference) {
    if (reference >= g_fleet.images.size()) return "null";
    const FleetImage& ref = g_fleet.images[reference];
    const Loaded lr = load(ref.bytes);
    velkan::ReferenceComparison comparison(ref.name, lr.image, lr.load.bytes_read());
    std::string lines, document;
    {
        velkan::JsonWriter json(document, Layout::Indented);
        comparison.begin(json);
        for (const FleetImage& image : g_fleet.images) {
            const Loaded l = load(image.bytes);
            comparison.add(image.name, l.image, l.load.bytes_read(), lines);
            comparison.add(image.name, l.image, l.load.bytes_read(), json);
        }
        comparison.end(json);
        json.flush();
    }
    std::string text;
    velkan::JsonWriter out(text, Layout::Compact);
    out.begin_object();
    string_member(out, "text", lines);
    document_member(out, "json", document);
    out.end_object();
    out.flush();
    return text;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::size_t velkan_result_size() { return g_result.size(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* velkan_image_result() { return g_image_result.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t velkan_image_result_size() { return g_image_result.size(); }

EMSCRIPTEN_KEEPALIVE const char* velkan_catalogue() { return result(catalogue_json()); }

EMSCRIPTEN_KEEPALIVE const char* velkan_text(const char* name, std::size_t name_size, const std::uint8_t* bytes,
                                             std::size_t size) {
    return result(velkan_output(text_of(name, name_size), bytes_of(bytes, size)));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_json(const char* name, std::size_t name_size, const std::uint8_t* bytes,
                                             std::size_t size, int compact) {
    return result(json_document(text_of(name, name_size), bytes_of(bytes, size), compact != 0));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_check(const char* name, std::size_t name_size, const std::uint8_t* bytes,
                                              std::size_t size, double length) {
    return result(check_both(text_of(name, name_size), bytes_of(bytes, size), static_cast<std::uint64_t>(length)));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_set(const char* name, std::size_t name_size, const std::uint8_t* bytes,
                                            std::size_t size, const char* assignments, std::size_t assignments_size,
                                            int force) {
    return result(set_json(text_of(name, name_size), bytes_of(bytes, size), text_of(assignments, assignments_size),
                           force != 0));
}

// With `bytes`, as velkan-diff --bytes.
EMSCRIPTEN_KEEPALIVE const char* velkan_diff(const char* name_a, std::size_t name_a_size, const std::uint8_t* a,
                                             std::size_t a_size, const char* name_b, std::size_t name_b_size,
                                             const std::uint8_t* b, std::size_t b_size, int bytes) {
    return result(diff_both(text_of(name_a, name_a_size), bytes_of(a, a_size), text_of(name_b, name_b_size),
                            bytes_of(b, b_size), bytes != 0 ? velkan::UnreadBytes::Compared : velkan::UnreadBytes::Ignored));
}

// The image as `xxd` and as `xxd -i NAME` print it.
EMSCRIPTEN_KEEPALIVE const char* velkan_hex_text(const std::uint8_t* bytes, std::size_t size) {
    return result(velkan::hex_text(bytes_of(bytes, size)));
}
EMSCRIPTEN_KEEPALIVE const char* velkan_c_array(const char* name, std::size_t name_size, const std::uint8_t* bytes,
                                                std::size_t size) {
    return result(velkan::c_array(text_of(name, name_size), bytes_of(bytes, size)));
}
// A pasted hex dump: the bytes it holds become the image result.
EMSCRIPTEN_KEEPALIVE const char* velkan_parse_hex(const char* text, std::size_t size) {
    return result(parsed_hex_json(text_of(text, size)));
}

// A tar archive added to the fleet in pieces: begin, each piece, end; each
// gives its status.
EMSCRIPTEN_KEEPALIVE void velkan_fleet_tar_begin() {
    g_tar.emplace(velkan::kImageSize, [](std::string_view path, std::span<const std::uint8_t> head, std::uint64_t size) {
        g_fleet.add(path, head, size);
    });
}
EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_tar_feed(const std::uint8_t* bytes, std::size_t size) {
    return result(tar_status(g_tar->feed(bytes_of(bytes, size))));
}
EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_tar_end() {
    const bool ok = g_tar->finish();
    std::string status = tar_status(ok);
    g_tar.reset();
    return result(std::move(status));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_names() { return result(fleet_names_json()); }

EMSCRIPTEN_KEEPALIVE void velkan_fleet_reset() { g_fleet.reset(); }

// Adds `count` images laid out one after the other in `batch`, each as the
// length of its name (4 bytes, little-endian), the name, the number of its
// bytes given (4 bytes), the whole file's length (8 bytes) and the bytes.
EMSCRIPTEN_KEEPALIVE void velkan_fleet_add(const std::uint8_t* batch, std::uint32_t count) {
    const auto u32 = [](const std::uint8_t* p) {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    };
    const std::uint8_t* p = batch;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t name_size = u32(p);
        const char* name = reinterpret_cast<const char*>(p + 4);
        p += 4 + name_size;
        const std::uint32_t size = u32(p);
        const std::uint64_t length = u32(p + 4) | std::uint64_t{u32(p + 8)} << 32;
        p += 12;
        g_fleet.add({name, name_size}, {p, size}, length);
        p += size;
    }
}

EMSCRIPTEN_KEEPALIVE std::uint32_t velkan_fleet_images() { return static_cast<std::uint32_t>(g_fleet.images.size()); }

EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_tally(int json) {
    if (!g_fleet.tally) g_fleet.reset();
    if (json != 0) return result(velkan::tally_json(*g_fleet.tally, g_fleet.tallied()));
    return result(velkan::tally_text(*g_fleet.tally, g_fleet.names()));
}

// The charts' values from `first` on, `count` of them (fleet_charts_json).
EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_charts(std::uint32_t first, std::uint32_t count) {
    if (!g_fleet.tally) g_fleet.reset();
    return result(fleet_charts_json(first, count));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_findings() { return result(fleet_findings_json()); }

EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_holders(const char* what, std::size_t what_size, double value) {
    return result(fleet_holders_json(text_of(what, what_size), value));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_lines(std::uint32_t first, std::uint32_t count) {
    return result(fleet_lines(first, count));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_csv(std::uint32_t first, std::uint32_t count, int header,
                                                  int descriptions) {
    return result(fleet_csv(first, count, header != 0, descriptions != 0));
}

EMSCRIPTEN_KEEPALIVE const char* velkan_fleet_reference(std::uint32_t reference) {
    return result(fleet_reference(reference));
}

}  // extern "C"
