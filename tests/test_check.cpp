// The image check: what it finds in an image, in which order, and how it
// says so.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "check/check.h"
#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

struct CheckCase {
    const char* name;
    std::vector<Byte> bytes;  // set in an image of zeros
    std::size_t bytes_read;
    std::uint64_t length;
    std::string expected;     // every finding line for image "I"
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::string lines_for(const CduImage& image, std::size_t bytes_read, std::uint64_t length) {
    std::string out;
    for (const Finding& f : check_image("I", image, bytes_read, length))
        append_finding_line(out, f);
    return out;
}

class CheckFinds : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckFinds, TheseLines) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(lines_for(image_with(c.bytes), c.bytes_read, c.length), c.expected);
}

// Layout values: 0 prints no block, 1 the options and DevSleep, 2 the link power states.
const CheckCase kCases[] = {
    {"AllZeroFullImage", {}, 3584, 3584, ""},
    {"AllZeroShortImage", {}, 2048, 2048, ""},
    {"LengthBetweenTheTwo", {}, 1700, 1700, "I: length 1700 is neither 2048 nor 3584 bytes\n"},
    {"EmptyFile", {}, 0, 0, "I: length 0 is neither 2048 nor 3584 bytes\n"},
    {"LongerThanTheImage", {}, 3584, 3585, "I: length 3585 is neither 2048 nor 3584 bytes\n"},
    {"UndefinedValue", {{1542, 0x20}}, 3584, 3584,
     "I: [led] led_blink_rate: value 2 is not defined (LED Blink Rate)\n"},
    {"UndefinedValueUnderASensor", {{1688, 7}}, 3584, 3584,
     "I: [temperature_sensors] sensor_2_device_id: value 7 is not defined (Sensor 2 / Device ID)\n"},
    {"UnassignedCodeInsideAList", {{1685, 0x04}}, 3584, 3584,
     "I: [temperature_sensors] sensor_1_mt1_behavior: value 4 is not defined "
     "(Sensor 1 / Max Temperature Threshold Behavior for MT1 (MT1B))\n"},
    {"NumericSettingsHaveNoUndefinedValues", {{1608, 0xFF}, {1719, 0x80}}, 3584, 3584, ""},
    {"LayoutOutsideTheThree", {{1678, 5}}, 3584, 3584,
     "I: [power_management] power_management_version: layout 5 is not 0, 1 or 2\n"},
    {"ReservedBits", {{1542, 0x0C}}, 3584, 3584, "I: [led] reserved bits 0x0c set in byte 1542\n"},
    {"ReservedBitsBesideTheLayout", {{1678, 0xF2}}, 3584, 3584,
     "I: [power_management] reserved bits 0xf0 set in byte 1678\n"},
    {"ReservedBitsWithAnUnknownLayoutAreLayout0s", {{1678, 0x13}, {1664, 0xFF}}, 3584, 3584,
     "I: [power_management] power_management_version: layout 3 is not 0, 1 or 2\n"
     "I: [power_management] reserved bits 0x10 set in byte 1678\n"},
    // Bits 0-1 of byte 1604 belong to layout 2's link power states.
    {"Byte1604Layout0", {{1604, 0x01}}, 3584, 3584,
     "I: [sata_options] reserved bits 0x01 set in byte 1604\n"},
    {"Byte1604Layout1", {{1678, 1}, {1604, 0x01}}, 3584, 3584,
     "I: [sata_options] reserved bits 0x01 set in byte 1604\n"},
    {"Byte1604Layout2", {{1678, 2}, {1604, 0x01}}, 3584, 3584, ""},
    // Layout 1 reads half of byte 1664 and four bits of 1672; layout 2 all of
    // both; layout 0 neither.
    {"Bytes1664And1672Layout0", {{1664, 0x10}, {1672, 0xCC}}, 3584, 3584, ""},
    {"Bytes1664And1672Layout1", {{1678, 1}, {1664, 0x10}, {1672, 0xCC}}, 3584, 3584,
     "I: [power_management] reserved bits 0x10 set in byte 1664\n"
     "I: [devsleep] reserved bits 0xcc set in byte 1672\n"},
    {"Bytes1664And1672Layout2", {{1678, 2}, {1664, 0x10}, {1672, 0xCC}}, 3584, 3584, ""},
    // No setting reads the head of the image, byte 1625 or what follows the
    // SMART table; the SMART table is read whole.
    {"BytesNoSettingReads", {{0, 0xFF}, {1625, 0xFF}, {1916, 0xFF}, {3583, 0xFF}}, 3584, 3584, ""},
    {"SmartTableIsReadWhole", {{1796, 0xFF}, {1915, 0xFF}}, 3584, 3584, ""},
    // Only what the file supplied is looked at.
    {"NothingPastTheLoadedBytes", {{1542, 0x0C}, {2316, 9}, {2319, 0x0F}}, 2048, 2048,
     "I: [led] reserved bits 0x0c set in byte 1542\n"},
    {"UpToTheLastLoadedByte", {{1542, 0x2C}, {1600, 9}}, 1543, 1543,
     "I: length 1543 is neither 2048 nor 3584 bytes\n"
     "I: [led] led_blink_rate: value 2 is not defined (LED Blink Rate)\n"
     "I: [led] reserved bits 0x0c set in byte 1542\n"},
    {"SameBytesInAFullImage", {{1542, 0x0C}, {2316, 9}, {2319, 0x0F}}, 3584, 3584,
     "I: [led] reserved bits 0x0c set in byte 1542\n"
     "I: [end_of_life] end_of_life_enable: value 9 is not defined (Enable End of Life)\n"
     "I: [end_of_life] reserved bits 0x0f set in byte 2319\n"},
    // The length first, then the report's order: layout 2's settings follow
    // the layout line, each section's reserved bits its settings.
    {"ReportOrder",
     {{1542, 0x2C}, {1678, 0x12}, {1664, 0x0F}, {1680, 7}, {2316, 9}}, 3000, 3000,
     "I: length 3000 is neither 2048 nor 3584 bytes\n"
     "I: [led] led_blink_rate: value 2 is not defined (LED Blink Rate)\n"
     "I: [led] reserved bits 0x0c set in byte 1542\n"
     "I: [power_management] active_state_power_mode: value 15 is not defined (Active State Power Mode)\n"
     "I: [power_management] reserved bits 0x10 set in byte 1678\n"
     "I: [temperature_sensors] sensor_1_device_id: value 7 is not defined (Sensor 1 / Device ID)\n"
     "I: [end_of_life] end_of_life_enable: value 9 is not defined (Enable End of Life)\n"},
};

