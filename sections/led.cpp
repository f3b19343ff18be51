/*
 * Prints three LED settings that share byte 1542: one polarity bit for each LED and a blink rate
 * in bits 4 to 5. The rate field can also hold 2 and 3, for which there is no text.
 */
#include "sections/sections.h"

namespace velkan {

namespace {
constexpr Description kPolarity[] = {{0, "Normal"}, {1, "Inverted"}};
constexpr Description kBlinkRate[] = {{0, "250ms"}, {1, "500ms"}};

constexpr Setting kRows[] = {
    enumerated("Activity LED Polarity", "activity_led_polarity", bit(1542, 0), kPolarity),
    enumerated("Fault LED Polarity", "fault_led_polarity", bit(1542, 1), kPolarity),
    enumerated("LED Blink Rate", "led_blink_rate", bits(1542, 4, 5), kBlinkRate),
};
constexpr Section kSection{{"\nLed Settings\n", "led"}, {kLabelWidth, kRows}};
}  // namespace

void write_led_settings(const CduImage& image, ReportStream& out) {
    write_section(image, kSection, out);
}

}  // namespace velkan
