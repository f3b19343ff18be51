#include "cli/companion.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/version.h"
#include "writers/file_name.h"

namespace velkan {

namespace {

// Whether a list's newline-separated path with a carriage return at its end
// has already been told to come from a list with CR LF line ends.
bool crlf_hinted = false;

CommandLine end_with(int status) {
    return CommandLine{.run = false, .exit_status = status, .operands = {}};
}

CommandLine wrong_command_line(const Companion& companion) {
    std::fwrite(companion.usage.data(), 1, companion.usage.size(), stderr);
    return end_with(kTroubleStatus);
}

CommandLine wrong_option(const Companion& companion, const char* what, std::string_view arg) {
    std::fprintf(stderr, "%s: %s '%.*s'\n", companion.program, what, static_cast<int>(arg.size()),
                 arg.data());
    return wrong_command_line(companion);
}

CommandLine print(const Companion& companion, std::string_view text) {
    return end_with(write_stdout(companion.program, text) ? 0 : kTroubleStatus);
}

}  // namespace

CommandLine parse_command_line(const Companion& companion, int argc, char** argv) {
    // Operands are moved down over the options already read, keeping their order.
    int operands = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_ended || arg == "-" || !arg.starts_with('-')) {
            argv[1 + operands++] = argv[i];
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "--help") return print(companion, companion.usage);
        if (arg == "--version") {
            char version[128];
            const int n = std::snprintf(version, sizeof version, "%s (Velkan) %.*s\n",
                                        companion.program, static_cast<int>(kVersion.size()),
                                        kVersion.data());
            return print(companion, {version, n > 0 ? static_cast<std::size_t>(n) : 0});
        }
        // "--name=value" gives a long option its value in the same argument.
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name{arg.data(), equals == std::string_view::npos ? arg.size() : equals};
        const CompanionOption* option = nullptr;
        for (const CompanionOption& o : companion.options)
            if (name == o.short_name || name == o.long_name) option = &o;
        if (option == nullptr) return wrong_option(companion, "unknown option", arg);
        if (option->value == nullptr) {
            if (equals != std::string_view::npos)
                return wrong_option(companion, "option takes no value", arg);
            *option->given = true;
        } else if (equals != std::string_view::npos) {
            *option->value = argv[i] + equals + 1;
        } else if (i + 1 < argc) {
            *option->value = argv[++i];
        } else {
            return wrong_option(companion, "option needs a value", arg);
        }
    }
    const auto count = static_cast<std::size_t>(operands);
    if (count < companion.min_operands || count > companion.max_operands)
        return wrong_command_line(companion);
    return CommandLine{.run = true, .exit_status = 0, .operands = {argv + 1, count}};
}

bool StandardInput::claim(const char* path, bool listed) noexcept {
    if (!is_stdin(path)) return true;
    if (!taken_) return taken_ = true;
    std::fprintf(stderr, "%s: standard input can be only one of %s\n", program_,
                 list_ || listed ? "the list and the images" : "the images");
    return false;
}

bool StandardInput::claim_operands(std::span<char* const> operands) noexcept {
    for (const char* path : operands)
        if (!claim(path)) return false;
    return true;
}

bool load_operand(const char* program, const char* path, CduImage& image, LoadResult& loaded,
                  FileLength length) {
    loaded = is_stdin(path) ? load_image(stdin, image, length) : load_image(path, image, length);
    const int error = !loaded.opened ? loaded.error : loaded.read_error;
    if (loaded.opened && error == 0) return true;
    say_about(program, path, error != 0 ? std::strerror(error) : "cannot be read");
    // A list written with CR LF line ends names paths that end in "\r".
    const std::string_view name(path);
    if (!loaded.opened && !crlf_hinted && !name.empty() && name.back() == '\r') {
        crlf_hinted = true;
        std::fprintf(stderr,
                     "%s: the path ends in a carriage return (\\r): is the list's text in CR LF "
                     "line ends? (dos2unix or tr -d '\\r' converts it)\n",
                     program);
    }
    return false;
}

void say_about(const char* program, std::string_view name, const char* reason) {
    std::fprintf(stderr, "%s: ", program);
    print_shown_name(stderr, name);
    std::fprintf(stderr, ": %s\n", reason);
}

bool for_each_listed_path(const char* program, const char* list_path, char separator,
                          ListedPathVisitor visit, void* context) {
    const bool on_stdin = is_stdin(list_path);
    std::FILE* list = on_stdin ? stdin : std::fopen(list_path, "r");
    if (list == nullptr) {
        say_about(program, list_path, std::strerror(errno));
        return false;
    }
    bool read = true;
    char* path = nullptr;
    std::size_t capacity = 0;
    ssize_t n;
    std::size_t line = 0;
    errno = 0;
    while ((n = getdelim(&path, &capacity, separator, list)) > 0) {
        ++line;
        auto length = static_cast<std::size_t>(n);
        if (path[length - 1] == separator) path[--length] = '\0';
        if (length == 0) continue;  // a blank line, or two NULs in a row: no path
        if (std::strlen(path) != length) {
            // A NUL inside a line would cut the path short without a word.
            std::fprintf(stderr, "%s: ", program);
            print_shown_name(stderr, list_path);
            std::fprintf(stderr,
                         ": line %zu: a NUL byte inside a path (-0 reads NUL-separated "
                         "paths); the line is left out\n",
                         line);
            read = false;
        } else {
            visit(context, path);
        }
        errno = 0;
    }
    if (std::ferror(list)) {
        say_about(program, list_path, std::strerror(errno != 0 ? errno : EIO));
        read = false;
    }
    std::free(path);
    if (!on_stdin) std::fclose(list);
    return read;
}

void StdoutWriter::write(std::string_view text) noexcept {
    if (error_ != 0 || text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        error_ = errno != 0 ? errno : EIO;
}

bool StdoutWriter::close() noexcept { return finish_stdout(program_, error_); }

bool finish_stdout(const char* program, int write_error) {
    errno = 0;
    if (std::fclose(stdout) != 0 && write_error == 0) write_error = errno != 0 ? errno : EIO;
    if (write_error == 0) return true;
    std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(write_error));
    return false;
}

bool write_stdout(const char* program, std::string_view text) {
    StdoutWriter out(program);
    out.write(text);
    return out.close();
}

}  // namespace velkan
