// The settings text (writers/settings_text.h) and its reader
// (set/settings_file.h): every image made again from its text byte for
// byte, a line changed by hand changing exactly its part, every value of
// every setting read back as it was written, and the reader's messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "check/check.h"
#include "model/load.h"
#include "model/report.h"
#include "set/assign.h"
#include "set/edit.h"
#include "set/messages.h"
#include "set/settings_file.h"
#include "writers/settings_text.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string settings_text(const Bytes& bytes) {
    std::string text;
    {
        OutputBuffer out(text);
        const std::span<const std::uint8_t> tail =
            bytes.size() > kImageSize ? std::span(bytes).subspan(kImageSize) : std::span<const std::uint8_t>();
        write_settings_text(out, loaded_image(bytes), bytes.size(), tail);
        EXPECT_TRUE(out.flush());
    }
    return text;
}

// The edit of `image` with the settings text (and the assignments after it).
Edit edit_with(const Bytes& image, const std::string& text, bool force = true,
               const std::vector<std::string_view>& assignments = {}) {
    return edit_image({.image = image,
                       .image_name = "image.bin",
                       .image_path = "",
                       .document = std::nullopt,
                       .document_name = {},
                       .settings_file = text,
                       .settings_file_name = "drive.txt",
                       .assignments = assignments,
                       .force = force});
}

// The image the text makes from zeros of the length.
Bytes rebuilt(const std::string& text, std::size_t length) {
    const Edit e = edit_with(Bytes(length, 0), text);
    EXPECT_EQ(e.errors, std::vector<std::string>{});
    return e.image;
}

// An image of random bytes, or of zeros with a few random bytes, of the
// length, with the layout nibble (bits 0-3 of byte 1678) given.
Bytes generated_image(std::mt19937& random, std::size_t length, unsigned nibble) {
    Bytes image(length);
    const bool sparse = random() % 3 == 0;
    for (std::uint8_t& b : image) b = sparse && random() % 64 != 0 ? 0 : static_cast<std::uint8_t>(random());
    if (length > 1678) image[1678] = static_cast<std::uint8_t>((image[1678] & 0xF0) | nibble);
    return image;
}

std::vector<std::string> lines_of(const std::string& text) { return split_lines(text); }

TEST(SettingsText, CorpusImagesAreMadeAgainByteForByte) {
    std::vector<std::filesystem::path> files{kSample};
    for (const auto& e : std::filesystem::directory_iterator(VELKAN_SOURCE_DIR "/tests/fuzz/corpus"))
        files.push_back(e.path());
    ASSERT_GE(files.size(), 9u);
    for (const auto& file : files) {
        const Bytes image = bytes_of(file);
        EXPECT_EQ(rebuilt(settings_text(image), image.size()), image) << file;
    }
}

// Both lengths, every value of the layout nibble (0, 1 and 2 select layouts,
// the others print layout 0's settings), random and sparse bytes.
TEST(SettingsText, RandomImagesAreMadeAgainByteForByte) {
    std::mt19937 random(24);
    for (unsigned i = 0; i < 1000; ++i) {
        const Bytes image = generated_image(random, i % 2 == 0 ? 2048 : 3584, i / 2 % 16);
        const std::string text = settings_text(image);
        ASSERT_EQ(rebuilt(text, image.size()), image) << "image " << i << ":\n" << text;
    }
}

TEST(SettingsText, ImagesOfOtherLengthsAndTheirBytesPastAnImage) {
    std::mt19937 random(5);
    // Up to the largest image velkan-set takes, 1 MiB: a length and offsets of seven digits.
    for (const std::size_t length : {0u, 1u, 1700u, 2047u, 2049u, 3583u, 3585u, 5000u, 70000u, 1048576u}) {
        const Bytes image = generated_image(random, length, 1);
        EXPECT_EQ(rebuilt(settings_text(image), length), image) << length;
    }
}

