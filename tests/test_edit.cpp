// An edit as velkan-set makes it: the rule that no edit makes an image worse
// unless forced, each new finding with what makes it, the note on a document
// of another image, and round trips of documents over generated images.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "check/check.h"
#include "model/load.h"
#include "sections/sections.h"
#include "set/edit.h"
#include "writers/json_report.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The edit of a file named image.bin.
Edit edit(const Bytes& image, const std::vector<std::string_view>& assignments, bool force = false,
          std::optional<std::string_view> document = std::nullopt) {
    return edit_image({.image = image,
                       .image_name = "image.bin",
                       .image_path = "image.bin",
                       .document = document,
                       .document_name = "doc.json",
                       .assignments = assignments,
                       .force = force});
}

std::vector<std::string> messages(const Edit& e) {
    std::vector<std::string> out;
    for (const NewFinding& f : e.new_findings) out.push_back(f.message);
    return out;
}

std::vector<Finding> findings_of(const Bytes& bytes) {
    return check_image("x", loaded_image(bytes), std::min(bytes.size(), kImageSize), bytes.size());
}

// An image's own document gives it back without force, whatever it holds.
// Onto zeros of its length it gives its settings with force, and without
// force it is refused exactly when the image has an undefined value or
// layout: the reserved bits are not settings, so the document does not
// carry them.
TEST(EditRoundTrip, DocumentGivesItsImageBackWithoutForceAndItsSettingsOnZerosWithForce) {
    std::mt19937 random(20261223);
    for (int n = 0; n < 200; ++n) {
        const Bytes x = random_image(random);
        const std::string doc = document_of(x);

        const Edit back = edit(x, {}, false, doc);
        ASSERT_EQ(back.errors, std::vector<std::string>{}) << "image " << n;
        EXPECT_EQ(back.notes, std::vector<std::string>{}) << "image " << n;
        EXPECT_TRUE(back.new_findings.empty()) << "image " << n;
        EXPECT_FALSE(back.changed) << "image " << n;
        EXPECT_EQ(back.image, x) << "image " << n;

        const Bytes zeros(x.size(), 0);
        const EditRequest onto_zeros{.image = zeros, .image_name = "", .image_path = "", .document = doc,
                                     .document_name = "doc.json", .assignments = {}, .force = true};
        const Edit forced = edit_image(onto_zeros);
        ASSERT_EQ(forced.errors, std::vector<std::string>{}) << "image " << n;
        EXPECT_EQ(document_of(forced.image), doc) << "image " << n;

        bool undefined = false;
        for (const Finding& f : findings_of(x)) undefined |= f.kind != FindingKind::ReservedBits;
        EditRequest unforced = onto_zeros;
        unforced.force = false;
        EXPECT_EQ(edit_image(unforced).errors.empty(), !undefined) << "image " << n;
    }
}

