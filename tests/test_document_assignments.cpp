// velkan-json's document read back as assignments: a round trip over many
// generated images, and every way a document is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/load.h"
#include "set/document_assignments.h"
#include "set/edit.h"
#include "set/messages.h"
#include "writers/json_names.h"
#include "writers/json_compact.h"
#include "writers/json_report.h"
#include "sections/sections.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Force is off unless asked for, so undefined values come back as errors. The name doc.json is
// what the expected messages begin with. Several callers pass a temporary string and use the
// result after it is gone, so the result must not hold views into text.
DocumentAssignments read(const std::string& text, bool force = false) {
    return document_assignments(text, {.force = force, .where = "doc.json"});
}

// Applies the document to the image; the errors, if any.
std::vector<std::string> apply_document(const std::string& document, Bytes& image, bool force = true) {
    // Force is on by default here, unlike in read(), because random images hold undefined values
    // that would otherwise be refused.
    DocumentAssignments d = read(document, force);
    // A document with errors is not applied at all, so the image stays as it was. An empty list
    // from this function means that both reading and applying succeeded.
    if (!d.errors.empty()) return d.errors;
    return apply_assignments(image, d.assignments);
}

// The two directions check different things. Applied to its own image, a document must change no
// byte, reserved bits included. Applied to zeros, it must carry each setting by itself, as nothing
// is there to hide one that was left out.
TEST(DocumentRoundTrip, GivesEachImageBackAndItsDocumentOnAZeroImage) {
    std::mt19937 random(20261222);
    for (int n = 0; n < 200; ++n) {
        const Bytes x = random_image(random);
        const std::string doc = document_of(x);

        Bytes onto_itself = x;
        // ASSERT ends the test at the first image that fails, as comparing the bytes after a
        // refusal would tell nothing more. The seed is fixed, so the number printed finds the same
        // image again.
        ASSERT_EQ(apply_document(doc, onto_itself), std::vector<std::string>{}) << "image " << n;
        EXPECT_EQ(onto_itself, x) << "image " << n;

        // The zero image has the length of the original; another length would change bytes_read
        // and so the document compared below.
        Bytes onto_zeros(x.size(), 0);
        ASSERT_EQ(apply_document(doc, onto_zeros), std::vector<std::string>{}) << "image " << n;
        // The documents are compared and not the bytes: reserved bits are not settings, so the
        // document does not carry them and they stay zero here.
        EXPECT_EQ(document_of(onto_zeros), doc) << "image " << n;
    }
}

TEST(DocumentRoundTrip, UndefinedValuesNeedForce) {
    Bytes image(3584, 0);
    // The blink rate is bits 4-5 of the byte: 0x30 >> 4 is 3, the largest value the field can
    // hold.
    image[1542] = 0x30;  // LED blink rate 3, which has no description
    Bytes target(3584, 0);
    // The refusal comes from reading the document, so target is still all zeros when the forced
    // attempt below starts.
    EXPECT_EQ(apply_document(document_of(image), target, false),
              std::vector<std::string>{"doc.json: led_blink_rate=3: 3 is not a value led_blink_rate defines: "
                                       "0 (250ms), 1 (500ms); --force writes it anyway"});
    EXPECT_EQ(apply_document(document_of(image), target, true), std::vector<std::string>{});
    // Whole bytes can be compared here because the image sets no reserved bits that the document
    // would lose.
    EXPECT_EQ(target, image);
}

// A smart object describes the whole table: entries it does not list are written as empty, not
// kept. All 30 entries start as 0x11 bytes, so the 29 unlisted ones show whether they were
// cleared.
TEST(Document, SmartEntriesNotListedAreEmptied) {
    Bytes image(3584, 0);
    for (unsigned i = 0; i < kSmartEntries * kSmartEntrySize; ++i) image[kSmartTableOffset + i] = 0x11;
    const std::string doc = R"({"format_version": 1, "smart": {"default": false,
        "attributes": [{"index": 3, "attribute": 194, "internal_id": 1, "threshold": 2, "flag": 3}]}})";
    ASSERT_EQ(apply_document(doc, image), std::vector<std::string>{});
    Bytes expected(3584, 0);
    // Entry 3 starts at 3 * 4 = 12 bytes into the table and holds attribute, internal_id,
    // threshold and flag, in that order.
    expected[kSmartTableOffset + 12] = 194;
    expected[kSmartTableOffset + 13] = 1;
    expected[kSmartTableOffset + 14] = 2;
    expected[kSmartTableOffset + 15] = 3;
    EXPECT_EQ(image, expected);
}

