#pragma once

// The catalogue of the report every program prints, that of the section
// decoders (write_sections), and the bytes its settings read, both made
// while compiling: the decoders run against the catalogue's recording
// stream as constant expressions, so starting a program costs nothing, and
// tables the catalogue cannot take (outgrowing its room, or printed in
// different orders by two layouts) fail the build. The layers above reach
// them through report_catalogue() and report_read_bytes() (catalogue.h in
// the model), or here, where a table of their own is made from them while
// compiling too.
#include "model/catalogue.h"
#include "sections/sections.h"

namespace velkan {

inline constexpr Catalogue kReportCatalogue(write_sections);
inline constexpr ReadBytes kReportReadBytes(kReportCatalogue);

}  // namespace velkan
