#pragma once

// What the companion programs (velkan-json, velkan-diff, velkan-check and
// velkan-set) share: their command line, images named on it, where "-" is
// standard input, lists of paths, and how they report trouble.
//
// A companion exits 2 on trouble, saying why on standard error. Trouble with
// the command line writes nothing to standard output. An image that cannot
// be read stops velkan-set, and velkan-diff comparing two images; velkan-json,
// velkan-check and velkan-diff over more than two images or a reference leave
// it out, go on with the others, and exit 2 at the end.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "cli/load_image.h"

namespace velkan {

inline constexpr int kTroubleStatus = 2;

// An option, as "-q" or "--quiet" (either name may be empty). A flag sets
// *given; an option that takes a value ("--files-from FILE", also written
// "--files-from=FILE") stores it in *value.
struct CompanionOption {
    std::string_view short_name;
    std::string_view long_name;
    bool* given = nullptr;
    const char** value = nullptr;
};

inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

struct Companion {
    const char* program;                // "velkan-diff"
    std::string_view usage;             // printed by --help and after a wrong command line
    std::span<const CompanionOption> options;
    std::size_t min_operands;           // how many arguments besides the options
    std::size_t max_operands = kAnyNumber;
};

// What the command line asks for: either the program ends at once with
// exit_status (--help, --version, a wrong command line: the parser has
// already written what it had to), or it runs on the operands, which are the
// arguments that are not options, in their order.
struct CommandLine {
    bool run = false;
    int exit_status = 0;
    std::span<char*> operands;
};

// Reads the arguments in order. --help prints the usage to standard output
// and --version "PROGRAM (Velkan) VERSION", both ending the program with 0
// (2 when standard output fails). Any other argument that starts with "-",
// except "-" itself, is one of the options or else unknown: "PROGRAM: unknown
// option 'X'" and the usage on standard error, status 2; so is an option
// that needs a value and has none. "--" ends the options. A number of
// operands outside the companion's range prints the usage on standard error,
// status 2. The operands are gathered at the front of argv (after argv[0]),
// which the result's span refers to; nothing is allocated.
CommandLine parse_command_line(const Companion& companion, int argc, char** argv);

// From here on an allocation that fails ends the program with status 2
// after "PROGRAM: out of memory" on standard error, rather than with an
// abort (and without the C++ runtime's exceptions, which the lean programs
// do not link). Output not yet written is lost; the status tells it.
void end_when_out_of_memory(const char* program) noexcept;

inline bool is_stdin(std::string_view path) { return path == "-"; }
inline bool is_stdin(const char* path) { return path[0] == '-' && path[1] == '\0'; }

// Standard input can be read only once: by the list of --files-from, by one
// image named on the command line, or by one path of the list. Each use
// claims it in turn; one too many is told on standard error as "PROGRAM:
// standard input can be only one of the images", or "... of the list and
// the images" where the list is read from standard input or, for
// velkan-json and velkan-check, the path is one of the list's.
class StandardInput {
public:
    // list: the --files-from argument, or nullptr when there is none.
    StandardInput(const char* program, const char* list) noexcept
        : program_(program), list_(list != nullptr && is_stdin(list)), taken_(list_) {}

