// velkan-merge: merges two CDU images changed from one, setting by setting,
// as git's merge driver asks (velkan-merge %O %A %B).

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "cli/file_replace.h"
#include "cli/read_file.h"
#include "merge/merge.h"
#include "writers/file_name.h"
#include "writers/json_writer.h"

namespace {

constexpr const char* kProgram = "velkan-merge";
constexpr int kConflict = 1;
constexpr int kTrouble = velkan::kTroubleStatus;
// The file was replaced, but the directory that names it could not be
// synced, as velkan-set says it.
constexpr int kNotDurable = 3;

constexpr std::string_view kUsage =
    "usage: velkan-merge [-o OUT] [--json] BASE OURS THEIRS\n"
    "Merges OURS and THEIRS, two CDU images changed from BASE, setting by setting,\n"
    "as git's merge driver (velkan-merge %O %A %B): a clean merge replaces OURS; on\n"
    "a conflict every one is listed on standard error and OURS is left as it was.\n"
    "An image may be - for standard input (OURS only with -o).\n"
    "  -o, --output OUT  write the merged image to OUT (- for standard output)\n"
    "                    instead of replacing OURS\n"
    "      --json        the merge's changes and conflicts as one JSON document\n"
    "      --help, --version\n"
    "Exit status: 0 when the merge is clean (and written), 1 on a conflict (nothing\n"
    "written), 2 on trouble, 3 when written but the directory could not be synced.\n";

void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

int usage_error(const std::string& message) {
    say(message);
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return kTrouble;
}

std::string name_of(const char* path) { return velkan::is_stdin(path) ? "standard input" : velkan::shown_name(path); }

// Takes what was read of an image; false after saying why it could not be.
bool take(const char* path, velkan::WholeFile file, std::vector<std::uint8_t>& bytes) {
    switch (file.status) {
        case velkan::ReadStatus::Read:
            bytes = std::move(file.bytes);
            return true;
        case velkan::ReadStatus::TooLarge:
            say(name_of(path) + ": larger than any CDU image (over 1 MiB)");
            return false;
        case velkan::ReadStatus::Failed:
            say(name_of(path) + ": " + std::strerror(file.error));
            return false;
    }
    return false;
}

bool read_image(const char* path, std::vector<std::uint8_t>& bytes) {
    return take(path, velkan::is_stdin(path) ? velkan::read_whole(STDIN_FILENO) : velkan::read_whole(path), bytes);
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    const char* output = nullptr;
    const velkan::CompanionOption options[] = {
        {"-o", "--output", nullptr, &output},
        {"", "--json", &json},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 3, 3};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    const char* paths[3] = {line.operands[0], line.operands[1], line.operands[2]};
    const char* ours_path = paths[1];

    int on_stdin = 0;
    for (const char* path : paths) on_stdin += velkan::is_stdin(path);
    if (on_stdin > 1) return usage_error("standard input can be only one of the images");
    if (output == nullptr && velkan::is_stdin(ours_path))
        return usage_error("OURS is standard input, which cannot be replaced: -o OUT writes the merge");
    const bool to_stdout = output != nullptr && velkan::is_stdin(output);
    if (to_stdout && json) return usage_error("--json and -o - cannot both write to standard output");
    if (to_stdout && isatty(STDOUT_FILENO)) {
        say("standard output is a terminal; not writing an image to it (redirect it, or use -o FILE)");
        return kTrouble;
    }

    // The file to write is locked before anything is read, as velkan-set
    // locks it; OURS, when it is replaced, is read through the lock.
    velkan::ReplacedFile target;
    const bool replace_ours = output == nullptr;
    if (!to_stdout) {
        const std::string failure = target.lock(replace_ours ? ours_path : output, {.must_exist = replace_ours});
        if (!failure.empty()) {
            say(failure);
            return kTrouble;
        }
    }
    std::vector<std::uint8_t> images[3];
    for (unsigned i = 0; i < 3; ++i) {
        const bool through_lock = replace_ours && i == 1;
        if (!(through_lock ? take(paths[i], target.read(), images[i]) : read_image(paths[i], images[i])))
            return kTrouble;
    }
    if (images[0].size() != images[1].size() || images[0].size() != images[2].size()) {
        say("the images' lengths differ: BASE " + name_of(paths[0]) + " " + std::to_string(images[0].size()) +
            " bytes, OURS " + name_of(paths[1]) + " " + std::to_string(images[1].size()) + ", THEIRS " +
            name_of(paths[2]) + " " + std::to_string(images[2].size()));
        return kTrouble;
    }

    const velkan::Merge merge = velkan::merge_images(images[0], images[1], images[2]);
    velkan::MergeNames names{paths[0], paths[1], paths[2], replace_ours ? ours_path : output, false};
    const auto write_document = [&] {
        if (!json) return true;
        std::string text;
        {
            velkan::JsonWriter out(text, velkan::JsonWriter::Layout::Indented);
            velkan::write_merge_json(out, merge, names);
        }
        return velkan::write_stdout(kProgram, text);
    };

    if (!merge.clean()) {
        for (const velkan::MergeConflict& c : merge.conflicts) say(c.message);
        const std::size_t n = merge.conflicts.size();
        // OURS by its part, not its name: under git it is a temporary file
        // whose name tells nothing.
        say(std::to_string(n) + (n == 1 ? " conflict" : " conflicts") + "; nothing written" +
            (replace_ours ? ", OURS left as it was" : std::string()));
        return write_document() ? kConflict : kTrouble;
    }

    int status = 0;
    if (to_stdout) {
        if (!velkan::write_stdout(kProgram, {reinterpret_cast<const char*>(merge.image.data()), merge.image.size()}))
            return kTrouble;
    } else if (!(replace_ours && merge.image == images[1])) {
        // OURS that would get its own bytes again is left alone.
        const velkan::Replacement replaced = target.replace(merge.image);
        if (replaced.outcome == velkan::ReplaceOutcome::Failed) {
            say(replaced.message);
            return kTrouble;
        }
        names.written = true;
        if (replaced.outcome == velkan::ReplaceOutcome::NotDurable) {
            say(replaced.message);
            status = kNotDurable;
        }
    }
    if (to_stdout) names.written = true;
    return write_document() ? status : kTrouble;
}