// A missing smart object differs from one with an empty list: the first touches nothing, the
// second empties the table. The fill of 0x5A makes a stray zero visible.
TEST(Document, WithoutSectionsOrSmartLeavesThemAlone) {
    Bytes image(3584, 0x5A);
    // The fill would leave 10 in the low four bits, which is no defined layout; 1 is one.
    image[1678] = 1;
    const Bytes before = image;
    ASSERT_EQ(apply_document(R"({"format_version": 1})", image), std::vector<std::string>{});
    EXPECT_EQ(image, before);
}

// Three ways to give a setting: value alone, raw with a value and description that agree, and raw
// with a null description.
TEST(Document, ValueStandsInForAMissingRaw) {
    const DocumentAssignments d = read(R"({"format_version": 1, "sections": [{"settings": [
        {"key": "max_lba_count_512", "value": -1}, {"key": "led_blink_rate", "raw": 1, "value": 1,
         "description": "500ms"}, {"key": "average_power_level", "raw": 7, "description": null}]}]})");
    ASSERT_EQ(d.errors, std::vector<std::string>{});
    // ASSERT, because the lines below index the list.
    ASSERT_EQ(d.assignments.size(), 3u);
    EXPECT_EQ(d.assignments[0].text, "max_lba_count_512=4294967295");
    // A value is a signed 32-bit number and raw the same bits unsigned, so -1 becomes 2^32 - 1 =
    // 4294967295, and the text is written with the raw number.
    EXPECT_EQ(d.assignments[0].raw, 0xFFFFFFFFu);
    // name() puts the document's name before the text, so that a message can tell where an
    // assignment came from.
    EXPECT_EQ(d.assignments[1].name(), "doc.json: led_blink_rate=1");
    EXPECT_EQ(d.assignments[2].raw, 7u);
}

struct Refusal {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters and
    // digits; GoogleTest rejects spaces and hyphens.
    const char* name;
    std::string text;
    // The complete list in the order reported; an extra or missing message fails the case.
    std::vector<std::string> errors;
};

// GoogleTest finds this by the namespace of its argument, so it must stay beside Refusal. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class DocumentRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DocumentRefusal, SaysWhy) {
    // Read without force, which the cases about undefined values depend on.
    const DocumentAssignments d = read(GetParam().text);
    EXPECT_EQ(d.errors, GetParam().errors);
}

