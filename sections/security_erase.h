#pragma once

#include "model/report.h"

namespace velkan {

namespace tables::security_erase {
inline constexpr Description kEraseBehaviour[] = {{0, "Default"}, {1, "Standard"}, {2, "Expanded"}};

// Values 10 and 11 are printed without an opening parenthesis.
inline constexpr Description kEnhancedErase[] = {
    {0, "Default"},
    {1, "NSA/CSS 9-12"},
    {2, "NSA/CSS 130-2"},
    {3, "DoD 5220.22-M NISPOM"},
    {4, "DoD 5220.22-M NISPOM Sup 1"},
    {5, "US Army 380-9"},
    {6, "Navy NAVSO P-5239-26"},
    {7, "Air Force AFSSI 5020"},
    {8, "IRIG 106-2007"},
    {9, "Custom Erase"},
    {10, "Expanded Security Erase unit", Wrap::ClosingOnly},
    {11, "Crypto erase only", Wrap::ClosingOnly},
};

inline constexpr Setting kRows[] = {
    enumerated("Security Erase Behavior", "security_erase_behavior", bits(1698, 0, 1), kEraseBehaviour),
    enumerated("Enhanced Security Erase Behavior (Military Erase)", "enhanced_security_erase_behavior", bits(1699, 0, 3),
               kEnhancedErase),
};
inline constexpr Section kSection{{"\nSecurity Erase Options\n", "security_erase"}, {kLabelWidth, kRows}};
}  // namespace tables::security_erase

constexpr void write_security_erase(const CduImage& image, ReportStream& out) {
    write_section(image, tables::security_erase::kSection, out);
}

}  // namespace velkan
