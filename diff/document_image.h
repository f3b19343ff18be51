#pragma once

// The image a velkan-json document describes, for velkan-diff --documents:
// a fleet's documents, gathered where the images are, compared as the
// images themselves are compared, though the images never leave their
// machines.
//
// A document holds what its image's layout reads: every setting's bits,
// the SMART table and, in the compact form, the reserved bits beside the
// settings. The image made of it holds those, each setting written into
// its own field (model/field.h) on a blank image, and zeros everywhere
// else: the bytes that no setting reads are in no document. So two
// documents compare as their images do, whatever those bytes hold, except
// that a full document holds no reserved bits (its image is taken to have
// none), and a file name that is not UTF-8 is the one the document holds,
// with U+FFFD for each byte that was not.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/cdu_image.h"

namespace velkan {

struct DocumentImage {
    CduImage image{};
    std::size_t bytes_read = 0;
    // The image's name: "HOST:FILE" where the document has a member "host"
    // (as velkan-fleet adds it to the documents of other machines), else
    // its "file".
    std::string name;
};

// Reads documents one after another, reusing its memory: reading one
// allocates nothing once the names have had room.
class DocumentReader {
public:
    // Reads a document of format_version 1, full (velkan-json) or compact
    // (velkan-json --compact), into the image it describes. False, with
    // the reason in error, for a text that is not such a document or that
    // describes no image: every setting of the document's layout must be
    // there once (a setting of another layout, which would write bits that
    // layout reads otherwise, is refused), each within its field; a compact
    // document's "layout" must be the one its power_management_version
    // selects, and its reserved bits must lie outside every setting of that
    // layout, in a byte they read in part; nothing but zeros may lie past
    // bytes_read. Members the image does not need (labels, descriptions,
    // the load messages, any member unknown) are read as JSON and left.
    bool read(std::string_view text, DocumentImage& out, std::string& error);

private:
    struct Reading;
    // The reserved bits listed, by offset.
    struct Reserved {
        std::uint16_t offset;
        std::uint8_t bits;
    };

    std::array<std::uint32_t, kCatalogueCapacity> raw_{};
    std::array<bool, kCatalogueCapacity> given_{};
    std::string file_;
    std::string host_;
    std::vector<Reserved> reserved_;
};

}  // namespace velkan
