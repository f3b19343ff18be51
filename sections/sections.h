#pragma once

#include "model/report.h"

namespace velkan {

// The section decoders, in report order. Each reads the image and writes its
// lines; none of them can fail.
void write_led_settings(const CduImage& image, ReportStream& out);
void write_power_management(const CduImage& image, ReportStream& out);
void write_pm_v1_options(const CduImage& image, ReportStream& out);  // PmVersion 1 only
void write_devsleep(const CduImage& image, ReportStream& out);       // PmVersion 1 only
void write_temperature_sensors(const CduImage& image, ReportStream& out);
void write_security_erase(const CduImage& image, ReportStream& out);
void write_sata_options(const CduImage& image, ReportStream& out);
void write_power_throttling(const CduImage& image, ReportStream& out);
void write_read_scrub(const CduImage& image, ReportStream& out);
void write_low_level_format(const CduImage& image, ReportStream& out);
void write_host_protected_area(const CduImage& image, ReportStream& out);
void write_end_of_life(const CduImage& image, ReportStream& out);
void write_smart_settings(const CduImage& image, ReportStream& out);

}  // namespace velkan
