// velkan-json's compact document and its catalogue: the compact document
// holds what the full document holds of each image, and nothing the
// catalogue holds once for all; the catalogue holds every setting as the
// tables and the comparisons have it.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/check.h"
#include "diff/diff_text.h"
#include "model/catalogue.h"
#include "model/load.h"
#include "model/report.h"
#include "tests/support.h"
#include "writers/json_catalogue.h"
#include "writers/json_compact.h"

namespace velkan::test {
namespace {

using nlohmann::json;

std::string compact_of(const ImageInput& input, JsonWriter::Layout layout = JsonWriter::Layout::Compact) {
    return compact_document_of(input.bytes, input.file, layout);
}

// Every input's compact document against its full document and its
// findings: the same file, bytes read, settings (each raw value by key, the
// layout's settings and no other), SMART entries, and the reserved bits of
// velkan-check's findings. Laid out either way, it is the same document.
TEST(JsonCompact, HoldsWhatTheFullDocumentAndTheCheckHold) {
    for (const ImageInput& input : varied_inputs()) {
        SCOPED_TRACE(std::to_string(input.bytes.size()) + " bytes");
        const std::string text = compact_of(input);
        ASSERT_EQ(text.find('\n'), text.size() - 1);  // one line
        const json compact = json::parse(text);
        EXPECT_EQ(json::parse(compact_of(input, JsonWriter::Layout::Indented)), compact);
        const json full = json::parse(document_of(input.bytes, input.file, JsonWriter::Layout::Compact));

        EXPECT_EQ(compact["format_version"], full["format_version"]);
        EXPECT_EQ(compact["file"], full["file"]);
        CduImage image;
        EXPECT_EQ(compact["bytes_read"], load_bytes(input.bytes, image).bytes_read());
        json settings = json::object();
        std::vector<std::string> order;
        for (const json& section : full["sections"])
            for (const json& s : section["settings"]) {
                settings[s["key"].get<std::string>()] = s["raw"];
                order.push_back(s["key"]);
            }
        EXPECT_EQ(compact["settings"], settings);
        const CatalogueEntry& layout = layout_setting();
        EXPECT_EQ(compact["layout"], layout_of(settings[std::string(layout.setting->key)].get<std::uint32_t>()));
        // In report order, as the text shows (the parser sorts the members).
        std::size_t at = 0;
        for (const std::string& key : order) {
            at = text.find("\"" + key + "\":", at);
            ASSERT_NE(at, std::string::npos) << key;
        }
        json smart = json::array();
        for (const json& a : full["smart"]["attributes"])
            smart.push_back({a["index"], a["attribute"], a["internal_id"], a["threshold"], a["flag"]});
        EXPECT_EQ(compact["smart"], smart);

        // velkan-check lists them section by section, the document by offset.
        std::map<std::uint16_t, std::uint64_t> bits;
        for (const Finding& f : check_image(input.file, image, kImageSize, kImageSize))
            if (f.kind == FindingKind::ReservedBits) bits[*f.offset] = f.value;
        json reserved = json::array();
        for (const auto& [offset, set] : bits) reserved.push_back({{"offset", offset}, {"bits", set}});
        EXPECT_EQ(compact["reserved"], reserved);
    }
}

// Only what differs between images: no label, description, title, kind or
// field; under 4 KB for a 3584-byte image of any layout with every bit set.
TEST(JsonCompact, HoldsNothingTheCatalogueHolds) {
    for (const unsigned layout : {0u, 1u, 2u, 15u}) {
        ImageInput input{"image.bin", std::vector<std::uint8_t>(kImageSize, 0xFF)};
        input.bytes[kPmVersionField.offset] = static_cast<std::uint8_t>(0xF0 | layout);
        const std::string text = compact_of(input);
        EXPECT_LE(text.size(), 4096u) << "layout " << layout;
        for (const char* constant : {"LED Blink Rate", "\"label\"", "\"description\"", "\"kind\"", "\"offset\":1542,\"low_bit\"",
                                     "Led Settings", "enumerated", "numeric"})
            EXPECT_EQ(text.find(constant), std::string::npos) << constant;
    }
}

// The catalogue: every setting of catalogue() in its order, with its
// section, group, field, layouts, descriptions and range as the tables
// have them, and the place velkan-diff names it by.
TEST(JsonCatalogue, EverySettingAsTheTablesHaveIt) {
    std::string text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    write_json_catalogue(out);
    out.flush();
    ASSERT_EQ(text.back(), '\n');
    const json doc = json::parse(text);
    EXPECT_EQ(doc["format_version"], 1);
    EXPECT_EQ(doc["image_size"], kImageSize);
    EXPECT_EQ(doc["short_image_length"], kShortImageLength);
    EXPECT_EQ(doc["full_image_length"], kFullImageLength);
    EXPECT_EQ(doc["smart_offset"], kSmartTableOffset);
    EXPECT_EQ(doc["layout_key"], "power_management_version");
    const std::span<const CatalogueEntry> entries = catalogue();
    ASSERT_EQ(doc["settings"].size(), entries.size());
    bool some_range = false, some_group = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CatalogueEntry& e = entries[i];
        const Setting& s = *e.setting;
        const json& d = doc["settings"][i];
        SCOPED_TRACE(std::string(s.key));
        EXPECT_EQ(d["key"], s.key);
        EXPECT_EQ(d["label"], s.label);
        EXPECT_EQ(d["section_key"], e.section_key);
        EXPECT_EQ(d["section_title"], e.section);
        EXPECT_EQ(d["group"], e.group);
        EXPECT_EQ(d["group_key"], e.group_key);
        EXPECT_EQ(d["place"], place_text(e));
        EXPECT_EQ(d["kind"], s.kind == Kind::Numeric ? "numeric" : "enumerated");
        EXPECT_EQ(d["offset"], s.field.offset);
        EXPECT_EQ(d["low_bit"], s.field.low_bit);
        EXPECT_EQ(d["high_bit"], s.field.high_bit());
        EXPECT_EQ(d["bit_count"], s.field.bit_count);
        EXPECT_EQ(d["byte_count"], s.field.byte_count());
        EXPECT_EQ(d["mask"], s.field.mask());
        json layouts = json::array();
        for (unsigned l = 0; l < kLayouts; ++l)
            if (e.in_layout(l)) layouts.push_back(l);
        EXPECT_EQ(d["layouts"], layouts);
        json descriptions = json::array();
        for (const Description& x : s.descriptions) descriptions.push_back({{"value", x.value}, {"text", x.text}});
        EXPECT_EQ(d["descriptions"], descriptions);
        const json range = s.range.bounded ? json{{"low", s.range.low}, {"high", s.range.high}} : json(nullptr);
        EXPECT_EQ(d["range"], range);
        some_range |= s.range.bounded;
        some_group |= !e.group.empty();
    }
    EXPECT_TRUE(some_range && some_group);
}

}  // namespace
}  // namespace velkan::test
