// Each section's settings: which bits they read, what they print and in what
// order. A case sets a few bytes, runs one decoder and expects the given lines
// to appear in the given order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sections/sections.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// One whole line that must appear; the test builds it with line() from these three parts and
// compares it character for character.
struct Expected {
    std::string label;
    std::string rest;  // value and description as printed after ": "
    // 53 suits most sections; the lines of the version 1 block pass W instead.
    unsigned width = 53;
};

// One image and the lines a single decoder must print for it. Bytes that are not listed are
// expected to be zero, and lines that are not listed are not checked, so a case can name just the
// settings it is about.
struct SectionCase {
    // Becomes part of the GoogleTest name, so it may hold letters, digits and underscores and must
    // differ from the other names in its group. The pointer is not owned; the cases give it string
    // literals.
    const char* name;
    // Called directly, without the rest of the report, so a case for the version 1 block or
    // DevSleep needs no version byte.
    Decoder decoder;
    std::vector<Byte> bytes;
    // In print order. A line that is missing and a line in the wrong place fail in the same way.
    std::vector<Expected> lines;
};

// Keeps failure messages to the case's name; it is found through SectionCase's namespace and must
// stay there.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; all the section groups below run through it.
class SectionTest : public ::testing::TestWithParam<SectionCase> {};

// Walks once through the printed lines and looks for each expected line after the one found
// before. Lines in between are skipped, which is how a case may leave some out, but an expected
// line that comes earlier than its predecessor is not found.
TEST_P(SectionTest, PrintsTheExpectedLinesInOrder) {
    const SectionCase& c = GetParam();
    const std::vector<std::string> got = split_lines(render(image_with(c.bytes), c.decoder));
    // Where the next search starts; it moves forward and does not go back.
    auto from = got.begin();
    for (const Expected& e : c.lines) {
        const std::string want = line(e.label, e.rest, e.width);
        // Compares whole lines, so a description printed after a value that should have none is a
        // mismatch and not a partial hit.
        const auto at = std::find(from, got.end(), want);
        // ASSERT and not EXPECT: after a miss, at is the end iterator and the step past it below
        // would be invalid. The message renders the section again to show what was printed.
        ASSERT_NE(at, got.end()) << "missing, or out of order: \"" << want << "\"\nin:\n"
                                 << render(image_with(c.bytes), c.decoder);
        // One past the match, so a printed line cannot serve two expectations. The sensor cases
        // need this, since both sensors print the same labels.
        from = at + 1;
    }
}

// The label width of the version 1 block, which is as long as its longest label, the w76b14 one.
constexpr unsigned W = 70;
// Byte 1678 set to version 1. write_power_management prints the version 1 options after the
// version line when this is set.
const Byte kV1{1678, 1};
// The same for version 2, which brings the link power states. A case with neither has version 0
// and gets no block.
const Byte kV2{1678, 2};