// A document of one setting, for the cases about settings.
std::string with_setting(const std::string& setting) {
    // The setting is the first of the first section, hence sections[0].settings[0] in messages.
    // There is no bytes_read, so no case built with this meets the check against it.
    return R"({"format_version": 1, "sections": [{"title": "Led Settings", "settings": [)" + setting + "]}]}";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DocumentRefusal,
    ::testing::Values(
        Refusal{"NotJson", "{\"format_version\": 1,",
                {"doc.json: not JSON: line 1, column 22: unexpected end of the text"}},
        Refusal{"NoFormatVersion", "[1, 2]", {"doc.json: not a velkan-json document (it has no format_version)"}},
        Refusal{"FormatVersionZero", R"({"format_version": 0})",
                {"doc.json: format_version 0 is not supported; velkan-set reads 1"}},
        Refusal{"NextFormatVersion", "{\"format_version\": " + std::to_string(kJsonFormatVersion + 1) + "}",
                {"doc.json: format_version " + std::to_string(kJsonFormatVersion + 1) +
                 " is not supported; velkan-set reads 1"}},
        Refusal{"FormatVersionNotAWholeNumber", R"({"format_version": 1.0})",
                {"doc.json: format_version 1.0 is not supported; velkan-set reads 1"}},
        Refusal{"FormatVersionAText", R"({"format_version": "1"})",
                {"doc.json: format_version \"1\" is not supported; velkan-set reads 1"}},
        Refusal{"BytesReadPastAnImage", R"({"format_version": 1, "bytes_read": 3585})",
                {"doc.json: bytes_read 3585 is not a number of 0 to 3584"}},
        Refusal{"BytesReadNegative", R"({"format_version": 1, "bytes_read": -1})",
                {"doc.json: bytes_read -1 is not a number of 0 to 3584"}},
        Refusal{"FileNotAString", R"({"format_version": 1, "file": null})", {"doc.json: file null is not a string"}},
        // A key is shown as the document writes it, so that no control
        // character reaches a terminal, and that text as a file name is
        // shown: its backslash doubled.
        Refusal{"KeyWithAControlCharacter", with_setting(R"({"key": "led\u001b[2J", "raw": 1})"),
                {"doc.json: unknown key \"led\\\\u001b[2J\""}},
        // JSON allows line ends and tabs between tokens, and DEL in a
        // string: every text a message quotes is shown as a file name is,
        // so that none forges a line or reaches a terminal raw.
        Refusal{"FileWithALineEnd", "{\"format_version\":1,\"file\":{\"a\":\n\"velkan-set: forged line\"}}",
                {"doc.json: file {\"a\":\\n\"velkan-set: forged line\"} is not a string"}},
        Refusal{"FormatVersionWithALineEnd", "{\"format_version\": [1,\r\n2]}",
                {"doc.json: format_version [1,\\r\\n2] is not supported; velkan-set reads 1"}},
        Refusal{"BytesReadWithATab", "{\"format_version\": 1, \"bytes_read\": {\"n\":\t1}}",
                {"doc.json: bytes_read {\"n\":\\t1} is not a number of 0 to 3584"}},
        Refusal{"RawWithALineEnd", with_setting("{\"key\": \"led_blink_rate\", \"raw\": [\n1]}"),
                {"doc.json: led_blink_rate: raw [\\n1] is not a number of 0 to 4294967295"}},
        Refusal{"ValueWithALineEnd", with_setting("{\"key\": \"led_blink_rate\", \"value\": {\n}}"),
                {"doc.json: led_blink_rate: value {\\n} is not a 32-bit number"}},
        Refusal{"DescriptionWithDel", with_setting("{\"key\": \"led_blink_rate\", \"raw\": 1, \"description\": \"5\x7f\"}"),
                {"doc.json: led_blink_rate: description \"5\\x7f\" is not that of 1; change it too, or remove it"}},
        Refusal{"KeyWithDel", with_setting("{\"key\": \"led\x7f\", \"raw\": 1}"),
                {"doc.json: unknown key \"led\\x7f\""}},
        Refusal{"SettingPastBytesRead",
                R"({"format_version": 1, "bytes_read": 2048, "sections": [{"settings": [
                    {"key": "end_of_life_enable", "raw": 2}]}]})",
                {"doc.json: end_of_life_enable=2: byte 2316 lies past the bytes_read 2048 of the document, where "
                 "its image had no bytes; give the value on the command line"}},
        Refusal{"CountPartlyPastBytesRead",
                R"({"format_version": 1, "bytes_read": 1718, "sections": [{"settings": [
                    {"key": "max_lba_count_512", "raw": 65536}]}]})",
                {"doc.json: max_lba_count_512=65536: byte 1718 lies past the bytes_read 1718 of the document, where "
                 "its image had no bytes; give the value on the command line"}},
        Refusal{"SmartEntryPastBytesRead", R"({"format_version": 1, "bytes_read": 1800, "smart": {"attributes": [
                    {"index": 1, "attribute": 1, "internal_id": 0, "threshold": 0, "flag": 0}]}})",
                {"doc.json: smart_01=0x01,0x00,0,0x00: byte 1800 lies past the bytes_read 1800 of the document, "
                 "where its image had no bytes; give the value on the command line"}},
        Refusal{"SectionsNotAList", R"({"format_version": 1, "sections": {}})", {"doc.json: sections is not a list"}},
        Refusal{"SectionWithoutSettings", R"({"format_version": 1, "sections": [{"title": "x"}]})",
                {"doc.json: sections[0] has no list of settings"}},
        Refusal{"SettingWithoutKey", with_setting(R"({"label": "LED Blink Rate", "raw": 1})"),
                {"doc.json: sections[0].settings[0] has no key"}},
        Refusal{"UnknownKey", with_setting(R"({"key": "led_blink_rat", "raw": 1})"),
                {"doc.json: unknown key 'led_blink_rat' (did you mean led_blink_rate?)"}},
        // A key is a setting's key, whole: one with "=" in it is none.
        Refusal{"KeyWithAnEqualsSign", with_setting(R"({"key": "led_blink_rate=raw:1", "raw": 0})"),
                {"doc.json: unknown key 'led_blink_rate=raw:1' (did you mean led_blink_rate?)"}},
        Refusal{"SmartKeyAmongTheSettings",
                with_setting(R"({"key": "smart_07", "raw": 5}, {"key": "smart_30", "raw": 5})"),
                {"doc.json: smart_07=5: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty",
                 "doc.json: smart_30=5: no such SMART entry; they are smart_00 to smart_29"}},
        Refusal{"NeitherRawNorValue", with_setting(R"({"key": "led_blink_rate"})"),
                {"doc.json: led_blink_rate has neither raw nor value"}},
        Refusal{"RawNegative", with_setting(R"({"key": "led_blink_rate", "raw": -1})"),
                {"doc.json: led_blink_rate: raw -1 is not a number of 0 to 4294967295"}},
        Refusal{"RawTooLarge", with_setting(R"({"key": "max_lba_count_512", "raw": 4294967296})"),
                {"doc.json: max_lba_count_512: raw 4294967296 is not a number of 0 to 4294967295"}},
        Refusal{"RawAText", with_setting(R"({"key": "led_blink_rate", "raw": "1"})"),
                {"doc.json: led_blink_rate: raw \"1\" is not a number of 0 to 4294967295"}},
        Refusal{"RawAFraction", with_setting(R"({"key": "led_blink_rate", "raw": 1.5})"),
                {"doc.json: led_blink_rate: raw 1.5 is not a number of 0 to 4294967295"}},
        Refusal{"ValueTooLarge", with_setting(R"({"key": "max_lba_count_512", "value": 2147483648})"),
                {"doc.json: max_lba_count_512: value 2147483648 is not a 32-bit number"}},
        Refusal{"RawTooLargeForItsField", with_setting(R"({"key": "led_blink_rate", "raw": 4})"),
                {"doc.json: led_blink_rate=4: out of range: bits 4-5 of byte 1542 hold 0 to 3"}},
        Refusal{"RawAndValueDisagree", with_setting(R"({"key": "led_blink_rate", "raw": 1, "value": 0})"),
                {"doc.json: led_blink_rate: raw 1 and value 0 disagree; change both, or remove one"}},
        Refusal{"DescriptionDisagrees",
                with_setting(R"({"key": "led_blink_rate", "raw": 1, "description": "250ms"})"),
                {"doc.json: led_blink_rate: description \"250ms\" is not that of 1; change it too, or remove it"}},
        Refusal{"UndefinedValue", with_setting(R"({"key": "led_blink_rate", "raw": 2})"),
                {"doc.json: led_blink_rate=2: 2 is not a value led_blink_rate defines: 0 (250ms), 1 (500ms); "
                 "--force writes it anyway"}},
        Refusal{"SmartWithoutAttributes", R"({"format_version": 1, "smart": {"default": true}})",
                {"doc.json: smart has no list of attributes"}},
        Refusal{"SmartIndexTooLarge", R"({"format_version": 1, "smart": {"attributes": [
                    {"index": 30, "attribute": 1, "internal_id": 0, "threshold": 0, "flag": 0}]}})",
                {"doc.json: smart.attributes[0]: index must be 0 to 29"}},
        Refusal{"SmartByteTooLarge", R"({"format_version": 1, "smart": {"attributes": [
                    {"index": 3, "attribute": 256, "internal_id": 0, "threshold": 0, "flag": 0}]}})",
                {"doc.json: smart.attributes[0]: attribute must be 0 to 255"}},
        Refusal{"SmartFlagMissing", R"({"format_version": 1, "smart": {"attributes": [
                    {"index": 3, "attribute": 1, "internal_id": 0, "threshold": 0}]}})",
                {"doc.json: smart.attributes[0]: flag must be 0 to 255"}},
        Refusal{"SmartEntryNotAnObject", R"({"format_version": 1, "smart": {"attributes": [7]}})",
                {"doc.json: smart.attributes[0] is not an object"}},
        Refusal{"EveryProblemAtOnce", R"({"format_version": 1, "sections": [{"settings": [
                    {"key": "led_blink_rate", "raw": 2}, {"key": "x", "raw": 0}]}],
                    "smart": {"attributes": [{"index": -1}]}})",
                {"doc.json: led_blink_rate=2: 2 is not a value led_blink_rate defines: 0 (250ms), 1 (500ms); "
                 "--force writes it anyway",
                 "doc.json: unknown key 'x'", "doc.json: smart.attributes[0]: index must be 0 to 29"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Of a document of a shorter image, only what lies within its bytes_read
// is assigned: past them it holds the zeros read past the end of the file.
TEST(Document, AssignsOnlyWhatLiesWithinItsBytesRead) {
    Bytes short_image = sample_bytes();
    short_image.resize(2048);
    const DocumentAssignments d = read(document_of(short_image));
    ASSERT_EQ(d.errors, std::vector<std::string>{});
    EXPECT_EQ(d.file, "image.bin");
    EXPECT_EQ(d.bytes_read, 2048u);
    for (const Assignment& a : d.assignments) {
        const Footprint f = footprint(a);
        EXPECT_LT(f.bytes[f.count - 1].offset, 2048u) << a.text;
    }
    Bytes image = sample_bytes();
    const Bytes before = image;
    ASSERT_EQ(apply_assignments(image, d.assignments), std::vector<std::string>{});
    EXPECT_EQ(image, before);

    // Without bytes_read, every setting is assigned.
    const DocumentAssignments all = read(R"({"format_version": 1, "sections": [{"settings": [
        {"key": "end_of_life_enable", "raw": 0}]}]})");
    ASSERT_EQ(all.errors, std::vector<std::string>{});
    EXPECT_EQ(all.assignments.size(), 1u);
    EXPECT_EQ(all.file, std::nullopt);
    EXPECT_EQ(all.bytes_read, std::nullopt);

    // SMART entries too, each wholly within or not at all.
    const DocumentAssignments smart = read(R"({"format_version": 1, "bytes_read": 1804, "smart": {"attributes": []}})");
    ASSERT_EQ(smart.errors, std::vector<std::string>{});
    ASSERT_EQ(smart.assignments.size(), 2u);
    EXPECT_EQ(smart.assignments[0].text, "smart_00=empty");
    EXPECT_EQ(smart.assignments[1].text, "smart_01=empty");

    // An entry whose last byte is the first past bytes_read lies partly
    // past it: empty, it is left out; with that byte set, refused.
    const DocumentAssignments partly = read(R"({"format_version": 1, "bytes_read": 1807, "smart": {"attributes": []}})");
    ASSERT_EQ(partly.errors, std::vector<std::string>{});
    ASSERT_EQ(partly.assignments.size(), 2u);
    EXPECT_EQ(partly.assignments[1].text, "smart_01=empty");
    const DocumentAssignments flagged = read(R"({"format_version": 1, "bytes_read": 1807, "smart": {"attributes": [
        {"index": 2, "attribute": 1, "internal_id": 0, "threshold": 0, "flag": 3}]}})");
    EXPECT_EQ(flagged.errors,
              std::vector<std::string>{"doc.json: smart_02=0x01,0x00,0,0x03: byte 1807 lies past the bytes_read 1807 of "
                                       "the document, where its image had no bytes; give the value on the command "
                                       "line"});
}

