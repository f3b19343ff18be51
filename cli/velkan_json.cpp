// velkan-json: the settings of a CDU image as one JSON document.

#include <string>

#include "cli/companion.h"
#include "report/json_report.h"
#include "sections/sections.h"

namespace {

constexpr int kFormatVersion = 1;

constexpr std::string_view kUsage =
    "usage: velkan-json [--help] [--version] IMAGE\n"
    "Writes the settings of a CDU image as one JSON document.\n"
    "IMAGE may be - for standard input.\n"
    "Exit status: 0 when the document was written, 2 on trouble.\n";

// A load message without its newline.
std::string message_text(std::string_view m) {
    if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
    return std::string(m);
}

}  // namespace

int main(int argc, char** argv) {
    const velkan::Companion companion{"velkan-json", kUsage, {}, 1};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    const char* path = line.operands[0];

    velkan::CduImage image;
    velkan::LoadResult loaded;
    if (!velkan::load_operand(companion.program, path, image, loaded))
        return velkan::kTroubleStatus;

    velkan::JsonReport report;
    velkan::write_report(image, report);

    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (std::string_view m : velkan::load_messages(loaded).text)
        if (!m.empty()) messages.push_back(message_text(m));

    const nlohmann::ordered_json document = {
        {"format_version", kFormatVersion},
        {"file", path},
        {"bytes_read", loaded.bytes_read()},
        {"messages", std::move(messages)},
        {"sections", report.sections()},
        {"smart", report.smart()},
    };
    // A path need not be valid UTF-8; such bytes are replaced, not fatal.
    const std::string text =
        document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return velkan::write_stdout(companion.program, text) ? 0 : velkan::kTroubleStatus;
}
