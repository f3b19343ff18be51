// velkan-diff: the settings whose values differ between two CDU images.

#include "cli/companion.h"
#include "report/compare.h"
#include "sections/sections.h"

namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;

constexpr std::string_view kUsage =
    "usage: velkan-diff [--help] [--version] [-q|--quiet] [--json] IMAGE_A IMAGE_B\n"
    "Lists the settings that differ between two CDU images, in report order.\n"
    "Either image may be - for standard input, not both.\n"
    "  -q, --quiet  print nothing; the exit status tells\n"
    "  --json       the differences as one JSON document\n"
    "Exit status: 0 when nothing differs, 1 when anything does, 2 on trouble.\n";

}  // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    bool json = false;
    const velkan::CompanionOption options[] = {{"-q", "--quiet", &quiet}, {"", "--json", &json}};
    const velkan::Companion companion{"velkan-diff", kUsage, options, 2, 2};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    if (!velkan::standard_input_once(companion.program, line.operands))
        return velkan::kTroubleStatus;
    const char* paths[2] = {line.operands[0], line.operands[1]};

    velkan::RecordedReport reports[2];
    velkan::LoadResult loaded[2];
    for (int i = 0; i < 2; ++i) {
        velkan::CduImage image;
        if (!velkan::load_operand(companion.program, paths[i], image, loaded[i]))
            return velkan::kTroubleStatus;
        velkan::write_report(image, reports[i]);
    }

    const velkan::Comparison c = velkan::compare({reports[0], loaded[0].bytes_read()},
                                                 {reports[1], loaded[1].bytes_read()});
    const int status = c.any() ? kDifferent : kSame;
    if (quiet) return status;
    const std::string out = json ? velkan::comparison_json(c, paths[0], paths[1])
                                 : velkan::comparison_text(c, paths[0], paths[1]);
    if (!velkan::write_stdout(companion.program, out)) return velkan::kTroubleStatus;
    return status;
}
