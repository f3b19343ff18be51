// Fuzzes velkan-json's documents. Each input is loaded as a file is loaded
// and written as a JSON document in both layouts, for a file named by the
// input's first bytes (any bytes at all); an independent JSON parser must
// read it, and it must hold what the text report holds. velkan-set reads
// both back: its JSON reader takes them, and the assignments they hold,
// written onto the input, change none of its bytes. The compact document
// holds the same settings by key, and an edit of the input with it (its
// reserved bits too) changes none of its bytes either. velkan-diff
// --documents reads both into the image they describe, which compares with
// the input's as the input with itself (a full document's without the
// reserved bits it does not hold).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/load_image.h"
#include "diff/compare.h"
#include "diff/document_image.h"
#include "set/document_assignments.h"
#include "set/edit.h"
#include "set/json_read.h"
#include "writers/json_compact.h"
#include "writers/json_report.h"
#include "writers/json_scan.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using velkan::fuzz::check;
using velkan::fuzz::fail;
using velkan::fuzz::lines_of;
using velkan::fuzz::Rendered;
using velkan::fuzz::render;

// The JSON document of the image, in either layout, as velkan-json writes it
// for a file named by the input's first bytes (any bytes at all).
std::string json_document(const Rendered& r, std::size_t size, std::string_view file,
                          velkan::JsonWriter::Layout layout) {
    const velkan::LoadResult loaded{.opened = true,
                                    .chunk1_bytes = std::min(size, velkan::kChunk1Size),
                                    .chunk2_bytes = size > velkan::kChunk1Size
                                                        ? std::min(size - velkan::kChunk1Size,
                                                                   velkan::kChunk2Size)
                                                        : 0};
    std::string text;
    velkan::JsonWriter out(text, layout);
    velkan::JsonReport report(out);
    report.write({file, loaded.bytes_read(), velkan::load_messages(loaded).text}, r.image);
    check(out.flush(), "writing JSON to memory failed");
    return text;
}

// Every document parses with an independent JSON parser, is laid out as that
// parser lays it out, and agrees with the text report.
void check_json(const Rendered& r, std::size_t size, std::string_view file) {
    using ordered = nlohmann::ordered_json;
    const std::string indented = json_document(r, size, file, velkan::JsonWriter::Layout::Indented);
    const std::string compact = json_document(r, size, file, velkan::JsonWriter::Layout::Compact);
    ordered doc;
    try {
        doc = ordered::parse(compact);
    } catch (const std::exception& e) {
        fail("a JSON document does not parse", e.what());
    }
    // The indented document holds the same: it is the compact one with
    // blanks and newlines between its tokens (none inside its strings).
    check(ordered::accept(indented), "the indented document does not parse", indented);
    std::string squeezed;
    bool in_string = false;
    for (std::size_t i = 0; i < indented.size(); ++i) {
        const char c = indented[i];
        if (in_string) {
            squeezed.push_back(c);
            if (c == '\\') squeezed.push_back(indented[++i]);
            else if (c == '"') in_string = false;
        } else if (c != ' ' && c != '\n') {
            squeezed.push_back(c);
            in_string = c == '"';
        }
    }
    check(squeezed + "\n" == compact, "the indented and compact documents differ", indented);
    check(doc["bytes_read"] == std::min(size, velkan::kImageSize), "bytes_read is wrong");
    // A name that is valid UTF-8 comes through unchanged; only bytes that
    // are not UTF-8 may be replaced.
    bool valid_utf8 = true;
    try {
        (void)ordered(std::string(file)).dump();
    } catch (const ordered::type_error&) {
        valid_utf8 = false;
    }
    check(!valid_utf8 || doc["file"].get<std::string>() == file, "the file name was changed", file);

    // The same settings and values as the text report, in the same order.
    std::vector<std::string> expected;
    for (std::string_view line : lines_of(r.text))
        for (const std::size_t colon : {std::size_t{53}, std::size_t{70}})
            if (line.size() > colon + 1 && line[colon] == ':' && line[colon + 1] == ' ')
                expected.emplace_back(line.substr(0, line.find(' ', colon + 2)));
    std::vector<std::string> actual;
    for (const ordered& section : doc["sections"]) {
        for (const ordered& s : section["settings"]) {
            const auto raw = s["raw"].get<std::uint32_t>();
            const auto value = s["value"].get<std::int32_t>();
            check(value == static_cast<std::int32_t>(raw), "value and raw disagree", s.dump());
            const auto label = s["label"].get<std::string>();
            const std::size_t width = std::string(expected.size() > actual.size() ? expected[actual.size()] : "").find(':');
            std::string line = label;
            if (width != std::string::npos && width > label.size()) line.append(width - label.size(), ' ');
            actual.push_back(line + ": " + std::to_string(value));
        }
    }
    check(actual == expected, "the JSON settings differ from the report's", indented);

    for (const std::string* text : {&compact, &indented}) {
        const velkan::JsonParse read = velkan::parse_json(*text);
        check(read.ok, "velkan-set's JSON reader refuses a document", read.error);
        const std::optional<velkan::JsonValue> name = read.value.find("file");
        check(name && name->string() == doc["file"].get<std::string>(),
              "velkan-set's JSON reader reads the file name otherwise", *text);
    }
}

