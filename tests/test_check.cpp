// The image check: what it finds in an image, in which order, and how it
// says so.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "check/check.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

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
    {"NumericSettingsHaveNoUndefinedValues", {{1681, 0xFF}, {1719, 0x80}}, 3584, 3584, ""},
    // Numbers whose label states a range: above it is a finding, its top is not.
    {"TopOfTheStatedRange", {{1608, 100}, {1609, 100}}, 3584, 3584, ""},
    {"AboveTheStatedRange", {{1608, 0xFF}, {1609, 101}}, 3584, 3584,
     "I: [power_throttling] average_power_level: value 101 is out of range 0-100 (Average Power Level 0-100)\n"
     "I: [power_throttling] maximum_power_level: value 255 is out of range 0-100 (Maximum Power Level 0-100)\n"},
    {"AboveTheRangeOnlyInTheFile", {{1608, 0xFF}}, 1608, 1608,
     "I: length 1608 is neither 2048 nor 3584 bytes\n"},
    // A stream that goes on past the image is not measured to its end.
    {"StreamPastTheImage", {}, 3584, kLengthPastImage,
     "I: longer than 3584 bytes (a stream, not read to its end)\n"},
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
    // Orders the labels state, of an enabled sensor and of the power levels:
    // each broken one after its lower setting; equal values keep them.
    {"RelationsOfASensor", {{1682, 80}, {1683, 70}, {1684, 60}, {1687, 50}}, 3584, 3584,
     "I: [temperature_sensors] sensor_1_mt1_entry_point: value 80 is above sensor_1_mt2_entry_point, 70 (Sensor 1 / "
     "Max Temperature Threshold Level 1 Entry Point (MT1) is at most Max Temperature Threshold Level 2 Entry Point "
     "(MT2))\n"
     "I: [temperature_sensors] sensor_1_lt1_threshold: value 60 is above sensor_1_mtr1_return_point, 50 (Sensor 1 / "
     "Min Temperature Threshold (LT1) is at most Max Temperature Threshold Level 1 Return Point (MTR1))\n"},
    {"ReturnPointAboveItsEntryPoint", {{1690, 50}, {1691, 60}, {1695, 55}}, 3584, 3584,
     "I: [temperature_sensors] sensor_2_mtr1_return_point: value 55 is above sensor_2_mt1_entry_point, 50 (Sensor 2 "
     "/ Max Temperature Threshold Level 1 Return Point (MTR1) is at most Max Temperature Threshold Level 1 Entry "
     "Point (MT1))\n"},
    {"EqualValuesKeepTheOrder", {{1682, 70}, {1683, 70}, {1684, 70}, {1687, 70}, {1608, 40}, {1609, 40}}, 3584, 3584,
     ""},
    {"DisabledSensorHasNoRelations", {{1680, 255}, {1682, 80}, {1683, 70}, {1684, 90}}, 3584, 3584, ""},
    {"SensorOfAnUndefinedDeviceHasThem", {{1688, 7}, {1690, 80}, {1691, 70}}, 3584, 3584,
     "I: [temperature_sensors] sensor_2_device_id: value 7 is not defined (Sensor 2 / Device ID)\n"
     "I: [temperature_sensors] sensor_2_mt1_entry_point: value 80 is above sensor_2_mt2_entry_point, 70 (Sensor 2 / "
     "Max Temperature Threshold Level 1 Entry Point (MT1) is at most Max Temperature Threshold Level 2 Entry Point "
     "(MT2))\n"},
    {"AverageAboveTheMaximum", {{1608, 10}, {1609, 20}}, 3584, 3584,
     "I: [power_throttling] average_power_level: value 20 is above maximum_power_level, 10 (Average Power Level "
     "0-100 is at most Maximum Power Level 0-100)\n"},
    {"RelationAfterTheSettingsOwnFinding", {{1608, 10}, {1609, 120}}, 3584, 3584,
     "I: [power_throttling] average_power_level: value 120 is out of range 0-100 (Average Power Level 0-100)\n"
     "I: [power_throttling] average_power_level: value 120 is above maximum_power_level, 10 (Average Power Level "
     "0-100 is at most Maximum Power Level 0-100)\n"},
    {"RelationOnlyOfWhatTheFileSupplied", {{1608, 10}, {1609, 20}}, 1609, 1609,
     "I: length 1609 is neither 2048 nor 3584 bytes\n"},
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

