// velkan-check: what in CDU images the drive does not define or expect.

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
    if (!velkan::standard_input_once(companion.program, line.operands))
        return velkan::kTroubleStatus;

    // An image that cannot be read is trouble, but the others are checked.
    // Each image's findings are written as it is checked, so that memory
    // stays the same however many images there are.
    int status = kClean;
    velkan::StdoutWriter writer(companion.program);
    std::string out;
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<velkan::Finding> findings;
    bool first = true;
    if (json) velkan::append_check_json_begin(out);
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
            velkan::append_checked_image_json(out, {path, bytes_read, loaded.file_length, findings},
                                              first);
        } else {
            for (const velkan::Finding& f : findings) velkan::append_finding_line(out, f);
        }
        first = false;
        if (out.size() >= kPiece) {
            writer.write(out);
            out.clear();
        }
    }
    if (json) velkan::append_check_json_end(out, !first);
    writer.write(out);
    if (!writer.close()) return velkan::kTroubleStatus;
    return status;
}
