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
#include "cli/document_lines.h"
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
    "       velkan-diff [-q|--quiet] [--json] [--reference REF] --documents FILE\n"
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
    "--documents: the same over the images that velkan-json documents describe,\n"
    "each named HOST:FILE where it names its host, else FILE; the bytes that no\n"
    "setting reads are in no document, and are not compared.\n"
    "  -q, --quiet        print nothing; the exit status tells\n"
    "  --json             the result as one JSON document\n"
    "  --bytes            also compare every byte that no setting reads\n"
    "  --reference REF    compare each image with REF\n"
    "  --files-from FILE  read more image paths from FILE (- for standard input),\n"
    "                     one per line, after the IMAGEs on the command line\n"
    "  -0, --null         the paths in FILE end with NUL bytes, not newlines\n"
    "  --documents FILE   compare the images of the JSON Lines documents in FILE\n"
    "                     (- for standard input), full or compact, not images\n"
    "Exit status, as cmp's: 0 when nothing differs, 1 when anything does, 2 on\n"
    "trouble (with more than two images, a list or --reference, an image that\n"
    "cannot be read, or a line that is no document, gives a message and the\n"
    "others are still read and compared).\n";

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

// Two images, loaded (read: and everything named was): everything that
// differs between them.
int compare_loaded(const Request& r, const velkan::CduImage (&images)[2], const std::size_t (&bytes_read)[2],
                   const std::string_view (&names)[2], bool read) {
    const velkan::ImageComparison compared(images[0], bytes_read[0], images[1], bytes_read[1], r.unread());
    const velkan::Comparison& c = compared.comparison();
    const int status = !read ? velkan::kTroubleStatus : c.any() ? kDifferent : kSame;
    if (r.quiet) return status;
    const std::string out = r.json ? velkan::comparison_json(c, names[0], names[1])
                                   : velkan::comparison_text(c, names[0], names[1]);
    if (!velkan::write_stdout(kProgram, out)) return velkan::kTroubleStatus;
    return status;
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
    const std::size_t bytes_read[2] = {loaded[0].bytes_read(), loaded[1].bytes_read()};
    const std::string_view names[2] = {r.images[0], r.images[1]};
    return compare_loaded(r, images, bytes_read, names, !r.left_out);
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
class Tallying {
public:
    explicit Tallying(const Request& r)
        : json_(r.json && !r.quiet), quiet_(r.quiet),
          tally_(r.unread(), r.quiet || json_ ? velkan::TallyNames::Given : velkan::TallyNames::Kept) {
        if (json_) velkan::begin_tally_json(json_to_stdout());
    }

    void add(std::string_view name, const velkan::CduImage& image, std::size_t bytes_read) {
        tally_.add(image, bytes_read, name);
        if (json_) velkan::write_tallied_image_json(json_to_stdout(), name, bytes_read);
    }

    // Writes the tally; the exit status.
    int finish(bool all_read) {
        const int status = !all_read ? velkan::kTroubleStatus : tally_.any() ? kDifferent : kSame;
        if (quiet_) return status;
        if (json_) {
            velkan::JsonWriter& out = json_to_stdout();
            velkan::end_tally_json(tally_, out);
            return finish_json(out) ? status : velkan::kTroubleStatus;
        }
        velkan::StdoutWriter out(kProgram);
        const velkan::OutputSink sink{[](void* context, std::string_view text) {
                                          static_cast<velkan::StdoutWriter*>(context)->write(text);
                                      },
                                      &out};
        velkan::write_tally_text(tally_, sink);
        if (!out.close()) return velkan::kTroubleStatus;
        return status;
    }

private:
    bool json_;
    bool quiet_;
    velkan::Tally tally_;
};

int tally(const Request& r) {
    Tallying tally(r);
    bool all_read = !r.left_out;
    velkan::CduImage image;
    velkan::LoadResult loaded;
    auto add = [&](const char* path, velkan::NamedIn named) {
        if (!velkan::load_operand(kProgram, path, image, loaded, velkan::FileLength::Unmeasured, named)) {
            all_read = false;
            return;
        }
        tally.add(path, image, loaded.bytes_read());
    };
    for (const char* path : r.images) add(path, velkan::NamedIn::CommandLine);
    if (r.list != nullptr && !r.list->for_each([&](const char* path) { add(path, velkan::NamedIn::List); }))
        all_read = false;
    return tally.finish(all_read);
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
        if (!velkan::load_operand(kProgram, path, image_, loaded_, velkan::FileLength::Unmeasured, named))
            return left_out();
        add(path, image_, loaded_.bytes_read());
    }
    // One image loaded, or described by a document.
    void add(std::string_view name, const velkan::CduImage& image, std::size_t bytes_read) {
        name_one();
        if (json_) {
            comparison_->add(name, image, bytes_read, json_to_stdout());
            return;
        }
        comparison_->add(name, image, bytes_read, text_);
        if (text_.size() >= kPiece) write_text();
    }
    // A named image that is not compared, its trouble said: it cannot be
    // read, or names standard input again, or its document is no document.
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

constexpr const char* kNeeded = "two or more are needed (named or listed), or --reference REF";
constexpr const char* kNeededByReference = "--reference REF needs one or more images to compare with it";
constexpr const char* kDocumentsNeeded = "two or more are needed, or --reference REF";
constexpr const char* kDocumentsNeededByReference = "--reference REF needs one or more documents to compare with it";

int usage() {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return velkan::kTroubleStatus;
}
// Images to compare were given, but too few: what is needed, then the usage.
int too_few(const char* given, const char* needed) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, given, needed);
    return usage();
}

