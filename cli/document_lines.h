#pragma once

// The documents of a JSON Lines file, as velkan-json --lines or velkan-fleet
// writes them, each read into the image it describes (diff/document_image.h):
// velkan-diff --documents.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "cli/companion.h"
#include "diff/document_image.h"

namespace velkan {

// The longest line taken for a document: many times what velkan-json
// writes for one image (some 20 KB, a compact document some 3 KB).
inline constexpr std::size_t kLongestDocumentLine = std::size_t{1} << 20;

using DocumentVisitor = void (*)(void* context, const DocumentImage* document);

// Calls visit(context, document) for each line of the file ("-": standard
// input), in order, with the image it describes; a line that is no such
// document is told as "PROGRAM: FILE: line N: REASON" on standard error and
// visited as nullptr, so that it is counted as an image that cannot be read
// is. Blank lines are skipped. A line longer than kLongestDocumentLine is
// told ("... line N: longer than a document may be (over 1 MiB); the line
// is left out"), not visited, and makes the result EntriesLeftOut; a file
// that cannot be read to its end NotWhole (see for_each_line). The file is
// read in memory of a fixed size, however long it is.
ListRead for_each_document(const char* program, const char* path, DocumentVisitor visit, void* context);

template <typename Visit>
ListRead for_each_document(const char* program, const char* path, Visit&& visit) {
    using Callable = std::remove_reference_t<Visit>;
    const DocumentVisitor call = [](void* context, const DocumentImage* document) {
        (*static_cast<Callable*>(context))(document);
    };
    return for_each_document(program, path, call, &visit);
}

}  // namespace velkan
