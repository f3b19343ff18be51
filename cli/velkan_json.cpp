// velkan-json: the settings of CDU images as JSON, one document per image.
//
// Built, like velkan, without the C++ runtime library: a fleet of images is
// decoded in one process, at little more than the cost of reading them.

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/companion.h"
#include "writers/json_report.h"

namespace {

constexpr const char* kProgram = "velkan-json";

constexpr std::string_view kUsage =
    "usage: velkan-json [--help] [--version] [--lines] [--files-from FILE [-0]] IMAGE...\n"
    "Writes the settings of each CDU image as JSON: one indented document for one\n"
    "image; with more images, --lines or --files-from, one compact document per line.\n"
    "IMAGE may be - for standard input.\n"
    "  --lines            one compact document per line even for one image\n"
    "  --files-from FILE  read the image paths from FILE (- for standard input),\n"
    "                     one per line, after the IMAGEs on the command line\n"
    "  -0, --null         the paths in FILE end with NUL bytes, not newlines\n"
    "Exit status: 0 when every document was written, 2 on trouble (an image that\n"
    "cannot be read gives a message and no document; the others are still written).\n";

// One image: its document, or a message on standard error. The path ends in
// a NUL byte.
bool decode(velkan::JsonReport& report, std::string_view path) {
    velkan::CduImage image;
    velkan::LoadResult loaded;
    if (!velkan::load_operand(kProgram, path.data(), image, loaded)) return false;
    report.write({path, loaded.bytes_read(), velkan::load_messages(loaded).text}, image);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool lines = false;
    bool nul = false;
    const char* files_from = nullptr;
    const velkan::CompanionOption options[] = {
        {"", "--lines", &lines},
        {"-0", "--null", &nul},
        {"", "--files-from", nullptr, &files_from},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    if (line.operands.empty() && files_from == nullptr) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return velkan::kTroubleStatus;
    }
    velkan::StandardInput standard_input(kProgram, files_from);
    if (!standard_input.claim_operands(line.operands)) return velkan::kTroubleStatus;

    // One indented document for one image, JSON Lines for anything more.
    const bool compact = lines || line.operands.size() > 1 || files_from != nullptr;
    // The output buffer, static: 256 KiB is much for the stack, and of zeroed
    // memory only the pages written are ever touched.
    static char buffer[velkan::JsonWriter::kBufferSize];
    velkan::JsonWriter out(STDOUT_FILENO, buffer,
                           compact ? velkan::JsonWriter::Layout::Compact
                                   : velkan::JsonWriter::Layout::Indented);
    velkan::JsonReport report(out);
    bool all = true;
    for (const char* path : line.operands) all &= decode(report, path);
    if (files_from != nullptr) {
        const bool list_read = velkan::for_each_listed_path(
            kProgram, files_from, nul ? '\0' : '\n',
            [&](const char* c_path) {
                if (!standard_input.claim(c_path, true)) {  // a "-" in the list
                    all = false;
                    return;
                }
                all &= decode(report, c_path);
            });
        all &= list_read;
    }

    if (!out.flush()) {
        std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(out.error()));
        std::fclose(stdout);
        return velkan::kTroubleStatus;
    }
    if (!velkan::write_stdout(kProgram, {})) return velkan::kTroubleStatus;
    return all ? 0 : velkan::kTroubleStatus;
}
