// velkan-check: what in CDU images the drive does not define or expect.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/companion.h"
#include "check/check.h"
#include "writers/file_name.h"

namespace {

constexpr const char* kProgram = "velkan-check";
constexpr int kClean = 0;
constexpr int kFound = 1;

constexpr std::string_view kUsage =
    "usage: velkan-check [--help] [--version] [-q|--quiet] [--json]\n"
    "                    [--files-from FILE [-0]] IMAGE...\n"
    "Checks each CDU image for values its settings do not define, numbers above the\n"
    "range a setting's label states, a power-management layout other than 0, 1 or\n"
    "2, a length other than 2048 or 3584 bytes, and reserved bits set beside the\n"
    "settings of a byte. Any one IMAGE may be - for standard input.\n"
    "  -q, --quiet        print nothing; the exit status tells\n"
    "  --json             the findings as one JSON document\n"
    "  --files-from FILE  read more image paths from FILE (- for standard input),\n"
    "                     one per line, after the IMAGEs on the command line\n"
    "  -0, --null         the paths in FILE end with NUL bytes, not newlines\n"
    "After more than one image, or a list, a count of the images with findings\n"
    "goes to standard error.\n"
    "Exit status: 0 when nothing is found, 1 when anything is, 2 on trouble.\n";

// Checks image after image as they are named, writing each one's findings as
// it is checked, so that memory stays the same however many images there are.
class Checker {
public:
    Checker(bool json, bool quiet) : json_(json && !quiet), quiet_(quiet) {
        if (json_) velkan::write_check_json_begin(json_out_);
    }

    void check(const char* path) {
        ++named_;
        velkan::CduImage image;
        velkan::LoadResult loaded;
        if (!velkan::load_operand(kProgram, path, image, loaded, velkan::FileLength::Measured)) {
            ++unread_;
            return;
        }
        ++checked_;
        const std::size_t bytes_read = loaded.bytes_read();
        velkan::check_image(path, image, bytes_read, loaded.file_length, findings_);
        if (!findings_.empty()) ++with_findings_;
        if (quiet_) return;
        if (json_) {
            velkan::write_checked_image_json(json_out_,
                                             {path, bytes_read, loaded.file_length, findings_});
            return;
        }
        if (findings_.empty()) return;
        shown_.clear();
        velkan::append_shown_name(shown_, path);
        for (const velkan::Finding& f : findings_) velkan::append_finding_line(text_, f, shown_);
        if (text_.size() >= kPiece) {
            text_out_.write(text_);
            text_.clear();
        }
    }

    // A path that is not checked, its message told: it names standard input again.
    void refuse() noexcept {
        ++named_;
        ++unread_;
    }

    std::size_t named() const noexcept { return named_; }

    // Ends the output; with a count when asked for. trouble: a path was left
    // out or the list could not be read. The exit status.
    int finish(bool count, bool trouble) {
        bool written = true;
        if (json_) {
            velkan::write_check_json_end(json_out_);
            written = velkan::finish_stdout(kProgram, json_out_.flush() ? 0 : json_out_.error());
        } else if (!quiet_) {
            text_out_.write(text_);
            written = text_out_.close();
        }
        if (count && !quiet_) say_count();
        if (!written || unread_ > 0 || trouble) return velkan::kTroubleStatus;
        return with_findings_ > 0 ? kFound : kClean;
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;

    // "26 of 1999 images have findings", and how many could not be read.
    void say_count() const {
        std::fprintf(stderr, "%s: %zu of %zu %s %s findings", kProgram, with_findings_, checked_,
                     checked_ == 1 ? "image" : "images", with_findings_ == 1 ? "has" : "have");
        if (unread_ > 0) std::fprintf(stderr, "; %zu could not be read", unread_);
        std::fputc('\n', stderr);
    }

    bool json_;
    bool quiet_;
    // The text goes through stdio; the JSON document through the writer,
    // straight to the file descriptor.
    velkan::StdoutWriter text_out_{kProgram};
    static char json_buffer_[velkan::JsonWriter::kBufferSize];  // too large for the stack
    velkan::JsonWriter json_out_{STDOUT_FILENO, json_buffer_, velkan::JsonWriter::Layout::Indented};
    std::string text_;
    std::string shown_;  // the image's name as the text shows it
    std::vector<velkan::Finding> findings_;
    std::size_t named_ = 0;
    std::size_t checked_ = 0;
    std::size_t with_findings_ = 0;
    std::size_t unread_ = 0;
};

char Checker::json_buffer_[velkan::JsonWriter::kBufferSize];

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool quiet = false;
    bool nul = false;
    const char* files_from = nullptr;
    const velkan::CompanionOption options[] = {
        {"-q", "--quiet", &quiet},
        {"", "--json", &json},
        {"", "--files-from", nullptr, &files_from},
        {"-0", "--null", &nul},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    velkan::NamedImages images(kProgram, line.operands, files_from, nul,
                               velkan::ListedStdin::AmongTheListAndTheImages);
    if (images.none()) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return velkan::kTroubleStatus;
    }
    if (!images.claim_operands()) return velkan::kTroubleStatus;

    // An image that cannot be read is trouble, but the others are checked;
    // so are the others of the list after a "-" that standard input cannot
    // be read for again.
    Checker checker(json, quiet);
    const bool all_named = images.for_each([&](const char* path) { checker.check(path); },
                                           [&](const char*) { checker.refuse(); });
    // A count for a list, or for more than one image; none when nothing was named.
    const bool count = checker.named() > 1 || (files_from != nullptr && checker.named() > 0);
    return checker.finish(count, !all_named);
}