// Three fields share byte 1542: bit 0, bit 1 and bits 4 to 5. 32 is 0x20, so the blink rate is 2,
// which has no text. 0xCC sets bits 2, 3, 6 and 7, which lie outside all three fields, so the
// lines must be those of a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Led, SectionTest,
    ::testing::Values(
        SectionCase{"AllZero", write_led_settings, {},
                    {{"Activity LED Polarity", "0 (Normal)"},
                     {"Fault LED Polarity", "0 (Normal)"},
                     {"LED Blink Rate", "0 (250ms)"}}},
        SectionCase{"AllOnes", write_led_settings, {{1542, 255}},
                    {{"Activity LED Polarity", "1 (Inverted)"},
                     {"Fault LED Polarity", "1 (Inverted)"},
                     {"LED Blink Rate", "3"}}},
        SectionCase{"BlinkRateWithoutDescription", write_led_settings, {{1542, 32}},
                    {{"Activity LED Polarity", "0 (Normal)"}, {"LED Blink Rate", "2"}}},
        SectionCase{"UnreportedBitsIgnored", write_led_settings, {{1542, 0xCC}},
                    {{"Activity LED Polarity", "0 (Normal)"},
                     {"Fault LED Polarity", "0 (Normal)"},
                     {"LED Blink Rate", "0 (250ms)"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The version is the low half of byte 1678: 18 is 0x12 and counts as 2, and 15 has no text and no
// block. The four power modes have different lists, so 2 is bare for the active state but PS4 when
// idle, and 5 is bare in standby but PS1 in sleep. In the nibble case 0x41 splits into mode 1 and
// DIPM 4, and 0x32 into HIPM 2 and Auto Idle 3. 0xFD in byte 1604 leaves 1 in its low two bits,
// the part that the BIST setting reads.
INSTANTIATE_TEST_SUITE_P(
    PowerManagement, SectionTest,
    ::testing::Values(
        SectionCase{"VersionZero", write_power_management, {},
                    {{"Power Management Version", "0 (Disable)"}}},
        SectionCase{"VersionOne", write_power_management, {kV1},
                    {{"Power Management Version", "1 (B02)"}, {"PS1 Support", "0 (Default)", W}}},
        SectionCase{"UpperBitsIgnored", write_power_management, {{1678, 18}},
                    {{"Power Management Version", "2 (B01)"},
                     {"Active State Power Mode", "0 (Default)"}}},
        SectionCase{"UnknownVersion", write_power_management, {{1678, 15}},
                    {{"Power Management Version", "15"}}},
        SectionCase{"LinkStatesAllZero", write_power_management, {kV2},
                    {{"Active State Power Mode", "0 (Default)"},
                     {"DIPM Behavior in Active State", "0 (Default)"},
                     {"HIPM Behavior in Active State", "0 (Default)"},
                     {"Auto Idle Enable", "0 (Default)"},
                     {"Idle State Power Mode", "0 (Default)"},
                     {"DIPM Behavior in Idle State", "0 (Default)"},
                     {"HIPM Behavior in Idle State", "0 (Default)"},
                     {"Standby State Power Mode", "0 (Default)"},
                     {"DIPM Behavior in Standby State", "0 (Default)"},
                     {"HIPM Behavior in Standby State", "0 (Default)"},
                     {"Sleep State Power Mode", "0 (Default)"},
                     {"DIPM Behavior in Sleep State", "0 (Default)"},
                     {"HIPM Behavior in Sleep State", "0 (Default)"},
                     {"Auto slumber timer", "0"},
                     {"CMU power down", "0 (Default)"},
                     {"Dual-align BIST Feature", "0 (Default)"}}},
        SectionCase{"PowerModesDifferByState", write_power_management,
                    {kV2, {1664, 2}, {1666, 2}, {1668, 5}, {1670, 5}},
                    {{"Active State Power Mode", "2"},
                     {"Idle State Power Mode", "2 (PS4)"},
                     {"Standby State Power Mode", "5"},
                     {"Sleep State Power Mode", "5 (PS1)"}}},
        SectionCase{"BehaviourNibbles", write_power_management,
                    {kV2, {1664, 0x41}, {1665, 0x32}, {1670, 0x36}, {1671, 0x01}},
                    {{"Active State Power Mode", "1 (PS0)"},
                     {"DIPM Behavior in Active State", "4 (PHY Slumber)"},
                     {"HIPM Behavior in Active State", "2 (HIPM NAK)"},
                     {"Auto Idle Enable", "3"},
                     {"Sleep State Power Mode", "6"},
                     {"DIPM Behavior in Sleep State", "3 (PHY Partial to Slumber)"},
                     {"HIPM Behavior in Sleep State", "1 (HIPM ACK)"}}},
        SectionCase{"SlumberTimerWholeByte", write_power_management, {kV2, {1672, 255}},
                    {{"Auto slumber timer", "255"}}},
        SectionCase{"CmuAndBist", write_power_management, {kV2, {1674, 0xF2}, {1604, 0xFD}},
                    {{"CMU power down", "2 (Disable)"},
                     {"Dual-align BIST Feature", "1 (Disable Dual-align BIST Feature (default))"}}},
        SectionCase{"BistWithoutDescription", write_power_management, {kV2, {1604, 2}},
                    {{"Dual-align BIST Feature", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Print order is not address order: the four pairs of byte 1670 come before the timers of 1669,
// and the high half of 1668 is printed after the low half of 1669. 116 is 0x74, so the idle timer
// is 4 and Auto PS1 is 7; 128 is 0x80, which gives 0 and 8. 228 is 11 10 01 00 in binary and gives
// the four pairs 0, 1, 2 and 3 from the lowest up. In 0xF9 bits 2 to 3 are 2 and bits 0 to 1 are
// 1, with the higher pair printed first.
INSTANTIATE_TEST_SUITE_P(
    PmV1Options, SectionTest,
    ::testing::Values(
        SectionCase{"AllZeroInPrintOrder", write_pm_v1_options, {},
                    {{"PS1 Support", "0 (Default)", W},
                     {"HIPM Support", "0 (Default)", W},
                     {"DIPM Support", "0 (Default)", W},
                     {"Auto-Partial to Slumber Timer for Active PS0 State", "0 (Default (10 ms))", W},
                     {"Auto-Partial to Slumber Timer PS States other than PS0", "0 (Default (0 ms))", W},
                     {"HIPM Auto-Partial Slumber Behavior", "0 (Default)", W},
                     {"w76b9 Supports Partial and Slumber IPM States (HIPM)", "0 (Default)", W},
                     {"w76b13 Supports Host Automatic Partial to Slumber Transitions (HIPM)",
                      "0 (Default)", W},
                     {"w76b14 Supports Device Automatic Partial to Slumber Transitions (DIPM)",
                      "0 (Default)", W},
                     {"w78b3 Supports Device Initiating Interface Power Management Request",
                      "0 (Default)", W},
                     {"Auto Quick Idle Timer", "0 (Default (50ms))", W},
                     {"DIPM Slumber COMWAKE", "0 (Default (Disabled))", W},
                     {"w79b7 Supports Device APS Software Settings Preservation (SSP)", "0 (Default)",
                      W},
                     {"w78b10 Supports DIPM Software Settings Preservation (SSP)", "0 (Default)", W},
                     {"Auto PS1", "0 (Default (750ms))", W}}},
        SectionCase{"QuickIdleAndPs1AllOnes", write_pm_v1_options, {{1669, 255}},
                    {{"Auto Quick Idle Timer", "15 (Disable(will stay in PS0 for 750 ms))", W},
                     {"Auto PS1", "15", W}}},
        SectionCase{"QuickIdleAndPs1Described", write_pm_v1_options, {{1669, 116}},
                    {{"Auto Quick Idle Timer", "4 (50 ms)", W}, {"Auto PS1", "7 (300 ms)", W}}},
        SectionCase{"Ps1HighBitHasNoDescription", write_pm_v1_options, {{1669, 128}},
                    {{"Auto Quick Idle Timer", "0 (Default (50ms))", W}, {"Auto PS1", "8", W}}},
        SectionCase{"SlumberTimersWholeBytes", write_pm_v1_options, {{1666, 255}, {1667, 4}},
                    {{"Auto-Partial to Slumber Timer for Active PS0 State", "255", W},
                     {"Auto-Partial to Slumber Timer PS States other than PS0", "4 (10 ms)", W}}},
        SectionCase{"SlumberTimersPastTheirLists", write_pm_v1_options, {{1666, 7}, {1667, 5}},
                    {{"Auto-Partial to Slumber Timer for Active PS0 State", "7", W},
                     {"Auto-Partial to Slumber Timer PS States other than PS0", "5", W}}},
        SectionCase{"TaggedPairsOfByte1670", write_pm_v1_options, {{1670, 228}},
                    {{"w76b9 Supports Partial and Slumber IPM States (HIPM)", "0 (Default)", W},
                     {"w76b13 Supports Host Automatic Partial to Slumber Transitions (HIPM)",
                      "1 (Not Supported)", W},
                     {"w76b14 Supports Device Automatic Partial to Slumber Transitions (DIPM)",
                      "2 (Supported)", W},
                     {"w78b3 Supports Device Initiating Interface Power Management Request", "3", W}}},
        SectionCase{"Byte1671HighPairFirst", write_pm_v1_options, {{1671, 0xF9}},
                    {{"w79b7 Supports Device APS Software Settings Preservation (SSP)",
                      "2 (Supported)", W},
                     {"w78b10 Supports DIPM Software Settings Preservation (SSP)",
                      "1 (Not Supported)", W}}},
        SectionCase{"SupportNibbles", write_pm_v1_options, {{1664, 0xF1}, {1665, 33}, {1668, 18}},
                    {{"PS1 Support", "1 (Yes)", W},
                     {"HIPM Support", "1 (NACK/Off)", W},
                     {"DIPM Support", "2 (Supported)", W},
                     {"HIPM Auto-Partial Slumber Behavior", "2 (Always Support Auto-Partial to Slumber)",
                      W},
                     {"DIPM Slumber COMWAKE", "1 (Disabled)", W}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two fields of byte 1672, bits 0 to 1 and bits 4 to 5. 33 is 0x21 and gives 1 and 2; 51 is 0x33
// and gives 3 twice, which has no text; 204 is 0xCC and sets just the bits between and above them.
// The lines have the usual width of 53, although the section belongs to version 1.
INSTANTIATE_TEST_SUITE_P(
    DevSleep, SectionTest,
    ::testing::Values(
        SectionCase{"Described", write_devsleep, {{1672, 33}},
                    {{"DevSleep Support", "1 (Not Supported)"},
                     {"DevSleep Wakeup with COMWAKE", "2 (Supported)"}}},
        SectionCase{"UnreportedBitsIgnored", write_devsleep, {{1672, 204}},
                    {{"DevSleep Support", "0 (Default)"},
                     {"DevSleep Wakeup with COMWAKE", "0 (Default)"}}},
        SectionCase{"NoDescription", write_devsleep, {{1672, 51}},
                    {{"DevSleep Support", "3"}, {"DevSleep Wakeup with COMWAKE", "3"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The longest of the upper thresholds' texts, with its value in front, as it stands after the
// colon.
const char* const kUpper11 =
    "11 (Temperature Threshold Event Log, PLL/4 and Heavy Write Speed SATA Throttling)";

// Sensor 1 starts at byte 1680 and sensor 2 at 1688. Byte 1685 is 91, or 0x5B, so MT1's behaviour
// is 11 and MT2's is 5. For sensor 2, byte 1693 is 100, or 0x64, and gives 4 and 6, the two gaps
// in the upper list. Its Device ID 3 is looked for after sensor 1's zero line, which proves the
// order of the blocks. The lower behaviour reads a whole byte with a list of its own: 3 and 8 have
// texts for the upper thresholds but none here.
INSTANTIATE_TEST_SUITE_P(
    TemperatureSensors, SectionTest,
    ::testing::Values(
        SectionCase{"SensorOneInPrintOrder", write_temperature_sensors,
                    {{1680, 255}, {1681, 0x48}, {1682, 70}, {1683, 80}, {1684, 3}, {1685, 91},
                     {1686, 7}, {1687, 65}},
                    {{"Device ID", "255 (Disabled)"},
                     {"Device Address", "72"},
                     {"Max Temperature Threshold Level 1 Entry Point (MT1)", "70"},
                     {"Max Temperature Threshold Level 2 Entry Point (MT2)", "80"},
                     {"Min Temperature Threshold (LT1)", "3"},
                     {"Max Temperature Threshold Behavior for MT1 (MT1B)", kUpper11},
                     {"Max Temperature Threshold Behavior for MT2 (MT2B)",
                      "5 (Temperature Threshold Event Log, Heavy Write Speed SATA Throttling)"},
                     {"Min Temperature Threshold Behavior (LT1B)",
                      "7 (Temperature Threshold Event Log, Data Harden & Shutdown)"},
                     {"Max Temperature Threshold Level 1 Return Point (MTR1)", "65"},
                     // Sensor 2 is still all zero.
                     {"Device ID", "0 (Default)"}}},
        SectionCase{"SensorTwoReadsItsOwnBlock", write_temperature_sensors,
                    {{1688, 3}, {1691, 255}, {1693, 100}, {1694, 3}, {1695, 9}},
                    {{"Device ID", "0 (Default)"},
                     {"Device ID", "3"},
                     {"Max Temperature Threshold Level 2 Entry Point (MT2)", "255"},
                     {"Max Temperature Threshold Behavior for MT1 (MT1B)", "4"},
                     {"Max Temperature Threshold Behavior for MT2 (MT2B)", "6"},
                     {"Min Temperature Threshold Behavior (LT1B)", "3"},
                     {"Max Temperature Threshold Level 1 Return Point (MTR1)", "9"}}},
        SectionCase{"LowerBehaviourHasFewerCodes", write_temperature_sensors, {{1686, 8}},
                    {{"Min Temperature Threshold Behavior (LT1B)", "8"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The erase behaviour is the low two bits of byte 1698 and the enhanced one the low half of byte
// 1699. 254 leaves 2 and 245, or 0xF5, leaves 5; 252, or 0xFC, leaves 12, one past the end of the
// list. Values 10 and 11 are printed without an opening parenthesis, and these two cases hold the
// output to exactly that.
INSTANTIATE_TEST_SUITE_P(
    SecurityErase, SectionTest,
    ::testing::Values(
        SectionCase{"AllZero", write_security_erase, {},
                    {{"Security Erase Behavior", "0 (Default)"},
                     {"Enhanced Security Erase Behavior (Military Erase)", "0 (Default)"}}},
        SectionCase{"UpperBitsIgnored", write_security_erase, {{1698, 254}, {1699, 245}},
                    {{"Security Erase Behavior", "2 (Expanded)"},
                     {"Enhanced Security Erase Behavior (Military Erase)", "5 (US Army 380-9)"}}},
        SectionCase{"NoDescription", write_security_erase, {{1698, 3}, {1699, 252}},
                    {{"Security Erase Behavior", "3"},
                     {"Enhanced Security Erase Behavior (Military Erase)", "12"}}},
        SectionCase{"ExpandedEraseWholeText", write_security_erase, {{1699, 10}},
                    {{"Enhanced Security Erase Behavior (Military Erase)",
                      "10 Expanded Security Erase unit)"}}},
        SectionCase{"CryptoEraseWholeText", write_security_erase, {{1699, 11}},
                    {{"Enhanced Security Erase Behavior (Military Erase)", "11 Crypto erase only)"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Most bytes here hold several settings, so the values are chosen to give neighbours different
// results. 27 is 00 01 10 11 in binary and gives 3, 2, 1 and 0 from the lowest pair up; 43 is 0x2B
// and gives 11 and 2. 0x94 in byte 1604 gives 1, 1 and 2 from bit 2 up, while 3 there touches none
// of these lines, as its bits are the BIST field of version 2. In byte 1637 just bits 5 and 6
// count: 96 gives 3 and 128 gives 0.
INSTANTIATE_TEST_SUITE_P(
    SataOptions, SectionTest,
    ::testing::Values(
        SectionCase{"AllZeroInPrintOrder", write_sata_options, {},
                    {{"Flush Cache Behavior", "0 (Default)"},
                     {"ATA Security Set Enable", "0 (Default)"},
                     {"Spread Spectrum Clocking Enable", "0 (Default)"},
                     {"SATA Link Handling on Reboot", "0 (Default)"},
                     {"ACS2 Support", "0 (Default)"},
                     {"Failed Secure Unlock Delay Enable", "0 (Default(No delay))"},
                     {"Seek Complete in Error Status", "0 (Default)"},
                     {"Read Long with Retry and without Retry", "0 (Default)"},
                     {"Read Sectors without Retry", "0 (Default)"},
                     {"Write DMA without Retry", "0 (Default)"},
                     {"Write Long with Retry and without Retry", "0 (Default)"},
                     {"Max SATA Link Rate", "0 (Default)"},
                     {"Deterministic Trim Setting", "0 (Default)"},
                     {"Controller Drive Strength Rate", "0 (Default)"},
                     {"PHY Setting", "0 (Default)"},
                     {"Controller Slew Rate", "0 (Default)"},
                     {"Put SIG FIS Delay", "0 (Default)"},
                     {"Set Multiple Handling", "0 (Default)"},
                     {"TRIM Timer Abort", "0 (Enable(Default))"},
                     {"Trim Support/Setting Word 169 Bit 0", "0 (Default(Firmware default setting))"},
                     {"RDD1 Optimization", "0 (Default)"},
                     {"Security Unlock Drive", "0 (Default(Compare Master Password))"}}},
        SectionCase{"Byte1700Pairs", write_sata_options, {{1700, 27}},
                    {{"Flush Cache Behavior", "3"},
                     {"ATA Security Set Enable", "2 (On)"},
                     {"Spread Spectrum Clocking Enable", "1 (Off)"},
                     {"SATA Link Handling on Reboot", "0 (Default)"}}},
        SectionCase{"Byte1642Nibbles", write_sata_options, {{1642, 43}},
                    {{"Controller Drive Strength Rate", "11 (+5)"},
                     {"Controller Slew Rate", "2 (Low)"}}},
        SectionCase{"Byte1642PastTheLists", write_sata_options, {{1642, 60}},
                    {{"Controller Drive Strength Rate", "12"}, {"Controller Slew Rate", "3"}}},
        SectionCase{"WholeByteSettings", write_sata_options, {{1601, 3}, {1600, 3}, {1649, 2}},
                    {{"Max SATA Link Rate", "3 (6 GBs)"},
                     {"Deterministic Trim Setting", "3"},
                     {"PHY Setting", "2 (5.0.3 Settings)"}}},
        SectionCase{"LinkRatePastTheList", write_sata_options, {{1601, 4}},
                    {{"Max SATA Link Rate", "4"}}},
        SectionCase{"Byte1604LowBitsBelongElsewhere", write_sata_options, {{1604, 3}},
                    {{"Read Sectors without Retry", "0 (Default)"},
                     {"Write DMA without Retry", "0 (Default)"},
                     {"Write Long with Retry and without Retry", "0 (Default)"}}},
        SectionCase{"RetryPairs", write_sata_options, {{1604, 0x94}, {1636, 0xFE}},
                    {{"Read Long with Retry and without Retry", "2 (Disabled)"},
                     {"Read Sectors without Retry", "1 (Enabled (default))"},
                     {"Write DMA without Retry", "1 (Enabled (default))"},
                     {"Write Long with Retry and without Retry", "2 (Disabled)"}}},
        SectionCase{"SharedBytesSplitCorrectly", write_sata_options,
                    {{1701, 0x06}, {1603, 0x1C}, {1607, 128}},
                    {{"ACS2 Support", "2 (Enabled)"},
                     {"Failed Secure Unlock Delay Enable",
                      "1 (Enable 2 Sec delay after a failed try)"},
                     {"Seek Complete in Error Status",
                      "3"},
                     {"Put SIG FIS Delay", "2 (Disable)"},
                     {"Set Multiple Handling", "1 (Abort)"}}},
        SectionCase{"SingleBitsAndRdd1", write_sata_options,
                    {{1702, 254}, {1362, 1}, {1637, 96}, {1654, 254}, {1607, 63}},
                    {{"ACS2 Support", "0 (Default)"},
                     {"TRIM Timer Abort", "0 (Enable(Default))"},
                     {"Trim Support/Setting Word 169 Bit 0", "1 (Disable)"},
                     {"RDD1 Optimization", "3"},
                     {"Security Unlock Drive", "2 (Return Success)"}}},
        SectionCase{"Rdd1IgnoresBit7", write_sata_options, {{1637, 128}},
                    {{"RDD1 Optimization", "0 (Default)"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The average is read from byte 1609 and printed before the maximum from 1608, so 10 and 20 would
// show a swap. A level of 200 is printed as it is, although the label says 0-100. The shutdown
// field is bits 2 to 3: 0x0C gives 3, 0x08 gives 2 and 0xF3 gives 0. For the scrub ranges, bytes
// 1626 to 1633 hold 1 to 8 so that each line shows which byte it came from; the 99 in byte 1625
// must not show up in any of the expected lines.
INSTANTIATE_TEST_SUITE_P(
    PowerThrottlingAndReadScrub, SectionTest,
    ::testing::Values(
        SectionCase{"AverageComesFromTheHigherByte", write_power_throttling,
                    {{1608, 10}, {1609, 20}, {1639, 0x0C}},
                    {{"Average Power Level 0-100", "20"},
                     {"Maximum Power Level 0-100", "10"},
                     {"Power Throttling Upon Unsafe Shutdown", "3"}}},
        SectionCase{"UnsafeShutdownBits", write_power_throttling, {{1608, 200}, {1639, 0xF3}},
                    {{"Maximum Power Level 0-100", "200"},
                     {"Power Throttling Upon Unsafe Shutdown", "0 (Default)"}}},
        SectionCase{"UnsafeShutdownDisabled", write_power_throttling, {{1639, 0x08}},
                    {{"Power Throttling Upon Unsafe Shutdown", "2 (Disabled (default))"}}},
        SectionCase{"RangesInAddressOrder", write_read_scrub,
                    {{1624, 2}, {1625, 99}, {1626, 1}, {1627, 2}, {1628, 3}, {1629, 4}, {1630, 5},
                     {1631, 6}, {1632, 7}, {1633, 8}},
                    {{"Read Scrub Enabled",
                      "2 (Disabled (Both Normal Read Scrub and Dynamic Read Scrub disabled))"},
                     {"Dynamic Read Scrub End Range1", "1"},
                     {"Dynamic Read Scrub Rate Range1", "2"},
                     {"Dynamic Read Scrub End Range2", "3"},
                     {"Dynamic Read Scrub Rate Range2", "4"},
                     {"Dynamic Read Scrub End Range3", "5"},
                     {"Dynamic Read Scrub Rate Range3", "6"},
                     {"Dynamic Read Scrub End Range4", "7"},
                     {"Dynamic Read Scrub Rate Range4", "8"}}},
        SectionCase{"ScrubPastTheList", write_read_scrub, {{1624, 255}},
                    {{"Read Scrub Enabled", "255"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Host Protected Access is bit 2 of byte 2313 alone: 0x04 gives 1, and 0xFB, every bit but that
// one, gives 0. Each threshold takes two bytes: 0x51 is type 1 with percentage 5, and 0xA2 is type
// 2 with percentage 10. The behaviour is the high half of the next byte, so 0x2F reads as 2. Byte
// 2317 is filled with 0xFF to show that none of these lines reads it. Behaviour 2 has a text for
// the first threshold but none for the second.
INSTANTIATE_TEST_SUITE_P(
    HpaAndEndOfLife, SectionTest,
    ::testing::Values(
        SectionCase{"HpaBitSet", write_host_protected_area, {{2313, 0x04}},
                    {{"Host Protected Access", "1 (Reset only if SSP is disabled)"}}},
        SectionCase{"HpaOtherBitsIgnored", write_host_protected_area, {{2313, 0xFB}},
                    {{"Host Protected Access", "0 (Always Reset HPA State On COMRESET)"}}},
        SectionCase{"AllZero", write_end_of_life, {},
                    {{"Enable End of Life", "0 (Default (EOL Enabled))"},
                     {"EOL Threshold 1 Type", "0 (Default (SSD Life Left))"},
                     {"EOL Threshold 1 Percentage", "0"},
                     {"EOL Threshold 1 Behavior", "0 (Default (Light Write Throttling))"},
                     {"EOL Threshold 2 Type", "0 (Default (SSD Life Left))"},
                     {"EOL Threshold 2 Percentage", "0"},
                     {"EOL Threshold 2 Behavior", "0 (Default (Heavy Write Throttling))"}}},
        SectionCase{"ThresholdsReadTheirOwnBytes", write_end_of_life,
                    {{2316, 3}, {2317, 0xFF}, {2318, 0x51}, {2319, 0x2F}, {2320, 0xA2}, {2321, 0x10}},
                    {{"Enable End of Life", "3"},
                     {"EOL Threshold 1 Type", "1 (SSD Life Left)"},
                     {"EOL Threshold 1 Percentage", "5"},
                     {"EOL Threshold 1 Behavior", "2 (Heavy Write Throttling)"},
                     {"EOL Threshold 2 Type", "2"},
                     {"EOL Threshold 2 Percentage", "10"},
                     {"EOL Threshold 2 Behavior", "1 (Heavy Write Throttling)"}}},
        SectionCase{"SecondBehaviourHasNoValue2", write_end_of_life, {{2316, 2}, {2321, 0x20}},
                    {{"Enable End of Life", "2 (EOL Disabled)"},
                     {"EOL Threshold 2 Behavior", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Which blocks the power-management version brings with it.
struct LayoutCase {
    // The whole of byte 1678, not just the version, so that cases can set the upper four bits too.
    std::uint8_t version_byte;
    // Whether the version 2 block is expected in the report.
    bool link_states;
    // Whether the version 1 block is expected, and with it the DevSleep section: the two come and
    // go together.
    bool v1_options;
};

// The cast to int matters: a std::uint8_t sent to a stream is written as a character, and 17 would
// be a control character.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << "byte 1678 = " << int(c.version_byte); }

// Apart from SectionTest because its cases look at the whole report and not at one decoder's
// output.
class PmLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Checks which blocks are present and which are absent, where SectionTest checks that given lines
// are present. A block shown for the wrong version fails here.
TEST_P(PmLayoutTest, VersionSelectsTheBlocks) {
    const LayoutCase& c = GetParam();
    // Every block's bytes are set, so only the version decides what is shown.
    std::vector<Byte> bytes{{1678, c.version_byte}};
    // Stops at 1674 and so leaves the version in byte 1678 alone.
    for (unsigned o = 1664; o <= 1674; ++o) bytes.push_back({o, 0x11});
    // The full report is needed, as DevSleep and the sensors are sections of their own that
    // write_power_management alone may not show.
    const std::string report = render_report(image_with(bytes));
    // A label that just the version 2 block prints stands for the whole block; the next line does
    // the same for version 1.
    EXPECT_EQ(report.find("Active State Power Mode") != std::string::npos, c.link_states);
    EXPECT_EQ(report.find("PS1 Support") != std::string::npos, c.v1_options);
    // The newlines on both sides make this match the heading as a line of its own.
    EXPECT_EQ(report.find("\nDevSleep Settings\n") != std::string::npos, c.v1_options);
    // The temperature section follows in every case.
    EXPECT_NE(report.find("\nTemperature Sensor Settings\nSensor 1:\n"), std::string::npos);
}

// Version 1 and 2 are each tried with the upper half of the byte clear and set: 17 is 0x11 and 18
// is 0x12. 32 is 0x20, whose low half is 0, so it must behave like 0 and not like an unknown large
// version. 3 and 15 are versions with no block. There is no name function, so GoogleTest numbers
// these cases from 0.
INSTANTIATE_TEST_SUITE_P(Versions, PmLayoutTest,
                         ::testing::Values(LayoutCase{0, false, false}, LayoutCase{1, false, true},
                                           LayoutCase{17, false, true}, LayoutCase{2, true, false},
                                           LayoutCase{18, true, false}, LayoutCase{3, false, false},
                                           LayoutCase{15, false, false}, LayoutCase{32, false, false}));

// Looks for one unbroken piece of text, from the last line of the wide block to the sensors'
// heading. Anything printed in between, a missing blank line or a change of order makes the search
// fail.
TEST(PmLayout, DevSleepFollowsTheWideBlockAndPrecedesTheSensors) {
    const std::string report = render_report(image_with({{1678, 1}}));
    // The label width falls from 70 to 53 inside this text, so it also checks that DevSleep does
    // not take over the width of the block before it. Each "\n\n" ends a line and leaves one blank
    // line before a heading.
    const std::string tail =
        line("Auto PS1", "0 (Default (750ms))", 70) + "\n\nDevSleep Settings\n" +
        line("DevSleep Support", "0 (Default)") + "\n" +
        line("DevSleep Wakeup with COMWAKE", "0 (Default)") + "\n\nTemperature Sensor Settings\n";
    // Prints the report on failure, since a failed search says nothing about where the text went
    // astray.
    EXPECT_NE(report.find(tail), std::string::npos) << report;
}

// An all-zero image has version 0. The version line and the sensors' heading must be neighbours,
// with one blank line and no heading of an empty block between them.
TEST(PmLayout, VersionZeroGoesStraightToTheSensors) {
    const std::string report = render_report(CduImage{});
    EXPECT_NE(report.find(line("Power Management Version", "0 (Disable)") +
                          "\n\nTemperature Sensor Settings\n"),
              std::string::npos);
}

// The edge of the padding: a label of exactly 53 or 70 characters gets no space before its colon.
// Version 1 is set because the label of 70 is in that block.
TEST(ExactWidth, LabelsAsLongAsTheirWidthTouchTheColon) {
    const std::string report = render_report(image_with({{1678, 1}}));
    // 53 characters. Written out in full and not built with line(), so that a mistake in the
    // helper cannot hide the same mistake in the report.
    EXPECT_NE(report.find("\nMax Temperature Threshold Level 1 Return Point (MTR1): 0\n"),
              std::string::npos);
    // 70 characters, split over two literals that the compiler joins; the space at the end of the
    // first belongs to the label.
    EXPECT_NE(report.find("\nw76b14 Supports Device Automatic Partial to Slumber Transitions "
                          "(DIPM): 0 (Default)\n"),
              std::string::npos);
}

// The LBA counts are signed 32-bit words eight bytes apart.
TEST(LowLevelFormat, CountsAreSignedWordsEightBytesApart) {
    // All other counts stay zero, so a word read from the wrong place shows as a wrong number.
    CduImage image{};
    // The largest positive value. The seven counts start here, at 1716, and each next one is 8
    // further on.
    put_word(image, 1716, 2147483647u);
    put_word(image, 1720, 0xFFFFFFFFu);  // not part of any line
    // One more than the largest signed value: the same 32 bits read as signed are -2147483648.
    put_word(image, 1724, 2147483648u);
    // All bits set, which reads as -1 and not as 4294967295.
    put_word(image, 1732, 0xFFFFFFFFu);
    // The seventh and last count, at 1716 + 6 * 8 = 1764. With just this one set after three
    // zeros, a step of the wrong size would be seen.
    put_word(image, 1764, 1u);
    const std::string text = render(image, write_low_level_format);
    // Compares the entire section, so the blank line, the heading, the order and the absence of
    // further lines are all fixed, unlike in the SectionTest cases.
    EXPECT_EQ(text,
              "\nLow Level Format Settings\n" +
                  line("Max LBA Count for 512B Sectors", "2147483647") + "\n" +
                  line("Max LBA Count for 512B Plus DIFF Sectors", "-2147483648") + "\n" +
                  line("Max LBA Count for 520B Sectors", "-1") + "\n" +
                  line("Max LBA Count for 524B", "0") + "\n" +
                  line("Max LBA Count for 528B", "0") + "\n" +
                  line("Max LBA Count for 4096 Sectors", "0") + "\n" +
                  line("Max LBA Count for 4096 Plus DIFF Sectors", "1") + "\n");
}

// The SMART table: defined entries are those with any non-zero byte, and each
// keeps its own index.
TEST(Smart, DefaultWhenTheTableIsEmpty) {
    // The table is 30 entries of 4 bytes, from 1796 to 1915. The two bytes set here are its
    // nearest neighbours on either side, so a table read one byte too early or too late would not
    // be empty.
    EXPECT_EQ(render(image_with({{1795, 9}, {1916, 9}}), write_smart_settings),
              "CDU Smart settings: default\n");
}

// Each of the last three entries has a single byte set, in a different column: the flag of entry 5
// (byte 1819), the attribute of entry 10 (1836) and the threshold of entry 29 (1914). One non-zero
// byte in any of these places is enough to make an entry count.
TEST(Smart, EntriesKeepTheirIndices) {
    const std::string text = render(
        image_with({{1796, 0xC2}, {1797, 0x0A}, {1798, 100}, {1799, 0x33},
                    {1796 + 4 * 5 + 3, 0x80}, {1796 + 4 * 10, 1}, {1796 + 4 * 29 + 2, 255}}),
        write_smart_settings);
    // The 4 is the number of defined entries, and the gaps between them print nothing. The index
    // and the threshold are decimal, the other columns hexadecimal; an entry with attribute 0,
    // such as 05, is printed with its zeros.
    EXPECT_EQ(text,
              "CDU Smart settings: defined 4 attributes\n"
              "## Attr IntId Tresh Flag\n"
              "00 0xc2  0x0a   100 0x33\n"
              "05 0x00  0x00     0 0x80\n"
              "10 0x01  0x00     0 0x00\n"
              "29 0x00  0x00   255 0x00\n");
}

// The full table: the last entry must be printed and none may be dropped or added.
TEST(Smart, AllThirtyEntries) {
    std::vector<Byte> bytes;
    // The attribute is i + 1 because 0 would leave entry 0 all zero and therefore undefined,
    // making 29 entries. The cast is needed, as braces do not allow an unsigned to be narrowed to
    // a byte.
    for (unsigned i = 0; i < 30; ++i) bytes.push_back({1796 + 4 * i, static_cast<std::uint8_t>(i + 1)});
    const std::vector<std::string> lines = split_lines(render(image_with(bytes), write_smart_settings));
    // The summary, the column heads and 30 entries. ASSERT, because the lines below index up to
    // 31.
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], "CDU Smart settings: defined 30 attributes");
    // Entry i is at line i + 2, after the summary and the column heads.
    EXPECT_EQ(lines[2], "00 0x01  0x00     0 0x00");
    // Entry 29 has attribute 30, printed as 0x1e in lower case.
    EXPECT_EQ(lines[31], "29 0x1e  0x00     0 0x00");
}

}  // namespace
}  // namespace velkan::test
