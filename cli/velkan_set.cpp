// velkan-set: writes a CDU image with some of its settings changed.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "cli/file_replace.h"
#include "set/assign.h"
#include "set/describe.h"
#include "set/document_assignments.h"
#include "set/edit.h"
#include "set/settings_file.h"
#include "writers/file_name.h"

namespace {

constexpr const char* kProgram = "velkan-set";
constexpr int kTrouble = velkan::kTroubleStatus;
// The file was replaced, but the directory that names it could not be
// synced: the new bytes may not survive a crash.
constexpr int kNotDurable = 3;

constexpr std::string_view kUsage =
    "usage: velkan-set [OPTION...] IMAGE [KEY=VALUE...]\n"
    "       velkan-set [OPTION...] --new 2048|3584 [KEY=VALUE...]\n"
    "       velkan-set --describe [IMAGE] KEY...\n"
    "Writes a CDU image with the settings changed; without -o or -i it only shows\n"
    "the changes. IMAGE may be - for standard input.\n"
    "  -o, --output OUT     write the new image to OUT (- for standard output)\n"
    "  -i, --in-place       replace IMAGE\n"
    "      --from-json FILE assign every setting and SMART entry of a JSON document\n"
    "                       of an image (- for standard input); KEY=VALUE overrides it\n"
    "      --from-file FILE assign every line of the settings text of an image\n"
    "                       (- for standard input); KEY=VALUE overrides it\n"
    "      --new LENGTH     start from LENGTH zero bytes (2048 or 3584; with --force\n"
    "                       any length up to 1 MiB), not IMAGE\n"
    "  -f, --force          write an image that has findings (as velkan-check finds\n"
    "                       them) the input did not have, still listing them; take\n"
    "                       an image of another length than 2048 or 3584 bytes; and\n"
    "                       replace a file the user may not write (-i)\n"
    "  -q, --quiet          do not list the changes of a write on standard error\n"
    "      --keys           list every KEY and where the report shows it\n"
    "      --describe       show where each KEY lies and the values it takes, and\n"
    "                       with IMAGE (an operand that is no key) its value there\n"
    "      --help, --version\n"
    "Exit status: 0 when the image was written or the changes shown, 2 on trouble\n"
    "or a refusal, 3 when written but the directory could not be synced.\n";

void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

// A wrong command line: the message, then the usage, on standard error.
int usage_error(const std::string& message) {
    say(message);
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return kTrouble;
}

std::string name_of_input(const char* path) {
    return velkan::is_stdin(path) ? "standard input" : velkan::shown_name(path);
}

// Takes what was read of the file or standard input; false after saying why
// it could not be read whole.
bool take_input(const char* path, velkan::WholeFile file, std::vector<std::uint8_t>& bytes,
                const std::string& too_large = "larger than any CDU image (over " +
                                               std::string(velkan::kMaxImageFileText) + ")") {
    switch (file.status) {
        case velkan::ReadStatus::Read:
            bytes = std::move(file.bytes);
            return true;
        case velkan::ReadStatus::TooLarge:
            say(std::string(name_of_input(path)) + ": " + too_large);
            return false;
        case velkan::ReadStatus::Failed:
            say(std::string(name_of_input(path)) + ": " + std::strerror(file.error));
            return false;
    }
    return false;
}

bool read_input(const char* path, std::vector<std::uint8_t>& bytes) {
    return take_input(path, velkan::is_stdin(path) ? velkan::read_whole(STDIN_FILENO) : velkan::read_whole(path), bytes);
}

// A document is read up to its own limit, not an image's.
bool read_document(const char* path, std::vector<std::uint8_t>& bytes) {
    const std::size_t limit = velkan::kMaxDocumentSize;
    return take_input(path,
                      velkan::is_stdin(path) ? velkan::read_whole(STDIN_FILENO, limit) : velkan::read_whole(path, limit),
                      bytes, "larger than a document may be (over " + std::string(velkan::kMaxDocumentSizeText) + ")");
}

// And a settings file up to its own.
bool read_settings_file(const char* path, std::vector<std::uint8_t>& bytes) {
    const std::size_t limit = velkan::kMaxSettingsFileSize;
    return take_input(path, velkan::is_stdin(path) ? velkan::read_whole(STDIN_FILENO, limit) : velkan::read_whole(path, limit),
                      bytes,
                      "larger than a settings file may be (over " + std::string(velkan::kMaxSettingsFileSizeText) + ")");
}

// The length --new gives: 2048 or 3584, or with force any length an image
// file may have; none for anything else.
std::optional<std::size_t> new_image_length(std::string_view n, bool force) {
    if (n == "2048" || n == "3584") return n == "2048" ? 2048 : 3584;
    if (!force || n.empty() || n.size() > 7 || n.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::size_t length = std::stoul(std::string(n));
    if (length > velkan::kMaxImageFile) return std::nullopt;
    return length;
}

}  // namespace

int main(int argc, char** argv) {
    bool in_place = false, force = false, quiet = false, keys = false, describe = false;
    const char* output = nullptr;
    const char* document = nullptr;
    const char* settings_file = nullptr;
    const char* new_length = nullptr;
    const velkan::CompanionOption options[] = {
        {"-o", "--output", nullptr, &output},  {"-i", "--in-place", &in_place},
        {"", "--from-json", nullptr, &document}, {"", "--from-file", nullptr, &settings_file},
        {"", "--new", nullptr, &new_length},
        {"-f", "--force", &force},             {"-q", "--quiet", &quiet},
        {"", "--keys", &keys},                 {"", "--describe", &describe},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    if (keys) return velkan::write_stdout(kProgram, velkan::key_listing()) ? 0 : kTrouble;
    if (describe) {
        if (output != nullptr || in_place || document != nullptr || settings_file != nullptr || new_length != nullptr)
            return usage_error("--describe takes no -o, -i, --from-json, --from-file or --new");
        // The first operand is the image unless it has a key's form.
        std::span<char*> operands = line.operands;
        std::optional<velkan::CduImage> image;
        if (!operands.empty() && !velkan::is_key(operands.front())) {
            std::vector<std::uint8_t> bytes;
            if (!read_input(operands.front(), bytes)) return kTrouble;
            image = velkan::loaded_image(bytes);
            operands = operands.subspan(1);
        }
        if (operands.empty()) return usage_error("--describe needs a KEY");
        const std::vector<std::string_view> names(operands.begin(), operands.end());
        std::vector<std::string> errors;
        const std::string text = velkan::describe_settings(names, image ? &*image : nullptr, errors);
        for (const std::string& e : errors) say(e);
        const bool written = velkan::write_stdout(kProgram, text);
        return written && errors.empty() ? 0 : kTrouble;
    }

    // Without --new the first operand is the image; the others are assignments.
    std::span<char*> assignments = line.operands;
    const char* image_path = nullptr;
    std::size_t length = 0;
    if (new_length != nullptr) {
        const std::string_view n = new_length;
        const std::optional<std::size_t> given = new_image_length(n, force);
        if (!given && !force) return usage_error("--new takes 2048 or 3584, not '" + std::string(n) + "'");
        if (!given)
            return usage_error("--new takes 2048 or 3584, or with --force any length up to 1048576, not '" +
                               std::string(n) + "'");
        length = *given;
    } else {
        if (assignments.empty()) return usage_error("no IMAGE");
        image_path = assignments.front();
        assignments = assignments.subspan(1);
    }
    if (in_place && output != nullptr) return usage_error("-o and --in-place cannot be used together");
    if (in_place && image_path == nullptr) return usage_error("--in-place needs an IMAGE, not --new");
    if (in_place && velkan::is_stdin(image_path)) return usage_error("--in-place cannot replace standard input");
    if (image_path != nullptr && document != nullptr && velkan::is_stdin(image_path) && velkan::is_stdin(document))
        return usage_error("standard input can be only one of IMAGE and the --from-json document");
    if (document != nullptr && settings_file != nullptr)
        return usage_error("--from-json and --from-file cannot be used together");
    if (image_path != nullptr && settings_file != nullptr && velkan::is_stdin(image_path) &&
        velkan::is_stdin(settings_file))
        return usage_error("standard input can be only one of IMAGE and the --from-file settings");
    const bool to_stdout = output != nullptr && velkan::is_stdin(output);
    if (to_stdout && isatty(STDOUT_FILENO)) {
        say("standard output is a terminal; not writing an image to it (redirect it, or use -o FILE)");
        return kTrouble;
    }

    // The file to write is locked before anything is read, so that another
    // run on it waits until this one has replaced it; -i reads the image
    // through the lock.
    velkan::ReplacedFile target;
    if (in_place || (output != nullptr && !to_stdout)) {
        const std::string failure = target.lock(in_place ? image_path : output,
                                                {.must_exist = in_place, .writable = in_place && !force});
        if (!failure.empty()) {
            say(failure);
            return kTrouble;
        }
    }
    std::vector<std::uint8_t> image(length, 0);
    if (in_place) {
        if (!take_input(image_path, target.read(), image)) return kTrouble;
    } else if (image_path != nullptr && !read_input(image_path, image)) {
        return kTrouble;
    }
    // Refused before the document is read, as it is before anything else.
    const std::string image_name = image_path != nullptr ? name_of_input(image_path) : std::string();
    if (const std::string refusal = velkan::length_refusal(image.size(), image_name, force); !refusal.empty()) {
        say(refusal);
        return kTrouble;
    }
    std::vector<std::uint8_t> text;
    std::optional<std::string_view> document_text;
    if (document != nullptr) {
        if (!read_document(document, text)) return kTrouble;
        document_text = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
    }
    const std::string document_name = document != nullptr ? name_of_input(document) : std::string();
    std::vector<std::uint8_t> settings_text;
    std::optional<std::string_view> settings;
    if (settings_file != nullptr) {
        if (!read_settings_file(settings_file, settings_text)) return kTrouble;
        settings = std::string_view(reinterpret_cast<const char*>(settings_text.data()), settings_text.size());
    }
    const std::string settings_name = settings_file != nullptr ? name_of_input(settings_file) : std::string();
    const std::vector<std::string_view> texts(assignments.begin(), assignments.end());
    const velkan::Edit edit = velkan::edit_image({.image = image,
                                                  .image_name = image_name,
                                                  .image_path = image_path != nullptr ? image_path : "",
                                                  .document = document_text,
                                                  .document_name = document_name,
                                                  .settings_file = settings,
                                                  .settings_file_name = settings_name,
                                                  .assignments = texts,
                                                  .force = force});
    // Every refusal is told at once, and so is every finding that --force
    // lets through.
    for (const std::string& note : edit.notes) say(note);
    for (const velkan::NewFinding& f : edit.new_findings) say(f.message);
    for (const std::string& e : edit.errors) say(e);
    if (!edit.errors.empty()) return kTrouble;

    // A file that would get its own bytes again is left alone: the same
    // inode, its times and its other names.
    if (!edit.changed && in_place) {
        if (!quiet) say(image_name + ": no change; nothing written");
        return 0;
    }
    const bool dry_run = output == nullptr && !in_place;
    if (!edit.changed && dry_run) {
        if (!quiet) say("dry run: no change");
        return 0;
    }

    const std::string listed = edit.changed ? velkan::change_lines(image, edit.image) : std::string();
    const auto tell_changes = [&] {
        if (quiet) return;
        if (edit.changed) std::fwrite(listed.data(), 1, listed.size(), stderr);
        else say("no change; the image is written as it was");
    };
    if (dry_run) {
        if (!quiet) say("dry run: nothing written (-o OUT or -i writes the image)");
        return velkan::write_stdout(kProgram, listed) ? 0 : kTrouble;
    }
    if (to_stdout) {
        if (!velkan::write_stdout(kProgram, {reinterpret_cast<const char*>(edit.image.data()), edit.image.size()}))
            return kTrouble;
        tell_changes();
        return 0;
    }
    const velkan::Replacement replaced = target.replace(edit.image);
    if (replaced.outcome == velkan::ReplaceOutcome::Failed) {
        say(replaced.message);
        return kTrouble;
    }
    tell_changes();
    if (replaced.outcome == velkan::ReplaceOutcome::NotDurable) {
        say(replaced.message);
        return kNotDurable;
    }
    return 0;
}
