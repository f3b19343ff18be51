// velkan-set: writes a CDU image with some of its settings changed.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/image_file.h"
#include "report/assign.h"
#include "report/document_assignments.h"
#include "report/recorded_report.h"
#include "report/version.h"
#include "sections/sections.h"

namespace {

constexpr const char* kProgram = "velkan-set";
constexpr int kTrouble = 2;

constexpr std::string_view kUsage =
    "usage: velkan-set [OPTION...] IMAGE [KEY=VALUE...]\n"
    "       velkan-set [OPTION...] --new 2048|3584 [KEY=VALUE...]\n"
    "Writes a CDU image with the settings changed; without -o or -i it only shows\n"
    "the changes.\n"
    "  -o, --output OUT     write the new image to OUT (- for standard output)\n"
    "  -i, --in-place       replace IMAGE\n"
    "      --from-json FILE assign every setting and SMART entry of a velkan-json\n"
    "                       document (- for standard input); KEY=VALUE overrides it\n"
    "      --new LENGTH     start from LENGTH zero bytes (2048 or 3584), not IMAGE\n"
    "  -f, --force          write numbers an enumerated setting gives no description\n"
    "  -q, --quiet          do not list the changes of a write on standard error\n"
    "      --help           show this help\n"
    "      --version        show the version\n"
    "IMAGE may be - for standard input. KEY is a setting's key, as velkan-json\n"
    "shows it, or smart_00 to smart_29. See velkan-set(1).\n";

void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

struct Options {
    std::optional<std::string> output;
    bool in_place = false;
    std::optional<std::string> document;
    std::optional<std::size_t> new_length;
    bool force = false;
    bool quiet = false;
    std::vector<std::string> operands;
};

// The command line, or the exit status when the program ends at once.
struct CommandLine {
    std::optional<Options> options;
    int status = 0;
};

CommandLine usage_error(const std::string& message) {
    say(message);
    std::fputs(kUsage.data(), stderr);
    return {std::nullopt, kTrouble};
}

CommandLine print_and_exit(std::string_view text) {
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return {std::nullopt, std::fclose(stdout) == 0 && ok ? 0 : kTrouble};
}

CommandLine parse_command_line(int argc, char** argv) {
    Options o;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || arg.size() < 2 || arg.front() != '-') {
            o.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        // An option with a value takes the next argument, or "--name=value".
        const auto value = [&](std::string_view name, std::optional<std::string>& into) {
            std::string_view v;
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
                v = arg.substr(name.size() + 1);
            else if (arg == name && i + 1 < argc)
                v = argv[++i];
            else
                return false;
            into = std::string(v);
            return true;
        };
        const auto is = [&](std::string_view name) {
            return arg == name || (arg.substr(0, name.size()) == name && arg.size() > name.size() &&
                                   arg[name.size()] == '=');
        };
        std::optional<std::string> length;
        if (arg == "--help") return print_and_exit(kUsage);
        if (arg == "--version")
            return print_and_exit(std::string(kProgram) + " (Velkan) " + std::string(velkan::kVersion) + "\n");
        if (arg == "-i" || arg == "--in-place") o.in_place = true;
        else if (arg == "-f" || arg == "--force") o.force = true;
        else if (arg == "-q" || arg == "--quiet") o.quiet = true;
        else if (arg == "-o") {
            if (!value("-o", o.output)) return usage_error("option '-o' needs a value");
        } else if (is("--output")) {
            if (!value("--output", o.output)) return usage_error("option '--output' needs a value");
        } else if (is("--from-json")) {
            if (!value("--from-json", o.document)) return usage_error("option '--from-json' needs a value");
        } else if (is("--new")) {
            if (!value("--new", length)) return usage_error("option '--new' needs a value");
            if (*length != "2048" && *length != "3584")
                return usage_error("--new takes 2048 or 3584, not '" + *length + "'");
            o.new_length = *length == "2048" ? 2048 : 3584;
        } else {
            return usage_error("unknown option '" + std::string(arg) + "'");
        }
    }
    return {o, 0};
}

// The changes between two images, as velkan-diff shows them.
std::string changes(const velkan::CduImage& before, const velkan::CduImage& after) {
    velkan::RecordedReport a, b;
    velkan::write_report(before, a);
    velkan::write_report(after, b);
    const auto place = [](const velkan::RecordedSetting& s) {
        std::string out = "[";
        out.append(s.section);
        if (!s.group.empty()) out.append(" / ").append(s.group);
        return out.append("] ").append(s.setting->label);
    };
    const auto shown = [](const velkan::RecordedSetting& s) {
        std::string out = std::to_string(s.value);
        if (s.description != nullptr) out.append(" (").append(s.description->text).append(")");
        return out;
    };
    std::map<const velkan::Setting*, const velkan::RecordedSetting*> in_b;
    for (const auto& s : b.settings) in_b[s.setting] = &s;
    std::map<const velkan::Setting*, bool> in_a;
    std::string out;
    for (const auto& s : a.settings) {
        in_a[s.setting] = true;
        const auto t = in_b.find(s.setting);
        if (t == in_b.end()) out += place(s) + ": only in A: " + shown(s) + "\n";
        else if (t->second->value != s.value) out += place(s) + ": " + shown(s) + " -> " + shown(*t->second) + "\n";
    }
    for (const auto& s : b.settings)
        if (!in_a.count(s.setting)) out += place(s) + ": only in B: " + shown(s) + "\n";
    std::optional<velkan::SmartAttribute> entries[2][velkan::kSmartEntries];
    for (const auto& e : a.smart) entries[0][e.index] = e;
    for (const auto& e : b.smart) entries[1][e.index] = e;
    const auto smart = [](const std::optional<velkan::SmartAttribute>& e) -> std::string {
        if (!e) return "empty";
        char text[32];
        std::snprintf(text, sizeof text, "0x%02x 0x%02x %u 0x%02x", e->attribute, e->internal_id,
                      e->threshold, e->flag);
        return text;
    };
    for (unsigned i = 0; i < velkan::kSmartEntries; ++i) {
        if (smart(entries[0][i]) == smart(entries[1][i])) continue;
        char index[8];
        std::snprintf(index, sizeof index, "%02u", i);
        out += std::string("[SMART] ") + index + ": " + smart(entries[0][i]) + " -> " + smart(entries[1][i]) + "\n";
    }
    return out;
}

