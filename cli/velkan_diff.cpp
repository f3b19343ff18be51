// velkan-diff: the settings whose values differ between CDU images: two
// images side by side, more as a tally of each setting's values, or each
// image against a reference.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/companion.h"
#include "diff/compare.h"
#include "diff/reference.h"
#include "diff/tally.h"
#include "sections/sections.h"

namespace {

constexpr const char* kProgram = "velkan-diff";
constexpr int kSame = 0;
constexpr int kDifferent = 1;

constexpr std::string_view kUsage =
    "usage: velkan-diff [--help] [--version] [-q|--quiet] [--json] [--reference REF]\n"
    "                   [--files-from FILE [-0]] IMAGE...\n"
    "Compares CDU images setting by setting. Any one IMAGE or REF may be - for\n"
    "standard input.\n"
    "Two images: what differs between them, in report order, as A -> B.\n"
    "More images: each setting, SMART entry and bytes read that is not the same in\n"
    "all of them, with each value and how many images hold it, most common first;\n"
    "every other value names its images, ten at most, then \"and N more\".\n"
    "--reference: each image that differs from REF, as two images are compared.\n"
    "  -q, --quiet        print nothing; the exit status tells\n"
    "  --json             the result as one JSON document\n"
    "  --reference REF    compare each image with REF\n"
    "  --files-from FILE  read more image paths from FILE (- for standard input),\n"
    "                     one per line, after the IMAGEs on the command line\n"
    "  -0, --null         the paths in FILE end with NUL bytes, not newlines\n"
    "Exit status: 0 when nothing differs, 1 when anything does, 2 on trouble (with\n"
    "more than two images or --reference, an image that cannot be read gives a\n"
    "message and is left out; the others are still compared).\n";

struct Request {
    bool quiet = false;
    bool json = false;
    const char* reference = nullptr;
    std::vector<const char*> images;  // from the command line, then from the list
};

int trouble(const char* message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message);
    return velkan::kTroubleStatus;
}

// Exactly two images: everything that differs between them, or trouble as
// soon as one cannot be read.
int compare_two(const Request& r) {
    velkan::RecordedReport reports[2];
    velkan::LoadResult loaded[2];
    for (int i = 0; i < 2; ++i) {
        velkan::CduImage image;
        if (!velkan::load_operand(kProgram, r.images[i], image, loaded[i]))
            return velkan::kTroubleStatus;
        velkan::write_report(image, reports[i]);
    }
    const velkan::Comparison c = velkan::compare({reports[0], loaded[0].bytes_read()},
                                                 {reports[1], loaded[1].bytes_read()});
    const int status = c.any() ? kDifferent : kSame;
    if (r.quiet) return status;
    const std::string out = r.json ? velkan::comparison_json(c, r.images[0], r.images[1])
                                   : velkan::comparison_text(c, r.images[0], r.images[1]);
    if (!velkan::write_stdout(kProgram, out)) return velkan::kTroubleStatus;
    return status;
}

// More images: each value of each setting with the images that hold it.
int tally(const Request& r) {
    velkan::Tally tally;
    std::vector<std::string_view> names;  // of the images that were read
    names.reserve(r.images.size());
    bool all_read = true;
    for (const char* path : r.images) {
        velkan::CduImage image;
        velkan::LoadResult loaded;
        if (!velkan::load_operand(kProgram, path, image, loaded)) {
            all_read = false;
            continue;
        }
        tally.add(image, loaded.bytes_read());
        names.push_back(path);
    }
    const int status = !all_read ? velkan::kTroubleStatus : tally.any() ? kDifferent : kSame;
    if (r.quiet) return status;
    velkan::StdoutWriter out(kProgram);
    const velkan::OutputSink sink{[](void* context, std::string_view text) {
                                      static_cast<velkan::StdoutWriter*>(context)->write(text);
                                  },
                                  &out};
    if (r.json) velkan::write_tally_json(tally, names, sink);
    else velkan::write_tally_text(tally, names, sink);
    if (!out.close()) return velkan::kTroubleStatus;
    return status;
}

// Each image against the reference, written as it is compared.
int against_reference(const Request& r) {
    velkan::RecordedReport reference;
    velkan::LoadResult reference_loaded;
    velkan::CduImage image;
    if (!velkan::load_operand(kProgram, r.reference, image, reference_loaded))
        return velkan::kTroubleStatus;
    velkan::write_report(image, reference);
    velkan::ReferenceComparison comparison(
        r.json ? velkan::ReferenceComparison::Form::Json : velkan::ReferenceComparison::Form::Text,
        r.reference, reference, reference_loaded.bytes_read());

    velkan::StdoutWriter out(kProgram);
    std::string piece;
    comparison.begin(piece);
    velkan::RecordedReport report;
    bool all_read = true;
    for (const char* path : r.images) {
        velkan::LoadResult loaded;
        if (!velkan::load_operand(kProgram, path, image, loaded)) {
            all_read = false;
            continue;
        }
        report.clear();
        velkan::write_report(image, report);
        comparison.add(path, report, loaded.bytes_read(), piece);
        if (!r.quiet) out.write(piece);
        piece.clear();
    }
    comparison.end(piece);
    if (!r.quiet) out.write(piece);
    if (!r.quiet && !out.close()) return velkan::kTroubleStatus;
    return !all_read ? velkan::kTroubleStatus : comparison.any() ? kDifferent : kSame;
}

}  // namespace

int main(int argc, char** argv) {
    Request r;
    bool nul = false;
    const char* files_from = nullptr;
    const velkan::CompanionOption options[] = {
        {"-q", "--quiet", &r.quiet},
        {"", "--json", &r.json},
        {"", "--reference", nullptr, &r.reference},
        {"", "--files-from", nullptr, &files_from},
        {"-0", "--null", &nul},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;

    // Standard input can be read once: as the list, the reference or one image.
    const auto stdin_uses = [&] {
        std::size_t uses = r.reference != nullptr && velkan::is_stdin(r.reference);
        for (const char* path : r.images) uses += velkan::is_stdin(path);
        return uses;
    };
    r.images.assign(line.operands.begin(), line.operands.end());
    const bool list_on_stdin = files_from != nullptr && velkan::is_stdin(files_from);
    constexpr const char* kListAndImage =
        "standard input can be only one of the list and the images";
    if (list_on_stdin && stdin_uses() > 0) return trouble(kListAndImage);
    std::vector<std::string> listed;
    if (files_from != nullptr &&
        !velkan::for_each_listed_path(kProgram, files_from, nul ? '\0' : '\n',
                                      [&](const char* path) { listed.emplace_back(path); }))
        return velkan::kTroubleStatus;
    for (const std::string& path : listed) r.images.push_back(path.c_str());

    if (r.images.size() + (r.reference != nullptr) < 2) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return velkan::kTroubleStatus;
    }
    if (stdin_uses() > (list_on_stdin ? 0 : 1))
        return trouble(list_on_stdin ? kListAndImage
                                     : "standard input can be only one of the images");

    if (r.reference != nullptr) return against_reference(r);
    if (r.images.size() == 2) return compare_two(r);
    return tally(r);
}