// Runs of zeros take no lines; a line stops at its last byte with an unread
// bit set, and starts at a multiple of 16.
TEST(SettingsText, UnreadBytesOfALayoutAreItsLines) {
    Bytes image(3584, 0);
    image[1678] = 1;
    image[0] = 0x53;
    image[3] = 0x01;
    image[1542] = 0xcc;  // bits no setting of the LED byte reads
    image[3583] = 0x80;
    std::vector<std::string> unread;
    for (const std::string& line : lines_of(settings_text(image)))
        if (line.starts_with("unread_")) unread.push_back(line);
    const std::uint8_t* read = layout_read_mask(1).data();
    ASSERT_EQ(read[1542] & 0xcc, 0);
    EXPECT_EQ(unread, (std::vector<std::string>{"unread_0000=53000001", "unread_1536=000000000000cc",
                                                "unread_3568=00000000000000000000000000000080"}));
    // The bytes that only another layout's settings read are unread here.
    Bytes zeros(3584, 0);
    zeros[1678] = 0;
    zeros[1664] = 0x01;  // read by layouts 1 and 2, not by layout 0
    ASSERT_EQ(layout_read_mask(0)[1664], 0);
    const std::string text = settings_text(zeros);
    EXPECT_NE(text.find("\nunread_1664=01\n"), std::string::npos) << text;
    EXPECT_EQ(rebuilt(text, 3584), zeros);
}

TEST(SettingsText, SampleText) {
    const std::vector<std::string> lines = lines_of(settings_text(sample_bytes()));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "# CDU image settings (velkan-set --from-file reads them)");
    EXPECT_EQ(lines[1], "length=3584");
    EXPECT_EQ(lines[3], "# Led Settings");
    EXPECT_EQ(lines[6], "led_blink_rate=500ms                            # LED Blink Rate");
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("# Temperature Sensor Settings / Sensor 2"));
    EXPECT_TRUE(has("sensor_2_device_id=LM73                         # Device ID"));
    EXPECT_TRUE(has("max_lba_count_512=500118192                     # Max LBA Count for 512B Sectors"));
    EXPECT_TRUE(has("sensor_1_mt1_behavior=Temperature Threshold Event Log, Light Write Speed SATA Throttling  "
                    "# Max Temperature Threshold Behavior for MT1 (MT1B)"));
    EXPECT_TRUE(has("smart_07=0xf1,0x0c,0,0x32"));
    EXPECT_TRUE(has("smart_29=empty"));
    EXPECT_TRUE(has("unread_0000=53414d504c45"));
}

// Each setting's line, its value changed by hand, changes that setting's
// bits alone; so do a SMART line and an unread line.
TEST(SettingsText, AChangedLineChangesExactlyItsPart) {
    std::mt19937 random(7);
    for (unsigned i = 0; i < 12; ++i) {
        const Bytes image = generated_image(random, i % 2 == 0 ? 2048 : 3584, i % 3);
        const std::string text = settings_text(image);
        const unsigned layout = image_layout(loaded_image(image));
        for (const CatalogueEntry& e : catalogue()) {
            if (!e.in_layout(layout) || &e == &layout_setting()) continue;
            const Setting& s = *e.setting;
            if (s.field.offset + (s.field.bit_count == 32 ? 4u : 1u) > image.size()) continue;
            const std::uint32_t old_raw = read_field(loaded_image(image), s.field);
            const std::uint32_t new_raw = s.field.bit_count == 32 ? old_raw + 1 : (old_raw + 1) & field_max(s.field);
            char value[kMaxSettingValue];
            const std::string old_line = std::string(s.key) + "=" +
                                         std::string(value, put_setting_value(value, s, old_raw));
            const std::string new_line = std::string(s.key) + "=" +
                                         std::string(value, put_setting_value(value, s, new_raw));
            std::string changed = text;
            const std::size_t at = changed.find("\n" + old_line + " ");
            ASSERT_NE(at, std::string::npos) << old_line;
            changed.replace(at + 1, old_line.size(), new_line);

            Bytes expected = image;
            if (s.field.bit_count == 32) {
                for (unsigned b = 0; b < 4; ++b) expected[s.field.offset + b] = static_cast<std::uint8_t>(new_raw >> 8 * b);
            } else {
                const unsigned mask = field_max(s.field) << s.field.low_bit;
                expected[s.field.offset] =
                    static_cast<std::uint8_t>((expected[s.field.offset] & ~mask) | (new_raw << s.field.low_bit));
            }
            ASSERT_EQ(rebuilt(changed, image.size()), expected) << new_line;
        }
        // The SMART entry 3 and the first unread line.
        std::string changed = text;
        const std::size_t smart = changed.find("\nsmart_03=");
        changed.replace(smart + 1, changed.find('\n', smart + 1) - smart - 1, "smart_03=0x01,0x02,3,0x04");
        Bytes expected = image;
        const std::uint8_t entry[] = {0x01, 0x02, 3, 0x04};
        std::copy(std::begin(entry), std::end(entry), expected.begin() + kSmartTableOffset + 3 * kSmartEntrySize);
        EXPECT_EQ(rebuilt(changed, image.size()), expected);
    }
}