// A document may be up to its own limit, larger than any image.
TEST(Document, HasItsOwnLimit) {
    const std::string doc = document_of(sample_bytes());
    // JSON allows spaces before a value, so the padded text is exactly kMaxDocumentSize long and
    // still parses. The subtraction is unsigned and needs the sample's document to be shorter than
    // the limit.
    const std::string at_the_limit = std::string(kMaxDocumentSize - doc.size(), ' ') + doc;
    EXPECT_EQ(read(at_the_limit).errors, std::vector<std::string>{});
    // One space more is refused with the size as the only error.
    EXPECT_EQ(read(" " + at_the_limit).errors,
              std::vector<std::string>{"doc.json: larger than a document may be (over 4 MiB)"});
}

// A document every element of which is wrong gives the first kMostMessages
// messages, in order, and then one that counts the rest, in whichever part
// of either form the elements are.
TEST(Document, KeepsTheFirstMessagesAndCountsTheRest) {
    struct Case {
        const char* name;
        std::string head, element, end;
        std::string first, last_kept;  // the first message and message kMostMessages
    };
    const std::string compact = R"({"format_version": 1, "settings": {)";
    const std::string full = R"({"format_version": 1, "sections": [{"settings": [)";
    const std::string last = std::to_string(kMostMessages - 1);
    const std::string smart_wanted =
        " is not [index, attribute, internal id, threshold, flag], an index of 0 to 29 and four bytes of 0 to 255";
    const Case cases[] = {
        {"UnknownKeys", compact, R"("x": 0)", "}}", "doc.json: unknown key 'x'", "doc.json: unknown key 'x'"},
        {"NumbersTooLarge", compact, R"("led_blink_rate": 4294967296)", "}}",
         "doc.json: led_blink_rate: 4294967296 is not a number of 0 to 4294967295",
         "doc.json: led_blink_rate: 4294967296 is not a number of 0 to 4294967295"},
        {"SmartEntries", compact + R"(}, "smart": [)", "[1]", "]}", "doc.json: smart[0] [1]" + smart_wanted,
         "doc.json: smart[" + last + "] [1]" + smart_wanted},
        {"ReservedBytes", compact + R"(}, "reserved": [)", "1", "]}", "doc.json: reserved[0] is not an object",
         "doc.json: reserved[" + last + "] is not an object"},
        {"FullUnknownKeys", full, R"({"key": "x", "raw": 0})", "]}]}", "doc.json: unknown key 'x'",
         "doc.json: unknown key 'x'"},
        {"FullOutOfRange", full, R"({"key": "led_blink_rate", "raw": 99})", "]}]}",
         "doc.json: led_blink_rate=99: out of range: bits 4-5 of byte 1542 hold 0 to 3",
         "doc.json: led_blink_rate=99: out of range: bits 4-5 of byte 1542 hold 0 to 3"},
        {"Sections", R"({"format_version": 1, "sections": [)", "1", "]}", "doc.json: sections[0] has no list of settings",
         "doc.json: sections[" + last + "] has no list of settings"},
    };
    // Elements of a document: at the bound, one past it, and many past it.
    const auto repeated = [](const Case& c, std::size_t n) {
        std::string text = c.head;
        for (std::size_t i = 0; i < n; ++i) text.append(i == 0 ? "" : ", ").append(c.element);
        return text + c.end;
    };
    for (const Case& c : cases) {
        const std::vector<std::string> at_the_bound = read(repeated(c, kMostMessages)).errors;
        ASSERT_EQ(at_the_bound.size(), kMostMessages) << c.name;
        EXPECT_EQ(at_the_bound.front(), c.first) << c.name;
        EXPECT_EQ(at_the_bound.back(), c.last_kept) << c.name;
        for (const auto& [n, counted] :
             {std::pair<std::size_t, std::string>{kMostMessages + 1, "doc.json: and 1 more message"},
              {kMostMessages + 1234, "doc.json: and 1234 more messages"}}) {
            const std::vector<std::string> errors = read(repeated(c, n)).errors;
            ASSERT_EQ(errors.size(), kMostMessages + 1) << c.name << ", " << n;
            EXPECT_EQ(std::vector<std::string>(errors.begin(), errors.end() - 1), at_the_bound) << c.name << ", " << n;
            EXPECT_EQ(errors.back(), counted) << c.name << ", " << n;
        }
    }
}

