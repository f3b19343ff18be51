// velkan-json: the settings of a CDU image as one JSON document.

#include <cstdio>
#include <string>

#include "cli/companion.h"
#include "report/json_report.h"
#include "sections/sections.h"

namespace {

constexpr const char* kProgram = "velkan-json";
constexpr int kTrouble = 2;
constexpr int kFormatVersion = 1;

// A load message without its newline.
std::string message_text(std::string_view m) {
    if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
    return std::string(m);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE   (- for standard input)\n", kProgram);
        return kTrouble;
    }
    const char* path = argv[1];
    velkan::CduImage image;
    const velkan::LoadResult loaded = velkan::load_argument(path, image);
    if (!loaded.opened) {
        velkan::report_open_error(kProgram, path, loaded);
        return kTrouble;
    }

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
    return velkan::write_stdout(kProgram, text) ? 0 : kTrouble;
}
