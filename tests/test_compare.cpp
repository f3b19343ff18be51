// The comparison of two reports and its text and JSON forms, in memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "check/check.h"
#include "diff/compare.h"
#include "sections/sections.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// Two images compared as the programs compare them, each image's bytes
// read given apart: a comparison that took one side's for both, or left out
// the unread bytes when asked for, fails the cases below.
class Compared {
public:
    Compared(const CduImage& a, const CduImage& b, std::size_t read_a = kImageSize,
             std::size_t read_b = kImageSize, UnreadBytes unread = UnreadBytes::Ignored)
        : compared_(a, read_a, b, read_b, unread), result(compared_.comparison()) {}

    // The two names are fixed here and must agree with kHeader, which the expected texts start
    // with.
    std::string text() const { return comparison_text(result, "a.bin", "b.bin"); }
    std::string json() const { return comparison_json(result, "a.bin", "b.bin"); }

private:
    const ImageComparison compared_;

public:
    const Comparison& result;
};

// The header stands before any difference lines. Two reports without a difference give an empty
// text, with no header either, so the tests add it only when they expect lines.
const std::string kHeader = "--- a.bin\n+++ b.bin\n";

// The bytes set here cover a plain setting, the layout choice in byte 1678 and a SMART entry, so
// equality is tried on more than an all-zero image.
TEST(Compare, EqualImagesHaveNoDifferenceAndNoText) {
    const CduImage image = image_with({{1542, 0x13}, {1678, 1}, {1796, 0xC2}});
    const Compared c(image, image);
    EXPECT_FALSE(c.result.any());
    EXPECT_EQ(c.text(), "");
}

// Blink rate sits in bits 4-5 of byte 1542, so 0x20 reads as 2. That value has no description and
// is printed bare, while the others get theirs in parentheses. The group "Sensor 2" follows the
// section after a slash. The bytes are given in the opposite order to the expected lines.
TEST(Compare, ChangedSettingsInReportOrderWithGroupAndDescriptions) {
    const Compared c(CduImage{}, image_with({{1688, 2}, {1542, 0x20}}));
    EXPECT_TRUE(c.result.any());
    EXPECT_EQ(c.text(), kHeader +
                            "[Led Settings] LED Blink Rate: 0 (250ms) -> 2\n"
                            "[Temperature Sensor Settings / Sensor 2] Device ID: 0 (Default) -> 2 (LM73)\n");
}

// The SMART table is 30 entries of 4 bytes, 1796 to 1915, which makes 1795 and 1916 its
// neighbours; 3583 ends the 3584-byte image. Such differences stay out of the result because
// Compared ignores unread bytes unless told otherwise.
TEST(Compare, BytesNoSettingReadsDoNotCount) {
    // The first byte, the byte between the read scrub fields, bytes just
    // outside the SMART table and the last byte.
    const Compared c(CduImage{},
                     image_with({{0, 'X'}, {1625, 9}, {1795, 1}, {1916, 1}, {3583, 1}}));
    EXPECT_FALSE(c.result.any());
    EXPECT_EQ(c.text(), "");
}