TEST(Document, TwoEntriesForOneSmartIndexMustAgree) {
    DocumentAssignments d = read(R"({"format_version": 1, "smart": {"attributes": [
        {"index": 3, "attribute": 1, "internal_id": 0, "threshold": 0, "flag": 0},
        {"index": 3, "attribute": 2, "internal_id": 0, "threshold": 0, "flag": 0}]}})");
    // Each entry is valid alone, so reading accepts both; the clash is found only when the
    // assignments are applied together.
    ASSERT_EQ(d.errors, std::vector<std::string>{});
    Bytes image(3584, 0);
    // Both entries write the same four bytes and differ in the first, 0x01 against 0x02. The
    // message names both, since neither takes precedence by its order.
    EXPECT_EQ(apply_assignments(image, d.assignments),
              std::vector<std::string>{"doc.json: smart_03=0x01,0x00,0,0x00 and doc.json: smart_03=0x02,0x00,0,0x00 "
                                       "set the same bits differently"});
}

}  // namespace
}  // namespace velkan::test

// velkan-json's compact document read back: onto the image it was made of
// it changes no byte, for every image of the corpus and random images of
// every length; onto zeros it makes an image whose compact document is the
// same, its reserved bits included; and every way it is refused.
namespace velkan::test {
namespace {

std::string compact_of(const Bytes& bytes) { return compact_document_of(bytes); }

Edit edit_with(const std::string& document, const Bytes& image, bool force = true) {
    return edit_image({.image = image, .image_name = "image.bin", .image_path = "image.bin",
                       .document = document, .document_name = "doc.json", .assignments = {}, .force = force});
}

TEST(CompactRoundTrip, GivesEachImageBackByteForByte) {
    std::vector<Bytes> images;
    for (const ImageInput& input : varied_inputs()) images.push_back(input.bytes);
    std::mt19937 random(20270101);
    for (int n = 0; n < 200; ++n) images.push_back(random_image(random));
    for (std::size_t n = 0; n < images.size(); ++n) {
        const Bytes& x = images[n];
        // Other lengths than an image's need force; the same image has no new finding.
        const Edit e = edit_with(compact_of(x), x, x.size() != 2048 && x.size() != 3584);
        ASSERT_EQ(e.errors, std::vector<std::string>{}) << "image " << n << ", " << x.size() << " bytes";
        EXPECT_TRUE(e.new_findings.empty()) << "image " << n;
        EXPECT_FALSE(e.changed) << "image " << n;
        EXPECT_EQ(e.image, x) << "image " << n;
    }
}

TEST(CompactRoundTrip, OntoZerosGivesItsDocumentBack) {
    std::mt19937 random(20270102);
    for (int n = 0; n < 200; ++n) {
        const Bytes x = random_image(random);
        const std::string doc = compact_of(x);
        const Edit e = edit_with(doc, Bytes(x.size(), 0));  // with force: the zeros had no finding
        ASSERT_EQ(e.errors, std::vector<std::string>{}) << "image " << n;
        EXPECT_EQ(compact_of(e.image), doc) << "image " << n;
    }
}

// The reserved bits are the document's: those it lists are written, and
// those of the layout's bytes it leaves out are cleared, as unread lines
// would; a new reserved bit is a new finding, told by its line.
TEST(CompactDocument, ItsReservedBitsAreWrittenAsUnreadLines) {
    Bytes image = sample_bytes();
    image[1542] |= 0x0C;  // reserved bits beside the LED settings
    std::string doc = compact_of(sample_bytes());
    const std::string none = R"("reserved":[])";
    ASSERT_NE(doc.find(none), std::string::npos);
    const Edit cleared = edit_with(doc, image, false);
    ASSERT_EQ(cleared.errors, std::vector<std::string>{});
    EXPECT_EQ(cleared.image, sample_bytes());

    doc.replace(doc.find(none), none.size(), R"("reserved":[{"offset":1542,"bits":12}])");
    const Edit refused = edit_with(doc, sample_bytes(), false);
    ASSERT_EQ(refused.new_findings.size(), 1u);
    EXPECT_EQ(refused.new_findings[0].message, "doc.json: unread_1542=0c: [led] reserved bits 0x0c set in byte 1542");
    const Edit forced = edit_with(doc, sample_bytes(), true);
    ASSERT_EQ(forced.errors, std::vector<std::string>{});
    EXPECT_EQ(forced.image, image);
}

TEST(CompactDocument, OfAShortImageAssignsWithinItsBytesRead) {
    Bytes short_image = sample_bytes();
    short_image.resize(2048);
    const DocumentAssignments d = read(compact_of(short_image));
    ASSERT_EQ(d.errors, std::vector<std::string>{});
    EXPECT_EQ(d.bytes_read, 2048u);
    for (const Assignment& a : d.assignments) EXPECT_LT(footprint(a).bytes[footprint(a).count - 1].offset, 2048u) << a.text;
    for (const ImageLine& l : d.image_lines) EXPECT_LT(l.offset, 2048u) << l.text;
    EXPECT_FALSE(d.image_lines.empty());
}

// A compact document of the sample with one member changed.
std::string compact_with(const std::string& member, const std::string& value) {
    std::string doc = compact_of(sample_bytes());
    const std::size_t at = doc.find("\"" + member + "\":");
    const std::size_t start = at + member.size() + 3;
    std::size_t end = start;
    for (int depth = 0; end < doc.size(); ++end) {
        const char c = doc[end];
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
    }
    return doc.substr(0, start) + value + doc.substr(end);
}

INSTANTIATE_TEST_SUITE_P(
    Compact, DocumentRefusal,
    ::testing::Values(
        Refusal{"BothSectionsAndSettings", R"({"format_version": 1, "sections": [], "settings": {}})",
                {"doc.json: it has both sections and settings: a document is velkan-json's full one or its "
                 "compact one (--compact), not both"}},
        Refusal{"SettingsAList", R"({"format_version": 1, "settings": []})",
                {"doc.json: settings is not an object of the settings' bits by key"}},
        Refusal{"SettingsByKey", R"({"format_version": 1, "settings": {"led_blink": 1, "led_blink_rate": "500ms",
                  "max_lba_count_512": -1, "ps1_support": 16, "fault_led_polarity": 1, "fault_led_polarity": 1,
                  "fault_led_polarity": 0}})",
                {"doc.json: unknown key 'led_blink' (did you mean led_blink_rate?)",
                 "doc.json: led_blink_rate: \"500ms\" is not a number of 0 to 4294967295",
                 "doc.json: max_lba_count_512: -1 is not a number of 0 to 4294967295",
                 "doc.json: ps1_support=16: out of range: bits 0-3 of byte 1664 hold 0 to 15",
                 "doc.json: fault_led_polarity is given twice, as 1 and as 0"}},
        Refusal{"ALayoutThatIsNotTheVersions", compact_with("layout", "2"),
                {"doc.json: layout 2 is not 1, the layout power_management_version 1 selects; change both, or "
                 "remove layout"}},
        Refusal{"ALayoutPastTwo", compact_with("layout", "3"), {"doc.json: layout 3 is not 0, 1 or 2"}},
        Refusal{"SmartNotAList", compact_with("smart", "{}"), {"doc.json: smart is not a list of entries"}},
        Refusal{"SmartEntries", compact_with("smart", "[[0,1,2,3],[30,1,2,3,4],[1,256,0,0,0],[2,1,2,3,4],[2,1,2,3,4],[2,0,2,3,4]]"),
                {"doc.json: smart[0] [0,1,2,3] is not [index, attribute, internal id, threshold, flag], an index "
                 "of 0 to 29 and four bytes of 0 to 255",
                 "doc.json: smart[1] [30,1,2,3,4] is not [index, attribute, internal id, threshold, flag], an "
                 "index of 0 to 29 and four bytes of 0 to 255",
                 "doc.json: smart[2] [1,256,0,0,0] is not [index, attribute, internal id, threshold, flag], an "
                 "index of 0 to 29 and four bytes of 0 to 255",
                 "doc.json: smart[5]: entry 2 is listed before with other bytes"}},
        Refusal{"ReservedNotAList", compact_with("reserved", "{}"), {"doc.json: reserved is not a list"}},
        Refusal{"ReservedBytes",
                compact_with("reserved", R"([5,{"offset":3584,"bits":1},{"offset":1542},{"offset":1542,"bits":-1},
                    {"offset":1542,"bits":12},{"offset":1542,"bits":12},{"offset":1542,"bits":4}])"),
                {"doc.json: reserved[0] is not an object", "doc.json: reserved[1]: offset must be 0 to 3583",
                 "doc.json: reserved[2]: bits must be 0 to 255", "doc.json: reserved[3]: bits must be 0 to 255",
                 "doc.json: reserved[6]: byte 1542 is listed before with other bits"}},
        Refusal{"ReservedPastBytesRead",
                R"({"format_version": 1, "bytes_read": 2048, "settings": {}, "reserved": [{"offset": 2313, "bits": 4}]})",
                {"doc.json: unread_2313=04: byte 2313 lies past the bytes_read 2048 of the document, where its "
                 "image had no bytes; give the value on the command line"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkan::test
