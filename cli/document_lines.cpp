#include "cli/document_lines.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "writers/file_name.h"

namespace velkan {

ListRead for_each_document(const char* program, const char* path, DocumentVisitor visit, void* context) {
    struct Reading {
        const char* program;
        const char* path;
        DocumentVisitor visit;
        void* context;
        DocumentReader reader;
        DocumentImage document;
        std::string error;
        bool left_out = false;

        // "PROGRAM: FILE: line N: REASON"
        void say(std::uint64_t line, std::string_view reason) const {
            std::fprintf(stderr, "%s: ", program);
            print_shown_name(stderr, path);
            std::fprintf(stderr, ": line %" PRIu64 ": ", line);
            print_shown_name(stderr, reason);
            std::fputc('\n', stderr);
        }
    };
    // Kept off the stack: the reader holds a few kilobytes, the line up to a mebibyte.
    const auto reading = std::make_unique<Reading>(Reading{program, path, visit, context, {}, {}, {}, false});
    const auto buffer = std::make_unique<char[]>(kLongestDocumentLine + 1);
    const LineReading lines{
        {buffer.get(), kLongestDocumentLine + 1},
        [](void* c, std::string_view line, std::uint64_t number) {
            auto& r = *static_cast<Reading*>(c);
            if (r.reader.read(line, r.document, r.error)) return r.visit(r.context, &r.document);
            r.say(number, r.error);
            r.visit(r.context, nullptr);
        },
        [](void* c, std::uint64_t number, std::string_view) {
            auto& r = *static_cast<Reading*>(c);
            r.say(number, "longer than a document may be (over 1 MiB); the line is left out");
            r.left_out = true;
        },
        reading.get(),
        "file"};
    const ListRead read = for_each_line(program, path, '\n', lines);
    if (read == ListRead::NotWhole) return read;
    return reading->left_out ? ListRead::EntriesLeftOut : ListRead::Whole;
}

}  // namespace velkan
