#include "sections/sections.h"

namespace velkan {

namespace {
using Decoder = void (*)(const CduImage&, ReportStream&);

// The version-1 power options and DevSleep are written from inside the
// power-management section, since only it knows which layout applies.
constexpr Decoder kReportOrder[] = {
    write_led_settings,       write_power_management, write_temperature_sensors,
    write_security_erase,     write_sata_options,     write_power_throttling,
    write_read_scrub,         write_low_level_format, write_host_protected_area,
    write_end_of_life,        write_smart_settings,
};
}  // namespace

void write_report(const CduImage& image, ReportStream& out) {
    for (Decoder decoder : kReportOrder) decoder(image, out);
}

}  // namespace velkan
