/*
 * Turns fuzz input into a loaded image and its text report through an in-memory stream, and splits
 * reports into lines; a check that does not hold prints its message and context and aborts, which
 * the fuzzer takes as a crash.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "cli/load_image.h"
#include "writers/text_report.h"

namespace velkan::fuzz {

[[noreturn]] void fail(const char* what, std::string_view context) {
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    std::fprintf(stderr, "property violated: %s\n%.*s\n", what, static_cast<int>(context.size()),
                 context.data());
    std::abort();
}

void check(bool ok, const char* what, std::string_view context) {
    if (!ok) fail(what, context);
}

Rendered render(const std::uint8_t* data, std::size_t size) {
    Rendered r;
    // fmemopen refuses an empty buffer; an empty file reads like /dev/null.
    std::FILE* in = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                             : std::fopen("/dev/null", "rb");
    check(in != nullptr, "cannot open the input as a stream");
    const velkan::LoadResult loaded = velkan::load_image(in, r.image);
    std::fclose(in);
    check(loaded.opened, "a readable input was refused");

    r.text.clear();
    velkan::TextReport out(r.text);
    velkan::write_loaded_image(loaded, r.image, out);
    check(out.flush(), "writing to memory failed");
    return r;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        check(end != std::string_view::npos, "the report does not end with a newline");
        // The views point into the caller's text, which must outlive them; each leaves out its
        // newline.
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}



}  // namespace velkan::fuzz
