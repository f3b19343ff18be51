// velkan-set: writes a CDU image with some of its settings changed.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "cli/image_file.h"
#include "set/assign.h"
#include "set/describe.h"
#include "writers/file_name.h"
#include "diff/compare.h"
#include "set/document_assignments.h"
#include "sections/sections.h"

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
    "      --new LENGTH     start from LENGTH zero bytes (2048 or 3584), not IMAGE\n"
    "  -f, --force          write numbers an enumerated setting gives no description,\n"
    "                       take an image of another length than 2048 or 3584 bytes,\n"
    "                       and replace a file the user may not write (-i)\n"
    "  -q, --quiet          do not list the changes of a write on standard error\n"
    "      --keys           list every KEY and where the report shows it\n"
    "      --describe       show where each KEY lies and the values it takes, and\n"
    "                       with IMAGE (an operand that is no key) its value there\n"
    "      --help, --version\n"
    "Exit status: 0 when the image was written or the changes shown, 2 on trouble,\n"
    "3 when written but the directory could not be synced.\n";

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
bool take_input(const char* path, velkan::WholeFile file, std::vector<std::uint8_t>& bytes) {
    switch (file.status) {
        case velkan::ReadStatus::Read:
            bytes = std::move(file.bytes);
            return true;
        case velkan::ReadStatus::TooLarge:
            say(std::string(name_of_input(path)) + ": larger than any CDU image (over 1 MiB)");
            return false;
        case velkan::ReadStatus::Failed:
            say(std::string(name_of_input(path)) + ": " + std::strerror(file.error));
            return false;
    }
    return false;
}

bool read_input(const char* path, std::vector<std::uint8_t>& bytes) {
    return take_input(path, velkan::is_stdin(path) ? velkan::read_whole(stdin) : velkan::read_whole(path), bytes);
}

// The settings, SMART entries and reserved bits that differ, as velkan-diff
// lists them, A being the image before and B the image after.
std::string changes(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    const velkan::CduImage images[2] = {velkan::loaded_image(before), velkan::loaded_image(after)};
    velkan::RecordedReport reports[2];
    velkan::write_report(images[0], reports[0]);
    velkan::write_report(images[1], reports[1]);
    const std::size_t loaded = std::min(before.size(), velkan::kImageSize);
    return velkan::comparison_lines(
        velkan::compare({reports[0], loaded, &images[0]}, {reports[1], loaded, &images[1]}));
}

}  // namespace

int main(int argc, char** argv) {
    bool in_place = false, force = false, quiet = false, keys = false, describe = false;
    const char* output = nullptr;
    const char* document = nullptr;
    const char* new_length = nullptr;
    const velkan::CompanionOption options[] = {
        {"-o", "--output", nullptr, &output},  {"-i", "--in-place", &in_place},
        {"", "--from-json", nullptr, &document}, {"", "--new", nullptr, &new_length},
        {"-f", "--force", &force},             {"-q", "--quiet", &quiet},
        {"", "--keys", &keys},                 {"", "--describe", &describe},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    if (keys) return velkan::write_stdout(kProgram, velkan::key_listing()) ? 0 : kTrouble;
    if (describe) {
        if (output != nullptr || in_place || document != nullptr || new_length != nullptr)
            return usage_error("--describe takes no -o, -i, --from-json or --new");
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
        if (n != "2048" && n != "3584") return usage_error("--new takes 2048 or 3584, not '" + std::string(n) + "'");
        length = n == "2048" ? 2048 : 3584;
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
    if (image_path != nullptr && !force && image.size() != 2048 && image.size() != 3584) {
        say(std::string(name_of_input(image_path)) + ": " + std::to_string(image.size()) +
            " bytes, not the 2048 or 3584 of a CDU image; --force takes it anyway");
        return kTrouble;
    }

    // Every assignment is read, so that every refusal is told at once.
    std::vector<std::string> errors;
    std::vector<velkan::Assignment> from_document;
    if (document != nullptr) {
        std::vector<std::uint8_t> text;
        if (!read_input(document, text)) return kTrouble;
        velkan::DocumentAssignments d = velkan::document_assignments(
            {reinterpret_cast<const char*>(text.data()), text.size()},
            {.force = force, .where = name_of_input(document)});
        errors = std::move(d.errors);
        from_document = std::move(d.assignments);
    }
    std::vector<velkan::Assignment> given;
    for (const char* text : assignments) {
        velkan::ParsedAssignment parsed = velkan::parse_assignment(text, {.force = force, .where = {}});
        if (parsed.ok) given.push_back(std::move(parsed.assignment));
        else errors.push_back(std::move(parsed.error));
    }
    const std::vector<std::uint8_t> before = image;
    if (errors.empty())
        errors = velkan::apply_assignments(
            image, velkan::override_assignments(std::move(from_document), std::move(given)));
    if (!errors.empty()) {
        for (const std::string& e : errors) say(e);
        return kTrouble;
    }

    // A file that would get its own bytes again is left alone: the same
    // inode, its times and its other names.
    if (in_place && image == before) {
        if (!quiet) say(name_of_input(image_path) + ": no change; nothing written");
        return 0;
    }

    const std::string listed = changes(before, image);
    if (output == nullptr && !in_place) {
        if (!quiet) say("dry run: nothing written (-o OUT or -i writes the image)");
        return velkan::write_stdout(kProgram, listed) ? 0 : kTrouble;
    }
    if (to_stdout) {
        if (!velkan::write_stdout(kProgram, {reinterpret_cast<const char*>(image.data()), image.size()}))
            return kTrouble;
        if (!quiet) std::fwrite(listed.data(), 1, listed.size(), stderr);
        return 0;
    }
    const velkan::Replacement replaced = target.replace(image);
    if (replaced.outcome == velkan::ReplaceOutcome::Failed) {
        say(replaced.message);
        return kTrouble;
    }
    if (!quiet) std::fwrite(listed.data(), 1, listed.size(), stderr);
    if (replaced.outcome == velkan::ReplaceOutcome::NotDurable) {
        say(replaced.message);
        return kNotDurable;
    }
    return 0;
}
