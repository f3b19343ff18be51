// velkan-check: what in CDU images the drive does not define or expect.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/companion.h"
#include "check/check.h"

namespace {

constexpr int kClean = 0;
constexpr int kFound = 1;

constexpr std::string_view kUsage =
    "usage: velkan-check [--help] [--version] [--json] IMAGE...\n"
    "Checks each CDU image for values its settings do not define, a power-management\n"
    "layout other than 0, 1 or 2, a length other than 2048 or 3584 bytes, and\n"
    "reserved bits set beside the settings of a byte. One image may be - for\n"
    "standard input.\n"
    "  --json  the findings as one JSON document\n"
    "Exit status: 0 when nothing is found, 1 when anything is, 2 on trouble.\n";

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    const velkan::CompanionOption options[] = {{"", "--json", &json}};
    const velkan::Companion companion{"velkan-check", kUsage, options, 1};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    if (!velkan::StandardInput(companion.program, nullptr).claim_operands(line.operands))
        return velkan::kTroubleStatus;

    // An image that cannot be read is trouble, but the others are checked.
    // Each image's findings are written as it is checked, so that memory
    // stays the same however many images there are.
    int status = kClean;
    // The text goes through stdio; the JSON document through the writer,
    // straight to the file descriptor.
    velkan::StdoutWriter text_out(companion.program);
    static char buffer[velkan::JsonWriter::kBufferSize];  // too large for the stack
    velkan::JsonWriter json_out(STDOUT_FILENO, buffer, velkan::JsonWriter::Layout::Indented);
    std::string text;
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<velkan::Finding> findings;
    if (json) velkan::write_check_json_begin(json_out);
    for (const char* path : line.operands) {
        velkan::CduImage image;
        velkan::LoadResult loaded;
        if (!velkan::load_operand(companion.program, path, image, loaded,
                                  velkan::FileLength::Measured)) {
            status = velkan::kTroubleStatus;
            continue;
        }
        const std::size_t bytes_read = loaded.bytes_read();
        velkan::check_image(path, image, bytes_read, loaded.file_length, findings);
        if (!findings.empty() && status == kClean) status = kFound;
        if (json) {
            velkan::write_checked_image_json(json_out,
                                             {path, bytes_read, loaded.file_length, findings});
            continue;
        }
        for (const velkan::Finding& f : findings) velkan::append_finding_line(text, f);
        if (text.size() >= kPiece) {
            text_out.write(text);
            text.clear();
        }
    }
    if (json) {
        velkan::write_check_json_end(json_out);
        if (!json_out.flush()) {
            std::fprintf(stderr, "%s: standard output: %s\n", companion.program,
                         std::strerror(json_out.error()));
            return velkan::kTroubleStatus;
        }
    }
    text_out.write(text);
    if (!text_out.close()) return velkan::kTroubleStatus;
    return status;
}
