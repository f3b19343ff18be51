#pragma once

#include "model/report.h"

namespace velkan {

namespace tables::led {
inline constexpr Description kPolarity[] = {{0, "Normal"}, {1, "Inverted"}};
inline constexpr Description kBlinkRate[] = {{0, "250ms"}, {1, "500ms"}};

inline constexpr Setting kRows[] = {
    enumerated("Activity LED Polarity", "activity_led_polarity", bit(1542, 0), kPolarity),
    enumerated("Fault LED Polarity", "fault_led_polarity", bit(1542, 1), kPolarity),
    enumerated("LED Blink Rate", "led_blink_rate", bits(1542, 4, 5), kBlinkRate),
};
inline constexpr Section kSection{{"\nLed Settings\n", "led"}, {kLabelWidth, kRows}};
}  // namespace tables::led

constexpr void write_led_settings(const CduImage& image, ReportStream& out) {
    write_section(image, tables::led::kSection, out);
}

}  // namespace velkan
