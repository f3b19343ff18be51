#pragma once

// What a velkan-set command line asks for, settled before anything is read:
// which of its three tasks, the image and where the result goes, and the
// names messages give the inputs. A command line that asks for something
// impossible is refused here, with the message the usage follows.

#include <cstddef>
#include <span>
#include <string>

namespace velkan {

// The options as the command line gives them (nullptr: not given) and the
// operands, the arguments that are no options, in order.
struct SetCommandLine {
    std::span<char* const> operands = {};
    const char* output = nullptr;      // -o OUT; "-" is standard output
    const char* document = nullptr;    // --from-json FILE; "-" is standard input
    const char* settings_file = nullptr;  // --from-file FILE; "-" is standard input
    const char* new_length = nullptr;  // --new LENGTH
    bool in_place = false;             // -i
    // A list of images (velkan-set over a fleet).
    const char* files_from = nullptr;  // --files-from LIST; "-" is standard input
    const char* output_dir = nullptr;  // --output-dir DIR
    bool nul = false;                  // -0: the list's paths end with NUL bytes
    bool json = false;                 // --json: a JSON Lines document per image
    bool skip_absent = false;          // --skip-absent
    bool force = false;
    bool quiet = false;
    bool keys = false;
    bool describe = false;
};

enum class SetTask {
    Keys,      // list every key (--keys, whatever else is given)
    Describe,  // describe keys, in an image when one is named (--describe)
    Edit,      // make the edited image and show it or write it
};

// Where an edit goes.
enum class SetOutput {
    DryRun,          // nowhere: the changes are listed on standard output
    StandardOutput,  // -o -
    File,            // -o OUT: a file replaced whole
    InPlace,         // -i: the image's own file, read through its lock
    Directory,       // --output-dir DIR: each image of a list to DIR under its base name
};

struct SetPlan {
    // Not empty: the command line is wrong, for this reason ("-o and
    // --in-place cannot be used together"), and nothing else is done.
    std::string refusal;
    SetTask task = SetTask::Edit;

    // Describe: the image operand (nullptr: none; the first operand is one
    // unless it has a key's form) and the keys, which may be none: that is
    // told after the image is read.
    // Edit: the image's path, nullptr with --new, and the assignments.
    const char* image_path = nullptr;
    std::span<char* const> operands = {};

    // Edit.
    std::size_t new_length = 0;  // of the zeros --new starts from; 0 with an image
    SetOutput output = SetOutput::DryRun;
    const char* target = nullptr;  // the file to lock and replace (File, InPlace)
    // The inputs as messages name them: "standard input" or the path shown
    // as file names are; empty when there is none.
    std::string image_name;
    std::string document_name;
    std::string settings_file_name;
    const char* document = nullptr;
    const char* settings_file = nullptr;
    bool force = false;
    bool quiet = false;

    // A list of images, edited each on its own (set/list_edit.h): with
    // --files-from or --output-dir. The images named on the command line
    // are the operands before the first KEY=VALUE; operands holds the
    // assignments. The output is DryRun, InPlace or Directory.
    bool list = false;
    std::span<char* const> images;
    const char* files_from = nullptr;
    const char* output_dir = nullptr;
    bool nul = false;
    bool json = false;
    bool skip_absent = false;
};

// Whether an operand is an assignment, KEY=VALUE, rather than an image.
bool is_assignment(std::string_view operand) noexcept;

// The plan of a command line. Refused (in this order): --describe with -o,
// -i, --from-json, --from-file or --new; --new with a length other than 2048
// or 3584 (with force, other than one an image file may have); no image and
// no --new; -o with -i; -i with --new; -i of standard input; the image and
// the document both on standard input; --from-json with --from-file; the
// image and the settings file both on standard input.
// A list (--files-from or --output-dir) is refused with --new or -o, -i with
// --output-dir, an image operand after an assignment, and the list on
// standard input with the document or the settings file there too; -0
// without --files-from, and --json or --skip-absent without a list.
SetPlan plan_set(const SetCommandLine& line);

// "standard input" for "-", else the path as file names are shown.
std::string input_name(const char* path);

}  // namespace velkan