    // Claims standard input for every operand that is "-": false at the
    // first one too many.
    bool claim_operands(std::span<char* const> operands) noexcept;
    // Claims it for one path (of the command line or of the list): true when
    // the path is not "-" or standard input is still free.
    bool claim(const char* path, bool listed = false) noexcept;

private:
    const char* program_;
    bool list_;   // the list is read from standard input
    bool taken_;
};

// How a path "-" of the list that standard input can no longer be read for
// is told: as one of the list and the images (velkan-json, velkan-check),
// or as one of the images unless the list is on standard input itself
// (velkan-diff).
enum class ListedStdin : bool { AmongTheImages, AmongTheListAndTheImages };

// Where a path was named: on the command line, or in a --files-from list.
enum class NamedIn : bool { CommandLine, List };

// Loads the image an operand names. Trouble - the file cannot be opened, is
// a directory, or a read fails other than at the end of the file - is said
// as "PROGRAM: PATH: REASON" on standard error, and the result is false. The
// first path that cannot be opened and ends in a carriage return adds a hint
// about lists with CR LF line ends.
// A path of a list (other than "-") names a regular file or it is refused
// as "PROGRAM: PATH: not a regular file", without waiting on it: a FIFO with
// no writer, a socket or a device would hold up every path after it. One
// named on the command line is read whatever it is, as the user asked.
// Measured, loaded.file_length is the whole file's length (see load_image).
bool load_operand(const char* program, const char* path, CduImage& image, LoadResult& loaded,
                  FileLength length = FileLength::Unmeasured, NamedIn named = NamedIn::CommandLine);

// "PROGRAM: NAME: REASON" on standard error, the name shown as file names
// are (writers/file_name.h).
void say_about(const char* program, std::string_view name, const char* reason);

// Calls visit(context, path) for each path the list names, in order: one
// per line, or each ended by a NUL byte when separator is '\0' (the last
// may lack its separator). Empty entries (a blank line, two NULs in a row)
// name no path and are skipped. list_path "-" is standard input. The list
// is read as it comes, in memory of a fixed size, whatever its length.
// Trouble with the list is said on standard error, and the result tells
// it. The list is not read whole when it cannot be opened or read
// ("PROGRAM: LIST: REASON"; the paths before a read error have been
// visited), or when an entry runs on past 1 GiB (a list without separators,
// such as /dev/zero, has no end). An entry is left out, the others visited,
// when it is a line of a newline-separated list that holds a NUL byte, or
// is longer than PATH_MAX and so cannot name a file ("PROGRAM: LIST: line
// N: ...", or "entry N" in a NUL-separated list, the long one shown by its
// start only).
enum class ListRead { Whole, EntriesLeftOut, NotWhole };

// The longest entry of a list taken for a path (PATH_MAX), how much of a
// longer one its message shows, and how far past its start such an entry is
// read in search of its end before the list is given up.
inline constexpr std::size_t kLongestListedPath = 4096;
inline constexpr std::size_t kShownListedStart = 64;
inline constexpr std::uint64_t kLongestSkippedEntry = std::uint64_t{1} << 30;

// "PROGRAM: LIST: line N: a path longer than PATH_MAX (4096 bytes): START...;
// the line is left out" ("entry N" and "the entry" when separator is NUL),
// START the first kShownListedStart bytes of the entry, shown as names are.
void say_path_too_long(const char* program, const char* list_path, char separator, std::uint64_t entry,
                       std::string_view start);
// "PROGRAM: LIST: line N: no end in its first 1073741824 bytes; the rest of
// the list is not read".
// `what` names the file: another reader than a list's says "file".
void say_entry_without_end(const char* program, const char* list_path, char separator, std::uint64_t entry,
                           const char* what = "list");
// The lines of a file, each ended by the separator (the last may lack it),
// read as they come into a buffer of fixed size: path "-" is standard
// input. Each line that fits the buffer with a NUL after it is given to
// line(context, LINE, N), N counting from 1, LINE without its separator and
// followed by a NUL in the buffer; blank lines are skipped. One longer is
// given once to too_long(context, N, START), START what the buffer holds of
// it, and left out; a line that runs on past kLongestSkippedEntry bytes
// gives up the file. NotWhole when the file cannot be opened or read or is
// given up (told on standard error, as for_each_listed_path tells it),
// else Whole.
struct LineReading {
    std::span<char> buffer;
    void (*line)(void* context, std::string_view line, std::uint64_t number);
    void (*too_long)(void* context, std::uint64_t number, std::string_view start);
    void* context;
    const char* what = "list";  // the file, as a line without end names it
};
ListRead for_each_line(const char* program, const char* path, char separator, const LineReading& reading);

using ListedPathVisitor = void (*)(void* context, const char* path);
ListRead for_each_listed_path(const char* program, const char* list_path, char separator,
                              ListedPathVisitor visit, void* context);

// The same with any callable taking the path, such as a lambda.
template <typename Visit>
ListRead for_each_listed_path(const char* program, const char* list_path, char separator,
                              Visit&& visit) {
    using Callable = std::remove_reference_t<Visit>;
    const ListedPathVisitor call = [](void* context, const char* path) {
        (*static_cast<Callable*>(context))(path);
    };
    return for_each_listed_path(program, list_path, separator, call, &visit);
}

// The images a companion's command line names, in order: its operands,
// then the paths of the --files-from list, if there is one, as the list is
// read. Standard input is claimed once for them all: first for the
// operands, before anything is read, then for each path of the list as it
// comes (see StandardInput).
class NamedImages {
public:
    // list: the --files-from argument or nullptr; nul: its paths end with
    // NUL bytes (-0), not newlines.
    NamedImages(const char* program, std::span<char*> operands, const char* list, bool nul,
                ListedStdin listed) noexcept
        : program_(program), operands_(operands), list_(list), separator_(nul ? '\0' : '\n'),
          listed_(listed), input_(program, list) {}

