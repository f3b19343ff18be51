#include "cli/companion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "report/version.h"

namespace velkan {

namespace {

void write_stderr(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
}

CommandLine end_with(int status) {
    return CommandLine{.run = false, .exit_status = status, .operands = {}};
}

CommandLine wrong_command_line(const Companion& companion, std::string_view message) {
    write_stderr(message);
    write_stderr(companion.usage);
    return end_with(kTroubleStatus);
}

CommandLine print(const Companion& companion, std::string_view text) {
    return end_with(write_stdout(companion.program, text) ? 0 : kTroubleStatus);
}

}  // namespace

CommandLine parse_command_line(const Companion& companion, int argc, char** argv) {
    CommandLine line{.run = true, .exit_status = 0, .operands = {}};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_ended || arg == "-" || !arg.starts_with('-')) {
            line.operands.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
        } else if (arg == "--help") {
            return print(companion, companion.usage);
        } else if (arg == "--version") {
            std::string version = companion.program;
            version.append(" (Velkan) ").append(kVersion).push_back('\n');
            return print(companion, version);
        } else {
            const CompanionFlag* flag = nullptr;
            for (const CompanionFlag& f : companion.flags)
                if (arg == f.short_name || arg == f.long_name) flag = &f;
            if (flag == nullptr) {
                std::string message = companion.program;
                message.append(": unknown option '").append(arg).append("'\n");
                return wrong_command_line(companion, message);
            }
            *flag->given = true;
        }
    }
    const std::size_t n = line.operands.size();
    if (companion.more_operands ? n < companion.operands : n != companion.operands)
        return wrong_command_line(companion, {});
    if (std::count_if(line.operands.begin(), line.operands.end(), is_stdin) > 1) {
        std::fprintf(stderr, "%s: standard input can be only one of the images\n", companion.program);
        return end_with(kTroubleStatus);
    }
    return line;
}

bool load_operand(const char* program, const char* path, CduImage& image, LoadResult& loaded,
                  FileLength length) {
    loaded = is_stdin(path) ? load_image(stdin, image, length) : load_image(path, image, length);
    const int error = !loaded.opened ? loaded.error : loaded.read_error;
    if (loaded.opened && error == 0) return true;
    std::fprintf(stderr, "%s: %s: %s\n", program, path,
                 error != 0 ? std::strerror(error) : "cannot be read");
    return false;
}

bool write_stdout(const char* program, std::string_view text) {
    errno = 0;
    int error = 0;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        error = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(stdout) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0) return true;
    std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(error));
    return false;
}

}  // namespace velkan
