// The catalogue every program uses: the one of the section decoders, which
// are visible here, so the model is handed the decoder instead of calling
// up to it. Both tables are made while compiling: the decoders run against
// the catalogue's recording stream as constant expressions, so starting a
// program costs nothing, and a table the catalogue cannot take (outgrowing
// its room, or printed in different orders by two layouts) fails the build.
#include "model/catalogue.h"
#include "sections/sections.h"

namespace velkan {

namespace {
constexpr Catalogue kCatalogue(write_sections);
constexpr ReadBytes kReadBytes(kCatalogue);
}  // namespace

const Catalogue& report_catalogue() noexcept { return kCatalogue; }
const ReadBytes& report_read_bytes() noexcept { return kReadBytes; }

}  // namespace velkan