// --documents FILE: the images the documents describe, as the images
// themselves would be compared: with the reference, as two, or in a tally.
// The documents are read once, as they come: the first two are kept until
// a third tells that they are to be tallied.
int compare_documents(const Request& r, const char* file) {
    bool all_read = true;
    if (r.reference != nullptr) {
        AgainstReference against(r);
        if (!against.load_reference(r.reference)) return velkan::kTroubleStatus;
        const velkan::ListRead read = velkan::for_each_document(kProgram, file, [&](const velkan::DocumentImage* d) {
            if (d == nullptr) return against.left_out();
            against.add(d->name, d->image, d->bytes_read);
        });
        if (read != velkan::ListRead::Whole) against.trouble();
        if (against.named() == 0)
            return read == velkan::ListRead::Whole ? too_few("no document given", kDocumentsNeededByReference)
                                                   : velkan::kTroubleStatus;
        return against.finish();
    }
    std::optional<Tallying> tally;
    velkan::DocumentImage first[2];
    bool held[2] = {};
    std::size_t count = 0;  // of the documents, those that could not be read too
    const velkan::ListRead read = velkan::for_each_document(kProgram, file, [&](const velkan::DocumentImage* d) {
        const std::size_t at = count++;
        if (d == nullptr) all_read = false;
        if (at < 2) {
            if (d != nullptr) first[at] = *d;
            held[at] = d != nullptr;
            return;
        }
        if (!tally) {
            tally.emplace(r);
            for (int i = 0; i < 2; ++i)
                if (held[i]) tally->add(first[i].name, first[i].image, first[i].bytes_read);
        }
        if (d != nullptr) tally->add(d->name, d->image, d->bytes_read);
    });
    if (read != velkan::ListRead::Whole) all_read = false;
    if (tally) return tally->finish(all_read);
    if (read == velkan::ListRead::NotWhole) return velkan::kTroubleStatus;  // what is wrong is said
    if (count < 2 && read == velkan::ListRead::EntriesLeftOut) return velkan::kTroubleStatus;
    if (count < 2) return too_few(count == 0 ? "no document given" : "one document given", kDocumentsNeeded);
    if (!held[0] || !held[1]) return velkan::kTroubleStatus;
    const velkan::CduImage images[2] = {first[0].image, first[1].image};
    const std::size_t bytes_read[2] = {first[0].bytes_read, first[1].bytes_read};
    const std::string_view names[2] = {first[0].name, first[1].name};
    return compare_loaded(r, images, bytes_read, names, all_read);
}

}  // namespace

int main(int argc, char** argv) {
    velkan::end_when_out_of_memory(kProgram);
    Request r;
    bool nul = false;
    const char* files_from = nullptr;
    const char* documents = nullptr;
    const velkan::CompanionOption options[] = {
        {"-q", "--quiet", &r.quiet},
        {"", "--json", &r.json},
        {"", "--bytes", &r.bytes},
        {"", "--reference", nullptr, &r.reference},
        {"", "--files-from", nullptr, &files_from},
        {"-0", "--null", &nul},
        {"", "--documents", nullptr, &documents},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;

    if (documents != nullptr) {
        if (!line.operands.empty() || files_from != nullptr || nul) {
            std::fprintf(stderr, "%s: --documents FILE compares documents, not images: it takes no IMAGE, "
                                 "--files-from or -0\n", kProgram);
            return usage();
        }
        if (r.bytes) {
            std::fprintf(stderr, "%s: --bytes compares the bytes that no setting reads, which no document "
                                 "holds: it cannot go with --documents\n", kProgram);
            return velkan::kTroubleStatus;
        }
        // Standard input can be read once: as the documents or the reference.
        if (r.reference != nullptr && velkan::is_stdin(r.reference) && velkan::is_stdin(documents)) {
            std::fprintf(stderr, "%s: standard input can be only one of the documents and the reference\n", kProgram);
            return velkan::kTroubleStatus;
        }
        return compare_documents(r, documents);
    }

    // Standard input can be read once: as the list, the reference or one image.
    velkan::NamedImages images(kProgram, line.operands, files_from, nul,
                               velkan::ListedStdin::AmongTheImages);
    r.images.assign(line.operands.begin(), line.operands.end());
    r.operands = r.images.size();
    if (!images.claim_operands()) return velkan::kTroubleStatus;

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
