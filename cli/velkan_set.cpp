// velkan-set: writes a CDU image with some of its settings changed.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "cli/file_replace.h"
#include "cli/read_file.h"
#include "set/assign.h"
#include "set/describe.h"
#include "set/document_assignments.h"
#include "set/edit.h"
#include "set/list_edit.h"
#include "set/plan.h"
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
    "       velkan-set [OPTION...] --files-from LIST [-0] [IMAGE...] [KEY=VALUE...]\n"
    "       velkan-set --describe [IMAGE] KEY...\n"
    "Writes a CDU image with the settings changed; without -o or -i it only shows\n"
    "the changes. IMAGE may be - for standard input.\n"
    "  -o, --output OUT     write the new image to OUT (- for standard output)\n"
    "  -i, --in-place       replace IMAGE\n"
    "      --from-json FILE assign every setting and SMART entry of a JSON document\n"
    "                       of an image, full or compact (and a compact one's\n"
    "                       reserved bits); - for standard input; KEY=VALUE\n"
    "                       overrides it\n"
    "      --from-file FILE assign every line of the settings text of an image\n"
    "                       (- for standard input); KEY=VALUE overrides it\n"
    "      --new LENGTH     start from LENGTH zero bytes (2048 or 3584; with --force\n"
    "                       any length up to 1 MiB), not IMAGE\n"
    "  -f, --force          write an image that has findings (as velkan-check finds\n"
    "                       them) the input did not have, still listing them; take\n"
    "                       an image of another length than 2048 or 3584 bytes; and\n"
    "                       replace a file the user may not write (-i)\n"
    "  -q, --quiet          do not list the changes of a write on standard error\n"
    "      --files-from LIST\n"
    "                       edit each image LIST names (- for standard input), one\n"
    "                       per line, after the IMAGEs, each on its own; -i replaces\n"
    "                       them, --output-dir writes them, else the changes are shown\n"
    "  -0, --null           the paths in LIST end with NUL bytes, not newlines\n"
    "      --output-dir DIR write each image of a list to DIR under its base name\n"
    "      --json           for a list, one JSON Lines document per image on\n"
    "                       standard output\n"
    "      --skip-absent    for a list, leave out a setting an image's layout does\n"
    "                       not have instead of refusing the image\n"
    "      --keys           list every KEY and where the report shows it\n"
    "      --describe       show where each KEY lies and the values it takes, and\n"
    "                       with IMAGE (an operand that is no key) its value there\n"
    "      --help, --version\n"
    "Exit status: 0 when the image was written or the changes shown (for a list:\n"
    "every image written, unchanged or shown), 2 on trouble or a refusal (of any\n"
    "image), 3 when written but a directory could not be synced.\n";

// Messages go to standard error because standard output may be carrying the image, the dry run's
// list or the --describe text. The message is passed as an argument and not as the format, so a
// percent sign in a file name prints as it is.
void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

// A wrong command line: the message, then the usage, on standard error.
int usage_error(const std::string& message) {
    say(message);
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return kTrouble;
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
            say(velkan::input_name(path) + ": " + too_large);
            return false;
        case velkan::ReadStatus::Failed:
            say(velkan::input_name(path) + ": " + std::strerror(file.error));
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
    return take_input(path, velkan::is_stdin(path) ? velkan::read_whole(STDIN_FILENO, limit) : velkan::read_whole(path, limit),
                      bytes, "larger than a document may be (over " + std::string(velkan::kMaxDocumentSizeText) + ")");
}

// And a settings file up to its own.
bool read_settings_file(const char* path, std::vector<std::uint8_t>& bytes) {
    const std::size_t limit = velkan::kMaxSettingsFileSize;
    return take_input(path, velkan::is_stdin(path) ? velkan::read_whole(STDIN_FILENO, limit) : velkan::read_whole(path, limit),
                      bytes,
                      "larger than a settings file may be (over " + std::string(velkan::kMaxSettingsFileSizeText) + ")");
}

// --describe: where each key lies and the values it takes, and its value
// in the image when one is named.
int describe(const velkan::SetPlan& plan) {
    std::optional<velkan::CduImage> image;
    if (plan.image_path != nullptr) {
        std::vector<std::uint8_t> bytes;
        if (!read_input(plan.image_path, bytes)) return kTrouble;
        image = velkan::loaded_image(bytes);
    }
    if (plan.operands.empty()) return usage_error("--describe needs a KEY");
    const std::vector<std::string_view> names(plan.operands.begin(), plan.operands.end());
    std::vector<std::string> errors;
    const std::string text = velkan::describe_settings(names, image ? &*image : nullptr, errors);
    for (const std::string& e : errors) say(e);
    const bool written = velkan::write_stdout(kProgram, text);
    return written && errors.empty() ? 0 : kTrouble;
}