// One case for both the reserved-bits and the unread-bytes suites. Each of a and b lists the bytes
// to set, as offset and value, and becomes an image through image_with.
struct BytesCase {
    const char* name;
    std::vector<Byte> a;
    std::vector<Byte> b;
    std::string lines;  // after the header; "" when nothing differs
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BytesCase. A failure then shows the case name instead of a dump of the struct's bytes.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class CompareReserved : public ::testing::TestWithParam<BytesCase> {};

// Reserved bits are those velkan-check finds: in a byte the image's own
// layout reads in part, the bits outside every setting.
TEST_P(CompareReserved, BitsBesideTheSettingsOfEachImagesLayout) {
    const BytesCase& p = GetParam();
    // The unread argument is left at its default, so the expected lines hold settings, SMART
    // entries and reserved bits only.
    const Compared c(image_with(p.a), image_with(p.b));
    EXPECT_EQ(c.text(), p.lines.empty() ? "" : kHeader + p.lines);
    // any() has to agree with the text: true exactly when there are lines to print.
    EXPECT_EQ(c.result.any(), !p.lines.empty());
}

// ChangedBesideASetting shows how a byte is split. 0x3C is 0011 1100: bits 4-5 give blink rate 3
// and the rest is 0x0c. 0xD0 is 1101 0000: rate 1 and the rest 0xc0. The reserved line prints only
// the bits outside the settings, not the whole byte. In BytesReadWhole, 0x80 in byte 1719 sets
// just the sign bit of a signed 32-bit count, hence -2147483648. The last argument names each
// case, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CompareReserved,
    ::testing::Values(
        BytesCase{"SameReservedBits", {{1542, 0x0C}}, {{1542, 0x0C}}, ""},
        BytesCase{"SetInA", {{1542, 0x0C}}, {}, "[Reserved] byte 1542: 0x0c -> 0x00\n"},
        BytesCase{"ChangedBesideASetting", {{1542, 0x3C}}, {{1542, 0xD0}},
                  "[Led Settings] LED Blink Rate: 3 -> 1 (500ms)\n"
                  "[Reserved] byte 1542: 0x0c -> 0xc0\n"},
        // The SMART table and 32-bit counts are read whole: no reserved bits.
        BytesCase{"BytesReadWhole", {}, {{1796, 0xFF}, {1719, 0x80}},
                  "[Low Level Format Settings] Max LBA Count for 512B Sectors: 0 -> -2147483648\n"
                  "[SMART] 00: empty -> 0xff 0x00 0 0x00\n"},
        // Bits 0-1 of byte 1604 are a setting in layout 2 only.
        BytesCase{"BitsALayoutReadsAreItsSetting", {{1678, 2}, {1604, 0x01}}, {{1678, 2}},
                  "[Power Managment Settings] Dual-align BIST Feature: 1 (Disable Dual-align BIST "
                  "Feature (default)) -> 0 (Default)\n"},
        BytesCase{"TheSameBitsReservedInAnother", {{1604, 0x01}}, {},
                  "[Reserved] byte 1604: 0x01 -> 0x00\n"},
        // Layout 1 reads bits 0-3 of byte 1664; layout 0 none of it, so an
        // image of layout 0 has no reserved bits there.
        BytesCase{"EachImageInItsOwnLayout", {{1678, 1}, {1664, 0x50}}, {{1664, 0x50}},
                  "[Power Managment Settings] Power Management Version: 1 (B02) -> 0 (Disable)\n"
                  "[Power Managment Settings] PS1 Support: only in A: 0 (Default)\n"
                  "[Power Managment Settings] HIPM Support: only in A: 0 (Default)\n"
                  "[Power Managment Settings] DIPM Support: only in A: 0 (Default)\n"
                  "[Power Managment Settings] Auto-Partial to Slumber Timer for Active PS0 State: only in A: 0 (Default (10 ms))\n"
                  "[Power Managment Settings] Auto-Partial to Slumber Timer PS States other than PS0: only in A: 0 (Default (0 ms))\n"
                  "[Power Managment Settings] HIPM Auto-Partial Slumber Behavior: only in A: 0 (Default)\n"
                  "[Power Managment Settings] w76b9 Supports Partial and Slumber IPM States (HIPM): only in A: 0 (Default)\n"
                  "[Power Managment Settings] w76b13 Supports Host Automatic Partial to Slumber Transitions (HIPM): only in A: 0 (Default)\n"
                  "[Power Managment Settings] w76b14 Supports Device Automatic Partial to Slumber Transitions (DIPM): only in A: 0 (Default)\n"
                  "[Power Managment Settings] w78b3 Supports Device Initiating Interface Power Management Request: only in A: 0 (Default)\n"
                  "[Power Managment Settings] Auto Quick Idle Timer: only in A: 0 (Default (50ms))\n"
                  "[Power Managment Settings] DIPM Slumber COMWAKE: only in A: 0 (Default (Disabled))\n"
                  "[Power Managment Settings] w79b7 Supports Device APS Software Settings Preservation (SSP): only in A: 0 (Default)\n"
                  "[Power Managment Settings] w78b10 Supports DIPM Software Settings Preservation (SSP): only in A: 0 (Default)\n"
                  "[Power Managment Settings] Auto PS1: only in A: 0 (Default (750ms))\n"
                  "[DevSleep Settings] DevSleep Support: only in A: 0 (Default)\n"
                  "[DevSleep Settings] DevSleep Wakeup with COMWAKE: only in A: 0 (Default)\n"
                  "[Reserved] byte 1664: 0x50 -> 0x00\n"},
        BytesCase{"InOffsetOrderAfterTheSmartTable",
                  {{2319, 0x01}, {1362, 0x80}, {1796 + 4 * 2, 1}}, {},
                  "[SMART] 02: 0x01 0x00 0 0x00 -> empty\n"
                  "[Reserved] byte 1362: 0x80 -> 0x00\n"
                  "[Reserved] byte 2319: 0x01 -> 0x00\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every reserved difference from an image without reserved bits is a
// reserved-bits finding of velkan-check, and every such finding is one:
// random images of every layout value.
TEST(CompareReservedBits, AreVelkanChecksFindings) {
    // The seed is fixed so that a failing image number can be reproduced on the next run.
    std::mt19937 random(15);
    // The distribution is over int because the standard does not allow character-sized types such
    // as std::uint8_t here; the result is narrowed afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 300; ++i) {
        CduImage image;
        for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(byte(random));
        // Only the low four bits of byte 1678 are overwritten, and the high four stay random. Over
        // 300 images i % 16 goes through 0 to 15, so each value comes up at least 18 times.
        image[1678] = static_cast<std::uint8_t>((image[1678] & 0xF0) | (i % 16));
        CduImage plain{};  // the same layout, no reserved bits
        // The plain image must have the same low bits in byte 1678. With another layout its
        // reserved bits would be judged by a different set of settings, and the two lists could
        // not be matched one to one.
        plain[1678] = static_cast<std::uint8_t>(i % 16);
        std::vector<ReservedDifference> differences;
        compare_reserved(image, plain, differences);
        std::vector<std::pair<unsigned, unsigned>> from_diff, from_check;
        for (const ReservedDifference& d : differences) {
            // The plain image has no reserved bits set, so its side of every difference is zero
            // and d.a alone is what the check should report.
            EXPECT_EQ(d.b, 0u);
            from_diff.push_back({d.offset, d.a});
        }
        // The check returns other kinds of finding for random bytes too, so these are filtered
        // out. The offset is dereferenced without a test, which relies on each reserved-bits
        // finding carrying one.
        for (const Finding& f : check_image("I", image, kImageSize, kImageSize))
            if (f.kind == FindingKind::ReservedBits)
                from_check.push_back({*f.offset, static_cast<unsigned>(f.value)});
        // Only the check's list is sorted. The list from compare_reserved is taken as it comes, so
        // the comparison below also requires it to be in ascending offset order.
        std::sort(from_check.begin(), from_check.end());
        // ASSERT ends the test at the first image that disagrees, and the printed number is the
        // value of i that produced it.
        ASSERT_EQ(from_diff, from_check) << "image " << i;
    }
}

class CompareUnread : public ::testing::TestWithParam<BytesCase> {};

// Compared, the bytes that neither image's layout reads are listed in runs.
TEST_P(CompareUnread, RunsOfBytesNoSettingReads) {
    const BytesCase& p = GetParam();
    // The read sizes are spelled out at their defaults only to reach the last argument.
    const Compared c(image_with(p.a), image_with(p.b), kImageSize, kImageSize, UnreadBytes::Compared);
    EXPECT_EQ(c.text(), p.lines.empty() ? "" : kHeader + p.lines);
    // The flag records that unread bytes were compared, even when none differed. An empty list
    // alone could not tell that from not having looked.
    EXPECT_TRUE(c.result.unread_compared);
    // The same pair compared with the default must leave the list empty, whatever bytes differ.
    const Compared ignored(image_with(p.a), image_with(p.b));
    EXPECT_TRUE(ignored.result.unread.empty());
}

// In ARunAndAGap bytes 10, 11 and 14 differ, while 12 is equal in both and 13 is untouched, so the
// runs are 10-11 and 14. A run of one byte has its own wording. In the last case both images have
// layout 1, which reads part of byte 1664, so the bit 0x40 is reported as reserved and not as
// unread.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CompareUnread,
    ::testing::Values(
        BytesCase{"Equal", {{0, 1}, {3583, 2}}, {{0, 1}, {3583, 2}}, ""},
        BytesCase{"FirstAndLastByte", {{0, 1}}, {{3583, 2}},
                  "[Unread] byte 0 differs\n[Unread] byte 3583 differs\n"},
        BytesCase{"ARunAndAGap", {{10, 1}, {11, 1}, {12, 1}, {14, 1}}, {{12, 1}},
                  "[Unread] bytes 10-11 differ\n[Unread] byte 14 differs\n"},
        // A run stops at a byte a setting reads: 1625 lies between read scrub bytes.
        BytesCase{"BetweenReadBytes", {{1625, 9}, {1795, 1}, {1916, 1}, {1917, 1}}, {},
                  "[Unread] byte 1625 differs\n[Unread] byte 1795 differs\n"
                  "[Unread] bytes 1916-1917 differ\n"},
        // Layout 0 reads nothing of byte 1664, layout 1 half of it.
        BytesCase{"ByteNeitherLayoutReads", {{1664, 0x40}}, {}, "[Unread] byte 1664 differs\n"},
        BytesCase{"ByteOneLayoutReads", {{1678, 1}, {1664, 0x40}}, {{1678, 1}},
                  "[Reserved] byte 1664: 0x40 -> 0x00\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The images are identical and only the counts differ, so a shorter read is enough to make any()
// true.
TEST(Compare, BytesReadAloneIsADifference) {
    const Compared c(CduImage{}, CduImage{}, 3584, 2048);
    EXPECT_TRUE(c.result.any());
    EXPECT_EQ(c.text(), kHeader + "[Image] bytes read: 3584 -> 2048\n");
}

// The count line belongs to the whole image and is printed ahead of the section lines.
TEST(Compare, BytesReadComesBeforeTheSettings) {
    const Compared c(image_with({{2313, 0x04}}), CduImage{}, 3584, 2048);
    EXPECT_EQ(c.text(), kHeader +
                            "[Image] bytes read: 3584 -> 2048\n"
                            "[Host Protected Area] Host Protected Access: 1 (Reset only if SSP is "
                            "disabled) -> 0 (Always Reset HPA State On COMRESET)\n");
}

// The differences as runs of one kind: "=" both have it, "A" only A, "B" only B.
std::string runs(const Comparison& c) {
    std::string out;
    // Zero matches none of the three letters, so the first difference always opens a new run, and
    // the flush at that point writes nothing because the count is still zero.
    char kind = 0;
    int count = 0;
    const auto flush = [&] {
        if (count == 0) return;
        out.push_back(kind);
        out.append(std::to_string(count)).push_back(' ');
    };
    for (const SettingDifference& d : c.settings) {
        // A missing side is a null pointer: no a means only B has the setting, no b means only A
        // has it.
        const char k = d.a == nullptr ? 'B' : d.b == nullptr ? 'A' : '=';
        if (k != kind) {
            flush();
            kind = k;
            count = 0;
        }
        ++count;
    }
    // The loop writes a run only when the next one starts, so the last run needs this call. Every
    // run ends in a space, as in "=1 B16 A17 ", and an empty list gives an empty string.
    flush();
    return out;
}

// The differences follow the catalogue's report order whichever image is A:
// the version, layout 2's sixteen link power states right after it, then
// layout 1's fifteen options and the two DevSleep settings.
TEST(Compare, OtherLayoutSettingsStandWhereTheirReportPrintsThem) {
    const CduImage v1 = image_with({{1678, 1}});
    const CduImage v2 = image_with({{1678, 2}});
    const Compared forward(v1, v2);
    // The indexes below depend on this shape, so a mismatch has to stop the test here. 1 + 16 + 17
    // makes 34 entries: 0 is the version, 1 to 16 exist only in B, and 17 to 33 only in A, with
    // the DevSleep settings at 32 and 33. It also shows which of a and b may be dereferenced.
    ASSERT_EQ(runs(forward.result), "=1 B16 A17 ");
    // This refers into forward, which must stay alive for as long as d is used.
    const std::vector<SettingDifference>& d = forward.result.settings;
    EXPECT_EQ(d[1].b->setting->label, "Active State Power Mode");
    EXPECT_EQ(d[16].b->section, "Power Managment Settings");
    EXPECT_EQ(d[17].a->section, "Power Managment Settings");
    EXPECT_EQ(d[17].a->setting->label, "PS1 Support");
    EXPECT_EQ(d[31].a->section, "Power Managment Settings");
    EXPECT_EQ(d[32].a->section, "DevSleep Settings");
    // Entry 33 has no b, so place() must give the side that is there.
    EXPECT_EQ(d[33].place().setting->label, d[33].a->setting->label);

    // Swapping the images swaps the letters but not the order of the runs.
    const Compared back(v2, v1);
    ASSERT_EQ(runs(back.result), "=1 A16 B17 ");
    // The setting pointers themselves are compared, not the labels, so both directions must lead
    // to the same Setting objects in the same positions.
    for (std::size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ(back.result.settings[i].place().setting, d[i].place().setting) << i;
    EXPECT_EQ(back.result.settings[32].b->section, "DevSleep Settings");
}

// A report is compared by the catalogue's places of its settings; a
// setting the catalogue does not hold is a report no table wrote, and stops
// the program rather than being left out.
TEST(CompareDeathTest, ASettingTheCatalogueDoesNotHoldStopsTheProgram) {
    static constexpr Setting kStray = numeric("Stray", "stray", whole_byte(0));
    RecordedReport a, b;
    write_report(CduImage{}, a);
    write_report(CduImage{}, b);
    // Writing by hand to a finished report puts a line in it that no table holds. Only b gets it,
    // so the stray setting is on one side of the comparison.
    b.heading({"\nLater\n", "later"});
    b.numeric_line(kStray, kLabelWidth, 2);
    // EXPECT_DEATH runs the statement in a child process and matches the pattern against its error
    // output, so this process carries on. The message names the setting by "stray", not by its
    // label "Stray". GoogleTest runs suites whose names end in DeathTest before the others.
    EXPECT_DEATH(compare({a, 0}, {b, 0}), "velkan: a report printed stray where the setting catalogue does not have it");
}

// Bytes to set in each image, as offset and value, with the expected SMART lines.
struct SmartCase {
    const char* name;
    std::vector<Byte> a;
    std::vector<Byte> b;
    std::string lines;  // after the header
};

void PrintTo(const SmartCase& c, std::ostream* os) { *os << c.name; }

class CompareSmart : public ::testing::TestWithParam<SmartCase> {};

TEST_P(CompareSmart, EntriesAreComparedByIndex) {
    const SmartCase& p = GetParam();
    const Compared c(image_with(p.a), image_with(p.b));
    EXPECT_EQ(c.text(), p.lines.empty() ? "" : kHeader + p.lines);
}

// An entry counts as empty only when all four bytes are zero: a lone flag of 0x80 is enough to
// make entry 29 present. That entry starts at 1796 + 116 = 1912 and its flag is byte 1915, the
// table's last. The threshold is printed in decimal and the other three bytes in hex. In the
// interleaved case entry 0 is equal and left out, and the rest follow by index whichever image
// holds them.
INSTANTIATE_TEST_SUITE_P(
    Entries, CompareSmart,
    ::testing::Values(
        SmartCase{"Same", {{entry(3), 0xC2}}, {{entry(3), 0xC2}}, ""},
        SmartCase{"FirstEntryOnlyInA", {{entry(0), 0xC2}, {entry(0) + 2, 100}}, {},
                  "[SMART] 00: 0xc2 0x00 100 0x00 -> empty\n"},
        SmartCase{"LastEntryOnlyInB", {}, {{entry(29) + 3, 0x80}},
                  "[SMART] 29: empty -> 0x00 0x00 0 0x80\n"},
        SmartCase{"LastEntryChanged", {{entry(29), 5}, {entry(29) + 2, 10}},
                  {{entry(29), 5}, {entry(29) + 2, 11}},
                  "[SMART] 29: 0x05 0x00 10 0x00 -> 0x05 0x00 11 0x00\n"},
        SmartCase{"EachByteCounts",
                  {{entry(1), 1}, {entry(2) + 1, 1}, {entry(4) + 2, 1}, {entry(5) + 3, 1}},
                  {{entry(1), 2}, {entry(2) + 1, 2}, {entry(4) + 2, 2}, {entry(5) + 3, 2}},
                  "[SMART] 01: 0x01 0x00 0 0x00 -> 0x02 0x00 0 0x00\n"
                  "[SMART] 02: 0x00 0x01 0 0x00 -> 0x00 0x02 0 0x00\n"
                  "[SMART] 04: 0x00 0x00 1 0x00 -> 0x00 0x00 2 0x00\n"
                  "[SMART] 05: 0x00 0x00 0 0x01 -> 0x00 0x00 0 0x02\n"},
        SmartCase{"InterleavedInIndexOrder",
                  {{entry(0), 0xC2}, {entry(7), 0xF1}, {entry(7) + 1, 0x0C}, {entry(7) + 3, 0x32},
                   {entry(29), 5}},
                  {{entry(0), 0xC2}, {entry(7), 0xF1}, {entry(7) + 1, 0x0C}, {entry(7) + 3, 0x33},
                   {entry(12) + 3, 0x80}},
                  "[SMART] 07: 0xf1 0x0c 0 0x32 -> 0xf1 0x0c 0 0x33\n"
                  "[SMART] 12: empty -> 0x00 0x00 0 0x80\n"
                  "[SMART] 29: 0x05 0x00 0 0x00 -> empty\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The document as the JSON writer lays it out, indented.
TEST(CompareJson, NothingDifferentIsADocumentWithEmptyLists) {
    // Unlike the text form, the JSON is a full document even without differences. It has no
    // "unread" member here because unread bytes were not compared. Matching the raw string also
    // pins the indentation, the member order and the final newline.
    const Compared c(CduImage{}, CduImage{});
    EXPECT_EQ(c.json(),
              "{\n"
              "  \"format_version\": 2,\n"
              "  \"a\": {\n"
              "    \"file\": \"a.bin\",\n"
              "    \"bytes_read\": 3584\n"
              "  },\n"
              "  \"b\": {\n"
              "    \"file\": \"b.bin\",\n"
              "    \"bytes_read\": 3584\n"
              "  },\n"
              "  \"differences\": [],\n"
              "  \"smart\": [],\n"
              "  \"reserved\": []\n"
              "}\n");
}

// Sections and settings named as velkan-json names them, in this order.
TEST(CompareJson, EveryKindOfDifference) {
    RecordedReport a, b;
    const CduImage image_a = image_with({{1678, 1}, {1688, 2}, {entry(29), 5}, {1542, 0x04}, {0, 1}});
    const CduImage image_b = image_with({{1678, 2}, {1542, 0x20}, {entry(0) + 3, 0x80}});
    write_report(image_a, a);
    write_report(image_b, b);
    Comparison c = compare({a, 3584, &image_a}, {b, 100, &image_b}, UnreadBytes::Compared);
    // Keep one setting of each kind: changed, only in B, only in A.
    c.settings = {c.settings[0], c.settings[1], c.settings[2], c.settings[18], c.settings.back()};
    const std::string text = comparison_json(c, "dir/\"odd\"\xFF.bin", "-");
    EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(R"({
        "format_version": 2,
        "a": {"file": "dir/\"odd\"\uFFFD.bin", "bytes_read": 3584},
        "b": {"file": "-", "bytes_read": 100},
        "differences": [
         {"section_key": "led", "section_title": "Led Settings", "group": null,
          "key": "led_blink_rate", "label": "LED Blink Rate", "offset": 1542, "low_bit": 4, "high_bit": 5,
          "a": {"value": 0, "description": "250ms"}, "b": {"value": 2, "description": null}},
         {"section_key": "power_management", "section_title": "Power Managment Settings", "group": null,
          "key": "power_management_version", "label": "Power Management Version",
          "offset": 1678, "low_bit": 0, "high_bit": 3,
          "a": {"value": 1, "description": "B02"}, "b": {"value": 2, "description": "B01"}},
         {"section_key": "power_management", "section_title": "Power Managment Settings", "group": null,
          "key": "active_state_power_mode", "label": "Active State Power Mode",
          "offset": 1664, "low_bit": 0, "high_bit": 3,
          "a": null, "b": {"value": 0, "description": "Default"}},
         {"section_key": "power_management", "section_title": "Power Managment Settings", "group": null,
          "key": "ps1_support", "label": "PS1 Support", "offset": 1664, "low_bit": 0, "high_bit": 3,
          "a": {"value": 0, "description": "Default"}, "b": null},
         {"section_key": "temperature_sensors", "section_title": "Temperature Sensor Settings",
          "group": "Sensor 2", "key": "sensor_2_device_id", "label": "Device ID",
          "offset": 1688, "low_bit": 0, "high_bit": 7,
          "a": {"value": 2, "description": "LM73"}, "b": {"value": 0, "description": "Default"}}
        ],
        "smart": [
         {"index": 0, "a": null, "b": {"attribute": 0, "internal_id": 0, "threshold": 0, "flag": 128}},
         {"index": 29, "a": {"attribute": 5, "internal_id": 0, "threshold": 0, "flag": 0}, "b": null}
        ],
        "reserved": [{"offset": 1542, "a": 4, "b": 0}],
        "unread": [{"first": 0, "last": 0}]})"));
    // The members of a difference come in the order velkan-json has them.
    const std::size_t at = text.find("\"section_key\": \"led\"");
    ASSERT_NE(at, std::string::npos);
    const std::string members =
        "\"section_key\": \"led\",\n"
        "      \"section_title\": \"Led Settings\",\n"
        "      \"group\": null,\n"
        "      \"key\": \"led_blink_rate\",\n"
        "      \"label\": \"LED Blink Rate\",\n"
        "      \"offset\": 1542,\n"
        "      \"low_bit\": 4,\n"
        "      \"high_bit\": 5,\n"
        "      \"a\": {\n";
    EXPECT_EQ(text.substr(at, members.size()), members);
}

}  // namespace
}  // namespace velkan::test