struct RuleCase {
    const char* name;
    std::vector<Byte> bytes;  // set in the sample before the edit
    std::vector<std::string_view> assignments;
    std::vector<std::string> findings;  // the new findings' messages
    bool force = false;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class EditRule : public ::testing::TestWithParam<RuleCase> {};

// Without force a new finding refuses the edit, the image as it was; with
// force it is written. Either way each finding is told.
TEST_P(EditRule, TellsEachNewFindingAndRefusesItWithoutForce) {
    const RuleCase& c = GetParam();
    Bytes image = sample_bytes();
    for (const Byte& b : c.bytes) image[b.offset] = b.value;
    const Edit e = edit(image, c.assignments, c.force);
    EXPECT_EQ(messages(e), c.findings);
    const bool refused = !c.findings.empty() && !c.force;
    if (refused) {
        EXPECT_EQ(e.errors.size(), 1u);
        EXPECT_EQ(e.image, image);
        EXPECT_FALSE(e.changed);
    } else {
        EXPECT_EQ(e.errors, std::vector<std::string>{});
        EXPECT_TRUE(e.changed);
    }
    for (const NewFinding& f : e.new_findings) EXPECT_EQ(f.finding.image, "image.bin");
}

const std::string kLayoutChange = "power_management_version=B01: [power_management] ";

INSTANTIATE_TEST_SUITE_P(
    Cases, EditRule,
    ::testing::Values(
        RuleCase{"DefinedValue", {}, {"led_blink_rate=250ms", "smart_07=empty"}, {}},
        RuleCase{"UndefinedValue", {}, {"led_blink_rate=raw:3"},
                 {"led_blink_rate=raw:3: 3 is not a value led_blink_rate defines: 0 (250ms), 1 (500ms)"}},
        RuleCase{"UndefinedValueForced", {}, {"led_blink_rate=raw:3"},
                 {"led_blink_rate=raw:3: 3 is not a value led_blink_rate defines: 0 (250ms), 1 (500ms)"}, true},
        // The suggestions of a value written otherwise than raw come along.
        // Written raw:, a number suggests no description.
        RuleCase{"UndefinedValueWrittenRaw", {}, {"max_sata_link_rate=raw:6"},
                 {"max_sata_link_rate=raw:6: 6 is not a value max_sata_link_rate defines: "
                  "0 (Default), 1 (1.5 GBs), 2 (3 GBs), 3 (6 GBs)"}},
        // The image's own undefined value is no new finding, whatever else
        // changes; another undefined value in its place is.
        RuleCase{"UndefinedValueKept", {{1542, 0x30}}, {"led_blink_rate=raw:3", "fault_led_polarity=Inverted"}, {}},
        RuleCase{"UndefinedValueReplaced", {{1542, 0x30}}, {"led_blink_rate=raw:2"},
                 {"led_blink_rate=raw:2: 2 is not a value led_blink_rate defines: 0 (250ms), 1 (500ms)"}},
        // Two that write the same bits are both named.
        RuleCase{"UndefinedValueWrittenTwice", {}, {"led_blink_rate=raw:0x3", "led_blink_rate=raw:3"},
                 {"led_blink_rate=raw:0x3, led_blink_rate=raw:3: [led] led_blink_rate: value 3 is not defined (LED "
                  "Blink Rate)"}},
        // An undefined value of another setting is new, though the number
        // is the same.
        RuleCase{"SameUndefinedValueOfAnotherSetting", {{1542, 0x31}}, {"ps1_support=raw:3"},
                 {"ps1_support=raw:3: 3 is not a value ps1_support defines: 0 (Default), 1 (Yes), 2 (No)"}},
        // Reserved bits are new where the result sets one that the image
        // did not set in that byte; fewer of those it had are not.
        RuleCase{"MoreReservedBits", {{1542, 0x15}}, {"unread_1542=0c"},
                 {"unread_1542=0c: [led] reserved bits 0x0c set in byte 1542"}},
        RuleCase{"FewerReservedBits", {{1542, 0x1d}}, {"unread_1542=04"}, {}},
        // The line named is the one that writes the byte, not one that ends
        // just before it.
        RuleCase{"ReservedBitsNameTheLineOfTheirByte", {}, {"unread_1542=0c", "unread_1541=00"},
                 {"unread_1542=0c: [led] reserved bits 0x0c set in byte 1542"}},
        RuleCase{"SameReservedBitsOfAnotherByte", {{1542, 0x15}}, {"unread_1607=04"},
                 {"unread_1607=04: [sata_options] reserved bits 0x04 set in byte 1607"}},
        RuleCase{"UndefinedLayout", {}, {"power_management_version=5"},
                 {"power_management_version=5: 5 is not a value power_management_version defines: 0 (Disable), "
                  "1 (B02), 2 (B01)"}},
        // The other layout reads the bytes the first one's settings held.
        RuleCase{"LayoutChange",
                 {},
                 {"power_management_version=B01"},
                 {kLayoutChange + "hipm_behavior_in_standby_state: value 4 is not defined (HIPM Behavior in Standby State)",
                  kLayoutChange + "sleep_state_power_mode: value 10 is not defined (Sleep State Power Mode)",
                  kLayoutChange + "dipm_behavior_in_sleep_state: value 10 is not defined (DIPM Behavior in Sleep State)",
                  kLayoutChange + "hipm_behavior_in_sleep_state: value 10 is not defined (HIPM Behavior in Sleep State)",
                  kLayoutChange + "reserved bits 0x30 set in byte 1669"}},
        // Defined values for what it leaves leave the reserved bits alone.
        RuleCase{"LayoutChangeWithDefinedValues",
                 {},
                 {"power_management_version=B01", "hipm_behavior_in_standby_state=Default",
                  "sleep_state_power_mode=Default", "dipm_behavior_in_sleep_state=Default",
                  "hipm_behavior_in_sleep_state=0"},
                 {kLayoutChange + "reserved bits 0x30 set in byte 1669"}},
        // A finding names the assignments that change the bits it reads, and
        // none that changes nothing: the sample's layout is 1 already.
        RuleCase{"AttributedToTheAssignmentThatMakesIt",
                 {},
                 {"power_management_version=1", "average_power_level=248"},
                 {"average_power_level=248: [power_throttling] average_power_level: value 248 is out of range 0-100 "
                  "(Average Power Level 0-100)",
                  "average_power_level=248: [power_throttling] average_power_level: value 248 is above "
                  "maximum_power_level, 100 (Average Power Level 0-100 is at most Maximum Power Level 0-100)"}},
        // A relation reads two settings, and names each assignment that
        // changes one; the sensor's Device ID read too, unchanged.
        RuleCase{"RelationNamesBothAssignments",
                 {},
                 {"sensor_1_mt1_entry_point=200", "sensor_1_device_id=LM75 or TMP102", "sensor_1_mt2_entry_point=10",
                  "led_blink_rate=250ms"},
                 {"sensor_1_mt1_entry_point=200, sensor_1_mt2_entry_point=10: [temperature_sensors] "
                  "sensor_1_mt1_entry_point: value 200 is above sensor_1_mt2_entry_point, 10 (Sensor 1 / Max "
                  "Temperature Threshold Level 1 Entry Point (MT1) is at most Max Temperature Threshold Level 2 Entry "
                  "Point (MT2))"}},
        // Enabling a sensor whose thresholds are out of order makes the
        // relation, through the Device ID alone.
        RuleCase{"RelationOfASensorEnabled",
                 {{1680, 255}, {1682, 90}},
                 {"sensor_1_device_id=LM73"},
                 {"sensor_1_device_id=LM73: [temperature_sensors] sensor_1_mt1_entry_point: value 90 is above "
                  "sensor_1_mt2_entry_point, 80 (Sensor 1 / Max Temperature Threshold Level 1 Entry Point (MT1) is at "
                  "most Max Temperature Threshold Level 2 Entry Point (MT2))"}},
        // A relation the image had broken already is no new finding, however
        // its values change.
        RuleCase{"RelationTheImageHad", {{1608, 10}, {1609, 20}}, {"average_power_level=30"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A document's finding is named after the document and the key it came
// from; the layout and the average it also assigns, unchanged, are not
// named.
TEST(Edit, FindingOfADocumentNamesTheDocumentAndTheKey) {
    const Bytes image = sample_bytes();
    const std::string document =
        R"({"format_version": 1, "sections": [{"key": "power_management", "settings": [)"
        R"({"key": "power_management_version", "raw": 1}]}, {"key": "power_throttling", "settings": [)"
        R"({"key": "average_power_level", "raw": 80}, {"key": "maximum_power_level", "raw": 50}]}]})";
    const Edit e = edit(image, {}, false, document);
    EXPECT_EQ(messages(e),
              std::vector<std::string>{"doc.json: maximum_power_level=50: [power_throttling] average_power_level: value "
                                       "80 is above maximum_power_level, 50 (Average Power Level 0-100 is at most "
                                       "Maximum Power Level 0-100)"});
}

TEST(Edit, RefusalSaysHowManyFindingsAndThatForceWritesThem) {
    const Bytes image = sample_bytes();
    EXPECT_EQ(edit(image, {"led_blink_rate=raw:3"}).errors,
              std::vector<std::string>{"nothing written: 1 finding that the image did not have (--force writes it "
                                       "anyway)"});
    EXPECT_EQ(edit(image, {"power_management_version=B01"}).errors,
              std::vector<std::string>{"nothing written: 5 findings that the image did not have (--force writes it "
                                       "anyway)"});
}

// Reserved bits are new only where the result sets a bit that the image
// did not set beside the settings of that byte. An image with every bit
// set that its layout's settings leave in the bytes they read, switched to
// another layout, has at most those bits left beside the new settings.
TEST(Edit, ReservedBitsTheImageHadAreNoNewFinding) {
    for (unsigned from = 0; from < kLayouts; ++from) {
        const ReadMask& mask = layout_read_mask(from);
        Bytes image(kImageSize, 0);
        for (std::size_t at = 0; at < kImageSize; ++at)
            if (mask[at] != 0) image[at] = static_cast<std::uint8_t>(~mask[at]);
        image[1678] = static_cast<std::uint8_t>((image[1678] & 0xF0) | from);
        for (unsigned to = 0; to < kLayouts; ++to) {
            const std::string to_layout = "power_management_version=" + std::to_string(to);
            const Edit e = edit(image, {to_layout}, true);
            ASSERT_EQ(e.errors, std::vector<std::string>{}) << from << " to " << to;
            for (const NewFinding& f : e.new_findings)
                EXPECT_NE(f.finding.kind, FindingKind::ReservedBits) << from << " to " << to << ": " << f.message;
        }
    }
}

// Bits that a setting of the image's layout reads become reserved bits
// where the new layout reads that byte only in part: new, while those the
// image had beside its settings elsewhere are not.
TEST(Edit, ReservedBitsOfAnotherByteAreNew) {
    Bytes image(kImageSize, 0);
    image[1678] = 1;
    image[1542] = 0x0c;  // reserved in every layout
    image[1669] = 0x30;  // read whole in layout 1; layout 2 reads bits 0-3
    const Edit e = edit(image, {"power_management_version=B01"});
    EXPECT_EQ(messages(e), std::vector<std::string>{kLayoutChange + "reserved bits 0x30 set in byte 1669"});
}

// An image of another length is refused unless forced; forced, its length
// is no new finding.
TEST(Edit, ImageOfAnotherLength) {
    Bytes image = sample_bytes();
    image.resize(5000, 0xEE);
    EXPECT_EQ(edit(image, {"led_blink_rate=raw:0"}).errors,
              std::vector<std::string>{"image.bin: 5000 bytes, not the 2048 or 3584 of a CDU image; --force takes it "
                                       "anyway"});
    const Edit forced = edit(image, {"led_blink_rate=raw:0"}, true);
    EXPECT_EQ(forced.errors, std::vector<std::string>{});
    EXPECT_TRUE(forced.new_findings.empty());
    EXPECT_EQ(forced.image.size(), 5000u);
}

// What cannot be read or applied is refused as before, each with its
// message, and no findings are looked for.
TEST(Edit, AssignmentsThatCannotBeAppliedAreRefused) {
    const Edit e = edit(sample_bytes(), {"led_blink_rat=0", "active_state_power_mode=PS0"});
    EXPECT_EQ(e.errors, std::vector<std::string>{"unknown key 'led_blink_rat' (did you mean led_blink_rate?)"});
    const Edit layout = edit(sample_bytes(), {"active_state_power_mode=PS0"});
    EXPECT_EQ(layout.errors,
              std::vector<std::string>{"active_state_power_mode=PS0: not in the power-management layout of "
                                       "power_management_version 1 (B02); it needs power_management_version=2"});
    EXPECT_TRUE(layout.new_findings.empty());
}

struct NoteCase {
    const char* name;
    std::string document_file;
    std::size_t document_length;  // of the image the document was made of
    std::string image_path;       // empty for a new image
    std::size_t image_length;
    std::string note;             // empty for none
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class EditNote : public ::testing::TestWithParam<NoteCase> {};

// A document made of another image than the one it is written onto is told
// in one note, and the edit goes on.
TEST_P(EditNote, SaysWhenTheDocumentIsAnotherImages) {
    const NoteCase& c = GetParam();
    Bytes original = sample_bytes();
    original.resize(c.document_length);
    const std::string doc = document_of(original, c.document_file);
    const Bytes image(c.image_length, 0);
    const std::string name = c.image_path == "-" ? "standard input" : c.image_path;
    const Edit e = edit_image({.image = image, .image_name = name, .image_path = c.image_path, .document = doc,
                               .document_name = "doc.json", .assignments = {}, .force = true});
    EXPECT_EQ(e.errors, std::vector<std::string>{});
    EXPECT_EQ(e.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{"doc.json: " + c.note});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditNote,
    ::testing::Values(
        NoteCase{"SameImage", "a.bin", 3584, "a.bin", 3584, ""},
        NoteCase{"StandardInput", "-", 2048, "-", 2048, ""},
        // velkan-json writes a name that is not UTF-8 with U+FFFD.
        NoteCase{"NameThatIsNotUtf8", "a\xff.bin", 3584, "a\xff.bin", 3584, ""},
        NoteCase{"OtherFile", "a.bin", 3584, "b.bin", 3584,
                 "the document is of a.bin, 3584 bytes read; the image is b.bin, 3584 bytes read"},
        NoteCase{"OtherLength", "a.bin", 2048, "a.bin", 3584,
                 "the document is of a.bin, 2048 bytes read; the image is a.bin, 3584 bytes read"},
        NoteCase{"ImageLongerThanItReads", "a.bin", 3584, "a.bin", 5000, ""},
        NoteCase{"OddNamesShownEscaped", "a\x1b.bin", 3584, "-", 3584,
                 "the document is of a\\e.bin, 3584 bytes read; the image is standard input, 3584 bytes read"},
        NoteCase{"NewImageOfTheLength", "a.bin", 2048, "", 2048, ""},
        NoteCase{"NewImageOfAnotherLength", "a.bin", 2048, "", 3584,
                 "the document is of a.bin, 2048 bytes read; the image is new, 3584 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A document without file or bytes_read says nothing of them.
TEST(Edit, DocumentWithoutFileOrBytesReadHasNoNote) {
    const Edit e = edit(sample_bytes(), {}, false, std::string_view(R"({"format_version": 1})"));
    EXPECT_EQ(e.errors, std::vector<std::string>{});
    EXPECT_EQ(e.notes, std::vector<std::string>{});
    const Edit counted = edit(sample_bytes(), {}, false, std::string_view(R"({"format_version": 1, "bytes_read": 2048})"));
    EXPECT_EQ(counted.notes, std::vector<std::string>{"doc.json: the document is of an image it does not name, 2048 "
                                                      "bytes read; the image is image.bin, 3584 bytes read"});
}

}  // namespace
}  // namespace velkan::test
