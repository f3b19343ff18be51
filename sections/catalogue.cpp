// The catalogue every program uses: the one of the section decoders, which
// are visible here, so the model is handed the decoder instead of calling
// up to it.
#include "sections/catalogue.h"

namespace velkan {

const Catalogue& report_catalogue() noexcept { return kReportCatalogue; }
const ReadBytes& report_read_bytes() noexcept { return kReportReadBytes; }

}  // namespace velkan