INSTANTIATE_TEST_SUITE_P(Images, CheckFinds, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, TheSampleImageIsClean) {
    const std::string bytes = read_file(kSample);
    ASSERT_EQ(bytes.size(), kImageSize);
    CduImage image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    EXPECT_EQ(lines_for(image, bytes.size(), bytes.size()), "");
}

// Every enumerated value without a description is found, one finding each,
// and every defined one is not: the whole range of each field of each layout.
TEST(Check, FindsExactlyTheUndefinedValuesOfEveryField) {
    for (unsigned layout = 0; layout < kLayouts; ++layout) {
        for (const CatalogueEntry& e : catalogue()) {
            const Field field = e.setting->field;
            if (!e.in_layout(layout) || e.setting->kind != Kind::Enumerated ||
                &e == &layout_setting())
                continue;
            for (unsigned value = 0; value < (1u << field.bit_count); ++value) {
                CduImage image = image_with({{1678, static_cast<std::uint8_t>(layout)}});
                image[field.offset] =
                    static_cast<std::uint8_t>(image[field.offset] | value << field.low_bit);
                std::vector<Finding> undefined;
                for (const Finding& f : check_image("I", image, kImageSize, kImageSize))
                    if (f.kind == FindingKind::UndefinedValue) undefined.push_back(f);
                const bool defined = describe(e.setting->descriptions, value) != nullptr;
                ASSERT_EQ(undefined.size(), defined ? 0u : 1u) << e.setting->key << " = " << value;
                if (defined) continue;
                EXPECT_EQ(undefined[0].entry, &e);
                EXPECT_EQ(undefined[0].section_key, e.section_key);
                EXPECT_EQ(undefined[0].section_title, e.section);
                EXPECT_EQ(undefined[0].offset, field.offset);
                EXPECT_EQ(undefined[0].value, value);
            }
        }
    }
}

