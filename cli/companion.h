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

inline bool is_stdin(std::string_view path) { return path == "-"; }
inline bool is_stdin(const char* path) { return path[0] == '-' && path[1] == '\0'; }

// Standard input can be read only once: by the list of --files-from, by one
// image named on the command line, or by one path of the list. Each use
// claims it in turn; one too many is told on standard error as "PROGRAM:
// standard input can be only one of the images", or "... of the list and
// the images" where a list is among them.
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

// Loads the image an operand names. Trouble - the file cannot be opened, is
// a directory, or a read fails other than at the end of the file - is said
// as "PROGRAM: PATH: REASON" on standard error, and the result is false. The
// first path that cannot be opened and ends in a carriage return adds a hint
// about lists with CR LF line ends.
// Measured, loaded.file_length is the whole file's length (see load_image).
bool load_operand(const char* program, const char* path, CduImage& image, LoadResult& loaded,
                  FileLength length = FileLength::Unmeasured);

// "PROGRAM: NAME: REASON" on standard error, the name shown as file names
// are (writers/file_name.h).
void say_about(const char* program, std::string_view name, const char* reason);

// Calls visit(context, path) for each path the list names, in order: one
// per line, or each ended by a NUL byte when separator is '\0' (the last
// may lack its separator). Empty entries (a blank line, two NULs in a row)
// name no path and are skipped. list_path "-" is standard input. Trouble
// with the list is said on standard error and makes the result false: a
// list that cannot be opened or read ("PROGRAM: LIST: REASON"; the paths
// before a read error have been visited), or a line of a newline-separated
// list that holds a NUL byte ("PROGRAM: LIST: line N: ..."; the line is left
// out, the others visited).
using ListedPathVisitor = void (*)(void* context, const char* path);
bool for_each_listed_path(const char* program, const char* list_path, char separator,
                          ListedPathVisitor visit, void* context);

// The same with any callable taking the path, such as a lambda.
template <typename Visit>
bool for_each_listed_path(const char* program, const char* list_path, char separator,
                          Visit&& visit) {
    using Callable = std::remove_reference_t<Visit>;
    const ListedPathVisitor call = [](void* context, const char* path) {
        (*static_cast<Callable*>(context))(path);
    };
    return for_each_listed_path(program, list_path, separator, call, &visit);
}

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

// Ends output written to standard output's file descriptor by a writer of
// its own, whose first failing write had the errno write_error (0: none).
// On a failure says "PROGRAM: standard output: REASON" and closes standard
// output; otherwise closes it as write_stdout() does. False when any of the
// output was lost.
bool finish_stdout(const char* program, int write_error);

}  // namespace velkan
