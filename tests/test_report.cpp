// Every setting that a byte holds, at every value its field can take, in the
// whole report: the line must show that value and exactly the description the
// setting gives it, or none. Each value is tried twice, once with the rest of
// the byte clear and once with it set, so a field read from the wrong bits or
// the wrong byte, one bit too narrow or too wide, or a description missing,
// misspelt, attached to the wrong value or to a value that has none, shows up
// as a wrong line. The texts below are written out here on purpose, not taken
// from the section tables.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support.h"

namespace velkan::test {
namespace {

// A value that has no entry in a setting's list is expected to print as its number alone, so a gap
// in a list is itself an expectation.
struct Text {
    unsigned value;
    std::string text;
    bool bare = false;  // printed as " text)" without the opening parenthesis
};
using Texts = std::vector<Text>;

// One setting: where its field lies, what each value prints and where its line is found in the
// report. The field must fit in one byte, so low_bit + bit_count is at most 8, and occurrence must
// be below occurrences.
struct Row {
    std::string label;
    unsigned offset;
    unsigned low_bit;
    unsigned bit_count;
    Texts texts;               // empty for a numeric setting
    // The test writes this into byte 1678 before it sets the field's own byte.
    unsigned pm_version = 0;   // the layout the setting is printed in; 0: any
    // The label is padded to this width, and the search for the line includes the padding, so a
    // wrong width here shows up as a missing line.
    unsigned label_width = 53;
    unsigned occurrence = 0;   // which of the lines with this label (the sensors share labels)
    unsigned occurrences = 1;  // how many lines carry this label
};

// Takes the first and last bit, both included, and stores a count: bits 4 to 5 give 5 + 1 - 4 = 2
// bits, and bits 0 to 0 give 1.
Row field(std::string label, unsigned offset, unsigned low, unsigned high, Texts texts = {}) {
    // The members after texts keep their defaults: any layout, width 53, and a label that one line
    // of the report carries. in_layout and for_both_sensors change them afterwards where that does
    // not hold.
    return Row{std::move(label), offset, low, high + 1 - low, std::move(texts)};
}
// A field of all eight bits, tried at 256 values. There are no other bits in the byte to set, so
// the test makes one pass for it, not two.
Row byte(std::string label, unsigned offset, Texts texts = {}) {
    return field(std::move(label), offset, 0, 7, std::move(texts));
}

// Gives every row of a block the same version and width, over whatever the rows held before.
// Settings that share a version but not a width therefore need separate calls, as the version 1
// options (70) and DevSleep (53) do.
std::vector<Row> in_layout(unsigned version, unsigned width, std::vector<Row> rows) {
    // By reference, so that the change lands in the vector that is returned and not in a copy.
    for (Row& r : rows) {
        r.pm_version = version;
        r.label_width = width;
    }
    return rows;
}

// The two sensors have blocks of eight bytes with the same layout and labels.
std::vector<Row> for_both_sensors(const std::vector<Row>& sensor1) {
    // The input has sensor 1's offsets. Each row is copied once for each sensor and the copy
    // adjusted, which leaves the original fit for the second round.
    std::vector<Row> rows;
    for (unsigned sensor = 0; sensor < 2; ++sensor)
        for (Row r : sensor1) {
            // Sensor 1 keeps 1680 to 1687 and sensor 2 gets 1688 to 1695; MTR1, for example, moves
            // from 1687 to 1695.
            r.offset += 8 * sensor;
            // Relies on the report printing sensor 1 before sensor 2: the first line with the
            // label is number 0, the second number 1.
            r.occurrence = sensor;
            // Both lines must be there even though one of them is checked, so a sensor missing
            // from the report fails the rows of both.
            r.occurrences = 2;
            rows.push_back(std::move(r));
        }
    return rows;
}

// The lists that several settings share. They stand above the rows because objects at namespace
// scope in one file are initialised in the order they are defined.
const Texts kPolarity{{0, "Normal"}, {1, "Inverted"}};
// Used for four-bit fields, so the values 5 to 15 are expected without a description.
const Texts kDipm{{0, "Default"}, {1, "PHY Active"}, {2, "PHY Partial"},
                  {3, "PHY Partial to Slumber"}, {4, "PHY Slumber"}};
const Texts kHipm{{0, "Default"}, {1, "HIPM ACK"}, {2, "HIPM NAK"}};
const Texts kDefaultEnableDisable{{0, "Default"}, {1, "Enable"}, {2, "Disable"}};
// Shared by the idle and standby states. The active state describes just 0 and 1, and the sleep
// state adds 5 (PS1), so those two have lists of their own below.
const Texts kIdleModes{{0, "Default"}, {1, "PS0"}, {2, "PS4"}, {3, "PS3"}, {4, "PS6"}};
// Most of its fields are two bits wide, where 3 is the one value with no text; DIPM Support is
// four bits wide, where 3 to 15 have none.
const Texts kSupport{{0, "Default"}, {1, "Not Supported"}, {2, "Supported"}};
const Texts kOffOn{{0, "Default"}, {1, "Off"}, {2, "On"}};
const Texts kRetry{{0, "Default"}, {1, "Enabled (default)"}, {2, "Disabled"}};
const Texts kThresholdType{{0, "Default (SSD Life Left)"}, {1, "SSD Life Left"}};
// The gaps are deliberate: 4, 6 and 12 to 15 must print as bare numbers. The list serves both
// halves of byte 1685; the lower threshold's behaviour has a shorter list.
const Texts kUpperBehaviour{
    {0, "Default"},
    {1, "Off"},
    {2, "Temperature Threshold Event Log"},
    {3, "Temperature Threshold Event Log, Light Write Speed SATA Throttling"},
    {5, "Temperature Threshold Event Log, Heavy Write Speed SATA Throttling"},
    {7, "Temperature Threshold Event Log, Data Harden & Shutdown"},
    {8, "Temperature Threshold Event Log, PLL/2"},
    {9, "Temperature Threshold Event Log, PLL/4"},
    {10, "Temperature Threshold Event Log, PLL/2 and Heavy Write Speed SATA Throttling"},
    {11, "Temperature Threshold Event Log, PLL/4 and Heavy Write Speed SATA Throttling"},
};

// Builds the parameter list of the test: first the settings tried with no version set, then the
// blocks that need a version, then the sensors. The order of rows does not affect the result, as
// each row is tested on images of its own, but two rows must not end up with the same test name.
std::vector<Row> every_row() {
    // These rows leave pm_version at 0, so byte 1678 stays zero while they are tried. The
    // exception is the version setting itself, whose field is in that byte: its values 1 and 2
    // also switch the layout of the report, while its own line must still be right.
    std::vector<Row> rows{
        field("Activity LED Polarity", 1542, 0, 0, kPolarity),
        field("Fault LED Polarity", 1542, 1, 1, kPolarity),
        field("LED Blink Rate", 1542, 4, 5, {{0, "250ms"}, {1, "500ms"}}),
        field("Power Management Version", 1678, 0, 3, {{0, "Disable"}, {1, "B02"}, {2, "B01"}}),
        field("Security Erase Behavior", 1698, 0, 1, {{0, "Default"}, {1, "Standard"}, {2, "Expanded"}}),
        field("Enhanced Security Erase Behavior (Military Erase)", 1699, 0, 3,
              {{0, "Default"},
               {1, "NSA/CSS 9-12"},
               {2, "NSA/CSS 130-2"},
               {3, "DoD 5220.22-M NISPOM"},
               {4, "DoD 5220.22-M NISPOM Sup 1"},
               {5, "US Army 380-9"},
               {6, "Navy NAVSO P-5239-26"},
               {7, "Air Force AFSSI 5020"},
               {8, "IRIG 106-2007"},
               {9, "Custom Erase"},
               {10, "Expanded Security Erase unit", true},
               {11, "Crypto erase only", true}}),
        field("Flush Cache Behavior", 1700, 0, 1,
              {{0, "Default"}, {1, "Enable Checkpoint"}, {2, "Disable Checkpoint"}}),
        field("ATA Security Set Enable", 1700, 2, 3, kOffOn),
        field("Spread Spectrum Clocking Enable", 1700, 4, 5, kOffOn),
        field("SATA Link Handling on Reboot", 1700, 6, 7,
              {{0, "Default"}, {1, "Maintain SATA Link"}, {2, "Drop SATA Link"}}),
        field("ACS2 Support", 1607, 6, 7, {{0, "Default"}, {1, "Disabled"}, {2, "Enabled"}}),
        field("Failed Secure Unlock Delay Enable", 1701, 2, 3,
              {{0, "Default(No delay)"},
               {1, "Enable 2 Sec delay after a failed try"},
               {2, "Disable 2 Sec delay after a failed try"}}),
        field("Seek Complete in Error Status", 1603, 2, 3,
              {{0, "Default"},
               {1, "Set seek complete in error status (0x51 will be sent on cmd abort)"},
               {2, "Reset seek complete in error status (0x41 will be sent on cmd abort)"}}),
        field("Read Long with Retry and without Retry", 1636, 0, 1, kRetry),
        field("Read Sectors without Retry", 1604, 2, 3, kRetry),
        field("Write DMA without Retry", 1604, 4, 5, kRetry),
        field("Write Long with Retry and without Retry", 1604, 6, 7, kRetry),
        byte("Max SATA Link Rate", 1601, {{0, "Default"}, {1, "1.5 GBs"}, {2, "3 GBs"}, {3, "6 GBs"}}),
        byte("Deterministic Trim Setting", 1600, {{0, "Default"}, {1, "Disable"}, {2, "Enable"}}),
        field("Controller Drive Strength Rate", 1642, 0, 3,
              {{0, "Default"}, {1, "-5"}, {2, "-4"}, {3, "-3"}, {4, "-2"}, {5, "-1"},
               {6, "Firmware setting based on die per lane (default)"},
               {7, "+1"}, {8, "+2"}, {9, "+3"}, {10, "+4"}, {11, "+5"}}),
        byte("PHY Setting", 1649, {{0, "Default"}, {1, "5.0.2 Settings"}, {2, "5.0.3 Settings"}}),
        field("Controller Slew Rate", 1642, 4, 7, {{0, "Default"}, {1, "High(default)"}, {2, "Low"}}),
        field("Put SIG FIS Delay", 1701, 0, 1, kDefaultEnableDisable),
        field("Set Multiple Handling", 1603, 4, 5, {{0, "Default"}, {1, "Abort"}, {2, "Complete"}}),
        field("TRIM Timer Abort", 1702, 0, 0, {{0, "Enable(Default)"}, {1, "Disable"}}),
        field("Trim Support/Setting Word 169 Bit 0", 1362, 0, 0,
              {{0, "Default(Firmware default setting)"}, {1, "Disable"}}),
        field("RDD1 Optimization", 1637, 5, 6, {{0, "Default"}, {1, "Enable(Default)"}, {2, "Disable"}}),
        field("Security Unlock Drive", 1654, 0, 1,
              {{0, "Default(Compare Master Password)"},
               {1, "Compare Master Password"},
               {2, "Return Success"},
               {3, "Abort Command"}}),
        byte("Average Power Level 0-100", 1609),
        byte("Maximum Power Level 0-100", 1608),
        field("Power Throttling Upon Unsafe Shutdown", 1639, 2, 3,
              {{0, "Default"}, {1, "Enabled"}, {2, "Disabled (default)"}}),
        byte("Read Scrub Enabled", 1624,
             {{0, "Default (Enabled)"},
              {1, "Enabled (Only Normal Read Scrub enabled)"},
              {2, "Disabled (Both Normal Read Scrub and Dynamic Read Scrub disabled)"}}),
        byte("Dynamic Read Scrub End Range1", 1626),
        byte("Dynamic Read Scrub Rate Range1", 1627),
        byte("Dynamic Read Scrub End Range2", 1628),
        byte("Dynamic Read Scrub Rate Range2", 1629),
        byte("Dynamic Read Scrub End Range3", 1630),
        byte("Dynamic Read Scrub Rate Range3", 1631),
        byte("Dynamic Read Scrub End Range4", 1632),
        byte("Dynamic Read Scrub Rate Range4", 1633),
        field("Host Protected Access", 2313, 2, 2,
              {{0, "Always Reset HPA State On COMRESET"}, {1, "Reset only if SSP is disabled"}}),
        byte("Enable End of Life", 2316,
             {{0, "Default (EOL Enabled)"}, {1, "EOL Enabled"}, {2, "EOL Disabled"}}),
        field("EOL Threshold 1 Type", 2318, 0, 3, kThresholdType),
        field("EOL Threshold 1 Percentage", 2318, 4, 7),
        field("EOL Threshold 1 Behavior", 2319, 4, 7,
              {{0, "Default (Light Write Throttling)"},
               {1, "Light Write Throttling"},
               {2, "Heavy Write Throttling"}}),
        field("EOL Threshold 2 Type", 2320, 0, 3, kThresholdType),
        field("EOL Threshold 2 Percentage", 2320, 4, 7),
        field("EOL Threshold 2 Behavior", 2321, 4, 7,
              {{0, "Default (Heavy Write Throttling)"}, {1, "Heavy Write Throttling"}}),
    };

    // Version 2 reads bytes 1664 to 1672 in its own way: byte 1672 is a whole-byte timer here and
    // two DevSleep fields in version 1. The BIST field takes the low two bits of byte 1604, whose
    // other six belong to the retry settings above.
    const std::vector<Row> link_power_states = in_layout(2, 53, {
        field("Active State Power Mode", 1664, 0, 3, {{0, "Default"}, {1, "PS0"}}),
        field("DIPM Behavior in Active State", 1664, 4, 7, kDipm),
        field("HIPM Behavior in Active State", 1665, 0, 3, kHipm),
        field("Auto Idle Enable", 1665, 4, 5, kDefaultEnableDisable),
        field("Idle State Power Mode", 1666, 0, 3, kIdleModes),
        field("DIPM Behavior in Idle State", 1666, 4, 7, kDipm),
        field("HIPM Behavior in Idle State", 1667, 0, 3, kHipm),
        field("Standby State Power Mode", 1668, 0, 3, kIdleModes),
        field("DIPM Behavior in Standby State", 1668, 4, 7, kDipm),
        field("HIPM Behavior in Standby State", 1669, 0, 3, kHipm),
        field("Sleep State Power Mode", 1670, 0, 3,
              {{0, "Default"}, {1, "PS0"}, {2, "PS4"}, {3, "PS3"}, {4, "PS6"}, {5, "PS1"}}),
        field("DIPM Behavior in Sleep State", 1670, 4, 7, kDipm),
        field("HIPM Behavior in Sleep State", 1671, 0, 3, kHipm),
        byte("Auto slumber timer", 1672),
        field("CMU power down", 1674, 0, 3, kDefaultEnableDisable),
        field("Dual-align BIST Feature", 1604, 0, 1,
              {{0, "Default"}, {1, "Disable Dual-align BIST Feature (default)"}}),
    });

    // Version 1 gives the same bytes other meanings, so each of these rows must be rendered with
    // that version set. Byte 1670 is cut into four pairs of bits, and the Auto Quick Idle Timer is
    // described at all sixteen of its values.
    const std::vector<Row> v1_options = in_layout(1, 70, {
        field("PS1 Support", 1664, 0, 3, {{0, "Default"}, {1, "Yes"}, {2, "No"}}),
        field("HIPM Support", 1665, 0, 3, {{0, "Default"}, {1, "NACK/Off"}, {2, "ACK/On"}}),
        field("DIPM Support", 1665, 4, 7, kSupport),
        byte("Auto-Partial to Slumber Timer for Active PS0 State", 1666,
             {{0, "Default (10 ms)"}, {1, "0.5 ms"}, {2, "2 ms"}, {3, "5 ms"}, {4, "10 ms"},
              {5, "15 ms"}, {6, "25 ms"}}),
        byte("Auto-Partial to Slumber Timer PS States other than PS0", 1667,
             {{0, "Default (0 ms)"}, {1, "0.5 ms"}, {2, "1 ms"}, {3, "5 ms"}, {4, "10 ms"}}),
        field("HIPM Auto-Partial Slumber Behavior", 1668, 0, 3,
              {{0, "Default"},
               {1, "Require Set Features Enable"},
               {2, "Always Support Auto-Partial to Slumber"}}),
        field("w76b9 Supports Partial and Slumber IPM States (HIPM)", 1670, 0, 1, kSupport),
        field("w76b13 Supports Host Automatic Partial to Slumber Transitions (HIPM)", 1670, 2, 3,
              kSupport),
        field("w76b14 Supports Device Automatic Partial to Slumber Transitions (DIPM)", 1670, 4, 5,
              kSupport),
        field("w78b3 Supports Device Initiating Interface Power Management Request", 1670, 6, 7,
              kSupport),
        field("Auto Quick Idle Timer", 1669, 0, 3,
              {{0, "Default (50ms)"}, {1, "20 ms"}, {2, "30 ms"}, {3, "40 ms"}, {4, "50 ms"},
               {5, "60 ms"}, {6, "70 ms"}, {7, "80 ms"}, {8, "90 ms"}, {9, "100 ms"},
               {10, "110 ms"}, {11, "120 ms"}, {12, "130 ms"}, {13, "140 ms"}, {14, "150 ms"},
               {15, "Disable(will stay in PS0 for 750 ms)"}}),
        field("DIPM Slumber COMWAKE", 1668, 4, 7,
              {{0, "Default (Disabled)"}, {1, "Disabled"}, {2, "Enabled"}}),
        field("w79b7 Supports Device APS Software Settings Preservation (SSP)", 1671, 2, 3, kSupport),
        field("w78b10 Supports DIPM Software Settings Preservation (SSP)", 1671, 0, 1, kSupport),
        field("Auto PS1", 1669, 4, 7,
              {{0, "Default (750ms)"}, {1, "750 ms"}, {2, "2 s"}, {3, "1.5 s"}, {4, "1 s"},
               {5, "600 ms"}, {6, "450 ms"}, {7, "300 ms"}}),
    });

    // Printed with version 1 like the block above, but padded to the usual 53 columns, hence a
    // call of its own.
    const std::vector<Row> devsleep = in_layout(1, 53, {
        field("DevSleep Support", 1672, 0, 1, kSupport),
        field("DevSleep Wakeup with COMWAKE", 1672, 4, 5, kSupport),
    });

    // No in_layout here: the sensors are printed whatever the version. Nine settings come out of
    // eight bytes, because byte 1685 holds the behaviour for MT1 in its low half and for MT2 in
    // its high half.
    const std::vector<Row> sensors = for_both_sensors({
        byte("Device ID", 1680, {{0, "Default"}, {1, "LM75 or TMP102"}, {2, "LM73"}, {255, "Disabled"}}),
        byte("Device Address", 1681),
        byte("Max Temperature Threshold Level 1 Entry Point (MT1)", 1682),
        byte("Max Temperature Threshold Level 2 Entry Point (MT2)", 1683),
        byte("Min Temperature Threshold (LT1)", 1684),
        field("Max Temperature Threshold Behavior for MT1 (MT1B)", 1685, 0, 3, kUpperBehaviour),
        field("Max Temperature Threshold Behavior for MT2 (MT2B)", 1685, 4, 7, kUpperBehaviour),
        byte("Min Temperature Threshold Behavior (LT1B)", 1686,
             {{0, "Default"},
              {1, "Off"},
              {2, "Temperature Threshold Event Log"},
              {7, "Temperature Threshold Event Log, Data Harden & Shutdown"}}),
        byte("Max Temperature Threshold Level 1 Return Point (MTR1)", 1687),
    });

    // Goes through pointers, so the blocks themselves are not copied into the loop's list; their
    // rows are copied into the result.
    for (const auto* block : {&link_power_states, &v1_options, &devsleep, &sensors})
        rows.insert(rows.end(), block->begin(), block->end());
    return rows;
}

// The line as it should be printed. For LED Blink Rate, 1 gives "1 (500ms)" and 2, which has no
// text, gives "2"; a bare text such as value 10 of the enhanced erase gives "10 Expanded Security
// Erase unit)".
std::string expected_line(const Row& r, unsigned value) {
    std::string rest = std::to_string(value);
    // The loop does not stop at a match, so a value listed twice would get both texts. Each list
    // must name a value once.
    for (const Text& t : r.texts)
        if (t.value == value) rest.append(t.bare ? " " : " (").append(t.text).append(")");
    return line(r.label, rest, r.label_width);
}

// The lines of the report that carry the label, padded to its width.
std::vector<std::string> lines_labelled(const std::string& report, const Row& r) {
    // The leading newline ties the label to the start of a line, so that it is not found in the
    // middle of a longer one. A label on the very first line of the report would be missed.
    std::string start(1, '\n');
    // An empty value leaves just the padded label and what separates it from the value, so a
    // longer label that begins the same way does not match.
    start += line(r.label, "", r.label_width);
    std::vector<std::string> found;
    // Goes on one character after the match and not after the line's end, since the newline that
    // ends this line is also the one that starts a match on the next.
    for (std::size_t at = report.find(start); at != std::string::npos;
         at = report.find(start, at + 1)) {
        // Starts past the match's own newline, which would otherwise be found again at once.
        const std::size_t end = report.find('\n', at + 1);
        // Leaves out both newlines: with at = 10 and end = 30 it takes the 19 characters from 11
        // to 29. If the last line has no newline, the huge length is cut by substr at the end of
        // the text.
        found.push_back(report.substr(at + 1, end - at - 1));
    }
    return found;
}

// Holds no state; it exists to carry the Row parameter.
class ReportEveryValue : public ::testing::TestWithParam<Row> {};

// Renders a whole report for each value of the field and compares the one line that the row
// describes. Other settings in the same byte change too when the remaining bits are set, but their
// lines are not looked at here.
TEST_P(ReportEveryValue, PrintsTheValueAndItsDescription) {
    const Row& r = GetParam();
    // The field's bits in place: two bits from bit 4 give (4 - 1) << 4 = 0x30, and eight bits from
    // bit 0 give 0xFF.
    const unsigned mask = ((1u << r.bit_count) - 1) << r.low_bit;
    // Gathers every mismatch, so one run shows all the wrong values of a setting and not just the
    // first.
    std::string wrong;
    // For the mask 0x30 the other bits are first 0x00 and then 0xCF.
    for (const unsigned rest_of_byte : {0x00u, 0xFFu & ~mask}) {
        for (unsigned value = 0; value < (1u << r.bit_count); ++value) {
            // A fresh image each time, so nothing is left over from the value before.
            CduImage image{};
            if (r.pm_version != 0) image.at(1678) = static_cast<std::uint8_t>(r.pm_version);
            // The shift binds tighter than the OR: value 2 at bit 4 among set bits is 0xCF | 0x20
            // = 0xEF.
            image.at(r.offset) = static_cast<std::uint8_t>(rest_of_byte | value << r.low_bit);
            const std::vector<std::string> got = lines_labelled(render_report(image), r);
            const std::string want = expected_line(r, value);
            // The count is checked first because the next branch indexes got, which may hold fewer
            // lines than expected.
            if (got.size() != r.occurrences)
                wrong += "byte " + std::to_string(image[r.offset]) + ": " +
                         std::to_string(got.size()) + " lines labelled \"" + r.label + "\"\n";
            else if (got[r.occurrence] != want)
                wrong += "byte " + std::to_string(image[r.offset]) + ": got \"" + got[r.occurrence] +
                         "\"\n    want \"" + want + "\"\n";
        }
        // With no bits outside the field, the second pass would repeat the first, as 0xFF & ~0xFF
        // is 0.
        if (mask == 0xFF) break;  // the whole byte is the field
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}

// GoogleTest accepts letters, digits and underscores in a parameter's name and wants each name
// once. A run of other characters becomes one underscore, with none at either end: "Average Power
// Level 0-100" becomes "Average_Power_Level_0_100".
std::string test_name(const Row& r) {
    std::string name;
    for (char c : r.label)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        else if (!name.empty() && name.back() != '_') name += '_';
    while (!name.empty() && name.back() == '_') name.pop_back();
    // Without the suffix the two sensors' rows would have equal names; Device ID becomes
    // Device_ID_Sensor1 and Device_ID_Sensor2.
    if (r.occurrences > 1) name += "_Sensor" + std::to_string(r.occurrence + 1);
    return name;
}

// GoogleTest finds this through the namespace of Row, so it must stay in the same one. Failure
// messages then show the setting's name where they would otherwise dump the object's bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << test_name(r); }

// One test for each row, so a failure names the setting and a single setting can be run with a
// filter.
INSTANTIATE_TEST_SUITE_P(Settings, ReportEveryValue, ::testing::ValuesIn(every_row()),
                         [](const auto& info) { return test_name(info.param); });

}  // namespace
}  // namespace velkan::test
