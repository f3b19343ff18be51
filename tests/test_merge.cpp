// The three-way merge of images (merge/merge.h): the rule for each part -
// setting, SMART entry, unread bit - a change of layout against a setting
// that only the old layout has, new findings, and the merge's document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/check.h"
#include "merge/merge.h"
#include "model/load.h"
#include "set/edit.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string_view>;

// The sample with the assignments (velkan-set's, forced).
Bytes changed(const Texts& assignments) {
    const Bytes base = sample_bytes();
    const Edit e = edit_image({.image = base,
                               .image_name = "sample",
                               .image_path = "",
                               .document = std::nullopt,
                               .document_name = {},
                               .assignments = assignments,
                               .force = true});
    EXPECT_EQ(e.errors, std::vector<std::string>{});
    return e.image;
}

// "kind key" for each conflict.
std::vector<std::string> conflicts_of(const Merge& m) {
    std::vector<std::string> out;
    for (const MergeConflict& c : m.conflicts) out.push_back(std::string(conflict_kind_name(c.kind)) + " " + c.part.key());
    return out;
}

struct MergeCase {
    const char* name;
    Texts ours, theirs;
    // The conflicts, as "kind key"; or, when there are none, the
    // assignments that make the merged image of the base.
    std::vector<std::string> conflicts;
    Texts merged = {};
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeRule : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRule, MergesOrConflicts) {
    const MergeCase& c = GetParam();
    const Bytes ours = changed(c.ours);
    const Merge m = merge_images(sample_bytes(), ours, changed(c.theirs));
    EXPECT_EQ(conflicts_of(m), c.conflicts);
    if (c.conflicts.empty()) {
        EXPECT_EQ(m.image, changed(c.merged));
    }
    EXPECT_EQ(m.clean(), c.conflicts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRule,
    ::testing::Values(
        MergeCase{"NothingChanged", {}, {}, {}},
        MergeCase{"OursAlone", {"led_blink_rate=250ms"}, {}, {}, {"led_blink_rate=250ms"}},
        MergeCase{"TheirsAlone", {}, {"led_blink_rate=250ms"}, {}, {"led_blink_rate=250ms"}},
        MergeCase{"BothSidesTheSame", {"led_blink_rate=250ms"}, {"led_blink_rate=250ms"}, {}, {"led_blink_rate=250ms"}},
        MergeCase{"DifferentSettings", {"led_blink_rate=250ms"}, {"sensor_2_device_id=Disabled"}, {},
                  {"led_blink_rate=250ms", "sensor_2_device_id=Disabled"}},
        // Two settings of one byte are two parts.
        MergeCase{"SettingsOfOneByte", {"led_blink_rate=250ms"}, {"fault_led_polarity=Inverted"}, {},
                  {"led_blink_rate=250ms", "fault_led_polarity=Inverted"}},
        MergeCase{"BothChangedDifferently", {"led_blink_rate=250ms"}, {"led_blink_rate=raw:3"},
                  {"both_changed led_blink_rate"}},
        // A setting of several bits is one part, not its bits: 1 to 0 and to 3.
        MergeCase{"BitsOfOneSettingOnEachSide", {"led_blink_rate=raw:0"}, {"led_blink_rate=raw:3"},
                  {"both_changed led_blink_rate"}},
        MergeCase{"ACountOnEachSide", {"max_lba_count_512=1"}, {"max_lba_count_512=2"},
                  {"both_changed max_lba_count_512"}},
        MergeCase{"SmartEntriesApart", {"smart_05=1,2,3,4"}, {"smart_06=5,6,7,8"}, {}, {"smart_05=1,2,3,4", "smart_06=5,6,7,8"}},
        MergeCase{"SmartEntryOnEachSide", {"smart_07=empty"}, {"smart_07=0xf1,0x0c,5,0x32"}, {"both_changed smart_07"}},
        // Each side sets its own reserved bit of the LED byte: both are kept.
        MergeCase{"ReservedBitsOfOneByteOnEachSide", {"unread_1542=04"}, {"unread_1542=08"}, {}, {"unread_1542=0c"}},
        // Bytes no setting reads merge bit by bit: 'S' (0x53) with bit 0 off, and with bit 2 on.
        MergeCase{"UnreadBitsOfOneByteOnEachSide", {"unread_0000=52"}, {"unread_0000=57"}, {}, {"unread_0000=56"}},
        MergeCase{"UnreadBitChangedAlike", {"unread_0000=52"}, {"unread_0000=52"}, {}, {"unread_0000=52"}},
        MergeCase{"LayoutChangeAgainstASettingOfTheOldLayout", {"ps1_support=No"}, {"power_management_version=B01"},
                  {"old_layout ps1_support"}},
        MergeCase{"SettingOfTheOldLayoutAgainstALayoutChange", {"power_management_version=B01"},
                  {"devsleep_support=Not Supported"}, {"old_layout devsleep_support"}},
        MergeCase{"LayoutChangeAgainstASettingOfBothLayouts", {"led_blink_rate=250ms"}, {"power_management_version=B01"},
                  {}, {"led_blink_rate=250ms", "power_management_version=B01"}},
        MergeCase{"LayoutsChangedDifferently", {"power_management_version=Disable"}, {"power_management_version=B01"},
                  {"both_changed power_management_version"}},
        // Bits that layout 1 does not read and layout 2 does: ours sets
        // them in layout 1, where they are no finding; merged into theirs'
        // layout 2 they are reserved bits, or a value no side gave.
        MergeCase{"ANewFindingOfReservedBits", {"unread_1674=10"}, {"power_management_version=B01"},
                  {"new_finding unread_1674"}},
        MergeCase{"ANewFindingOfAValue", {"unread_1674=0f"}, {"power_management_version=B01"},
                  {"new_finding cmu_power_down"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parts the merge takes apart must not share bits: the settings of one
// layout read bits of their own.
TEST(Merge, SettingsOfALayoutShareNoBits) {
    for (unsigned layout = 0; layout < kLayouts; ++layout) {
        std::vector<std::uint8_t> read(kImageSize + 3, 0);
        for (const CatalogueEntry& e : catalogue()) {
            if (!e.in_layout(layout)) continue;
            const Field f = e.setting->field;
            const unsigned bytes = f.bit_count == 32 ? 4 : 1;
            const auto mask = static_cast<std::uint8_t>(f.bit_count == 32 ? 0xFF : field_max(f) << f.low_bit);
            for (unsigned i = 0; i < bytes; ++i) {
                EXPECT_EQ(read[f.offset + i] & mask, 0) << e.setting->key << " in layout " << layout;
                read[f.offset + i] |= mask;
            }
        }
    }
}

TEST(Merge, ConflictMessagesNameTheKeyAndEachSidesValue) {
    const auto messages = [](const Texts& ours, const Texts& theirs) {
        std::vector<std::string> out;
        for (const MergeConflict& c : merge_images(sample_bytes(), changed(ours), changed(theirs)).conflicts)
            out.push_back(c.message);
        return out;
    };
    EXPECT_EQ(messages({"led_blink_rate=250ms", "smart_07=empty"}, {"led_blink_rate=raw:3", "smart_07=1,2,3,4"}),
              (std::vector<std::string>{
                  "led_blink_rate: changed on both sides: base 1 (500ms), ours 0 (250ms), theirs 3",
                  "smart_07: changed on both sides: base 0xf1 0x0c 0 0x32, ours empty, theirs 0x01 0x02 3 0x04"}));
    EXPECT_EQ(messages({"ps1_support=No"}, {"power_management_version=B01"}),
              std::vector<std::string>{
                  "ps1_support: changed by ours, while theirs changes the layout to power_management_version=2 (B01), "
                  "which does not have it: base 1 (Yes), ours 2 (No), theirs 1 (Yes) [not in its layout]"});
    EXPECT_EQ(messages({"unread_1674=10"}, {"power_management_version=B01"}),
              std::vector<std::string>{
                  "unread_1674: the merged image would have a finding that neither side has: reserved bits 0x10 set "
                  "in byte 1674: base 0x00, ours 0x10, theirs 0x00, merged 0x10"});
    EXPECT_EQ(messages({"unread_1674=0f"}, {"power_management_version=B01"}),
              std::vector<std::string>{
                  "cmu_power_down: the merged image would have a finding that neither side has: value 15 is not "
                  "defined (CMU power down): base 0 (Default) [not in its layout], ours 15 [not in its layout], theirs "
                  "0 (Default), merged 15"});
}

// Images of other lengths merge too; the bytes past an image merge bit by bit.
TEST(Merge, BytesPastAnImage) {
    Bytes base = sample_bytes(), ours, theirs;
    base.resize(4000, 0);
    ours = theirs = base;
    ours[3900] = 0x01;
    theirs[3900] = 0x80;
    theirs[3999] = 0xff;
    const Merge m = merge_images(base, ours, theirs);
    ASSERT_TRUE(m.clean());
    Bytes expected = base;
    expected[3900] = 0x81;
    expected[3999] = 0xff;
    EXPECT_EQ(m.image, expected);
}

TEST(Merge, DocumentListsChangesAndConflicts) {
    const Merge m = merge_images(sample_bytes(), changed({"led_blink_rate=250ms", "unread_0000=52"}),
                                 changed({"smart_05=1,2,3,4", "led_blink_rate=raw:3"}));
    std::string text;
    {
        JsonWriter out(text, JsonWriter::Layout::Indented);
        write_merge_json(out, m, {"base.bin", "ours.bin", "theirs.bin", "ours.bin", false});
    }
    const nlohmann::json d = nlohmann::json::parse(text);
    EXPECT_EQ(d["format_version"], 1);
    EXPECT_EQ(d["ours"], "ours.bin");
    EXPECT_EQ(d["length"], 3584);
    EXPECT_EQ(d["clean"], false);
    EXPECT_EQ(d["written"], false);
    ASSERT_EQ(d["changes"].size(), 2u);
    EXPECT_EQ(d["changes"][0], nlohmann::json::parse(R"j({"part": "smart", "key": "smart_05", "section_key": null,
        "offset": 1816, "from": "theirs",
        "base": {"raw": 0, "value": null, "description": null, "in_layout": null, "text": "empty"},
        "merged": {"raw": 67305985, "value": null, "description": null, "in_layout": null, "text": "0x01 0x02 3 0x04"}})j"));
    EXPECT_EQ(d["changes"][1]["key"], "unread_0000");
    EXPECT_EQ(d["changes"][1]["from"], "ours");
    EXPECT_EQ(d["changes"][1]["merged"]["raw"], 0x52);
    ASSERT_EQ(d["conflicts"].size(), 1u);
    EXPECT_EQ(d["conflicts"][0], nlohmann::json::parse(R"j({"kind": "both_changed", "part": "setting",
        "key": "led_blink_rate", "section_key": "led", "offset": 1542,
        "base": {"raw": 1, "value": 1, "description": "500ms", "in_layout": true, "text": "1 (500ms)"},
        "ours": {"raw": 0, "value": 0, "description": "250ms", "in_layout": true, "text": "0 (250ms)"},
        "theirs": {"raw": 3, "value": 3, "description": null, "in_layout": true, "text": "3"},
        "merged": null, "finding": null,
        "message": "led_blink_rate: changed on both sides: base 1 (500ms), ours 0 (250ms), theirs 3"})j"));
}

}  // namespace
}  // namespace velkan::test
