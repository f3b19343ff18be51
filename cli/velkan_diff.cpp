// velkan-diff: the settings whose values differ between CDU images: two
// images side by side, more as a tally of each setting's values, or each
// image against a reference.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/companion.h"
#include "cli/directory.h"
#include "cli/path_spool.h"
#include "diff/compare.h"
#include "diff/directories.h"
#include "diff/reference.h"
#include "diff/tally.h"
#include "sections/sections.h"

namespace {

constexpr const char* kProgram = "velkan-diff";
constexpr int kSame = 0;
constexpr int kDifferent = 1;

constexpr std::string_view kUsage =
    "usage: velkan-diff [--help] [--version] [-q|--quiet] [--json] [--bytes]\n"
    "                   [--reference REF] [--files-from FILE [-0]] IMAGE...\n"
    "       velkan-diff [-q|--quiet] [--json] [--bytes] DIR1 DIR2\n"
    "Compares CDU images setting by setting, and the reserved bits beside the\n"
    "settings of each byte. Any one IMAGE or REF may be - for standard input.\n"
    "Two images: what differs between them, in report order, as A -> B.\n"
    "Two directories: each pair of images of the same name that differ, as two\n"
    "images are compared, then the names only one directory holds, as\n"
    "\"Only in DIR: NAME\" (subdirectories are not compared).\n"
    "More images: each setting, SMART entry, reserved bits and bytes read that is\n"
    "not the same in all of them, with each value and how many images hold it, most\n"
    "common first; every other value names its images, ten at most, then \"and N\n"
    "more\".\n"
    "--reference: each image that differs from REF, as two images are compared.\n"
    "  -q, --quiet        print nothing; the exit status tells\n"
    "  --json             the result as one JSON document\n"
    "  --bytes            also compare every byte that no setting reads\n"
    "  --reference REF    compare each image with REF\n"
    "  --files-from FILE  read more image paths from FILE (- for standard input),\n"
    "                     one per line, after the IMAGEs on the command line\n"
    "  -0, --null         the paths in FILE end with NUL bytes, not newlines\n"
    "Exit status, as cmp's: 0 when nothing differs, 1 when anything does, 2 on\n"
    "trouble (with more than two images, a list or --reference, an image that\n"
    "cannot be read gives a message and the others are still read and compared).\n";

struct Request {
    bool quiet = false;
    bool json = false;
    bool bytes = false;
    bool listed = false;              // a list named images
    std::size_t operands = 0;         // of the images, those named on the command line
    bool left_out = false;            // an entry of the list was refused (and told)
    const char* reference = nullptr;
    std::vector<const char*> images;  // from the command line (with two images, all of them)
    velkan::PathSpool* list = nullptr;  // then those of the list