// The image to edit, through the lock of the file to write (taken before
// anything is read, so that another run on it waits until this one has
// replaced it; -i reads the image through it), and refused for its length
// before the document is read, as it is before anything else. False after
// saying why not.
bool read_image(const velkan::SetPlan& plan, velkan::ReplacedFile& target, std::vector<std::uint8_t>& image) {
    if (plan.target != nullptr) {
        const bool in_place = plan.output == velkan::SetOutput::InPlace;
        const std::string failure = target.lock(plan.target, {.must_exist = in_place, .writable = in_place && !plan.force});
        if (!failure.empty()) {
            say(failure);
            return false;
        }
    }
    image.assign(plan.new_length, 0);
    if (plan.output == velkan::SetOutput::InPlace) {
        if (!take_input(plan.image_path, target.read(), image)) return false;
    } else if (plan.image_path != nullptr && !read_input(plan.image_path, image)) {
        return false;
    }
    if (const std::string refusal = velkan::length_refusal(image.size(), plan.image_name, plan.force);
        !refusal.empty()) {
        say(refusal);
        return false;
    }
    return true;
}

// The edit of the image by the document and the assignments; every refusal
// is told at once, and so is every finding that --force lets through. False
// when refused.
bool edit(const velkan::SetPlan& plan, const std::vector<std::uint8_t>& image, velkan::Edit& edit) {
    std::vector<std::uint8_t> text;
    std::optional<std::string_view> document_text;
    if (plan.document != nullptr) {
        if (!read_document(plan.document, text)) return false;
        document_text = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
    }
    std::vector<std::uint8_t> settings_text;
    std::optional<std::string_view> settings;
    if (plan.settings_file != nullptr) {
        if (!read_settings_file(plan.settings_file, settings_text)) return false;
        settings = std::string_view(reinterpret_cast<const char*>(settings_text.data()), settings_text.size());
    }
    const std::vector<std::string_view> texts(plan.operands.begin(), plan.operands.end());
    edit = velkan::edit_image({.image = image,
                               .image_name = plan.image_name,
                               .image_path = plan.image_path != nullptr ? plan.image_path : "",
                               .document = document_text,
                               .document_name = plan.document_name,
                               .settings_file = settings,
                               .settings_file_name = plan.settings_file_name,
                               .assignments = texts,
                               .force = plan.force});
    for (const std::string& note : edit.notes) say(note);
    for (const velkan::NewFinding& f : edit.new_findings) say(f.message);
    for (const std::string& e : edit.errors) say(e);
    return edit.errors.empty();
}