// The bits each layout reads in bytes that more than one setting, section or
// layout shares, and in bytes read whole or not at all.
struct MaskCase {
    unsigned offset;
    std::uint8_t mask[kLayouts];
};

TEST(Check, ReadMaskFollowsTheLayout) {
    const MaskCase cases[] = {
        {0, {0x00, 0x00, 0x00}},    {1362, {0x01, 0x01, 0x01}}, {1542, {0x33, 0x33, 0x33}},
        {1603, {0x3C, 0x3C, 0x3C}}, {1604, {0xFC, 0xFC, 0xFF}}, {1625, {0x00, 0x00, 0x00}},
        {1637, {0x60, 0x60, 0x60}}, {1664, {0x00, 0x0F, 0xFF}}, {1665, {0x00, 0xFF, 0x3F}},
        {1671, {0x00, 0x0F, 0x0F}}, {1672, {0x00, 0x33, 0xFF}}, {1674, {0x00, 0x00, 0x0F}},
        {1678, {0x0F, 0x0F, 0x0F}}, {1719, {0xFF, 0xFF, 0xFF}}, {1796, {0xFF, 0xFF, 0xFF}},
        {1915, {0xFF, 0xFF, 0xFF}}, {1916, {0x00, 0x00, 0x00}}, {2319, {0xF0, 0xF0, 0xF0}},
    };
    for (unsigned layout = 0; layout < kLayouts; ++layout) {
        const ReadMask mask = read_mask(layout);
        for (const MaskCase& c : cases)
            EXPECT_EQ(mask[c.offset], c.mask[layout])
                << "byte " << c.offset << " layout " << layout;
    }
}

TEST(Check, FindingsCarryTheirPlace) {
    CduImage image = image_with({{1678, 7}, {1542, 0x40}});
    const std::vector<Finding> found = check_image("some/image.bin", image, 2000, 2000);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].kind, FindingKind::Length);
    EXPECT_EQ(found[0].section_key, "");
    EXPECT_EQ(found[0].entry, nullptr);
    EXPECT_FALSE(found[0].offset.has_value());
    EXPECT_EQ(found[0].value, 2000u);

    EXPECT_EQ(found[1].kind, FindingKind::ReservedBits);
    EXPECT_EQ(found[1].section_key, "led");
    EXPECT_EQ(found[1].section_title, "Led Settings");
    EXPECT_EQ(found[1].entry, nullptr);
    EXPECT_EQ(found[1].offset, 1542);
    EXPECT_EQ(found[1].value, 0x40u);

    EXPECT_EQ(found[2].kind, FindingKind::Layout);
    EXPECT_EQ(found[2].entry, &layout_setting());
    EXPECT_EQ(found[2].section_title, "Power Managment Settings");
    EXPECT_EQ(found[2].offset, 1678);
    EXPECT_EQ(found[2].value, 7u);
    for (const Finding& f : found) EXPECT_EQ(f.image, "some/image.bin");
}

// velkan-check as a process.

// A file of the given length: zeros with the given bytes set.
std::string image_file(const TempDir& dir, const std::string& name, std::size_t length,
                       std::vector<Byte> bytes = {}) {
    std::vector<std::uint8_t> data(length, 0);
    for (const Byte& b : bytes) data.at(b.offset) = b.value;
    const std::string path = dir.file(name);
    write_file(path, data);
    return path;
}