    velkan::UnreadBytes unread() const noexcept {
        return bytes ? velkan::UnreadBytes::Compared : velkan::UnreadBytes::Ignored;
    }
    velkan::NamedIn named(std::size_t image) const noexcept {
        return image < operands ? velkan::NamedIn::CommandLine : velkan::NamedIn::List;
    }
};

// The JSON documents of many images go straight to standard output through
// the writer, as they are made.
velkan::JsonWriter& json_to_stdout() {
    static char buffer[velkan::JsonWriter::kBufferSize];  // too large for the stack
    static velkan::JsonWriter out(STDOUT_FILENO, buffer, velkan::JsonWriter::Layout::Indented);
    return out;
}

// Writes out what the writer holds and closes standard output; false after
// saying why not.
bool finish_json(velkan::JsonWriter& out) {
    return velkan::finish_stdout(kProgram, out.flush() ? 0 : out.error());
}

// Exactly two images: everything that differs between them, or trouble when
// one cannot be read. Two named on the command line stop at the first that
// cannot; a list's are all read, so that each one's trouble is told.
int compare_two(const Request& r) {
    velkan::LoadResult loaded[2];
    velkan::CduImage images[2];
    bool read = true;
    for (int i = 0; i < 2 && (read || r.listed); ++i)
        read &= velkan::load_operand(kProgram, r.images[i], images[i], loaded[i], velkan::FileLength::Unmeasured,
                                     r.named(static_cast<std::size_t>(i)));
    if (!read) return velkan::kTroubleStatus;
    if (r.left_out) read = false;
    const velkan::ImageComparison compared(images[0], loaded[0].bytes_read(), images[1], loaded[1].bytes_read(),
                                           r.unread());
    const velkan::Comparison& c = compared.comparison();
    const int status = !read ? velkan::kTroubleStatus : c.any() ? kDifferent : kSame;
    if (r.quiet) return status;
    const std::string out = r.json ? velkan::comparison_json(c, r.images[0], r.images[1])
                                   : velkan::comparison_text(c, r.images[0], r.images[1]);
    if (!velkan::write_stdout(kProgram, out)) return velkan::kTroubleStatus;
    return status;
}

// Two directories: the images of the same name in both, pair by pair in
// name order, each written as it is compared, then the names only one
// holds. A pair that cannot be read is said and left out; the others are
// still compared.
int compare_directories(const Request& r, const char* dir_a, const char* dir_b) {
    std::vector<std::string> in_a, in_b;
    bool all_read = velkan::list_directory(kProgram, dir_a, in_a);
    all_read &= velkan::list_directory(kProgram, dir_b, in_b);
    if (!all_read) return velkan::kTroubleStatus;
    const velkan::MatchedNames names = velkan::match_names(std::move(in_a), std::move(in_b));
    bool any = !names.only_a.empty() || !names.only_b.empty();
    const bool json = r.json && !r.quiet;
    const velkan::DirectoryText text(dir_a, dir_b);
    velkan::StdoutWriter text_out(kProgram);
    std::string piece;
    if (json) velkan::begin_directories_json(json_to_stdout(), dir_a, dir_b);
    velkan::CduImage images[2];
    velkan::LoadResult loaded[2];
    for (const std::string& name : names.both) {
        const std::string paths[2] = {velkan::path_in(dir_a, name), velkan::path_in(dir_b, name)};
        bool read = velkan::load_operand(kProgram, paths[0].c_str(), images[0], loaded[0]);
        read &= velkan::load_operand(kProgram, paths[1].c_str(), images[1], loaded[1]);
        if (!read) {
            all_read = false;
            continue;
        }
        const velkan::ImageComparison compared(images[0], loaded[0].bytes_read(), images[1],
                                               loaded[1].bytes_read(), r.unread());
        const velkan::Comparison& c = compared.comparison();
        any |= c.any();
        if (r.quiet) continue;
        if (json) {
            velkan::write_pair_json(json_to_stdout(), c, name, paths[0], paths[1]);
            continue;
        }
        text.add(c, name, piece);
        text_out.write(piece);
        piece.clear();
    }
    bool written = true;
    if (json) {
        velkan::end_directories_json(json_to_stdout(), names);
        written = finish_json(json_to_stdout());
    } else if (!r.quiet) {
        text.end(names, piece);
        text_out.write(piece);
        written = text_out.close();
    }
    if (!written) return velkan::kTroubleStatus;
    return !all_read ? velkan::kTroubleStatus : any ? kDifferent : kSame;
}

// More images: each value of each setting with the images that hold it. No
// list of the images is kept: the JSON document names each as it is read,
// and the text only those the tally lists, which it keeps.
int tally(const Request& r) {
    const bool json = r.json && !r.quiet;
    velkan::Tally tally(r.unread(), r.quiet || json ? velkan::TallyNames::Given
                                                    : velkan::TallyNames::Kept);
    if (json) velkan::begin_tally_json(json_to_stdout());
    bool all_read = !r.left_out;
    velkan::CduImage image;
    velkan::LoadResult loaded;
    auto add = [&](const char* path, velkan::NamedIn named) {
        if (!velkan::load_operand(kProgram, path, image, loaded, velkan::FileLength::Unmeasured, named)) {
            all_read = false;
            return;
        }
        tally.add(image, loaded.bytes_read(), path);
        if (json) velkan::write_tallied_image_json(json_to_stdout(), path, loaded.bytes_read());
    };
    for (const char* path : r.images) add(path, velkan::NamedIn::CommandLine);
    if (r.list != nullptr && !r.list->for_each([&](const char* path) { add(path, velkan::NamedIn::List); }))
        all_read = false;
    const int status = !all_read ? velkan::kTroubleStatus : tally.any() ? kDifferent : kSame;
    if (r.quiet) return status;
    if (json) {
        velkan::JsonWriter& out = json_to_stdout();
        velkan::end_tally_json(tally, out);
        return finish_json(out) ? status : velkan::kTroubleStatus;
    }
    velkan::StdoutWriter out(kProgram);
    const velkan::OutputSink sink{[](void* context, std::string_view text) {
                                      static_cast<velkan::StdoutWriter*>(context)->write(text);
                                  },
                                  &out};
    velkan::write_tally_text(tally, sink);
    if (!out.close()) return velkan::kTroubleStatus;
    return status;
}

// Each image against the reference, written as it is compared: the images
// on the command line, then those the list names as it is read, so that
// memory stays the same however long the list is.
class AgainstReference {
public:
    explicit AgainstReference(const Request& r)
        : json_(r.json && !r.quiet), quiet_(r.quiet), unread_(r.unread()) {}