// Shows the edit or writes it where the plan says; the exit status.
int write(const velkan::SetPlan& plan, velkan::ReplacedFile& target, const std::vector<std::uint8_t>& image,
          const velkan::Edit& edit) {
    // A file that would get its own bytes again is left alone: the same
    // inode, its times and its other names.
    if (!edit.changed && plan.output == velkan::SetOutput::InPlace) {
        if (!plan.quiet) say(plan.image_name + ": no change; nothing written");
        return 0;
    }
    const bool dry_run = plan.output == velkan::SetOutput::DryRun;
    if (!edit.changed && dry_run) {
        if (!plan.quiet) say("dry run: no change");
        return 0;
    }

    // The change lines are made only where they are shown.
    const std::string listed =
        edit.changed && (dry_run || !plan.quiet) ? velkan::change_lines(image, edit.image) : std::string();
    const auto tell_changes = [&] {
        if (plan.quiet) return;
        if (edit.changed) std::fwrite(listed.data(), 1, listed.size(), stderr);
        else say("no change; the image is written as it was");
    };
    if (dry_run) {
        if (!plan.quiet) say("dry run: nothing written (-o OUT or -i writes the image)");
        return velkan::write_stdout(kProgram, listed) ? 0 : kTrouble;
    }
    if (plan.output == velkan::SetOutput::StandardOutput) {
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


// What --output-dir names a path's image by, after its last slash.
std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A list of images: each locked, read, edited, checked and written on its
// own, as one run on one image does, whatever comes of the others; but the
// directory each is renamed in is synced once for the images written to it
// in a row, and a directory that could not be synced is told on a line of
// its own.
class ListRun {
public:
    ListRun(const velkan::SetPlan& plan, const velkan::ListEditOptions& options)
        : plan_(plan), options_(options) {}

    void edit(const char* path) {
        velkan::ListedImage image = edit_one(path);
        tell_unsynced(syncs_.take_unsynced());
        tell(image);
    }

    // A path of the list that standard input cannot be read for again: told already.
    void left_out(const char* path) {
        velkan::ListedImage image =
            velkan::unread_image(path, velkan::ListOutcome::Failed, "standard input can be read only once");
        told_ = true;
        tell(image, false);
    }

    // An image refused before anything is read.
    void refuse(const char* path, std::string message) {
        tell(velkan::unread_image(path, velkan::ListOutcome::Refused, std::move(message)));
    }

    // The closing count and the exit status. trouble: the list could not be
    // read whole.
    int finish(bool trouble) {
        tell_unsynced(syncs_.sync());
        const bool written = out_.close();
        say(tally_.line(options_.dry_run));
        return tally_.exit_status(trouble || told_ || !written);
    }

private:
    velkan::ListedImage edit_one(const char* path) {
        const bool to_stdin = velkan::is_stdin(path);
        velkan::ReplacedFile target;
        std::string where;  // the file to write
        if (plan_.output == velkan::SetOutput::InPlace) {
            if (to_stdin)
                return velkan::unread_image(path, velkan::ListOutcome::Refused, "--in-place cannot replace standard input");
            where = path;
        } else if (plan_.output == velkan::SetOutput::Directory) {
            where = std::string(plan_.output_dir) + "/" + std::string(base_name(path));
        }
        if (!where.empty()) {
            const bool in_place = plan_.output == velkan::SetOutput::InPlace;
            std::string failure = target.lock(where, {.must_exist = in_place, .writable = in_place && !plan_.force});
            if (!failure.empty()) return velkan::unread_image(path, velkan::ListOutcome::Failed, std::move(failure));
        }
        velkan::WholeFile file = plan_.output == velkan::SetOutput::InPlace ? target.read()
                                 : to_stdin                              ? velkan::read_whole(STDIN_FILENO)
                                                                         : velkan::read_whole(path);
        if (file.status == velkan::ReadStatus::TooLarge)
            return velkan::unread_image(path, velkan::ListOutcome::Failed,
                                        "larger than any CDU image (over " + std::string(velkan::kMaxImageFileText) + ")");
        if (file.status == velkan::ReadStatus::Failed)
            return velkan::unread_image(path, velkan::ListOutcome::Failed, std::strerror(file.error));
        velkan::ListedImage image = velkan::edit_listed_image(path, std::move(file.bytes), options_);
        const bool to_write = image.outcome == velkan::ListOutcome::Written ||
                              (image.outcome == velkan::ListOutcome::Unchanged && options_.write_unchanged);
        if (!to_write) return image;
        const velkan::Replacement replaced = target.replace(image.edit.image, &syncs_);
        if (replaced.outcome == velkan::ReplaceOutcome::Failed) image.failed(replaced.message);
        else if (replaced.outcome == velkan::ReplaceOutcome::NotDurable) image.written_but(replaced.message);
        return image;
    }

    // A directory that could not be synced after images were written to
    // it: each of them is written but not synced.
    void tell_unsynced(std::optional<velkan::DeferredSync::Unsynced> unsynced) {
        if (!unsynced) return;
        tally_.not_durable += unsynced->files;
        say(unsynced->message);
    }

    void tell(const velkan::ListedImage& image, bool messages = true) {
        tally_.count(image);
        std::string err =
            messages ? velkan::listed_image_messages(image, plan_.quiet, options_.write_unchanged) : std::string();
        const bool shown_changes = image.outcome == velkan::ListOutcome::WouldChange ||
                                   image.outcome == velkan::ListOutcome::Written;
        if (shown_changes && options_.dry_run && !plan_.json) out_.write(velkan::listed_image_changes(image));
        if (shown_changes && !options_.dry_run && !plan_.quiet) err.insert(0, velkan::listed_image_changes(image));
        if (!err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
        if (plan_.json) out_.write(velkan::listed_image_json(image));
    }

    const velkan::SetPlan& plan_;
    const velkan::ListEditOptions& options_;
    velkan::ListTally tally_;
    velkan::StdoutWriter out_{kProgram};
    // The directories of the images written are synced once for those
    // written to each in a row, not after each image.
    velkan::DeferredSync syncs_;
    bool told_ = false;
};

// A list: the document or settings file read once, then image after image.
int edit_list(const velkan::SetPlan& plan, std::span<char*> image_operands) {
    std::vector<std::uint8_t> text;
    velkan::ListEditOptions options;
    if (plan.document != nullptr) {
        if (!read_document(plan.document, text)) return kTrouble;
        options.document = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
        options.document_name = plan.document_name;
    }
    if (plan.settings_file != nullptr) {
        if (!read_settings_file(plan.settings_file, text)) return kTrouble;
        options.settings_file = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
        options.settings_file_name = plan.settings_file_name;
    }
    const std::vector<std::string_view> assignments(plan.operands.begin(), plan.operands.end());
    options.assignments = assignments;
    options.force = plan.force;
    options.skip_absent = plan.skip_absent;
    options.dry_run = plan.output == velkan::SetOutput::DryRun;
    options.write_unchanged = plan.output == velkan::SetOutput::Directory;

    if (plan.output_dir != nullptr) {
        struct stat st {};
        if (stat(plan.output_dir, &st) != 0) {
            say(velkan::shown_name(plan.output_dir) + ": " + std::strerror(errno));
            return kTrouble;
        }
        if (!S_ISDIR(st.st_mode)) {
            say(velkan::shown_name(plan.output_dir) + ": " + std::strerror(ENOTDIR));
            return kTrouble;
        }
    }
    velkan::NamedImages images(kProgram, image_operands, plan.files_from, plan.nul,
                               velkan::ListedStdin::AmongTheListAndTheImages);
    if (!images.claim_operands()) return kTrouble;
    ListRun run(plan, options);
    if (plan.output != velkan::SetOutput::Directory) {
        const bool all = images.for_each([&](const char* path, velkan::NamedIn) { run.edit(path); },
                                         [&](const char* path) { run.left_out(path); });
        return run.finish(!all);
    }

    // Into a directory every path is known first: two images of one base
    // name would write one file, so neither is written, and nothing is
    // written before that is known.
    std::vector<std::string> paths;
    std::vector<bool> unclaimed;
    const bool all = images.for_each([&](const char* path, velkan::NamedIn) { paths.emplace_back(path), unclaimed.push_back(false); },
                                     [&](const char* path) { paths.emplace_back(path), unclaimed.push_back(true); });
    std::map<std::string_view, std::size_t> first_of;
    std::vector<std::size_t> same(paths.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (unclaimed[i] || velkan::is_stdin(paths[i].c_str())) continue;
        const auto [at, fresh] = first_of.emplace(base_name(paths[i]), i);
        if (!fresh) {
            same[i] = at->second;
            if (same[at->second] == paths.size()) same[at->second] = i;
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const char* path = paths[i].c_str();
        const std::string_view base = base_name(paths[i]);
        if (unclaimed[i]) run.left_out(path);
        else if (velkan::is_stdin(path))
            run.refuse(path, "standard input has no name to write it under in " + velkan::shown_name(plan.output_dir));
        else if (base.empty() || base == "." || base == "..")
            run.refuse(path, "no base name to write it under in " + velkan::shown_name(plan.output_dir));
        else if (same[i] != paths.size())
            run.refuse(path, "its base name is also that of " + velkan::shown_name(paths[same[i]]) +
                                 " in the list; neither is written");
        else run.edit(path);
    }
    return run.finish(!all);
}

}  // namespace

int main(int argc, char** argv) {
    velkan::SetCommandLine given;
    const velkan::CompanionOption options[] = {
        {"-o", "--output", nullptr, &given.output},  {"-i", "--in-place", &given.in_place},
        {"", "--from-json", nullptr, &given.document}, {"", "--from-file", nullptr, &given.settings_file},
        {"", "--new", nullptr, &given.new_length},
        {"-f", "--force", &given.force},             {"-q", "--quiet", &given.quiet},
        {"", "--keys", &given.keys},                 {"", "--describe", &given.describe},
        {"", "--files-from", nullptr, &given.files_from}, {"-0", "--null", &given.nul},
        {"", "--output-dir", nullptr, &given.output_dir}, {"", "--json", &given.json},
        {"", "--skip-absent", &given.skip_absent},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    given.operands = line.operands;
    const velkan::SetPlan plan = velkan::plan_set(given);
    if (!plan.refusal.empty()) return usage_error(plan.refusal);
    if (plan.task == velkan::SetTask::Keys)
        return velkan::write_stdout(kProgram, velkan::key_listing()) ? 0 : kTrouble;
    if (plan.task == velkan::SetTask::Describe) return describe(plan);
    if (plan.list) return edit_list(plan, line.operands.first(plan.images.size()));

    if (plan.output == velkan::SetOutput::StandardOutput && isatty(STDOUT_FILENO)) {
        say("standard output is a terminal; not writing an image to it (redirect it, or use -o FILE)");
        return kTrouble;
    }
    velkan::ReplacedFile target;
    std::vector<std::uint8_t> image;
    velkan::Edit edited;
    if (!read_image(plan, target, image) || !edit(plan, image, edited)) return kTrouble;
    return write(plan, target, image, edited);
}
