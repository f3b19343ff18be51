#pragma once

// Description lists that more than one section uses.

#include <array>

#include "model/setting.h"

namespace velkan::lists {

inline constexpr Description kDipmBehaviour[] = {
    {0, "Default"},     {1, "PHY Active"},  {2, "PHY Partial"},
    {3, "PHY Partial to Slumber"}, {4, "PHY Slumber"},
};

inline constexpr Description kHipmBehaviour[] = {
    {0, "Default"}, {1, "HIPM ACK"}, {2, "HIPM NAK"},
};

// The power modes a drive state may take. The active state knows the first
// two, the idle and standby states the first five, the sleep state all six.
inline constexpr Description kPowerModes[] = {
    {0, "Default"}, {1, "PS0"}, {2, "PS4"}, {3, "PS3"}, {4, "PS6"}, {5, "PS1"},
};

inline constexpr Description kDefaultEnableDisable[] = {
    {0, "Default"}, {1, "Enable"}, {2, "Disable"},
};

inline constexpr Description kSupport[] = {
    {0, "Default"}, {1, "Not Supported"}, {2, "Supported"},
};

}  // namespace velkan::lists
