// Assignments read against the catalogue and applied to images: the values
// each kind of setting takes, every refusal with its message, and that only
// the named bits ever change.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/load.h"
#include "set/assign.h"
#include "set/describe.h"
#include "set/document_assignments.h"
#include "set/messages.h"
#include "sections/sections.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses a text that is expected to be good. A refusal marks the test as failed but does not stop
// it, since an ASSERT cannot be used in a function that returns a value; the caller then goes on
// with whatever assignment came back.
Assignment parsed(const std::string& text, bool force = false) {
    const ParsedAssignment p = parse_assignment(text, {.force = force, .where = {}});
    EXPECT_TRUE(p.ok) << text << ": " << p.error;
    return p.assignment;
}

// Keeps the order of the texts, which matters to the callers: conflicts are reported against the
// earlier assignment, and the expected messages name the two in that order.
std::vector<Assignment> parsed_all(const std::vector<std::string>& texts, bool force = false) {
    std::vector<Assignment> out;
    for (const std::string& t : texts) out.push_back(parsed(t, force));
    return out;
}

// One text that must be accepted and what it must parse to. With a key, the setting is checked and
// smart_index is not looked at; with an empty key it is the other way round.
struct ValueCase {
    std::string text;
    std::string key;  // the setting's key, or empty for a SMART entry
    // The value as the field stores it, not as written: -1 in a 32-bit count is 0xFFFFFFFF. A
    // SMART entry's four bytes are packed with the first one lowest, so 0xf1,0x0c,0,0x32 is
    // 0x32000CF1.
    std::uint32_t raw;
    unsigned smart_index = 0;
    bool force = false;
};

// GoogleTest finds this by the argument's namespace and prints the case's text in a failure;
// without it the message would show the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.text; }

class AssignValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(AssignValue, NamesTheFieldAndItsBits) {
    const ValueCase& c = GetParam();
    // The case's own force flag goes in, as a few values fit their field but have no description
    // and parse only when forced.
    const ParsedAssignment p = parse_assignment(c.text, {.force = c.force, .where = {}});
    ASSERT_TRUE(p.ok) << p.error;
    // The text is kept just as written, with its odd case and blanks, because messages quote it
    // back: "led_blink_rate=500ms " keeps its last blank.
    EXPECT_EQ(p.assignment.text, c.text);
    EXPECT_EQ(p.assignment.raw, c.raw);
    if (c.key.empty()) {
        // A SMART entry has no catalogue entry to point to. The null pointer is what tells the two
        // kinds of assignment apart, and smart_index then says which entry is meant.
        EXPECT_EQ(p.assignment.entry, nullptr);
        EXPECT_EQ(p.assignment.smart_index, c.smart_index);
    } else {
        // Stops here on a null pointer, as the next line reads through it.
        ASSERT_NE(p.assignment.entry, nullptr);
        EXPECT_EQ(p.assignment.entry->setting->key, c.key);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, AssignValue,
    ::testing::Values(
        ValueCase{"led_blink_rate=500ms", "led_blink_rate", 1},
        ValueCase{"led_blink_rate=raw:0", "led_blink_rate", 0},
        ValueCase{"led_blink_rate=raw:0x1", "led_blink_rate", 1},
        ValueCase{"led_blink_rate=raw:0X01", "led_blink_rate", 1},
        ValueCase{"led_blink_rate=raw:3", "led_blink_rate", 3, 0, true},
        // Case is ignored when only one description matches so.
        ValueCase{"fault_led_polarity=inverted", "fault_led_polarity", 1},
        ValueCase{"power_management_version=b01", "power_management_version", 2},
        ValueCase{"sensor_2_device_id=Disabled", "sensor_2_device_id", 255},
        ValueCase{"sensor_1_device_id=LM75 or TMP102", "sensor_1_device_id", 1},
        // Printed without its opening parenthesis; the text is the same.
        ValueCase{"enhanced_security_erase_behavior=Expanded Security Erase unit",
                  "enhanced_security_erase_behavior", 10},
        ValueCase{"auto_quick_idle_timer=Disable(will stay in PS0 for 750 ms)", "auto_quick_idle_timer", 15},
        ValueCase{"auto_partial_to_slumber_timer_ps0=Default (10 ms)", "auto_partial_to_slumber_timer_ps0", 0},
        // Blanks are ignored as well as case.
        ValueCase{"led_blink_rate=500 ms", "led_blink_rate", 1},
        ValueCase{"led_blink_rate=500MS", "led_blink_rate", 1},
        ValueCase{"led_blink_rate=500ms ", "led_blink_rate", 1},
        ValueCase{"led_blink_rate=\t250 Ms", "led_blink_rate", 0},
        ValueCase{"auto_quick_idle_timer=50ms", "auto_quick_idle_timer", 4},
        ValueCase{"auto_quick_idle_timer=default(50 MS)", "auto_quick_idle_timer", 0},
        ValueCase{"sensor_1_device_id=lm75ortmp102", "sensor_1_device_id", 1},
        ValueCase{"max_sata_link_rate=6gbs", "max_sata_link_rate", 3},
        // Descriptions that look like signed numbers are descriptions.
        ValueCase{"controller_drive_strength_rate=-5", "controller_drive_strength_rate", 1},
        ValueCase{"controller_drive_strength_rate=+1", "controller_drive_strength_rate", 7},
        ValueCase{"controller_drive_strength_rate=+3", "controller_drive_strength_rate", 9},
        ValueCase{"controller_drive_strength_rate=+ 3", "controller_drive_strength_rate", 9},
        ValueCase{"controller_drive_strength_rate=-3", "controller_drive_strength_rate", 3},
        ValueCase{"controller_drive_strength_rate=raw:6", "controller_drive_strength_rate", 6},
        ValueCase{"controller_drive_strength_rate=raw:0", "controller_drive_strength_rate", 0},
        // raw: is the number, never a description; hex is never a description.
        ValueCase{"controller_drive_strength_rate=raw:3", "controller_drive_strength_rate", 3},
        ValueCase{"controller_drive_strength_rate=RAW:03", "controller_drive_strength_rate", 3},
        ValueCase{"controller_drive_strength_rate=raw:0x3", "controller_drive_strength_rate", 3},
        ValueCase{"controller_drive_strength_rate=raw:0X3", "controller_drive_strength_rate", 3},
        ValueCase{"controller_drive_strength_rate=raw:12", "controller_drive_strength_rate", 12, 0, true},
        ValueCase{"led_blink_rate=raw:0x1", "led_blink_rate", 1},
        ValueCase{"average_power_level=raw:7", "average_power_level", 7},
        ValueCase{"max_lba_count_512=raw:-1", "max_lba_count_512", 0xFFFFFFFFu},
        ValueCase{"host_protected_area_reset=1", "host_protected_area_reset", 1},
        ValueCase{"average_power_level=255", "average_power_level", 255},
        ValueCase{"average_power_level=0xff", "average_power_level", 255},
        ValueCase{"average_power_level=007", "average_power_level", 7},
        ValueCase{"eol_threshold_1_percentage=15", "eol_threshold_1_percentage", 15},
        ValueCase{"max_lba_count_512=-1", "max_lba_count_512", 0xFFFFFFFFu},
        ValueCase{"max_lba_count_512=-2147483648", "max_lba_count_512", 0x80000000u},
        ValueCase{"max_lba_count_512=4294967295", "max_lba_count_512", 0xFFFFFFFFu},
        ValueCase{"max_lba_count_4096_diff=0xDEADBEEF", "max_lba_count_4096_diff", 0xDEADBEEFu},
        ValueCase{"max_lba_count_512=-0", "max_lba_count_512", 0},
        // -0 is 0 in any field, though only a 32-bit count takes a sign.
        ValueCase{"average_power_level=-0", "average_power_level", 0},
        ValueCase{"led_blink_rate=raw:-0", "led_blink_rate", 0},
        ValueCase{"smart_07=0xf1,0x0c,0,0x32", "", 0x32000CF1u, 7},
        ValueCase{"smart_7=0xf1 0x0c 0 0x32", "", 0x32000CF1u, 7},
        ValueCase{"smart_01=1, 2 ,3,  4", "", 0x04030201u, 1},
        ValueCase{"smart_29=255,255,255,255", "", 0xFFFFFFFFu, 29},
        ValueCase{"smart_00=empty", "", 0, 0},
        ValueCase{"smart_15=EMPTY", "", 0, 15}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// One text that must be refused, with the whole message. The force flag is there to show which
// refusals it does not lift: led_blink_rate=4 is refused with the same words either way, because
// two bits cannot hold a 4.
struct RefusalCase {
    std::string text;
    std::string message;
    bool force = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.text; }

class AssignRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Compares the complete message, so a change of wording, of a value's description or of the order
// in which values are listed shows up here. The three groups of cases below all run through this
// one test.
TEST_P(AssignRefusal, SaysWhy) {
    const RefusalCase& c = GetParam();
    const ParsedAssignment p = parse_assignment(c.text, {.force = c.force, .where = {}});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AssignRefusal,
    ::testing::Values(
        RefusalCase{"led_blink_rat=1", "unknown key 'led_blink_rat' (did you mean led_blink_rate?)"},
        RefusalCase{"LED Blink Rate=1", "unknown key 'LED Blink Rate' (did you mean led_blink_rate?)"},
        RefusalCase{"sensor_3_device_id=1",
                    "unknown key 'sensor_3_device_id' (did you mean sensor_1_device_id or sensor_2_device_id?)"},
        RefusalCase{"max_lba=1", "unknown key 'max_lba' (did you mean max_lba_count_512, "
                                 "max_lba_count_520 or max_lba_count_524?)"},
        RefusalCase{"smrt_07=empty", "unknown key 'smrt_07' (did you mean smart_07?)"},
        RefusalCase{"xyz=1", "unknown key 'xyz'"},
        RefusalCase{"=1", "unknown key ''"},
        RefusalCase{"led_blink_rate", "'led_blink_rate' is not an assignment of the form KEY=VALUE"},
        RefusalCase{"led_blink_rate=", "led_blink_rate=: no value"},
        RefusalCase{"smart_07=", "smart_07=: no value"},
        RefusalCase{"led_blink_rate=raw:4", "led_blink_rate=raw:4: out of range: bits 4-5 of byte 1542 hold 0 to 3"},
        RefusalCase{"led_blink_rate=raw:4", "led_blink_rate=raw:4: out of range: bits 4-5 of byte 1542 hold 0 to 3",
                    true},
        RefusalCase{"host_protected_area_reset=2",
                    "host_protected_area_reset=2: out of range: bit 2 of byte 2313 holds 0 to 1"},
        RefusalCase{"average_power_level=256",
                    "average_power_level=256: out of range: byte 1609 holds 0 to 255"},
        RefusalCase{"average_power_level=-1", "average_power_level=-1: out of range: byte 1609 holds 0 to 255"},
        RefusalCase{"average_power_level=ten", "average_power_level=ten: not a number"},
        RefusalCase{"average_power_level=0x", "average_power_level=0x: not a number"},
        RefusalCase{"average_power_level=1.5", "average_power_level=1.5: not a number"},
        RefusalCase{"average_power_level= 1", "average_power_level= 1: not a number"},
        RefusalCase{"max_lba_count_512=4294967296",
                    "max_lba_count_512=4294967296: out of range: the 32-bit count at bytes 1716-1719 holds "
                    "-2147483648 to 4294967295"},
        RefusalCase{"max_lba_count_512=-2147483649",
                    "max_lba_count_512=-2147483649: out of range: the 32-bit count at bytes 1716-1719 holds "
                    "-2147483648 to 4294967295"},
        RefusalCase{"max_lba_count_512=99999999999999999999999",
                    "max_lba_count_512=99999999999999999999999: out of range: the 32-bit count at bytes "
                    "1716-1719 holds -2147483648 to 4294967295"},
        RefusalCase{"led_blink_rate=raw:3",
                    "led_blink_rate=raw:3: 3 is not a value led_blink_rate defines: 0 (250ms), 1 (500ms); "
                    "--force writes it anyway"},
        RefusalCase{"sensor_1_mt1_behavior=4",
                    "sensor_1_mt1_behavior=4: 4 is not a value sensor_1_mt1_behavior defines: 0 (Default), "
                    "1 (Off), 2 (Temperature Threshold Event Log), 3 (Temperature Threshold Event Log, Light "
                    "Write Speed SATA Throttling), 5 (Temperature Threshold Event Log, Heavy Write Speed SATA "
                    "Throttling), 7 (Temperature Threshold Event Log, Data Harden & Shutdown), 8 (Temperature "
                    "Threshold Event Log, PLL/2), 9 (Temperature Threshold Event Log, PLL/4), 10 (Temperature "
                    "Threshold Event Log, PLL/2 and Heavy Write Speed SATA Throttling), 11 (Temperature "
                    "Threshold Event Log, PLL/4 and Heavy Write Speed SATA Throttling); --force writes it anyway"},
        RefusalCase{"led_blink_rate=fast",
                    "led_blink_rate=fast: 'fast' is not a description of led_blink_rate: 0 (250ms), 1 (500ms)"},
        RefusalCase{"led_blink_rate=fast",
                    "led_blink_rate=fast: 'fast' is not a description of led_blink_rate: 0 (250ms), 1 (500ms)",
                    true},
        RefusalCase{"led_blink_rate=-1",
                    "led_blink_rate=-1: '-1' is not a description of led_blink_rate: 0 (250ms), 1 (500ms)"},
        RefusalCase{"smart_30=empty", "smart_30=empty: no such SMART entry; they are smart_00 to smart_29"},
        RefusalCase{"smart_99=empty", "smart_99=empty: no such SMART entry; they are smart_00 to smart_29"},
        RefusalCase{"smart_100=empty", "unknown key 'smart_100' (did you mean smart_00 or smart_10?)"},
        RefusalCase{"smart_07=1,2,3",
                    "smart_07=1,2,3: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty"},
        RefusalCase{"smart_07=1,2,3,4,5",
                    "smart_07=1,2,3,4,5: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty"},
        RefusalCase{"smart_07=1,2,3,256",
                    "smart_07=1,2,3,256: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty"},
        RefusalCase{"smart_07=1,,2,3",
                    "smart_07=1,,2,3: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty"},
        RefusalCase{"smart_07=1,2,3,4,",
                    "smart_07=1,2,3,4,: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty"},
        RefusalCase{"smart_07=none",
                    "smart_07=none: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A text or number that names no value is answered with the descriptions
// it may have been meant for: those holding a number it holds, holding it or
// held by it, else those a few edits away. A number in hex, raw: and a
// number after a slash ("PLL/4") suggest nothing.
INSTANTIATE_TEST_SUITE_P(
    Suggestions, AssignRefusal,
    ::testing::Values(
        RefusalCase{"max_sata_link_rate=6G",
                    "max_sata_link_rate=6G: '6G' is not a description of max_sata_link_rate (did you mean 3 (6 "
                    "GBs)?): 0 (Default), 1 (1.5 GBs), 2 (3 GBs), 3 (6 GBs)"},
        RefusalCase{"max_sata_link_rate=1.5",
                    "max_sata_link_rate=1.5: '1.5' is not a description of max_sata_link_rate (did you mean 1 "
                    "(1.5 GBs)?): 0 (Default), 1 (1.5 GBs), 2 (3 GBs), 3 (6 GBs)"},
        RefusalCase{"max_sata_link_rate=raw:6",
                    "max_sata_link_rate=raw:6: 6 is not a value max_sata_link_rate defines: 0 (Default), 1 (1.5 "
                    "GBs), 2 (3 GBs), 3 (6 GBs); --force writes it anyway"},
        RefusalCase{"auto_quick_idle_timer=50", "auto_quick_idle_timer=50: out of range: bits 0-3 of byte 1669 "
                                                "hold 0 to 15 (did you mean 4 (50 ms) or 0 (Default (50ms))?)"},
        RefusalCase{"auto_quick_idle_timer=50", "auto_quick_idle_timer=50: out of range: bits 0-3 of byte 1669 "
                                                "hold 0 to 15 (did you mean 4 (50 ms) or 0 (Default (50ms))?)",
                    true},
        RefusalCase{"auto_ps1=0750 ms", "auto_ps1=0750 ms: '0750 ms' is not a description of auto_ps1 (did you "
                                        "mean 1 (750 ms) or 0 (Default (750ms))?): 0 (Default (750ms)), 1 (750 "
                                        "ms), 2 (2 s), 3 (1.5 s), 4 (1 s), 5 (600 ms), 6 (450 ms), 7 (300 ms)"},
        RefusalCase{"auto_partial_to_slumber_timer_other_states=raw:0x20",
                    "auto_partial_to_slumber_timer_other_states=raw:0x20: 0x20 is not a value "
                    "auto_partial_to_slumber_timer_other_states defines: 0 (Default (0 ms)), 1 (0.5 ms), 2 (1 ms), "
                    "3 (5 ms), 4 (10 ms); --force writes it anyway"},
        RefusalCase{"auto_partial_to_slumber_timer_other_states=0x20 ms",
                    "auto_partial_to_slumber_timer_other_states=0x20 ms: '0x20 ms' is not a description of "
                    "auto_partial_to_slumber_timer_other_states: 0 (Default (0 ms)), 1 (0.5 ms), 2 (1 ms), 3 (5 "
                    "ms), 4 (10 ms)"},
        RefusalCase{"seek_complete_in_error_status=0x51",
                    "seek_complete_in_error_status=0x51: out of range: bits 2-3 of byte 1603 hold 0 to 3 (did you "
                    "mean 1 (Set seek complete in error status (0x51 will be sent on cmd abort))?)"},
        RefusalCase{"sensor_1_device_id=tmp102",
                    "sensor_1_device_id=tmp102: 'tmp102' is not a description of sensor_1_device_id (did you mean 1 "
                    "(LM75 or TMP102)?): 0 (Default), 1 (LM75 or TMP102), 2 (LM73), 255 (Disabled)"},
        RefusalCase{"sensor_1_device_id=LM73x",
                    "sensor_1_device_id=LM73x: 'LM73x' is not a description of sensor_1_device_id (did you mean 2 "
                    "(LM73)?): 0 (Default), 1 (LM75 or TMP102), 2 (LM73), 255 (Disabled)"},
        RefusalCase{"rdd1_optimization=enable",
                    "rdd1_optimization=enable: 'enable' is not a description of rdd1_optimization (did you mean 1 "
                    "(Enable(Default))?): 0 (Default), 1 (Enable(Default)), 2 (Disable)"},
        RefusalCase{"ps1_support=ye", "ps1_support=ye: 'ye' is not a description of ps1_support (did you mean 1 "
                                      "(Yes)?): 0 (Default), 1 (Yes), 2 (No)"},
        RefusalCase{"fault_led_polarity=nrml",
                    "fault_led_polarity=nrml: 'nrml' is not a description of fault_led_polarity (did you mean 0 "
                    "(Normal)?): 0 (Normal), 1 (Inverted)"},
        RefusalCase{"fault_led_polarity=invertd",
                    "fault_led_polarity=invertd: 'invertd' is not a description of fault_led_polarity (did you "
                    "mean 1 (Inverted)?): 0 (Normal), 1 (Inverted)"},
        RefusalCase{"ps1_support=-1",
                    "ps1_support=-1: '-1' is not a description of ps1_support: 0 (Default), 1 (Yes), 2 (No)"},
        RefusalCase{"auto_partial_to_slumber_timer_other_states=-1",
                    "auto_partial_to_slumber_timer_other_states=-1: '-1' is not a description of "
                    "auto_partial_to_slumber_timer_other_states: 0 (Default (0 ms)), 1 (0.5 ms), 2 (1 ms), 3 (5 "
                    "ms), 4 (10 ms)"},
        RefusalCase{"end_of_life_enable=enabled",
                    "end_of_life_enable=enabled: 'enabled' is not a description of end_of_life_enable (did you "
                    "mean 1 (EOL Enabled) or 0 (Default (EOL Enabled))?): 0 (Default (EOL Enabled)), 1 (EOL "
                    "Enabled), 2 (EOL Disabled)"},
        RefusalCase{"led_blink_rate=raw:500", "led_blink_rate=raw:500: out of range: bits 4-5 of byte 1542 hold 0 "
                                              "to 3"},
        RefusalCase{"led_blink_rate=raw:fast", "led_blink_rate=raw:fast: not a number"},
        RefusalCase{"led_blink_rate=raw:", "led_blink_rate=raw:: not a number"},
        RefusalCase{"average_power_level=raw:256",
                    "average_power_level=raw:256: out of range: byte 1609 holds 0 to 255"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A setting whose values are quantities takes no bare number, with or
// without force: the message shows two of its values with their unit, the
// one the number is first, then the code's, and how to write the code.
INSTANTIATE_TEST_SUITE_P(
    Units, AssignRefusal,
    ::testing::Values(
        RefusalCase{"auto_ps1=1", "auto_ps1=1: Auto PS1 takes a value with its unit, such as 1 s or 750 ms; raw:1 "
                                  "sets the code"},
        RefusalCase{"auto_ps1=1", "auto_ps1=1: Auto PS1 takes a value with its unit, such as 1 s or 750 ms; raw:1 "
                                  "sets the code",
                    true},
        // No value is 0 ms, and the code's description names the default.
        RefusalCase{"auto_ps1=0", "auto_ps1=0: Auto PS1 takes a value with its unit, such as 750 ms or 2 s; raw:0 "
                                  "sets the code"},
        RefusalCase{"auto_partial_to_slumber_timer_ps0=5",
                    "auto_partial_to_slumber_timer_ps0=5: Auto-Partial to Slumber Timer for Active PS0 State takes a "
                    "value with its unit, such as 5 ms or 15 ms; raw:5 sets the code"},
        RefusalCase{"auto_partial_to_slumber_timer_ps0=10",
                    "auto_partial_to_slumber_timer_ps0=10: Auto-Partial to Slumber Timer for Active PS0 State takes "
                    "a value with its unit, such as 10 ms or 15 ms; raw:10 sets the code"},
        RefusalCase{"max_sata_link_rate=6", "max_sata_link_rate=6: Max SATA Link Rate takes a value with its unit, "
                                            "such as 6 GBs or 1.5 GBs; raw:6 sets the code"},
        // A number in hex is as bare; no value is 32 nor code 32.
        RefusalCase{"auto_partial_to_slumber_timer_other_states=0x20",
                    "auto_partial_to_slumber_timer_other_states=0x20: Auto-Partial to Slumber Timer PS States other "
                    "than PS0 takes a value with its unit, such as 0.5 ms or 1 ms; raw:0x20 sets the code"},
        RefusalCase{"led_blink_rate=500", "led_blink_rate=500: LED Blink Rate takes a value with its unit, such as "
                                          "500ms or 250ms; raw:500 sets the code"},
        RefusalCase{"controller_drive_strength_rate=3",
                    "controller_drive_strength_rate=3: Controller Drive Strength Rate takes a value with its unit, "
                    "such as +3 or -3; raw:3 sets the code"},
        RefusalCase{"controller_drive_strength_rate=01",
                    "controller_drive_strength_rate=01: Controller Drive Strength Rate takes a value with its unit, "
                    "such as +1 or -5; raw:01 sets the code"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Every number that a description of another value reads as, in every
// table: refused bare, whatever force says, with both readings (or, for a
// setting of quantities, with the description that is the number first);
// raw: writes the number and the description its own value.
TEST(Assign, EveryAmbiguousNumberIsRefusedWithBothReadings) {
    unsigned clashes = 0;
    for (const CatalogueEntry& e : catalogue()) {
        const std::string key(e.setting->key);
        for (const Description& d : e.setting->descriptions) {
            // The description without its blanks and a plus sign: a number?
            std::string digits;
            for (const char c : d.text)
                if (c != ' ') digits.push_back(c);
            if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(digits));
            if (number == d.value) continue;
            ++clashes;
            for (const bool force : {false, true}) {
                const ParsedAssignment bare = parse_assignment(key + "=" + digits, {.force = force, .where = {}});
                EXPECT_FALSE(bare.ok) << key << "=" << digits;
                if (takes_quantities(*e.setting)) {
                    EXPECT_NE(bare.error.find(" takes a value with its unit, such as " + std::string(d.text)),
                              std::string::npos)
                        << bare.error;
                    EXPECT_NE(bare.error.find("; raw:" + digits + " sets the code"), std::string::npos) << bare.error;
                    continue;
                }
                EXPECT_NE(bare.error.find(" could mean "), std::string::npos) << bare.error;
                EXPECT_NE(bare.error.find(std::to_string(d.value) + " (" + std::string(d.text) + ")"),
                          std::string::npos)
                    << bare.error;
                EXPECT_NE(bare.error.find(key + "=raw:" + std::to_string(number) + " for "), std::string::npos)
                    << bare.error;
            }
            EXPECT_EQ(parsed(key + "=raw:" + digits, true).raw, number);
            EXPECT_EQ(parsed(key + "=" + std::string(d.text)).raw, d.value);
        }
    }
    EXPECT_GT(clashes, 0u) << "the drive strength's +N values should clash with N";
}

// A document's numbers are its raw bits: they are never ambiguous.
TEST(Assign, NumbersOfADocumentAreRawBits) {
    const ParsedAssignment p = assign_number(*find_setting("controller_drive_strength_rate"), {false, 3}, {},
                                             {.force = false, .where = "doc.json"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.assignment.raw, 3u);
    const DocumentAssignments d = document_assignments(
        R"({"format_version": 1, "sections": [{"settings": [{"key": "controller_drive_strength_rate", "raw": 3}]}]})",
        {.force = false, .where = "doc.json"});
    EXPECT_EQ(d.errors, std::vector<std::string>{});
    ASSERT_EQ(d.assignments.size(), 1u);
    EXPECT_EQ(d.assignments[0].raw, 3u);
    EXPECT_EQ(d.assignments[0].name(), "doc.json: controller_drive_strength_rate=3");
}

// A number for a setting, written on the command line or given by a
// document: the same bits, named and refused as each is written.
struct NumberCase {
    const char* name;
    const char* key;
    FieldNumber number;
    WrittenNumber written;  // empty: a document's bits
    bool force;
    std::string error;      // empty: taken
    std::string assignment_name;
    std::uint32_t raw = 0;
    std::string undefined{};
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class AssignNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(AssignNumber, FromTheCommandLineOrADocument) {
    const NumberCase& c = GetParam();
    const ParsedAssignment p =
        assign_number(*find_setting(c.key), c.number, c.written, {.force = c.force, .where = "doc.json"});
    EXPECT_EQ(p.error, c.error);
    ASSERT_EQ(p.ok, c.error.empty());
    if (!p.ok) return;
    EXPECT_EQ(p.assignment.name(), c.assignment_name);
    EXPECT_EQ(p.assignment.entry, find_setting(c.key));
    EXPECT_EQ(p.assignment.raw, c.raw);
    EXPECT_EQ(p.assignment.undefined, c.undefined);
}

const std::string kLinkRates = ": 0 (Default), 1 (1.5 GBs), 2 (3 GBs), 3 (6 GBs)";

INSTANTIATE_TEST_SUITE_P(
    Numbers, AssignNumber,
    ::testing::Values(
        // Of a document, named by its key and bits, never with the
        // descriptions a number written so might have meant.
        NumberCase{"DocumentBitsUndefined", "max_sata_link_rate", {false, 6}, {}, false,
                   "doc.json: max_sata_link_rate=6: 6 is not a value max_sata_link_rate defines" + kLinkRates +
                       "; --force writes it anyway",
                   ""},
        NumberCase{"DocumentBitsUndefinedForced", "max_sata_link_rate", {false, 6}, {}, true, "",
                   "doc.json: max_sata_link_rate=6", 6,
                   "6 is not a value max_sata_link_rate defines" + kLinkRates},
        NumberCase{"DocumentBitsDefined", "max_sata_link_rate", {false, 3}, {}, false, "",
                   "doc.json: max_sata_link_rate=3", 3},
        NumberCase{"DocumentBitsPastTheField", "led_blink_rate", {false, 4}, {}, true,
                   "doc.json: led_blink_rate=4: out of range: bits 4-5 of byte 1542 hold 0 to 3", ""},
        NumberCase{"DocumentBitsOfACount", "max_lba_count_512", {false, 0xFFFFFFFFu}, {}, false, "",
                   "doc.json: max_lba_count_512=4294967295", 0xFFFFFFFFu},
        // As written, with what it may have meant.
        NumberCase{"WrittenUndefined", "max_sata_link_rate", {false, 6},
                   {.text = "max_sata_link_rate=6", .number = "6", .suggest = true}, false,
                   "doc.json: max_sata_link_rate=6: 6 is not a value max_sata_link_rate defines "
                   "(did you mean 3 (6 GBs)?)" + kLinkRates + "; --force writes it anyway",
                   ""},
        NumberCase{"WrittenInHex", "max_sata_link_rate", {false, 6},
                   {.text = "max_sata_link_rate=0x6", .number = "0x6", .suggest = true}, true, "",
                   "doc.json: max_sata_link_rate=0x6", 6,
                   "0x6 is not a value max_sata_link_rate defines" + kLinkRates},
        NumberCase{"WrittenNegativeCount", "max_lba_count_512", {true, 1},
                   {.text = "max_lba_count_512=-1", .number = "-1", .suggest = false}, false, "",
                   "doc.json: max_lba_count_512=-1", 0xFFFFFFFFu},
        NumberCase{"WrittenNegativeOfAByte", "led_blink_rate", {true, 1},
                   {.text = "led_blink_rate=-1", .number = "-1", .suggest = false}, true,
                   "doc.json: led_blink_rate=-1: out of range: bits 4-5 of byte 1542 hold 0 to 3", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A key as mistyped and the keys to be suggested for it, in order. The views point at string
// literals, which live as long as the program, so the cases may be copied freely.
struct NearestKeysCase {
    std::string key;
    std::vector<std::string_view> nearest;
};

// Shows the mistyped key in a failure instead of the struct's bytes.
void PrintTo(const NearestKeysCase& c, std::ostream* os) { *os << c.key; }

class NearestKeys : public ::testing::TestWithParam<NearestKeysCase> {};

TEST_P(NearestKeys, WordsBeforeLetters) {
    // Compares the lists in order, since the messages print the suggestions in that order:
    // "led_polarity" must give the fault LED before the activity LED.
    EXPECT_EQ(nearest_keys(GetParam().key), GetParam().nearest);
}

// The cases fix how the two measures rank. "max_link_rate" shares three words with
// max_sata_link_rate and is matched by them, although a word is missing; "lde_blink_rtae" shares
// only "blink" as a word, and still has to arrive at led_blink_rate. An empty list means no
// suggestion at all, which is why the message for "xyz" ends after the key.
INSTANTIATE_TEST_SUITE_P(
    Keys, NearestKeys,
    ::testing::Values(
        // Shared words count before edits.
        NearestKeysCase{"max_link_rate", {"max_sata_link_rate"}},
        NearestKeysCase{"rate_blink_led", {"led_blink_rate"}},
        NearestKeysCase{"Max Link Rate", {"max_sata_link_rate"}},
        NearestKeysCase{"drive_strength", {"controller_drive_strength_rate"}},
        // Every key that has all the words written.
        NearestKeysCase{"led_polarity", {"fault_led_polarity", "activity_led_polarity"}},
        NearestKeysCase{"sensor_device_id", {"sensor_1_device_id", "sensor_2_device_id"}},
        // Of the keys sharing the most words, the fewest edits away.
        NearestKeysCase{"sensor_3_device_id", {"sensor_1_device_id", "sensor_2_device_id"}},
        NearestKeysCase{"led_blink_rat", {"led_blink_rate"}},
        NearestKeysCase{"smart_100", {"smart_00", "smart_10"}},
        NearestKeysCase{"smrt_07", {"smart_07"}},
        // A number is the same number however many zeros lead it.
        NearestKeysCase{"smrt_1", {"smart_01"}},
        NearestKeysCase{"lba_count_0512", {"max_lba_count_512", "max_lba_count_512_diff"}},
        // No word shared: letters alone.
        NearestKeysCase{"lde_blink_rtae", {"led_blink_rate"}},
        NearestKeysCase{"xyz", {}},
        NearestKeysCase{"", {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Assign, MessagesNameWhereTheAssignmentCameFrom) {
    const ParsedAssignment p = parse_assignment("led_blink_rate=raw:3", {.force = false, .where = "doc.json"});
    EXPECT_EQ(p.error.substr(0, 32), "doc.json: led_blink_rate=raw:3: ");
    EXPECT_EQ(parse_assignment("nope=1", {.force = false, .where = "doc.json"}).error,
              "doc.json: unknown key 'nope'");
    const ParsedAssignment ok = parse_assignment("led_blink_rate=raw:1", {.force = false, .where = "doc.json"});
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.assignment.name(), "doc.json: led_blink_rate=raw:1");
}

// Every description of every enumerated setting names its value, as the
// report prints it and also in capitals and without its blanks, and none of
// them could be taken for a number, so text and numbers never compete.
TEST(Assign, EveryDescriptionNamesItsValue) {
    // Reduces a text to what the comparison of descriptions looks at: "Default (50 MS)" and
    // "default(50ms)" both become "default(50ms)". The cast to unsigned char is needed because
    // tolower is undefined for negative values, which a plain char may hold.
    const auto folded = [](std::string_view text) {
        std::string out;
        for (const char c : text)
            if (c != ' ') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return out;
    };
    for (const CatalogueEntry& e : catalogue()) {
        for (const Description& d : e.setting->descriptions) {
            const std::string key = std::string(e.setting->key) + "=";
            std::string squeezed;
            // Capitals without blanks change both things that parsing must ignore: "Default
            // (50ms)" is tried as "DEFAULT(50MS)".
            for (const char c : d.text)
                if (c != ' ') squeezed.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            for (const std::string& text : {key + std::string(d.text), key + squeezed}) {
                // Called with the default options, so the descriptions have to work without force
                // or any other help.
                const ParsedAssignment p = parse_assignment(text);
                // Stops the whole test at the first refusal, as the assignment of a refused text
                // is of no use to the check after it.
                ASSERT_TRUE(p.ok) << p.error;
                EXPECT_EQ(p.assignment.raw, d.value) << text;
            }
            // Looks for two descriptions in one table that fold to the same text. Such a pair
            // would make that text name two values, and neither could be chosen by its description
            // alone.
            for (const Description& other : e.setting->descriptions) {
                // Compares addresses and not texts, so that two rows with identical descriptions
                // are still caught.
                if (&other == &d) continue;
                EXPECT_NE(folded(d.text), folded(other.text))
                    << e.setting->key << ": two descriptions differ only in case and blanks";
            }
        }
    }
}

// The layout in which a setting is printed, for images that must have it.
unsigned layout_for(const CatalogueEntry& e) {
    // Takes the first layout that has the setting, trying 1, then 2, then 0.
    // active_state_power_mode, which needs version 2, passes over 1 and gets 2. The result goes
    // straight into the version bits of an image, where 0 also stands when no layout matched.
    for (unsigned layout : {1u, 2u, 0u})
        if (e.in_layout(layout)) return layout;
    return 0;
}

// Any value of any setting, written into an image whose every byte is set
// otherwise, lands in exactly the field's bits: every other bit is kept.
TEST(Assign, OnlyTheFieldsBitsChange) {
    // A fixed seed, so that a failure comes back with the same images and values on the next run.
    std::mt19937 random(2026);
    for (const CatalogueEntry& e : catalogue()) {
        const Field field = e.setting->field;
        // The largest value the field holds: 3 for two bits, 0xFFFFFFFF for 32. The shift is done
        // in 64 bits because shifting a 32-bit one by 32 places would be undefined.
        const std::uint64_t top = (std::uint64_t{1} << field.bit_count) - 1;
        // Both ends, a lone low bit and a random value. All zeros show bits that were not cleared,
        // all ones show bits that were not set, and either shows a mask of the wrong width. For a
        // one-bit field some of these coincide, which does no harm.
        for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, top, random() & top}) {
            Bytes image(kImageSize);
            // Random bytes rather than zeros: in an image of zeros, a write that wrongly cleared a
            // neighbouring bit would go unnoticed.
            for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
            // Every layout has the layout's own setting.
            image[1678] = static_cast<std::uint8_t>((image[1678] & 0xF0) | layout_for(e));
            const Bytes before = image;
            // Written with raw: because a bare number may clash with a description, and parsed
            // with force because most of these values need no description to be tested as bits.
            const std::string text = std::string(e.setting->key) + "=raw:" + std::to_string(value);
            const std::vector<Assignment> list = {parsed(text, true)};
            // An empty list means that nothing was refused and the image was written. Any message
            // here would make the comparisons below meaningless, so the test stops.
            ASSERT_EQ(apply_assignments(image, list), std::vector<std::string>{}) << text;
            // Reads the value back through the loader and the field reader, the path a report
            // takes, instead of repeating the writer's own arithmetic.
            EXPECT_EQ(read_field(loaded_image(image), field), value) << text;
            // Clearing the field's bits in both leaves them equal.
            Bytes a = before, b = image;
            // The footprint lists the bytes an assignment touches, each with a mask of its bits.
            // For led_blink_rate that is byte 1542 with the mask 0x30, bits 4 and 5.
            const Footprint f = footprint(list[0]);
            for (const ByteBits& bits : f.span()) {
                // Clearing is done in the old and the new image alike, so any difference that is
                // left lies outside the field.
                a[bits.offset] &= static_cast<std::uint8_t>(~bits.mask);
                b[bits.offset] &= static_cast<std::uint8_t>(~bits.mask);
            }
            EXPECT_EQ(a, b) << text << ": bits outside the field changed";
            // A 32-bit count spans four bytes, and every other field has to stay inside one. A new
            // field that crossed a byte boundary at another width would fail here.
            const unsigned expected_bytes = field.bit_count == 32 ? 4 : 1;
            ASSERT_EQ(f.count, expected_bytes);
            // Ties the footprint to the catalogue: its first byte is the field's own offset, which
            // the clearing above relies on to remove the right bits.
            EXPECT_EQ(f.bytes[0].offset, field.offset);
        }
    }
}

// Builds the expected image by hand and compares all of it, so a write to a neighbouring entry
// fails as surely as a wrong byte does.
TEST(Assign, SmartEntryIsItsFourBytes) {
    Bytes image = sample_bytes();
    const Bytes before = image;
    const std::vector<Assignment> list = parsed_all({"smart_29=1,2,3,4", "smart_07=empty"});
    ASSERT_EQ(apply_assignments(image, list), std::vector<std::string>{});
    Bytes expected = before;
    for (unsigned i = 0; i < 4; ++i) {
        // Entries are four bytes each from 1796 on. Number 29, the last, starts at 1796 + 116 =
        // 1912 and gets 1, 2, 3, 4 in the order written; number 7 starts at 1824, and "empty"
        // makes it four zeros.
        expected[1796 + 29 * 4 + i] = static_cast<std::uint8_t>(i + 1);
        expected[1796 + 7 * 4 + i] = 0;
    }
    EXPECT_EQ(image, expected);
}

TEST(Assign, SameValueTwiceIsNoConflict) {
    Bytes image = sample_bytes();
    const std::vector<Assignment> list =
        parsed_all({"led_blink_rate=raw:0", "led_blink_rate=250ms", "smart_07=empty", "smart_7=0,0,0,0"});
    EXPECT_EQ(apply_assignments(image, list), std::vector<std::string>{});
    EXPECT_EQ(image[1542] & 0x30, 0);
}

// A list of assignments that parse but cannot be applied together, or not to this image, and all
// the messages they must give, in order.
struct ApplyRefusal {
    // Also becomes the name of the test, so it has to be made of letters, digits and underscores
    // and be unique in the list.
    const char* name;
    std::size_t length;  // of the sample's start; the sample is 3584 bytes
    std::vector<std::string> assignments;
    std::vector<std::string> messages;
};

void PrintTo(const ApplyRefusal& c, std::ostream* os) { *os << c.name; }

class AssignApplyRefusal : public ::testing::TestWithParam<ApplyRefusal> {};

// Applying is all or nothing: a refusal of one assignment must leave out the good ones beside it.
// In ConflictOnceForEachLaterAssignment, for example, the polarity is in order by itself and still
// must not be written.
TEST_P(AssignApplyRefusal, LeavesTheImageAsItWas) {
    const ApplyRefusal& c = GetParam();
    Bytes image = sample_bytes();
    // Cuts the sample to the case's length. A length of 3584 leaves it whole, and 0 makes the
    // empty file.
    image.resize(c.length);
    const Bytes before = image;
    // The texts are parsed with force, so that values without a description get past the parser
    // and the refusal under test is the one that applying makes.
    EXPECT_EQ(apply_assignments(image, parsed_all(c.assignments, true)), c.messages);
    EXPECT_EQ(image, before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AssignApplyRefusal,
    ::testing::Values(
        ApplyRefusal{"Conflict", 3584, {"led_blink_rate=raw:1", "led_blink_rate=raw:0"},
                     {"led_blink_rate=raw:1 and led_blink_rate=raw:0 set the same bits differently"}},
        ApplyRefusal{"ConflictOnceForEachLaterAssignment", 3584,
                     {"led_blink_rate=raw:1", "activity_led_polarity=0", "led_blink_rate=raw:0", "led_blink_rate=raw:2"},
                     {"led_blink_rate=raw:1 and led_blink_rate=raw:0 set the same bits differently",
                      "led_blink_rate=raw:1 and led_blink_rate=raw:2 set the same bits differently"}},
        ApplyRefusal{"SmartConflict", 3584, {"smart_7=1,2,3,4", "smart_07=1,2,3,5"},
                     {"smart_7=1,2,3,4 and smart_07=1,2,3,5 set the same bits differently"}},
        ApplyRefusal{"ConflictNamesTheFirstEarlierOne", 3584,
                     {"led_blink_rate=raw:0", "led_blink_rate=raw:1", "led_blink_rate=raw:2"},
                     {"led_blink_rate=raw:0 and led_blink_rate=raw:1 set the same bits differently",
                      "led_blink_rate=raw:0 and led_blink_rate=raw:2 set the same bits differently"}},
        ApplyRefusal{"ConflictAfterTheSameValueTwice", 3584,
                     {"led_blink_rate=raw:1", "led_blink_rate=raw:1", "led_blink_rate=raw:0", "led_blink_rate=raw:0"},
                     {"led_blink_rate=raw:1 and led_blink_rate=raw:0 set the same bits differently",
                      "led_blink_rate=raw:1 and led_blink_rate=raw:0 set the same bits differently"}},
        ApplyRefusal{"ConflictInSomeOfTheBits", 3584, {"auto_slumber_timer=0x12", "devsleep_support=1"},
                     {"auto_slumber_timer=0x12 and devsleep_support=1 set the same bits differently",
                      "auto_slumber_timer=0x12: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2"}},
        ApplyRefusal{"SameBitsOfAnotherSettingAreNoConflict", 3584,
                     {"auto_slumber_timer=0x12", "devsleep_support=2"}, {"auto_slumber_timer=0x12: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2"}},
        ApplyRefusal{"ConflictWithTheEarlierOfTwoInOneByte", 3584,
                     {"dipm_behavior_in_idle_state=1", "idle_state_power_mode=1",
                      "auto_partial_to_slumber_timer_ps0=raw:0"},
                     {"dipm_behavior_in_idle_state=1 and auto_partial_to_slumber_timer_ps0=raw:0 set the same bits differently",
                      "dipm_behavior_in_idle_state=1: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2",
                      "idle_state_power_mode=1: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2"}},
        ApplyRefusal{"ConflictWithTheLowBitsOnly", 3584,
                     {"dipm_behavior_in_idle_state=1", "idle_state_power_mode=1",
                      "auto_partial_to_slumber_timer_ps0=raw:0x10"},
                     {"idle_state_power_mode=1 and auto_partial_to_slumber_timer_ps0=raw:0x10 set the same bits differently",
                      "dipm_behavior_in_idle_state=1: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2",
                      "idle_state_power_mode=1: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2"}},
        ApplyRefusal{"ConflictWithTheHighBitsOnly", 3584,
                     {"idle_state_power_mode=1", "dipm_behavior_in_idle_state=1",
                      "auto_partial_to_slumber_timer_ps0=raw:0x01", "auto_partial_to_slumber_timer_ps0=raw:0x11"},
                     {"dipm_behavior_in_idle_state=1 and auto_partial_to_slumber_timer_ps0=raw:0x01 set the same bits differently",
                      "auto_partial_to_slumber_timer_ps0=raw:0x01 and auto_partial_to_slumber_timer_ps0=raw:0x11 set the same bits differently",
                      "idle_state_power_mode=1: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2",
                      "dipm_behavior_in_idle_state=1: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2"}},
        ApplyRefusal{"SmartConflictInOneByte", 3584,
                     {"smart_03=1,2,3,4", "smart_03=1,2,3,4", "smart_3=1,9,3,4", "smart_03=empty", "smart_04=empty"},
                     {"smart_03=1,2,3,4 and smart_3=1,9,3,4 set the same bits differently",
                      "smart_03=1,2,3,4 and smart_03=empty set the same bits differently"}},
        ApplyRefusal{"CountConflictInItsTopByte", 3584, {"max_lba_count_512=-1", "max_lba_count_512=0x7fffffff"},
                     {"max_lba_count_512=-1 and max_lba_count_512=0x7fffffff set the same bits differently"}},
        ApplyRefusal{"ConflictsWithEachOfTwoEarlierValues", 3584,
                     {"fault_led_polarity=0", "fault_led_polarity=1", "fault_led_polarity=0", "fault_led_polarity=1"},
                     {"fault_led_polarity=0 and fault_led_polarity=1 set the same bits differently",
                      "fault_led_polarity=1 and fault_led_polarity=0 set the same bits differently",
                      "fault_led_polarity=0 and fault_led_polarity=1 set the same bits differently"}},
        ApplyRefusal{"PastTheEnd", 2048, {"end_of_life_enable=1"},
                     {"end_of_life_enable=1: byte 2316 is beyond the end of the image (2048 bytes)"}},
        ApplyRefusal{"JustPastTheEnd", 2316, {"end_of_life_enable=1"},
                     {"end_of_life_enable=1: byte 2316 is beyond the end of the image (2316 bytes)"}},
        ApplyRefusal{"CountOneBytePastTheEnd", 1719, {"max_lba_count_512=0x80000000"},
                     {"max_lba_count_512=0x80000000: byte 1719 is beyond the end of the image (1719 bytes)"}},
        ApplyRefusal{"CountPartlyPastTheEnd", 1718, {"max_lba_count_512=0x10000"},
                     {"max_lba_count_512=0x10000: bytes 1718-1719 are beyond the end of the image (1718 bytes)"}},
        ApplyRefusal{"SmartEntryPastTheEnd", 1801, {"smart_01=1,2,0,0"},
                     {"smart_01=1,2,0,0: bytes 1801-1803 are beyond the end of the image (1801 bytes)"}},
        ApplyRefusal{"EmptyFile", 0, {"led_blink_rate=raw:1"},
                     {"led_blink_rate=raw:1: byte 1542 is beyond the end of the image (0 bytes)"}},
        ApplyRefusal{"OtherLayout", 3584, {"active_state_power_mode=1"},
                     {"active_state_power_mode=1: not in the power-management layout of "
                      "power_management_version 1 (B02); it needs power_management_version=2"}},
        ApplyRefusal{"OtherLayoutAfterChangingIt", 3584, {"ps1_support=1", "power_management_version=2"},
                     {"ps1_support=1: not in the power-management layout of power_management_version 2 "
                      "(B01); it needs power_management_version=1"}},
        ApplyRefusal{"LayoutWithoutAName", 3584, {"power_management_version=15", "devsleep_support=1"},
                     {"devsleep_support=1: not in the power-management layout of power_management_version "
                      "15; it needs power_management_version=1"}},
        ApplyRefusal{"EveryProblemAtOnce", 2048,
                     {"led_blink_rate=raw:1", "led_blink_rate=raw:0", "eol_threshold_1_type=1", "auto_idle_enable=1"},
                     {"led_blink_rate=raw:1 and led_blink_rate=raw:0 set the same bits differently",
                      "eol_threshold_1_type=1: byte 2318 is beyond the end of the image (2048 bytes)",
                      "auto_idle_enable=1: not in the power-management layout of power_management_version 1 "
                      "(B02); it needs power_management_version=2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each assignment that gives a bit another value than one before it is
// named with the first such one, in the order of the list: as every pair of
// footprints compared says, over random lists of settings that share bytes.
TEST(Assign, ConflictsAreThoseEveryPairBeforeShows) {
    const std::vector<std::string> pool = {
        "auto_partial_to_slumber_timer_ps0=raw:0", "auto_partial_to_slumber_timer_ps0=raw:0x11",
        "auto_partial_to_slumber_timer_ps0=raw:0x10", "idle_state_power_mode=0", "idle_state_power_mode=1",
        "dipm_behavior_in_idle_state=0", "dipm_behavior_in_idle_state=1", "max_lba_count_512=-1",
        "max_lba_count_512=0xffff", "smart_05=empty", "smart_05=0,0,0,1", "smart_06=1,0,0,0"};
    const std::string_view conflict = " set the same bits differently";
    std::mt19937 random(23);
    for (int n = 0; n < 500; ++n) {
        std::vector<std::string> texts(random() % 9);
        for (std::string& t : texts) t = pool[random() % pool.size()];
        const std::vector<Assignment> list = parsed_all(texts, true);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                bool differ = false;
                const Footprint earlier = footprint(list[j]), later = footprint(list[i]);
                for (const ByteBits& a : earlier.span())
                    for (const ByteBits& b : later.span())
                        differ |= a.offset == b.offset && ((a.bits ^ b.bits) & a.mask & b.mask) != 0;
                if (!differ) continue;
                expected.push_back(texts[j] + " and " + texts[i] + std::string(conflict));
                break;
            }
        Bytes image = sample_bytes();
        std::vector<std::string> actual;
        for (const std::string& m : apply_assignments(image, list))
            if (m.ends_with(conflict)) actual.push_back(m);
        EXPECT_EQ(actual, expected);
    }
}

// A list of assignments of which every one is refused gives the first
// kMostMessages messages, and one that counts the rest; the image is left
// as it was. So do the settings a list leaves out for the image's layout.
TEST(Assign, KeepsTheFirstMessagesAndCountsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> pair;  // given in turn
        std::size_t length;             // of the image
        std::string first;
    };
    const Case cases[] = {
        {"Conflicts", {"led_blink_rate=raw:0", "led_blink_rate=raw:1"}, 3584,
         "led_blink_rate=raw:0 and led_blink_rate=raw:1 set the same bits differently"},
        {"PastTheEnd", {"eol_threshold_1_type=1", "eol_threshold_1_type=1"}, 2048,
         "eol_threshold_1_type=1: byte 2318 is beyond the end of the image (2048 bytes)"},
        {"AbsentFromTheLayout", {"auto_idle_enable=1", "auto_idle_enable=1"}, 3584,
         "auto_idle_enable=1: not in the power-management layout of power_management_version 1 (B02); it needs "
         "power_management_version=2"},
    };
    for (const Case& c : cases) {
        Bytes image = sample_bytes();
        image.resize(c.length);
        const Bytes before = image;
        // Conflicts start with the second assignment, the others with the first.
        const std::size_t n = kMostMessages + 500 + (c.pair[0] != c.pair[1] ? 1 : 0);
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < n; ++i) texts.push_back(c.pair[i % 2]);
        const std::vector<std::string> errors = apply_assignments(image, parsed_all(texts, true));
        ASSERT_EQ(errors.size(), kMostMessages + 1) << c.name;
        EXPECT_EQ(errors.front(), c.first) << c.name;
        EXPECT_EQ(errors.back(), "and 500 more messages") << c.name;
        EXPECT_EQ(image, before) << c.name;
    }

    std::vector<Assignment> absent = parsed_all(std::vector<std::string>(kMostMessages + 2, "auto_idle_enable=1"), true);
    const std::vector<std::string> left_out = leave_out_absent(sample_bytes(), absent);
    EXPECT_TRUE(absent.empty());
    ASSERT_EQ(left_out.size(), kMostMessages + 1);
    EXPECT_EQ(left_out.front(),
              "auto_idle_enable=1: not in the power-management layout of power_management_version 1 (B02); only "
              "layout 2 has it; left out");
    EXPECT_EQ(left_out.back(), "and 2 more messages");
}

TEST(Assign, LastByteOfTheImageCanBeWritten) {
    // Both lengths are one more than the offset of the field's last byte: 2317 for byte 2316, and
    // 1720 for a count at 1716-1719. Together with the refusals one byte shorter, they fix the
    // boundary from both sides.
    for (const auto& [length, text] : {std::pair<std::size_t, std::string>{2317, "end_of_life_enable=1"},
                                       {1720, "max_lba_count_512=-1"}}) {
        Bytes image = sample_bytes();
        image.resize(length);
        EXPECT_EQ(apply_assignments(image, parsed_all({text})), std::vector<std::string>{}) << text;
        // The last byte is the setting itself in the first case, so 1, and the top byte of the
        // count in the second, where -1 is stored as four bytes of 0xFF.
        EXPECT_EQ(image.back(), text == "end_of_life_enable=1" ? 1 : 0xFF) << text;
    }
}

// Past the end the image reads zeros: they may be assigned, and the bytes
// the image has of a field that reaches past its end are written.
TEST(Assign, ZerosPastTheEndAreWhatTheImageReadsAlready) {
    // At 2048 bytes the count at 1716 lies wholly inside and is cleared, while end_of_life_enable
    // at 2316 lies wholly outside, where its 0 asks for no change. Only the count's four bytes may
    // therefore differ.
    Bytes image = sample_bytes();
    image.resize(2048);
    const Bytes before = image;
    EXPECT_EQ(apply_assignments(image, parsed_all({"end_of_life_enable=0", "max_lba_count_512=0"})),
              std::vector<std::string>{});
    Bytes expected = before;
    for (unsigned i = 0; i < 4; ++i) expected[1716 + i] = 0;
    EXPECT_EQ(image, expected);

    // Now the end cuts through the count. 0xbeef is stored as 0xEF, 0xBE, 0, 0: the first two
    // bytes fit into the 1718, and the two past the end are zeros. smart_00, at 1796, is past the
    // end altogether and is accepted because it is all zeros.
    image = sample_bytes();
    image.resize(1718);
    ASSERT_EQ(apply_assignments(image, parsed_all({"max_lba_count_512=0xbeef", "smart_00=empty"})),
              std::vector<std::string>{});
    // Accepting zeros past the end must not lengthen the file to hold them.
    ASSERT_EQ(image.size(), 1718u);
    EXPECT_EQ(image[1716], 0xEF);
    EXPECT_EQ(image[1717], 0xBE);
}

TEST(Assign, LayoutSetInTheSameListAdmitsItsSettings) {
    Bytes image = sample_bytes();
    // The mode is listed before the version that admits it, and the sample starts out with version
    // 1. The layout is thus judged by what the whole list leaves behind, not step by step in the
    // order written.
    ASSERT_EQ(apply_assignments(image, parsed_all({"active_state_power_mode=PS0", "power_management_version=B01"})),
              std::vector<std::string>{});
    // The version is the low four bits of byte 1678, where B01 is stored as 2; the mode is the low
    // four bits of byte 1664, where PS0 is 1.
    EXPECT_EQ(image[1678] & 0x0F, 2);
    EXPECT_EQ(image[1664] & 0x0F, 1);
}

TEST(Assign, BytesPastTheImageAreKept) {
    Bytes image = sample_bytes();
    image.resize(5000, 0xEE);
    const Bytes before = image;
    ASSERT_EQ(apply_assignments(image, parsed_all({"led_blink_rate=raw:0"})), std::vector<std::string>{});
    ASSERT_EQ(image.size(), 5000u);
    EXPECT_EQ(Bytes(image.begin() + 3584, image.end()), Bytes(before.begin() + 3584, before.end()));
}

TEST(Assign, OverridingDropsWhatWritesTheSameBits) {
    const std::vector<Assignment> result =
        override_assignments(parsed_all({"led_blink_rate=raw:1", "fault_led_polarity=1", "smart_07=empty"}),
                             parsed_all({"led_blink_rate=raw:0", "smart_7=1,2,3,4"}));
    std::vector<std::string> texts;
    for (const Assignment& a : result) texts.push_back(a.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"fault_led_polarity=1", "led_blink_rate=raw:0", "smart_7=1,2,3,4"}));
}

// Within one layout no two settings share a bit, so that a key names bits no
// other assignment of that layout can reach.
TEST(Assign, SettingsOfOneLayoutShareNoBits) {
    for (unsigned layout = 0; layout < kLayouts; ++layout) {
        std::vector<Assignment> all;
        for (const CatalogueEntry& e : catalogue())
            if (e.in_layout(layout)) all.push_back(parsed(std::string(e.setting->key) + "=raw:0", true));
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const Footprint a = footprint(all[i]), b = footprint(all[j]);
                for (const ByteBits& x : a.span())
                    for (const ByteBits& y : b.span())
                        EXPECT_FALSE(x.offset == y.offset && (x.mask & y.mask) != 0)
                            << all[i].text << " and " << all[j].text << " in layout " << layout;
            }
    }
}

// What --describe prints of an enumerated, a numeric and a 32-bit setting
// of an image whose count is -1.
TEST(Describe, SettingsWithTheImagesValues) {
    Bytes bytes = sample_bytes();
    // Four bytes of 0xFF make the count -1, so that the current value shows how a count with its
    // top bit set is printed.
    for (unsigned i = 0; i < 4; ++i) bytes[1716 + i] = 0xFF;
    const CduImage image = loaded_image(bytes);
    const std::string_view keys[] = {"led_blink_rate", "average_power_level", "max_lba_count_512"};
    std::vector<std::string> errors;
    // The whole text is compared, down to the column in which further values line up and the blank
    // line between settings. The three kinds differ in their values line: a list of descriptions,
    // the sensible range followed by what the field can hold, and the two ways of reading a 32-bit
    // count.
    EXPECT_EQ(describe_settings(keys, &image, errors),
              "led_blink_rate\n"
              "  section  Led Settings (led)\n"
              "  label    LED Blink Rate\n"
              "  offset   1542\n"
              "  bits     4-5\n"
              "  kind     enumerated\n"
              "  values   0 (250ms)\n"
              "           1 (500ms)\n"
              "  current  1 (500ms)\n"
              "\n"
              "average_power_level\n"
              "  section  Power Throttling Options (power_throttling)\n"
              "  label    Average Power Level 0-100\n"
              "  offset   1609\n"
              "  bits     0-7\n"
              "  kind     numeric\n"
              "  values   0 to 100 (the field holds 0 to 255)\n"
              "  current  80\n"
              "\n"
              "max_lba_count_512\n"
              "  section  Low Level Format Settings (low_level_format)\n"
              "  label    Max LBA Count for 512B Sectors\n"
              "  offset   1716\n"
              "  bits     0-31 of bytes 1716-1719, little-endian\n"
              "  kind     numeric\n"
              "  values   0 to 4294967295, or -2147483648 to -1 as the count's two's complement\n"
              "  current  -1\n");
    EXPECT_EQ(errors, std::vector<std::string>{});
}

// Without an image there is no current value; a group, a setting of one
// layout and a SMART entry say so.
TEST(Describe, GroupLayoutAndSmartEntry) {
    const std::string_view keys[] = {"sensor_2_device_id", "active_state_power_mode", "smart_7"};
    std::vector<std::string> errors;
    // The null image is what leaves out the "current" lines. A SMART entry can be asked for as
    // smart_7, though its label has two digits; its offset is 1796 + 7 * 4 = 1824.
    EXPECT_EQ(describe_settings(keys, nullptr, errors),
              "sensor_2_device_id\n"
              "  section  Temperature Sensor Settings (temperature_sensors)\n"
              "  group    Sensor 2 (sensor_2)\n"
              "  label    Device ID\n"
              "  offset   1688\n"
              "  bits     0-7\n"
              "  kind     enumerated\n"
              "  values   0 (Default)\n"
              "           1 (LM75 or TMP102)\n"
              "           2 (LM73)\n"
              "           255 (Disabled)\n"
              "\n"
              "active_state_power_mode\n"
              "  section  Power Managment Settings (power_management)\n"
              "  label    Active State Power Mode\n"
              "  layout   only with power_management_version=2 (B01)\n"
              "  offset   1664\n"
              "  bits     0-3\n"
              "  kind     enumerated\n"
              "  values   0 (Default)\n"
              "           1 (PS0)\n"
              "\n"
              "smart_7\n"
              "  section  SMART (smart)\n"
              "  label    07\n"
              "  offset   1824\n"
              "  bits     0-7 of bytes 1824-1827: attribute, internal id, threshold, flag\n"
              "  kind     SMART entry\n"
              "  values   four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty\n");
    EXPECT_EQ(errors, std::vector<std::string>{});
}

// The current value as the report prints it: a value without a description
// alone, a SMART entry as velkan-diff shows it, and a setting the image's
// layout does not have as not there.
TEST(Describe, CurrentValues) {
    Bytes bytes = sample_bytes();
    // Changed before the image is loaded, so that the report of an undescribed value can be seen:
    // it prints the number with nothing in brackets.
    bytes[1601] = 44;  // max_sata_link_rate, no description
    const CduImage image = loaded_image(bytes);
    // Describes one key and cuts the answer down to its current value. When there is no such line
    // the whole text is returned, so that a failed comparison shows what was printed instead.
    const auto current = [&](std::string_view key) {
        std::vector<std::string> errors;
        const std::string text = describe_settings(std::span(&key, 1), &image, errors);
        const std::size_t at = text.find("  current  ");
        // Skips the 11 characters of the marker: two blanks, "current" and two more blanks. The
        // line is the last one of a setting, so only its newline follows the value.
        return at == std::string::npos ? text : text.substr(at + 11);
    };
    EXPECT_EQ(current("max_sata_link_rate"), "44\n");
    EXPECT_EQ(current("sensor_2_device_id"), "2 (LM73)\n");
    EXPECT_EQ(current("smart_07"), "0xf1 0x0c 0 0x32\n");
    EXPECT_EQ(current("smart_08"), "empty\n");
    // The sample has version 1 and this setting needs 2. The bits could still be read, but they
    // belong to another layout, so the answer names the layout and gives no value.
    EXPECT_EQ(current("active_state_power_mode"),
              "not in the power-management layout of power_management_version 1 (B02)\n");
}

// Keys that name nothing are told as assignments tell them, every one; the
// others are described all the same.
TEST(Describe, UnknownKeys) {
    const std::string_view keys[] = {"max_link_rate", "led_blink_rate", "smart_30", "xyz"};
    std::vector<std::string> errors;
    const std::string text = describe_settings(keys, nullptr, errors);
    // The text has to start with the first key that is known: the bad key before it leaves neither
    // a heading nor a blank line.
    EXPECT_EQ(text.substr(0, text.find('\n')), "led_blink_rate");
    // One message for each bad key, in the order asked. The one for smart_30 begins with the key
    // alone, as there is no assignment to quote here, and "xyz" is close to nothing and gets no
    // suggestion.
    EXPECT_EQ(errors, (std::vector<std::string>{"unknown key 'max_link_rate' (did you mean max_sata_link_rate?)",
                                                "smart_30: no such SMART entry; they are smart_00 to smart_29",
                                                "unknown key 'xyz'"}));
}

}  // namespace
}  // namespace velkan::test