    // Loads the reference; false after saying why it cannot be read.
    bool load_reference(const char* path) {
        velkan::CduImage image;
        velkan::LoadResult loaded;
        if (!velkan::load_operand(kProgram, path, image, loaded)) return false;
        comparison_.emplace(path, image, loaded.bytes_read(), unread_);
        return true;
    }

    // One image named on the command line or in the list.
    void add(const char* path, velkan::NamedIn named) {
        name_one();
        if (!velkan::load_operand(kProgram, path, image_, loaded_, velkan::FileLength::Unmeasured, named)) {
            all_read_ = false;
            return;
        }
        if (json_) {
            comparison_->add(path, image_, loaded_.bytes_read(), json_to_stdout());
            return;
        }
        comparison_->add(path, image_, loaded_.bytes_read(), text_);
        if (text_.size() >= kPiece) write_text();
    }
    // A named image that is not compared, its trouble said: it names
    // standard input again.
    void left_out() {
        name_one();
        all_read_ = false;
    }
    // Trouble that leaves out no one image: the list cannot be read.
    void trouble() noexcept { all_read_ = false; }

    std::size_t named() const noexcept { return named_; }

    // Ends the output of the images named; the exit status.
    int finish() {
        bool written = true;
        if (json_) {
            if (named_ > 0) comparison_->end(json_to_stdout());
            written = finish_json(json_to_stdout());
        } else {
            write_text();
            written = quiet_ || text_out_.close();
        }
        if (!written) return velkan::kTroubleStatus;
        return !all_read_ ? velkan::kTroubleStatus : comparison_->any() ? kDifferent : kSame;
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;

    // The document opens with the first image named, so that a run that
    // names none (a usage error) writes nothing.
    void name_one() {
        if (named_++ == 0 && json_) comparison_->begin(json_to_stdout());
    }
    // Quiet, the text is made (it tells whether an image differs) but not written.
    void write_text() {
        if (!quiet_) text_out_.write(text_);
        text_.clear();
    }

    bool json_;
    bool quiet_;
    velkan::UnreadBytes unread_;
    velkan::StdoutWriter text_out_{kProgram};
    std::optional<velkan::ReferenceComparison> comparison_;
    velkan::CduImage image_;
    velkan::LoadResult loaded_;
    std::string text_;
    std::size_t named_ = 0;
    bool all_read_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    velkan::end_when_out_of_memory(kProgram);
    Request r;
    bool nul = false;
    const char* files_from = nullptr;
    const velkan::CompanionOption options[] = {
        {"-q", "--quiet", &r.quiet},
        {"", "--json", &r.json},
        {"", "--bytes", &r.bytes},
        {"", "--reference", nullptr, &r.reference},
        {"", "--files-from", nullptr, &files_from},
        {"-0", "--null", &nul},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;

    // Standard input can be read once: as the list, the reference or one image.
    velkan::NamedImages images(kProgram, line.operands, files_from, nul,
                               velkan::ListedStdin::AmongTheImages);
    r.images.assign(line.operands.begin(), line.operands.end());
    r.operands = r.images.size();
    if (!images.claim_operands()) return velkan::kTroubleStatus;
    const auto usage = [] {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return velkan::kTroubleStatus;
    };
    // Images to compare were given, but too few: what is needed, then the usage.
    const auto too_few = [&](const char* given, const char* needed) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, given, needed);
        return usage();
    };
    constexpr const char* kNeeded = "two or more are needed (named or listed), or --reference REF";
    constexpr const char* kNeededByReference = "--reference REF needs one or more images to compare with it";