// Every relation names two settings of one section, which every layout
// prints, and a setting that switches it off holds a value it describes.
TEST(Check, RelationsNameSettingsOfTheCatalogue) {
    for (const Relation& r : kRelations) {
        const CatalogueEntry* lower = find_setting(r.lower);
        const CatalogueEntry* upper = find_setting(r.upper);
        ASSERT_NE(lower, nullptr) << r.lower;
        ASSERT_NE(upper, nullptr) << r.upper;
        EXPECT_EQ(lower->section_key, upper->section_key) << r.lower;
        EXPECT_EQ(lower->group_key, upper->group_key) << r.lower;
        EXPECT_EQ(lower->layouts, 0b111) << r.lower;
        EXPECT_EQ(upper->layouts, 0b111) << r.upper;
        if (r.unless.empty()) continue;
        const CatalogueEntry* unless = find_setting(r.unless);
        ASSERT_NE(unless, nullptr) << r.unless;
        EXPECT_NE(describe(unless->setting->descriptions, r.unless_value), nullptr) << r.unless;
    }
    for (const FindingKind kind : kFindingKinds) EXPECT_FALSE(kind_name(kind).empty());
    EXPECT_EQ(kind_name(FindingKind::Relation), "relation");
}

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

// Every value of a numeric field whose label states a range is a finding
// exactly when it lies outside that range; no other numeric setting has
// findings. The fields with a range hold at most eight bits.
TEST(Check, FindsExactlyTheValuesOutsideEachStatedRange) {
    std::size_t ranged = 0;
    for (const CatalogueEntry& e : catalogue()) {
        const Setting& s = *e.setting;
        if (s.kind != Kind::Numeric || s.field.bit_count > 8) continue;
        ranged += s.range.bounded;
        for (unsigned value = 0; value < (1u << s.field.bit_count); ++value) {
            CduImage image = image_with({{1678, static_cast<std::uint8_t>(e.in_layout(0) ? 0 : 1)}});
            image[s.field.offset] = static_cast<std::uint8_t>(value << s.field.low_bit);
            std::vector<Finding> out_of_range;
            for (const Finding& f : check_image("I", image, kImageSize, kImageSize))
                if (f.kind == FindingKind::OutOfRange) out_of_range.push_back(f);
            const bool inside = !s.range.bounded || (value >= s.range.low && value <= s.range.high);
            ASSERT_EQ(out_of_range.size(), inside ? 0u : 1u) << s.key << " = " << value;
            if (inside) continue;
            EXPECT_EQ(out_of_range[0].entry, &e);
            EXPECT_EQ(out_of_range[0].offset, s.field.offset);
            EXPECT_EQ(out_of_range[0].value, value);
        }
    }
    EXPECT_GT(ranged, 0u);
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


// The findings that read a changed byte are those of the whole check that
// read one, in the same order: random images, each against a copy with a
// few bytes changed (the layout byte among them now and then).
TEST(Check, WhereChangedKeepsTheFindingsThatReadAChangedByte) {
    std::mt19937 random(20270102);
    const auto lines = [](const std::vector<Finding>& findings) {
        std::string out;
        for (const Finding& f : findings) {
            out += std::string(kind_name(f.kind)) + " ";
            append_finding_line(out, f);
        }
        return out;
    };
    std::size_t kept = 0, left = 0;
    for (int i = 0; i < 400; ++i) {
        const std::vector<std::uint8_t> bytes = random_image(random);
        std::vector<std::uint8_t> changed = bytes;
        const std::size_t count = 1 + random() % 4;
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t at = i % 10 == 0 && n == 0 ? std::size_t{1678} : random() % bytes.size();
            changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << (random() % 8)));
        }
        const CduImage image = loaded_image(bytes), other = loaded_image(changed);
        const std::size_t bytes_read = bytes.size();
        const auto differs = [&](const CatalogueEntry* e) {
            if (e == nullptr) return false;
            const Field field = e->setting->field;
            for (unsigned b = 0; b < field.byte_count(); ++b)
                if (bytes[field.offset + b] != changed[field.offset + b]) return true;
            return false;
        };
        std::vector<Finding> expected;
        for (const Finding& f : check_image("I", image, bytes_read, bytes.size())) {
            bool reads = false;
            switch (f.kind) {
                case FindingKind::Length: break;
                case FindingKind::ReservedBits: reads = bytes[*f.offset] != changed[*f.offset]; break;
                case FindingKind::Relation:
                    reads = differs(f.entry) || differs(f.other) ||
                            (!f.relation->unless.empty() && differs(find_setting(f.relation->unless)));
                    break;
                default: reads = differs(f.entry);
            }
            if (reads) expected.push_back(f);
            else ++left;
        }
        kept += expected.size();
        std::vector<Finding> found;
        check_image_where_changed("I", image, other, bytes_read, found);
        EXPECT_EQ(lines(found), lines(expected)) << "image " << i;
    }
    // Both kinds of finding were met.
    EXPECT_GT(kept, 0u);
    EXPECT_GT(left, 0u);
}

}  // namespace
}  // namespace velkan::test
