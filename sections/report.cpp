#include "sections/sections.h"

namespace velkan {

void write_report(const CduImage& image, ReportStream& out) { write_sections(image, out); }

}  // namespace velkan
