#include "cli/companion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
    // A string_view need not end in a NUL, so the length is passed as the precision.
    std::fprintf(stderr, "%s: %s '%.*s'\n", companion.program, what, static_cast<int>(arg.size()),
                 arg.data());
    return wrong_command_line(companion);
}

// The status is decided only after standard output is closed, so --help into a full disk ends with
// 2, not 0.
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
        // The write slot never passes i, so no unread argument is overwritten. With "prog -q a b",
        // a moves from argv[2] to argv[1] and b from argv[3] to argv[2].
        if (options_ended || arg == "-" || !arg.starts_with('-')) {
            argv[1 + operands++] = argv[i];
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Acted on as soon as it is reached: a wrong option before it wins, while later arguments
        // and the operand count are not looked at. After "--", or as the value of an option, it is
        // ordinary text.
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
        // For "--files-from=FILE" equals is 12, so the name is the first 12 characters and the
        // value starts at argv[i] + 13. A short option is compared whole: "-q=x" does not match
        // "-q".
        const std::string_view name{arg.data(), equals == std::string_view::npos ? arg.size() : equals};
        const CompanionOption* option = nullptr;
        // An empty short or long name cannot match, because name has at least two characters here.
        for (const CompanionOption& o : companion.options)
            if (name == o.short_name || name == o.long_name) option = &o;
        if (option == nullptr) return wrong_option(companion, "unknown option", arg);
        // Values point into the argument strings, which stay put when the argv pointers are moved.
        // "--name=" gives an empty value, not a missing one, and a separate value is taken even if
        // it starts with "-".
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
    // Assigns and returns true. When the list itself is "-", taken_ starts out true, so the first
    // image named "-" is already refused.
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

namespace {

// Opens a path of a list for reading, when it names a regular file (or a
// directory, which load_image tells as such): nullptr with errno, or with
// *not_regular set, otherwise. The path is looked at before it is opened, so
// that a device is not opened at all; a FIFO or a device put in its place
// in between is opened without waiting (O_NONBLOCK), seen, and closed.
std::FILE* open_listed(const char* path, bool* not_regular) {
    struct stat status;
    const auto readable = [](const struct stat& s) { return S_ISREG(s.st_mode) || S_ISDIR(s.st_mode); };
    if (::stat(path, &status) == 0 && !readable(status)) {
        *not_regular = true;
        return nullptr;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const bool known = ::fstat(fd, &status) == 0;
    if (!known || !readable(status)) {
        const int error = errno;
        ::close(fd);
        *not_regular = known;
        errno = error;
        return nullptr;
    }
    // A regular file reads the same with O_NONBLOCK; it is cleared all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace

bool load_operand(const char* program, const char* path, CduImage& image, LoadResult& loaded,
                  FileLength length, NamedIn named) {
    if (is_stdin(path)) {
        loaded = load_image(stdin, image, length);
    } else if (named == NamedIn::List) {
        bool not_regular = false;
        std::FILE* file = open_listed(path, &not_regular);
        if (file == nullptr) {
            image.fill(0);
            loaded = LoadResult{.error = errno};
            if (not_regular) {
                say_about(program, path, "not a regular file");
                return false;
            }
        } else {
            loaded = load_image(file, image, length);
            std::fclose(file);  // opened for reading only: closing cannot lose anything
        }
    } else {
        loaded = load_image(path, image, length);
    }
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

namespace {

static_assert(kLongestListedPath == PATH_MAX, "a listed path may be as long as the system's paths");

// "PROGRAM: LIST: line N: " (or "entry N" in a NUL-separated list).
void say_about_entry(const char* program, const char* list_path, char separator, std::uint64_t entry) {
    std::fprintf(stderr, "%s: ", program);
    print_shown_name(stderr, list_path);
    std::fprintf(stderr, ": %s %" PRIu64 ": ", separator == '\0' ? "entry" : "line", entry);
}

// read(2), again when a signal interrupts it.
ssize_t read_list(int fd, char* into, std::size_t size) noexcept {
    ssize_t n;
    do n = ::read(fd, into, size);
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

void say_path_too_long(const char* program, const char* list_path, char separator, std::uint64_t entry,
                       std::string_view start) {
    say_about_entry(program, list_path, separator, entry);
    std::fprintf(stderr, "a path longer than PATH_MAX (%zu bytes): ", kLongestListedPath);
    print_shown_name(stderr, start.substr(0, kShownListedStart));
    std::fprintf(stderr, "...; the %s is left out\n", separator == '\0' ? "entry" : "line");
}

void say_entry_without_end(const char* program, const char* list_path, char separator, std::uint64_t entry,
                           const char* what) {
    say_about_entry(program, list_path, separator, entry);
    std::fprintf(stderr, "no end in its first %" PRIu64 " bytes; the rest of the %s is not read\n",
                 kLongestSkippedEntry, what);
}

ListRead for_each_line(const char* program, const char* path, char separator, const LineReading& reading) {
    const bool on_stdin = is_stdin(path);
    const int file = on_stdin ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        say_about(program, path, std::strerror(errno));
        return ListRead::NotWhole;
    }
    // The file is read a piece at a time, as it comes, and each line is
    // gathered in the caller's buffer, of a fixed size: however long a
    // line, the memory stays the same, and no allocation can fail on the way.
    static char piece[64 * 1024];
    char* const kept = reading.buffer.data();
    const std::size_t longest = reading.buffer.size() - 1;  // room for the NUL after it
    std::size_t length = 0;         // of the line so far, as far as it is kept
    std::uint64_t line_bytes = 0;   // of the line so far, kept or not
    std::uint64_t line = 0;
    bool given_up = false;  // the file is not read to its end

    // The line has ended (at its separator, or at the end of the file).
    const auto end_line = [&] {
        ++line;
        const std::uint64_t bytes = line_bytes;
        line_bytes = 0;
        length = 0;
        if (bytes == 0) return;        // a blank line, or two NULs in a row
        if (bytes > longest) return;   // already told
        kept[bytes] = '\0';
        reading.line(reading.context, {kept, static_cast<std::size_t>(bytes)}, line);
    };
    // Part of a line: kept while the line can still be kept whole.
    const auto add = [&](const char* bytes, std::size_t size) {
        if (size == 0) return;
        if (line_bytes <= longest) {
            const std::size_t room = longest - length;
            const std::size_t taken = size < room ? size : room;
            std::memcpy(kept + length, bytes, taken);
            length += taken;
            if (line_bytes + size > longest) reading.too_long(reading.context, line + 1, {kept, length});
        }
        line_bytes += size;
        if (line_bytes > kLongestSkippedEntry) {
            say_entry_without_end(program, path, separator, line + 1, reading.what);
            given_up = true;
        }
    };

    while (!given_up) {
        const ssize_t n = read_list(file, piece, sizeof piece);
        if (n < 0) {
            say_about(program, path, std::strerror(errno));
            given_up = true;
            break;
        }
        if (n == 0) {
            if (line_bytes > 0) end_line();  // the last line may lack its separator
            break;
        }
        const char* at = piece;
        const char* const end = piece + n;
        while (at < end && !given_up) {
            const auto* found = static_cast<const char*>(std::memchr(at, separator, static_cast<std::size_t>(end - at)));
            if (found == nullptr) {
                add(at, static_cast<std::size_t>(end - at));
                break;
            }
            add(at, static_cast<std::size_t>(found - at));
            if (given_up) break;
            end_line();
            at = found + 1;
        }
    }
    if (!on_stdin) ::close(file);
    return given_up ? ListRead::NotWhole : ListRead::Whole;
}

ListRead for_each_listed_path(const char* program, const char* list_path, char separator,
                              ListedPathVisitor visit, void* context) {
    static char path[kLongestListedPath + 1];
    struct Listing {
        const char* program;
        const char* list_path;
        char separator;
        ListedPathVisitor visit;
        void* context;
        bool left_out = false;  // an entry was refused
    } listing{program, list_path, separator, visit, context};
    const LineReading reading{
        {path, sizeof path},
        [](void* c, std::string_view entry, std::uint64_t number) {
            auto& l = *static_cast<Listing*>(c);
            if (l.separator != '\0' && std::memchr(entry.data(), '\0', entry.size()) != nullptr) {
                // A NUL inside a line would cut the path short without a word.
                say_about_entry(l.program, l.list_path, l.separator, number);
                std::fprintf(stderr, "a NUL byte inside a path (-0 reads NUL-separated paths); the line is left out\n");
                l.left_out = true;
                return;
            }
            l.visit(l.context, entry.data());
        },
        [](void* c, std::uint64_t number, std::string_view start) {
            auto& l = *static_cast<Listing*>(c);
            say_path_too_long(l.program, l.list_path, l.separator, number, start);
            l.left_out = true;
        },
        &listing};
    const ListRead read = for_each_line(program, list_path, separator, reading);
    if (read == ListRead::NotWhole) return read;
    return listing.left_out ? ListRead::EntriesLeftOut : ListRead::Whole;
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