TEST(SettingsText, AnUnreadLineChangedByHandChangesItsBits) {
    Bytes image(2048, 0);
    image[16] = 0x10;
    std::string text = settings_text(image);
    const std::size_t at = text.find("unread_0016=10\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 14, "unread_0016=1002");
    Bytes expected = image;
    expected[17] = 0x02;
    EXPECT_EQ(rebuilt(text, image.size()), expected);
}

// Every value of every setting of up to eight bits, and the edges of the
// 32-bit counts, read back as the field's bits.
TEST(SettingsText, EveryValueIsReadBackAsWritten) {
    for (const CatalogueEntry& e : catalogue()) {
        const Setting& s = *e.setting;
        std::vector<std::uint32_t> raws;
        if (s.field.bit_count == 32) raws = {0, 1, 100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
        else
            for (std::uint32_t raw = 0; raw <= field_max(s.field); ++raw) raws.push_back(raw);
        for (const std::uint32_t raw : raws) {
            char value[kMaxSettingValue];
            const std::string text = std::string(s.key) + "=" + std::string(value, put_setting_value(value, s, raw));
            const ParsedAssignment parsed = parse_assignment(text, {.force = true, .where = {}});
            ASSERT_TRUE(parsed.ok) << text << ": " << parsed.error;
            EXPECT_EQ(parsed.assignment.raw, raw) << text;
            // The description where the value has one.
            if (const Description* d = describe(s.descriptions, raw); d != nullptr && s.kind == Kind::Enumerated) {
                EXPECT_EQ(text, std::string(s.key) + "=" + std::string(d->text));
            }
        }
    }
}

// A number that another value's description reads as is written raw:, and
// a description that another value has too is no name of its own.
TEST(SettingsText, ANumberADescriptionReadsAsIsWrittenRaw) {
    static constexpr Description kDescriptions[] = {{0, "Off"}, {9, "+3"}, {4, "Twice"}, {5, "Twice"}};
    constexpr Setting kSetting = enumerated("Strength", "strength", bits(10, 0, 3), kDescriptions);
    const auto value = [&](std::uint32_t raw) {
        char text[kMaxSettingValue];
        return std::string(text, put_setting_value(text, kSetting, raw));
    };
    EXPECT_EQ(value(0), "Off");
    EXPECT_EQ(value(9), "+3");
    EXPECT_EQ(value(3), "raw:3");
    EXPECT_EQ(value(2), "2");
    EXPECT_EQ(value(4), "Twice");
    EXPECT_EQ(value(5), "5");
}

// A setting whose values are quantities takes no bare number, so each
// number it holds is written raw:, described or not; a description is
// written as itself.
TEST(SettingsText, NumbersOfQuantitiesAreWrittenRaw) {
    static constexpr Description kDescriptions[] = {{0, "Default (5 ms)"}, {1, "5 ms"}, {2, "1.5 s"}};
    constexpr Setting kSetting = enumerated("Timer", "timer", bits(10, 0, 3), kDescriptions);
    static_assert(takes_quantities(kSetting));
    const auto value = [&](std::uint32_t raw) {
        char text[kMaxSettingValue];
        return std::string(text, put_setting_value(text, kSetting, raw));
    };
    EXPECT_EQ(value(0), "Default (5 ms)");
    EXPECT_EQ(value(1), "5 ms");
    EXPECT_EQ(value(3), "raw:3");
    EXPECT_EQ(value(15), "raw:15");
}

// What makes the values of a setting quantities: every description but
// those naming the default is a number, signed or with a decimal part or
// not, alone or followed by a word of letters.
TEST(SettingsText, WhichDescriptionsAreQuantities) {
    struct Case {
        std::string_view text;
        std::string_view number;  // empty: no quantity
    };
    for (const Case& c : {Case{"10 ms", "10"}, Case{"250ms", "250"}, Case{"1.5 s", "1.5"}, Case{"6 GBs", "6"},
                          Case{"+3", "+3"}, Case{"-5", "-5"}, Case{"0.5 ms", "0.5"}, Case{"5.0.2 Settings", ""},
                          Case{"Default (10 ms)", ""}, Case{"LM75 or TMP102", ""}, Case{"1.", ""},
                          Case{"10 ms or so", ""}, Case{"10  ms", ""}, Case{"", ""}, Case{"+", ""}})
        EXPECT_EQ(quantity_number(c.text), c.number) << c.text;
    static constexpr Description kWithDefault[] = {{0, "Default"}, {1, "1.5 GBs"}, {6, "Firmware (default)"}};
    static constexpr Description kWithWord[] = {{1, "20 ms"}, {15, "Disable(will stay in PS0 for 750 ms)"}};
    static constexpr Description kOnlyDefault[] = {{0, "Default (10 ms)"}};
    EXPECT_TRUE(takes_quantities(enumerated("A", "a", bits(10, 0, 3), kWithDefault)));
    EXPECT_FALSE(takes_quantities(enumerated("B", "b", bits(10, 0, 3), kWithWord)));
    EXPECT_FALSE(takes_quantities(enumerated("C", "c", bits(10, 0, 3), kOnlyDefault)));
    // The report's own: the six settings of times, rates and strengths.
    std::vector<std::string_view> keys;
    for (const CatalogueEntry& e : catalogue())
        if (takes_quantities(*e.setting)) keys.push_back(e.setting->key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"led_blink_rate", "auto_partial_to_slumber_timer_ps0",
                                                   "auto_partial_to_slumber_timer_other_states", "auto_ps1",
                                                   "max_sata_link_rate", "controller_drive_strength_rate"}));
}