    if (r.reference != nullptr) {
        if (images.none()) return too_few("no image given", kNeededByReference);
        if (!images.claim(r.reference)) return velkan::kTroubleStatus;
        AgainstReference against(r);
        if (!against.load_reference(r.reference)) return velkan::kTroubleStatus;
        const bool all_named = images.for_each([&](const char* path, velkan::NamedIn named) { against.add(path, named); },
                                               [&](const char*) { against.left_out(); });
        if (!all_named) against.trouble();
        // No image at all, from a list that was read to its end, is a wrong
        // command line; a list that could not be read has been said.
        if (against.named() == 0)
            return all_named ? too_few("no image given", kNeededByReference) : velkan::kTroubleStatus;
        return against.finish();
    }

    // The whole list is read before any image, and kept aside (not in
    // memory, when long) to be read again: it decides between two images and
    // a tally, and standard input is claimed for its paths then. An entry of
    // the list that names no file is left out as an image that cannot be
    // read is; a list not read to its end compares nothing.
    velkan::PathSpool listed(kProgram);
    bool kept = true;
    std::size_t listed_stdin = 0;  // the paths "-" in the list
    const velkan::ListRead list_read = images.for_each_listed([&](const char* path) {
        listed_stdin += velkan::is_stdin(path);
        kept = kept && listed.add(path);
    });
    if (list_read == velkan::ListRead::NotWhole || !kept) return velkan::kTroubleStatus;
    r.left_out = list_read == velkan::ListRead::EntriesLeftOut;
    r.listed = listed.size() > 0;
    const std::size_t count = r.images.size() + listed.size();

    if (count == 0 && files_from == nullptr) return usage();
    if (count < 2 && r.left_out) return velkan::kTroubleStatus;  // what is wrong is said
    if (count < 2) return too_few(count == 0 ? "no image given" : "one image given", kNeeded);
    for (std::size_t i = 0; i < listed_stdin; ++i)
        if (!images.claim("-")) return velkan::kTroubleStatus;
    if (count == 2 && !r.listed && std::strcmp(r.images[0], "-") != 0 &&
        std::strcmp(r.images[1], "-") != 0 && velkan::is_directory(r.images[0]) &&
        velkan::is_directory(r.images[1]))
        return compare_directories(r, r.images[0], r.images[1]);
    if (count == 2) {
        // At most two paths from the list, kept while they are compared.
        std::vector<std::string> two;
        if (!listed.for_each([&](const char* path) { two.emplace_back(path); }))
            return velkan::kTroubleStatus;
        for (const std::string& path : two) r.images.push_back(path.c_str());
        return compare_two(r);
    }
    r.list = &listed;
    return tally(r);
}