bool is_stdin(const std::string& path) { return path == "-"; }

// Reads the file or standard input whole; false after saying why not.
bool read_input(const std::string& path, std::vector<std::uint8_t>& bytes) {
    velkan::WholeFile file = is_stdin(path) ? velkan::read_whole(stdin) : velkan::read_whole(path.c_str());
    const std::string name = is_stdin(path) ? "standard input" : path;
    switch (file.status) {
        case velkan::ReadStatus::Read:
            bytes = std::move(file.bytes);
            return true;
        case velkan::ReadStatus::TooLarge:
            say(name + ": larger than any CDU image (over 1 MiB)");
            return false;
        case velkan::ReadStatus::Failed:
            say(name + ": " + std::strerror(file.error));
            return false;
    }
    return false;
}

bool write_stdout(std::span<const std::uint8_t> bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (written && flushed) return true;
    say(std::string("standard output: ") + std::strerror(error != 0 ? error : EIO));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    if (!command.options) return command.status;
    const Options& o = *command.options;

    std::vector<std::string> assignment_texts = o.operands;
    std::optional<std::string> image_path;
    if (!o.new_length) {
        if (o.operands.empty()) return usage_error("no IMAGE").status;
        image_path = o.operands.front();
        assignment_texts.erase(assignment_texts.begin());
    }
    if (o.in_place && o.output) return usage_error("-o and --in-place cannot be used together").status;
    if (o.in_place && !image_path) return usage_error("--in-place needs an IMAGE, not --new").status;
    if (o.in_place && is_stdin(*image_path)) return usage_error("--in-place cannot replace standard input").status;
    if (image_path && o.document && is_stdin(*image_path) && is_stdin(*o.document))
        return usage_error("standard input can be only one of IMAGE and the --from-json document").status;
    const bool to_stdout = o.output && is_stdin(*o.output);
    if (to_stdout && isatty(STDOUT_FILENO)) {
        say("standard output is a terminal; not writing an image to it (redirect it, or use -o FILE)");
        return kTrouble;
    }

    std::vector<std::uint8_t> image;
    if (o.new_length) image.assign(*o.new_length, 0);
    else if (!read_input(*image_path, image)) return kTrouble;

    std::vector<std::string> errors;
    std::vector<velkan::Assignment> from_document;
    if (o.document) {
        std::vector<std::uint8_t> text;
        if (!read_input(*o.document, text)) return kTrouble;
        const std::string where = is_stdin(*o.document) ? "standard input" : *o.document;
        velkan::DocumentAssignments doc = velkan::document_assignments(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
            {.force = o.force, .where = where});
        errors = std::move(doc.errors);
        from_document = std::move(doc.assignments);
    }
    std::vector<velkan::Assignment> given;
    for (const std::string& text : assignment_texts) {
        velkan::ParsedAssignment parsed = velkan::parse_assignment(text, {.force = o.force, .where = {}});
        if (parsed.ok) given.push_back(std::move(parsed.assignment));
        else errors.push_back(std::move(parsed.error));
    }
    if (errors.empty()) {
        const std::vector<velkan::Assignment> all =
            velkan::override_assignments(std::move(from_document), std::move(given));
        const std::vector<std::uint8_t> before = image;
        errors = velkan::apply_assignments(image, all);
        if (errors.empty()) {
            const std::string listed = changes(velkan::loaded_image(before), velkan::loaded_image(image));
            if (!o.output && !o.in_place) {
                if (!o.quiet) say("dry run: nothing written (-o OUT or -i writes the image)");
                const bool ok = std::fwrite(listed.data(), 1, listed.size(), stdout) == listed.size();
                if (std::fclose(stdout) != 0 || !ok) {
                    say(std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO));
                    return kTrouble;
                }
                return 0;
            }
            if (to_stdout) {
                if (!write_stdout(image)) return kTrouble;
            } else {
                const std::string failure = velkan::replace_file(o.in_place ? *image_path : *o.output, image);
                if (!failure.empty()) {
                    say(failure);
                    return kTrouble;
                }
            }
            if (!o.quiet) std::fputs(listed.c_str(), stderr);
            return 0;
        }
    }
    for (const std::string& e : errors) say(e);
    return kTrouble;
}