// Comments, blank lines, blanks around an assignment and CR LF line ends.
TEST(SettingsFile, CommentsAndBlanks) {
    const std::string text =
        "# a comment\n"
        "\n"
        "   \t\n"
        "  led_blink_rate=250ms   # LED Blink Rate\r\n"
        "sensor_2_device_id=LM75 or TMP102#not a comment, no blank before it\n"
        "smart_07=0xf1 0x0c\t0 0x32 # blanks and a tab between the bytes\n"
        "unread_0000=ff# the same\n"
        "smart_08=empty\r\n";
    const SettingsFile f = read_settings_file(text, "drive.txt");
    EXPECT_EQ(f.errors, (std::vector<std::string>{
                            "drive.txt: line 5: sensor_2_device_id=LM75 or TMP102#not a comment, no blank before it: "
                            "'LM75 or TMP102#not a comment, no blank before it' is not a description of "
                            "sensor_2_device_id (did you mean 1 (LM75 or TMP102)?): 0 (Default), 1 (LM75 or "
                            "TMP102), 2 (LM73), 255 (Disabled)",
                            "drive.txt: line 7: unread_0000=ff# the same: an unread line's value is its bytes, two "
                            "hexadecimal digits each, as 00cc"}));
    ASSERT_EQ(f.assignments.size(), 3u);
    EXPECT_EQ(f.assignments[0].name(), "drive.txt: line 4: led_blink_rate=250ms");
    EXPECT_EQ(f.assignments[0].raw, 0u);
    EXPECT_EQ(f.assignments[1].name(), "drive.txt: line 6: smart_07=0xf1 0x0c\t0 0x32");
    EXPECT_EQ(f.assignments[2].name(), "drive.txt: line 8: smart_08=empty");
}