// How deep arrays and objects nest in the value: 0 for a value of neither.
std::size_t depth_of(const nlohmann::ordered_json& v) {
    std::size_t deepest = 0;
    if (v.is_structured())
        for (const nlohmann::ordered_json& item : v) deepest = std::max(deepest, depth_of(item));
    return v.is_structured() ? deepest + 1 : 0;
}

// The same value as the independent parser reads; of two members with one
// name, the last.
bool same(const velkan::JsonValue& mine, const nlohmann::ordered_json& theirs) {
    using Type = velkan::JsonValue::Type;
    switch (mine.type()) {
        case Type::Null: return theirs.is_null();
        case Type::Boolean: return theirs.is_boolean() && theirs.get<bool>() == mine.boolean();
        case Type::Number:
            if (!theirs.is_number()) return false;
            return !mine.integer() || mine.negative() || !theirs.is_number_unsigned() ||
                   theirs.get<std::uint64_t>() == mine.magnitude();
        case Type::String: return theirs.is_string() && theirs.get<std::string>() == mine.string();
        case Type::Array: {
            if (!theirs.is_array() || theirs.size() != mine.items().size()) return false;
            std::size_t i = 0;
            for (const velkan::JsonValue item : mine.items())
                if (!same(item, theirs[i++])) return false;
            return true;
        }
        case Type::Object: {
            if (!theirs.is_object() || theirs.size() > mine.members().size()) return false;
            for (const velkan::JsonMember m : mine.members()) {
                const std::optional<velkan::JsonValue> last = mine.find(m.name);
                if (!theirs.contains(m.name) || !last || !same(*last, theirs[m.name])) return false;
            }
            return true;
        }
    }
    return false;
}

// The input as JSON text: what the independent parser reads, nested no
// deeper than velkan's reader reads, velkan's reader reads the same.
void check_text(std::string_view text) {
    const velkan::JsonParse mine = velkan::parse_json(text);
    nlohmann::ordered_json theirs;
    try {
        theirs = nlohmann::ordered_json::parse(text);
    } catch (const std::exception&) {
        return;
    }
    if (depth_of(theirs) > velkan::JsonScanner::kMaxDepth) return;
    check(mine.ok, "velkan-set's JSON reader refuses a text the independent parser reads", mine.error);
    check(same(mine.value, theirs), "velkan-set's JSON reader reads a text otherwise", text);
}