RunResult check(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), VELKAN_CHECK);
    return run(args, options);
}

TEST(CheckCli, CleanImagesPrintNothing) {
    TempDir dir;
    const RunResult r = check({kSample, image_file(dir, "short.bin", 2048)});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(CheckCli, FindingsOfEachImageInTheOrderGiven) {
    TempDir dir;
    image_file(dir, "a.bin", 1700);
    image_file(dir, "b.bin", 3584, {{1542, 0x0C}, {1688, 7}});
    const RunResult r = check({"b.bin", kSample, "a.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out,
              "b.bin: [led] reserved bits 0x0c set in byte 1542\n"
              "b.bin: [temperature_sensors] sensor_2_device_id: value 7 is not defined (Sensor 2 / Device ID)\n"
              "a.bin: length 1700 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// An image that cannot be read is said on standard error; the others are
// still checked, and trouble wins over findings.
TEST(CheckCli, TroubleInTheMiddleStopsNothing) {
    TempDir dir;
    image_file(dir, "a.bin", 2000);
    image_file(dir, "c.bin", 3584, {{1678, 9}});
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
    const RunResult r = check({"a.bin", "missing.bin", "d", "c.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out,
              "a.bin: length 2000 is neither 2048 nor 3584 bytes\n"
              "c.bin: [power_management] power_management_version: layout 9 is not 0, 1 or 2\n");
    EXPECT_EQ(r.err,
              "velkan-check: missing.bin: No such file or directory\n"
              "velkan-check: d: Is a directory\n");
    EXPECT_EQ(r.status, 2);

    const RunResult clean = check({kSample, "missing.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(clean.out, "");
    EXPECT_EQ(clean.status, 2);
}

// Each image's findings are written as it is checked; many images, more
// than one piece of output, come out in the order given.
TEST(CheckCli, ManyImagesInOrder) {
    TempDir dir;
    image_file(dir, "a.bin", 1700);
    image_file(dir, "b.bin", 3584, {{1542, 0x0C}, {1688, 7}});
    std::vector<std::string> args;
    std::string expected;
    const std::string a = check({"a.bin"}, {.cwd = dir.path()}).out;
    const std::string b = check({"b.bin"}, {.cwd = dir.path()}).out;
    for (int i = 0; i < 1000; ++i) {
        args.push_back(i % 3 == 0 ? "a.bin" : "b.bin");
        expected += i % 3 == 0 ? a : b;
    }
    ASSERT_GT(expected.size(), 64u * 1024u);
    const RunResult r = check(args, {.cwd = dir.path()});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
}

// The length counts the whole file, whether it is named, redirected or piped.
TEST(CheckCli, LengthOfTheWholeFile) {
    TempDir dir;
    const std::string longer = image_file(dir, "longer.bin", 5000);
    EXPECT_EQ(check({longer}).out, longer + ": length 5000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_path = longer}).out,
              "-: length 5000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_text = std::string(100000, '\0')}).out,
              "-: length 100000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_text = std::string(3584, '\0')}).out, "");
    EXPECT_EQ(check({"-"}, {.stdin_text = std::string(3583, '\0')}).out,
              "-: length 3583 is neither 2048 nor 3584 bytes\n");
    // Standard input that something else has begun to read.
    const std::string after_100 = "dd bs=100 count=1 of=/dev/null 2>/dev/null; exec " +
                                  std::string(VELKAN_CHECK) + " -";
    EXPECT_EQ(run({"/bin/sh", "-c", after_100}, {.stdin_path = longer}).out,
              "-: length 4900 is neither 2048 nor 3584 bytes\n");
    const RunResult piped = check({"-"}, {.stdin_text = read_file(kSample)});
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.status, 0);
}

}  // namespace
}  // namespace velkan::test