struct FileRefusal {
    const char* name;
    std::string text;
    std::vector<std::string> errors;
    std::vector<std::string_view> assignments = {};
};

void PrintTo(const FileRefusal& c, std::ostream* os) { *os << c.name; }

class SettingsFileRefusal : public ::testing::TestWithParam<FileRefusal> {};

// Each refusal names the file and the line; the image is left as it was.
TEST_P(SettingsFileRefusal, NamesTheLine) {
    Bytes image = sample_bytes();
    const Edit e = edit_with(image, GetParam().text, true, GetParam().assignments);
    EXPECT_EQ(e.errors, GetParam().errors);
    EXPECT_EQ(e.image, image);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileRefusal,
    ::testing::Values(
        FileRefusal{"NotAnAssignment", "\n\nnonsense\n",
                    {"drive.txt: line 3: 'nonsense' is not an assignment of the form KEY=VALUE"}},
        FileRefusal{"UnknownKey", "led_blink_rat=250ms\n",
                    {"drive.txt: line 1: unknown key 'led_blink_rat' (did you mean led_blink_rate?)"}},
        FileRefusal{"ControlCharacters", "led_blink_rate=\x1b[2J250ms\n",
                    {"drive.txt: line 1: 'led_blink_rate=\\e[2J250ms' holds characters that no assignment has"}},
        FileRefusal{"TwoLinesOfOneSetting", "led_blink_rate=250ms\nled_blink_rate=500ms\n",
                    {"drive.txt: line 1: led_blink_rate=250ms and drive.txt: line 2: led_blink_rate=500ms set the "
                     "same bits differently"}},
        FileRefusal{"LengthOfAnotherImage", "length=2048\n",
                    {"drive.txt: line 1: length=2048: the image is 3584 bytes long"}},
        FileRefusal{"LengthOnTheCommandLine", "", {"length=2048: the image is 3584 bytes long"}, {"length=2048"}},
        FileRefusal{"LengthNotANumber", "length=3584 bytes\n",
                    {"drive.txt: line 1: length=3584 bytes: a length is a number of bytes, in decimal"}},
        FileRefusal{"UnreadOffsetNotANumber", "unread_x=00\n",
                    {"drive.txt: line 1: unread_x=00: an unread line's key is unread_ and the offset of its first "
                     "byte, in decimal, as unread_1536"}},
        FileRefusal{"UnreadHalfAByte", "unread_0000=0\n",
                    {"drive.txt: line 1: unread_0000=0: an unread line's value is its bytes, two hexadecimal digits "
                     "each, as 00cc"}},
        FileRefusal{"UnreadBitsThatSettingsRead", "unread_1536=000000000000ff\n",
                    {"drive.txt: line 1: unread_1536=000000000000ff: bits 0x33 of byte 1542 are read by settings; "
                     "an unread line gives only the bits no setting of the image's layout reads"}},
        FileRefusal{"UnreadPastTheEnd", "unread_3580=0000000000ff01\n",
                    {"drive.txt: line 1: unread_3580=0000000000ff01: bytes 3585-3586 are beyond the end of the "
                     "image (3584 bytes)"}},
        FileRefusal{"UnreadLinesThatDisagree", "unread_0000=01\n# between\nunread_0000=02\n",
                    {"drive.txt: line 1: unread_0000=01 and drive.txt: line 3: unread_0000=02 set the same bits "
                     "differently"}},
        // The reserved bits of the layout a line's own assignment selects.
        FileRefusal{"UnreadBitsOfTheNewLayout", "power_management_version=B01\nunread_1664=000000000000000000000f\n",
                    {"drive.txt: line 2: unread_1664=000000000000000000000f: bits 0x0f of byte 1674 are read by "
                     "settings; an unread line gives only the bits no setting of the image's layout reads"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file every line of which is wrong gives the first
// kMostMessages messages, in order, and then one that counts the rest: the
// file's own when the lines are read (naming it), and those of the image
// lines when their bits are applied. The lines are the same two in turn;
// in the message, {n} is the line it is about and {n+1} the next.
TEST(SettingsFile, KeepsTheFirstMessagesAndCountsTheRest) {
    struct Case {
        const char* name;
        std::string lines[2];  // given in turn
        std::string message;   // message i, of lines i and i + 1 when two lines conflict
        std::string counted;   // what the count starts with
        std::size_t silent = 0;  // lines that give no message
    };
    const std::string read_bits =
        ": bits 0x30 of byte 1542 are read by settings; an unread line gives only the bits no setting of the "
        "image's layout reads";
    const Case cases[] = {
        {"UnknownKeys", {"x=1", "x=1"}, "drive.txt: line {n}: unknown key 'x'", "drive.txt: "},
        {"UnknownKeysWithNearOnes", {"led_blink_rat=250ms", "led_blink_rat=250ms"},
         "drive.txt: line {n}: unknown key 'led_blink_rat' (did you mean led_blink_rate?)", "drive.txt: "},
        {"NotAssignments", {"nonsense", "nonsense"},
         "drive.txt: line {n}: 'nonsense' is not an assignment of the form KEY=VALUE", "drive.txt: "},
        {"NoSuchDescription", {"led_blink_rate=xyz", "led_blink_rate=xyz"},
         "drive.txt: line {n}: led_blink_rate=xyz: 'xyz' is not a description of led_blink_rate: 0 (250ms), 1 "
         "(500ms)",
         "drive.txt: "},
        {"SmartEntries", {"smart_07=1", "smart_07=1"},
         "drive.txt: line {n}: smart_07=1: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty",
         "drive.txt: "},
        {"ControlCharacters", {"a\x01=1", "a\x01=1"},
         "drive.txt: line {n}: 'a\\x01=1' holds characters that no assignment has", "drive.txt: "},
        {"UnreadOffsetNotANumber", {"unread_x=00", "unread_x=00"},
         "drive.txt: line {n}: unread_x=00: an unread line's key is unread_ and the offset of its first byte, in "
         "decimal, as unread_1536",
         "drive.txt: "},
        {"UnreadBitsThatSettingsRead", {"unread_1542=30", "unread_1542=30"},
         "drive.txt: line {n}: unread_1542=30" + read_bits, ""},
        {"UnreadPastTheEnd", {"unread_3584=01", "unread_3584=01"},
         "drive.txt: line {n}: unread_3584=01: byte 3584 is beyond the end of the image (3584 bytes)", ""},
        {"LengthOfAnotherImage", {"length=2048", "length=2048"},
         "drive.txt: line {n}: length=2048: the image is 3584 bytes long", ""},
        // Each line after the first disagrees with the one before it.
        {"UnreadLinesThatDisagree", {"unread_0000=01", "unread_0000=02"},
         "drive.txt: line {n}: unread_0000=0{odd} and drive.txt: line {n+1}: unread_0000=0{even} set the same "
         "bits differently",
         "", 1},
    };
    const auto message = [](const Case& c, std::size_t n) {
        std::string m = c.message;
        for (const auto& [name, value] :
             {std::pair<std::string, std::string>{"{n}", std::to_string(n)}, {"{n+1}", std::to_string(n + 1)},
              {"{odd}", n % 2 == 1 ? "1" : "2"}, {"{even}", n % 2 == 1 ? "2" : "1"}})
            for (std::size_t at; (at = m.find(name)) != std::string::npos;) m.replace(at, name.size(), value);
        return m;
    };
    const Bytes image = sample_bytes();
    for (const Case& c : cases) {
        // Lines that give exactly kMostMessages messages, one more, and many more.
        const auto edit_of = [&](std::size_t messages) {
            std::string text;
            for (std::size_t i = 0; i < messages + c.silent; ++i) text.append(c.lines[i % 2]).push_back('\n');
            return edit_with(image, text);
        };
        const Edit at_the_bound = edit_of(kMostMessages);
        ASSERT_EQ(at_the_bound.errors.size(), kMostMessages) << c.name;
        EXPECT_EQ(at_the_bound.errors.front(), message(c, 1)) << c.name;
        EXPECT_EQ(at_the_bound.errors.back(), message(c, kMostMessages)) << c.name;
        EXPECT_EQ(at_the_bound.image, image) << c.name;
        for (const auto& [more, counted] :
             {std::pair<std::size_t, std::string>{1, "and 1 more message"}, {1234, "and 1234 more messages"}}) {
            const Edit e = edit_of(kMostMessages + more);
            ASSERT_EQ(e.errors.size(), kMostMessages + 1) << c.name << ", " << more;
            EXPECT_EQ(std::vector<std::string>(e.errors.begin(), e.errors.end() - 1), at_the_bound.errors)
                << c.name << ", " << more;
            EXPECT_EQ(e.errors.back(), c.counted + counted) << c.name << ", " << more;
            EXPECT_EQ(e.image, image) << c.name << ", " << more;
        }
    }

    // Past the bound every line is still read, and numbered.
    std::string text;
    for (std::size_t i = 0; i < kMostMessages + 10; ++i) text.append("x=1\n# a comment\n");
    text.append("led_blink_rate=500ms\n");
    const SettingsFile f = read_settings_file(text, "drive.txt");
    ASSERT_EQ(f.errors.size(), kMostMessages + 1);
    EXPECT_EQ(f.errors.back(), "drive.txt: and 10 more messages");
    ASSERT_EQ(f.assignments.size(), 1u);
    EXPECT_EQ(f.assignments[0].name(), "drive.txt: line " + std::to_string(2 * (kMostMessages + 10) + 1) +
                                           ": led_blink_rate=500ms");
}

// The command line's unread lines override the file's, byte by byte; a
// new finding made by an unread line is named after it.
TEST(SettingsFile, CommandLineOverridesTheFileAndFindingsNameTheirLine) {
    const Bytes image(3584, 0);
    const Edit e = edit_with(image, "unread_0000=0102\n", false, {"unread_0001=03"});
    EXPECT_EQ(e.errors, std::vector<std::string>{});
    EXPECT_EQ(e.image[0], 0x01);
    EXPECT_EQ(e.image[1], 0x03);

    const Edit reserved = edit_with(image, "\nunread_1536=000000000000cc\n", false);
    ASSERT_EQ(reserved.new_findings.size(), 1u);
    EXPECT_EQ(reserved.new_findings[0].message,
              "drive.txt: line 2: unread_1536=000000000000cc: [led] reserved bits 0xcc set in byte 1542");
    EXPECT_EQ(reserved.errors, std::vector<std::string>{
                                   "nothing written: 1 finding that the image did not have (--force writes it anyway)"});
    EXPECT_EQ(reserved.image, image);
}

// A value out of its label's range is named after its own line, not the
// layout's, which a settings text always has.
TEST(SettingsFile, FindingsOfAValueNameItsLine) {
    const Edit e = edit_with(Bytes(3584, 0), "power_management_version=B02\naverage_power_level=150\n", false);
    ASSERT_EQ(e.new_findings.size(), 2u);
    EXPECT_EQ(e.new_findings[0].message,
              "drive.txt: line 2: average_power_level=150: [power_throttling] average_power_level: value 150 is out "
              "of range 0-100 (Average Power Level 0-100)");
    // Above the maximum of 0 as well, which the line did not change.
    EXPECT_EQ(e.new_findings[1].message,
              "drive.txt: line 2: average_power_level=150: [power_throttling] average_power_level: value 150 is "
              "above maximum_power_level, 0 (Average Power Level 0-100 is at most Maximum Power Level 0-100)");
}

}  // namespace
}  // namespace velkan::test