// The document's settings and SMART entries, written back onto the input.
void check_read_back(const std::uint8_t* data, std::size_t size, const std::string& document) {
    const velkan::DocumentAssignments d = velkan::document_assignments(document, {.force = true, .where = {}});
    std::string errors;
    for (const std::string& e : d.errors) errors.append(e).append("\n");
    check(d.errors.empty(), "a document is refused", errors);
    std::vector<std::uint8_t> bytes(data, data + size);
    const std::vector<std::string> refused = velkan::apply_assignments(bytes, d.assignments);
    for (const std::string& e : refused) errors.append(e).append("\n");
    check(refused.empty(), "a document's assignments are refused on its own image", errors);
    check(bytes == std::vector<std::uint8_t>(data, data + size), "a document changes its own image");
}

// The compact document: the full one's raw bits by key, and written back
// onto the input by an edit, no change.
void check_compact(const std::uint8_t* data, std::size_t size, const Rendered& r, std::string_view file,
                   const std::string& full) {
    std::string text;
    velkan::JsonWriter out(text, velkan::JsonWriter::Layout::Compact);
    velkan::JsonCompactReport report(out);
    report.write(file, std::min(size, velkan::kImageSize), r.image);
    check(out.flush(), "writing the compact document to memory failed");
    nlohmann::json compact, settings = nlohmann::json::object();
    try {
        compact = nlohmann::json::parse(text);
        const nlohmann::json doc = nlohmann::json::parse(full);
        for (const nlohmann::json& section : doc["sections"])
            for (const nlohmann::json& s : section["settings"]) settings[s["key"].get<std::string>()] = s["raw"];
    } catch (const std::exception& e) {
        fail("a compact document does not parse", e.what());
    }
    check(compact["settings"] == settings, "the compact document's settings are not the full one's", text);
    const std::vector<std::uint8_t> bytes(data, data + size);
    const velkan::Edit edit = velkan::edit_image({.image = bytes, .image_name = "input", .image_path = {},
                                                  .document = text, .document_name = "compact",
                                                  .assignments = {}, .force = true});
    std::string errors;
    for (const std::string& e : edit.errors) errors.append(e).append("\n");
    check(edit.errors.empty(), "a compact document is refused on its own image", errors);
    check(edit.image == bytes, "a compact document changes its own image", text);
}

// The image each document describes compares with the input's as the input
// with itself.
void check_document_image(const Rendered& r, std::size_t size, const std::string& document, bool holds_reserved) {
    velkan::DocumentReader reader;
    velkan::DocumentImage made;
    std::string error;
    check(reader.read(document, made, error), "velkan-diff --documents refuses a document", error);
    velkan::CduImage expected = r.image;
    if (!holds_reserved) {
        const velkan::ReadMask& mask = velkan::layout_read_mask(velkan::image_layout(expected));
        for (std::size_t at = 0; at < velkan::kImageSize; ++at)
            expected[at] = static_cast<std::uint8_t>(expected[at] & ~velkan::reserved_bits(r.image, mask, at));
    }
    const std::size_t bytes_read = std::min(size, velkan::kImageSize);
    const velkan::ImageComparison compared(expected, bytes_read, made.image, made.bytes_read);
    check(!compared.comparison().any(), "the image a document describes differs from its own",
          velkan::comparison_text(compared.comparison(), "image", "document"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8000) return -1;
    check_text({reinterpret_cast<const char*>(data), size});
    const Rendered rendered = render(data, size);
    const std::string_view file{reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 24)};
    check_json(rendered, size, file);
    const std::string full = json_document(rendered, size, file, velkan::JsonWriter::Layout::Compact);
    check_read_back(data, size, full);
    check_compact(data, size, rendered, file, full);
    check_document_image(rendered, size, full, false);
    std::string compact;
    velkan::JsonWriter out(compact, velkan::JsonWriter::Layout::Compact);
    velkan::JsonCompactReport report(out);
    report.write(file, std::min(size, velkan::kImageSize), rendered.image);
    check(out.flush(), "writing the compact document to memory failed");
    check_document_image(rendered, size, compact, true);
    return 0;
}
