#pragma once

// The assignments a velkan-json document holds, so that a document - as
// velkan-json wrote it, or edited - can be written back into an image.

#include <string>
#include <string_view>
#include <vector>

#include "set/assign.h"

namespace velkan {

struct DocumentAssignments {
    std::vector<Assignment> assignments;
    std::vector<std::string> errors;  // when not empty, the document is refused
};

// Reads the JSON text of a document of format_version 1. Every setting of its
// sections becomes the assignment "key=raw", checked as any assignment is,
// with options.force. A setting without "raw" gives "value", read as the
// field's bits. Where "value" or a "description" (a text; null counts as
// none) are there as well, they must be those of raw, so that editing one of
// them alone is refused rather than lost. Labels, kinds and offsets are not
// read: the key says which field. When the document has a "smart" member,
// all thirty SMART entries are assigned: those listed in smart.attributes by
// their index, all others empty; without "sections" or "smart" the settings
// or the SMART table are left as they are. Messages start with
// options.where, the document's name.
DocumentAssignments document_assignments(std::string_view json_text, const AssignOptions& options);

}  // namespace velkan
