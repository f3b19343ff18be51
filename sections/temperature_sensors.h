#pragma once

#include <array>

#include "model/report.h"

namespace velkan {

namespace tables::temperature_sensors {
inline constexpr Heading kHeading{"\nTemperature Sensor Settings\n", "temperature_sensors"};
inline constexpr Heading kSensorHeadings[] = {
    {"Sensor 1:\n", "sensor_1", HeadingLevel::Group},
    {"\nSensor 2:\n", "sensor_2", HeadingLevel::Group},
};
// Each sensor has a block of eight bytes with the same layout.
inline constexpr unsigned kFirstBlock = 1680;
inline constexpr unsigned kBlockSize = 8;

inline constexpr Description kDeviceId[] = {
    {0, "Default"}, {1, "LM75 or TMP102"}, {2, "LM73"}, {255, "Disabled"},
};

// The upper-threshold behaviours; codes 4 and 6 are not assigned.
inline constexpr Description kUpperBehaviour[] = {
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

// The lower threshold knows only the codes without throttling or clock changes.
inline constexpr Description kLowerBehaviour[] = {
    {0, "Default"},
    {1, "Off"},
    {2, "Temperature Threshold Event Log"},
    {7, "Temperature Threshold Event Log, Data Harden & Shutdown"},
};

// The two sensors print the same labels; their keys name the sensor.
using SensorKeys = std::array<std::string_view, 9>;
inline constexpr SensorKeys kSensorKeys[] = {
    {"sensor_1_device_id", "sensor_1_device_address", "sensor_1_mt1_entry_point",
     "sensor_1_mt2_entry_point", "sensor_1_lt1_threshold", "sensor_1_mt1_behavior",
     "sensor_1_mt2_behavior", "sensor_1_lt1_behavior", "sensor_1_mtr1_return_point"},
    {"sensor_2_device_id", "sensor_2_device_address", "sensor_2_mt1_entry_point",
     "sensor_2_mt2_entry_point", "sensor_2_lt1_threshold", "sensor_2_mt1_behavior",
     "sensor_2_mt2_behavior", "sensor_2_lt1_behavior", "sensor_2_mtr1_return_point"},
};

constexpr std::array<Setting, 9> sensor_rows(unsigned base, const SensorKeys& key) {
    return {{
        enumerated("Device ID", key[0], whole_byte(base + 0), kDeviceId),
        numeric("Device Address", key[1], whole_byte(base + 1)),
        numeric("Max Temperature Threshold Level 1 Entry Point (MT1)", key[2],
                whole_byte(base + 2)),
        numeric("Max Temperature Threshold Level 2 Entry Point (MT2)", key[3],
                whole_byte(base + 3)),
        numeric("Min Temperature Threshold (LT1)", key[4], whole_byte(base + 4)),
        enumerated("Max Temperature Threshold Behavior for MT1 (MT1B)", key[5],
                   bits(base + 5, 0, 3), kUpperBehaviour),
        enumerated("Max Temperature Threshold Behavior for MT2 (MT2B)", key[6],
                   bits(base + 5, 4, 7), kUpperBehaviour),
        enumerated("Min Temperature Threshold Behavior (LT1B)", key[7], whole_byte(base + 6),
                   kLowerBehaviour),
        numeric("Max Temperature Threshold Level 1 Return Point (MTR1)", key[8],
                whole_byte(base + 7)),
    }};
}

inline constexpr std::array<Setting, 9> kSensorRows[] = {
    sensor_rows(kFirstBlock, kSensorKeys[0]),
    sensor_rows(kFirstBlock + kBlockSize, kSensorKeys[1]),
};
inline constexpr SettingTable kSensorTables[] = {
    {kLabelWidth, kSensorRows[0]},
    {kLabelWidth, kSensorRows[1]},
};
}  // namespace tables::temperature_sensors

constexpr void write_temperature_sensors(const CduImage& image, ReportStream& out) {
    namespace sensors = tables::temperature_sensors;
    out.heading(sensors::kHeading);
    for (std::size_t sensor = 0; sensor < std::size(sensors::kSensorTables); ++sensor) {
        out.heading(sensors::kSensorHeadings[sensor]);
        write_table(image, sensors::kSensorTables[sensor], out);
    }
}

}  // namespace velkan
