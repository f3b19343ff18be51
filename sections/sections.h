#pragma once

// The section decoders, each with its constant tables (one header per
// section), and write_sections, which runs them in report order. Each reads
// the image and writes its lines; none of them can fail. They are constexpr
// so that the catalogue is taken from them while compiling (catalogue.h);
// the programs run them through write_report (model/report.h).

#include "model/report.h"
#include "sections/end_of_life.h"
#include "sections/host_protected_area.h"
#include "sections/led.h"
#include "sections/low_level_format.h"
#include "sections/power_management.h"  // with layout 1's options and DevSleep
#include "sections/power_throttling.h"
#include "sections/read_scrub.h"
#include "sections/sata_options.h"
#include "sections/security_erase.h"
#include "sections/smart_settings.h"
#include "sections/temperature_sensors.h"

namespace velkan {

namespace tables {
// The version-1 power options and DevSleep are written from inside the
// power-management section, since only it knows which layout applies.
inline constexpr ReportDecoder kReportOrder[] = {
    write_led_settings,       write_power_management, write_temperature_sensors,
    write_security_erase,     write_sata_options,     write_power_throttling,
    write_read_scrub,         write_low_level_format, write_host_protected_area,
    write_end_of_life,        write_smart_settings,
};
}  // namespace tables

// Every section of the report, in order: what write_report runs.
constexpr void write_sections(const CduImage& image, ReportStream& out) {
    for (const ReportDecoder decoder : tables::kReportOrder) decoder(image, out);
}

}  // namespace velkan
