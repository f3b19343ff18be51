#pragma once

// The assignments a velkan-json document holds, so that a document - as
// velkan-json wrote it, or edited - can be written back into an image.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "set/assign.h"
#include "set/settings_file.h"

namespace velkan {

// The largest document read: many times any document velkan-json writes
// (some 32 KiB, twice that when reindented), and small enough that what
// the reader makes of any text of that size fits in memory.
inline constexpr std::size_t kMaxDocumentSize = std::size_t{4} << 20;
inline constexpr std::string_view kMaxDocumentSizeText = "4 MiB";

struct DocumentAssignments {
    std::vector<Assignment> assignments;
    std::vector<std::string> errors;  // when not empty, the document is refused
    // The document's "file" and "bytes_read", where it has them: the image it
    // was made of.
    std::optional<std::string> file;
    std::optional<std::size_t> bytes_read;
    // A compact document's reserved bits, as the unread lines that write
    // them (set/settings_file.h), by offset.
    std::vector<ImageLine> image_lines;
};

// Reads the JSON text of a document of format_version 1, of at most
// kMaxDocumentSize bytes. Every setting of its sections becomes the
// assignment "key=raw", checked as any assignment is, with options.force.
// A setting without "raw" gives "value", read as the field's bits. Where
// "value" or a "description" (a text; null counts as none) are there as
// well, they must be those of raw, so that editing one of them alone is
// refused rather than lost. Labels, kinds and offsets are not read: the key
// says which field. When the document has a "smart" member, all thirty
// SMART entries are assigned: those listed in smart.attributes by their
// index, all others empty; without "sections" or "smart" the settings or
// the SMART table are left as they are.
//
// A document with "bytes_read" assigns only the settings and SMART entries
// that lie wholly within those bytes: velkan-json writes the others as the
// zeros velkan reads past the end of a file, not as anything the image
// held. One of them that is not 0 there, which velkan-json never writes, is
// refused rather than dropped. Messages start with options.where, the
// document's name; past kMostMessages they are counted, and the last
// message says how many more there were ("doc.json: and 126897 more
// messages", set/messages.h), so that a document every element of which is
// wrong is held in a few times its size.
//
// A compact document (velkan-json --compact, which has "settings" in place
// of "sections"; one with both is refused) is read the same way: each
// member of "settings" is the assignment "key=bits"; "smart" lists entries
// as [index, attribute, internal id, threshold, flag], every other entry
// being empty; "layout", where it is there, must be the one
// power_management_version selects; a key, an entry or a byte given twice
// is read once, and refused when the two differ. Each byte of "reserved"
// becomes the unread line "unread_OFFSET=BITS" (image_lines), and so do,
// with 0, the bytes that the layout's settings read in part and "reserved"
// leaves out: the document says which reserved bits its image had, as its
// SMART table says which entries. Applied onto the image it was made of, it
// changes no byte.
DocumentAssignments document_assignments(std::string_view json_text, const AssignOptions& options);

}  // namespace velkan
