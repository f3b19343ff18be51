// velkan-json: the settings of CDU images as JSON, one document per image.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/load_image.h"
#include "report/json_report.h"
#include "report/version.h"

namespace {

constexpr const char* kProgram = "velkan-json";
constexpr int kTrouble = 2;

constexpr std::string_view kUsage =
    "usage: velkan-json [--lines] [--files-from FILE [-0]] IMAGE...\n"
    "Writes the settings of each CDU image as JSON (- reads standard input).\n"
    "With one image, one indented document; with more, --lines or --files-from,\n"
    "one compact document per line.\n";

struct Options {
    bool lines = false;
    bool nul = false;
    const char* files_from = nullptr;
};

void usage_error() { std::fputs(kUsage.data(), stderr); }

// One image: its document, or a message on standard error.
bool decode(velkan::JsonReport& report, const char* path) {
    velkan::CduImage image;
    const bool from_stdin = std::strcmp(path, "-") == 0;
    const velkan::LoadResult loaded =
        from_stdin ? velkan::load_image(stdin, image) : velkan::load_image(path, image);
    const int error = !loaded.opened ? loaded.error : loaded.read_error;
    if (!loaded.opened || loaded.read_error != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path,
                     error != 0 ? std::strerror(error) : "cannot be read");
        return false;
    }
    std::string_view messages[2];
    std::size_t count = 0;
    for (std::string_view m : velkan::load_messages(loaded).text)
        if (!m.empty()) messages[count++] = m.substr(0, m.size() - 1);
    report.write({path, loaded.bytes_read(), {messages, count}}, image);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string_view arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg == "--help") {
            std::fputs(kUsage.data(), stdout);
            return std::fclose(stdout) == 0 ? 0 : kTrouble;
        }
        if (arg == "--version") {
            std::printf("%s (Velkan) %s\n", kProgram, velkan::kVersion.data());
            return std::fclose(stdout) == 0 ? 0 : kTrouble;
        }
        if (arg == "--lines") {
            options.lines = true;
        } else if (arg == "-0" || arg == "--null") {
            options.nul = true;
        } else if (arg == "--files-from" && first + 1 < argc) {
            options.files_from = argv[++first];
        } else {
            std::fprintf(stderr, "%s: unknown option '%s'\n", kProgram, argv[first]);
            usage_error();
            return kTrouble;
        }
    }
    const int images = argc - first;
    if (images == 0 && options.files_from == nullptr) {
        usage_error();
        return kTrouble;
    }
    const bool lines = options.lines || images > 1 || options.files_from != nullptr;
    // Static, as its buffer is large.
    static velkan::JsonWriter out(nullptr, velkan::JsonWriter::Layout::Compact);
    out.restart(stdout, lines ? velkan::JsonWriter::Layout::Compact
                              : velkan::JsonWriter::Layout::Indented);
    velkan::JsonReport report(out);
    bool failed = false;
    for (int i = first; i < argc; ++i) failed |= !decode(report, argv[i]);

    if (options.files_from != nullptr) {
        const bool list_on_stdin = std::strcmp(options.files_from, "-") == 0;
        std::FILE* list = list_on_stdin ? stdin : std::fopen(options.files_from, "r");
        if (list == nullptr) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, options.files_from, std::strerror(errno));
            failed = true;
        } else {
            char* path = nullptr;
            std::size_t capacity = 0;
            const int end = options.nul ? '\0' : '\n';
            ssize_t n;
            while ((n = getdelim(&path, &capacity, end, list)) > 0) {
                if (path[n - 1] == end) path[n - 1] = '\0';
                failed |= !decode(report, path);
            }
            if (std::ferror(list)) {
                std::fprintf(stderr, "%s: %s: %s\n", kProgram, options.files_from,
                             std::strerror(errno));
                failed = true;
            }
            std::free(path);
            if (!list_on_stdin) std::fclose(list);
        }
    }

    const bool written = out.flush();
    if (std::fclose(stdout) != 0 || !written) {
        std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(errno));
        return kTrouble;
    }
    return failed ? kTrouble : 0;
}
