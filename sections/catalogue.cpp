// The catalogue every program uses: the one of the section decoders, which
// are visible here, so the model is handed the decoder instead of calling
// up to it.
#include "model/catalogue.h"
#include "sections/sections.h"

namespace velkan {

const Catalogue& report_catalogue() noexcept {
    static const Catalogue catalogue(write_report);
    return catalogue;
}

const ReadBytes& report_read_bytes() noexcept {
    static const ReadBytes read(report_catalogue());
    return read;
}

}  // namespace velkan
