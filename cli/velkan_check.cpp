// velkan-check: what in CDU images the drive does not define or expect.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "report/check.h"
#include "report/version.h"

namespace {

constexpr const char* kProgram = "velkan-check";
constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kTrouble = 2;

constexpr std::string_view kUsage =
    "usage: velkan-check [--json] IMAGE...   (- for standard input)\n"
    "Checks each image for values the drive does not define, a power-management\n"
    "layout other than 0, 1 or 2, a length other than 2048 or 3584 bytes and\n"
    "reserved bits set beside the settings. Exit status: 0 nothing found, 1\n"
    "something found, 2 trouble.\n";

struct Options {
    bool run = true;
    int exit_status = 0;
    bool json = false;
    std::vector<const char*> images;
};

void write_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

Options parse(int argc, char** argv) {
    Options options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_ended || arg == "-" || !arg.starts_with('-')) {
            options.images.push_back(argv[i]);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--help" || arg == "--version") {
            std::string text(kUsage);
            if (arg == "--version") text = std::string(kProgram) + " (Velkan) " + std::string(velkan::kVersion) + "\n";
            return {false, velkan::write_stdout(kProgram, text) ? 0 : kTrouble, false, {}};
        } else {
            write_stderr(std::string(kProgram) + ": unknown option '" + std::string(arg) + "'\n");
            write_stderr(kUsage);
            return {false, kTrouble, false, {}};
        }
    }
    if (options.images.empty()) {
        write_stderr(kUsage);
        return {false, kTrouble, false, {}};
    }
    return options;
}

// Loads the image and measures its file; false after saying why on
// standard error when it cannot be opened or read.
bool load(const char* path, velkan::CduImage& image, velkan::LoadResult& loaded,
          std::uint64_t& length) {
    std::FILE* file = velkan::is_stdin(path) ? stdin : std::fopen(path, "rb");
    int error = errno;
    if (file != nullptr) {
        loaded = velkan::load_image(file, image);
        const velkan::FileLength measured = velkan::file_length(file, loaded);
        length = measured.bytes;
        error = !loaded.opened ? loaded.error : measured.error;
        if (file != stdin) std::fclose(file);
        if (loaded.opened && error == 0) return true;
    }
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, path, error != 0 ? std::strerror(error) : "cannot be read");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!options.run) return options.exit_status;

    int stdin_uses = 0;
    for (const char* path : options.images) stdin_uses += velkan::is_stdin(path) ? 1 : 0;
    if (stdin_uses > 1) {
        std::fprintf(stderr, "%s: standard input can be only one of the images\n", kProgram);
        return kTrouble;
    }

    int status = kClean;
    std::vector<velkan::CheckedImage> checked;
    for (const char* path : options.images) {
        velkan::CduImage image;
        velkan::LoadResult loaded;
        std::uint64_t length = 0;
        if (!load(path, image, loaded, length)) {
            status = kTrouble;
            continue;
        }
        checked.push_back({path, loaded.bytes_read(), length,
                           velkan::check_image(path, image, loaded.bytes_read(), length)});
        if (!checked.back().findings.empty() && status == kClean) status = kFound;
    }

    std::string out;
    if (options.json) {
        velkan::append_check_json(out, checked);
    } else {
        for (const velkan::CheckedImage& c : checked)
            for (const velkan::Finding& f : c.findings) velkan::append_finding_line(out, f);
    }
    if (!velkan::write_stdout(kProgram, out)) return kTrouble;
    return status;
}