    // Neither an operand nor a list: a wrong command line.
    bool none() const noexcept { return operands_.empty() && list_ == nullptr; }
    std::span<char*> operands() const noexcept { return operands_; }

    // Claims standard input for the operands that are "-": false, and told,
    // at the first one too many, before anything is read.
    bool claim_operands() noexcept { return input_.claim_operands(operands_); }
    // Claims it for a path named besides the images (velkan-diff's reference),
    // or for a path of the list that for_each_listed gave.
    bool claim(const char* path) noexcept { return input_.claim(path); }

    // Calls visit(path, NamedIn) for each operand and then for each path of
    // the list, claiming standard input for those of the list that are "-". One that
    // cannot have it is told and given to left_out(path) instead. False when
    // a path was left out or the list could not be read (told on standard
    // error, see for_each_listed_path); true otherwise, however each image
    // fares.
    template <typename Visit, typename LeftOut>
    bool for_each(Visit&& visit, LeftOut&& left_out) {
        for (const char* path : operands_) visit(path, NamedIn::CommandLine);
        if (list_ == nullptr) return true;
        bool all = true;
        const ListRead read = for_each_listed_path(program_, list_, separator_, [&](const char* path) {
            if (input_.claim(path, listed_ == ListedStdin::AmongTheListAndTheImages)) {
                visit(path, NamedIn::List);
            } else {
                all = false;
                left_out(path);
            }
        });
        return read == ListRead::Whole && all;
    }

    // Calls visit(path) for each path of the list, claiming nothing: for a
    // program that needs every path before it starts, and claims each then.
    template <typename Visit>
    ListRead for_each_listed(Visit&& visit) {
        return list_ == nullptr ? ListRead::Whole : for_each_listed_path(program_, list_, separator_, visit);
    }

private:
    const char* program_;
    std::span<char*> operands_;
    const char* list_;
    char separator_;
    ListedStdin listed_;
    StandardInput input_;
};

// Standard output written piece by piece. After the first failure nothing
// more is written; close() closes standard output and, when any of the text
// was lost, says "PROGRAM: standard output: REASON" on standard error and
// returns false.
class StdoutWriter {
public:
    explicit StdoutWriter(const char* program) noexcept : program_(program) {}
    void write(std::string_view text) noexcept;
    bool close() noexcept;

private:
    const char* program_;
    int error_ = 0;
};

// Writes the whole text to standard output and closes it, as StdoutWriter.
bool write_stdout(const char* program, std::string_view text);

// Ends standard output, the one way every companion ends it: closes the
// stream (writing what it holds) and, when any of the output was lost, says
// "PROGRAM: standard output: REASON" on standard error and returns false.
// write_error is the errno of the first write that failed (0: none), by
// StdoutWriter or by a writer of its own to the file descriptor; when there
// was none, the close's own failure is the reason.
bool finish_stdout(const char* program, int write_error);

}  // namespace velkan
