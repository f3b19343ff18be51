// Names as every program shows them: velkan-json, velkan-check, velkan-diff
// and velkan-set show a name the same way in every message and text output
// (as `ls -b` does, C1 control characters escaped by their bytes), whatever
// its length and wherever its characters fall in it; JSON keeps the name as
// it is. The names run up to 4,096 bytes, filled with text that is shown as
// it is, twice or four times as long; each has a character or control of
// every length, or bytes that are not UTF-8, followed by stray continuation
// bytes, placed across each multiple of 1,024 bytes of the name and of the
// text it is shown as.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using json = nlohmann::json;

// A piece of a name and how it is shown: the same wherever it stands among
// the others, as none ends inside a sequence that a byte after it could
// finish. utf8: whether the bytes are valid UTF-8, which JSON keeps as they are.
struct Piece {
    std::string bytes;
    std::string shown;
    bool utf8 = true;
};

Piece kept(std::string bytes) { return {bytes, bytes}; }

const Piece kPlain = kept("a");
const Piece kSlash = kept("/");
const Piece kStray{"\x80", "\\x80", false};

// What names are filled with: text shown as it is, four or two times as
// long, C1 controls (U+009B, a one-character CSI), three-byte characters.
const Piece kFillers[] = {kPlain, {"\x01", "\\x01"}, {"\n", "\\n"}, {"\xc2\x9b", "\\xc2\\x9b"},
                          kept("\xe2\x82\xac")};

// What stands across a boundary, followed by stray continuation bytes:
// characters of four, three and two bytes, the first one past the C1
// controls, C1 controls, a sequence cut short, an escape.
const Piece kProbes[] = {kept("\xf0\x90\x80\x80"), kept("\xe2\x82\xac"), kept("\xc3\xa9"),
                         kept("\xc2\xa0"),         {"\xc2\x9b", "\\xc2\\x9b"}, {"\xc2\x80", "\\xc2\\x80"},
                         {"\xe2\x82z", "\\xe2\\x82z", false}, {"\x1b", "\\e"}};

struct Name {
    std::string bytes;
    std::string shown;
    bool utf8 = true;
    void add(const Piece& p) {
        bytes += p.bytes;
        shown += p.shown;
        utf8 = utf8 && p.utf8;
    }
};

// Where a probe goes: when the name's bytes, or the text it is shown as,
// reach `at`.
struct Place {
    const Piece* probe;
    std::size_t at;
    bool in_shown;
};

// The start of a name that tells it apart: a letter, its number and '-'.
std::string numbered(char letter, std::size_t number) {
    std::string start(1, letter);
    start += std::to_string(number);
    start += '-';
    return start;
}

// A name `length` bytes long that starts with `start` (its number, so that
// no two share a directory) and is filled with the filler; every 200th byte
// is a '/', so that no directory or file name in it is longer than 255
// bytes. The probe and four stray continuation bytes stand at the place.
// Nothing when the place is not reached, or the probe would cross a '/' or
// the end.
std::optional<Name> make_name(const std::string& start, std::size_t length, const Piece& filler,
                              std::optional<Place> place = std::nullopt) {
    Name n;
    n.add(kept(start));
    while (n.bytes.size() < length) {
        const std::size_t here = n.bytes.size();
        const std::size_t slash = here + 199 - here % 200;  // where the next '/' goes
        if (here == slash && here + 1 < length) {
            n.add(kSlash);
            continue;
        }
        const std::size_t end = std::min(slash, length);
        if (place) {
            const std::size_t reached = place->in_shown ? n.shown.size() : here;
            if (reached == place->at) {
                n.add(*place->probe);
                for (int i = 0; i < 4; ++i) n.add(kStray);
                if (n.bytes.size() > end) return std::nullopt;
                place.reset();
                continue;
            }
            const std::size_t step = place->in_shown ? filler.shown.size() : filler.bytes.size();
            n.add(reached + step <= place->at && here + filler.bytes.size() <= end ? filler : kPlain);
            continue;
        }
        n.add(here + filler.bytes.size() <= end ? filler : kPlain);
    }
    if (place) return std::nullopt;
    return n;
}

const std::vector<Name>& names() {
    static const std::vector<Name> all = [] {
        std::vector<Name> made;
        const auto add = [&](std::size_t length, const Piece& filler, std::optional<Place> place) {
            const std::string start = numbered('n', made.size());
            if (std::optional<Name> n = make_name(start, length, filler, place)) made.push_back(*n);
        };
        for (const Piece& filler : kFillers) {
            for (const std::size_t length : {8, 9, 199, 200, 201, 255, 256, 1023, 1024, 1025, 2047, 2048, 2049,
                                             3071, 3072, 3073, 4095, 4096})
                add(length, filler, std::nullopt);
            for (const Piece& probe : kProbes) {
                // Ending just before a boundary, ending at it, across it, starting at it.
                const std::size_t most = std::max(probe.bytes.size(), probe.shown.size()) + 1;
                for (std::size_t back = 0; back <= most; ++back) {
                    for (const std::size_t boundary : {1024, 2048, 3072})
                        add(boundary + 64, filler, Place{&probe, boundary - back, false});
                    for (const std::size_t boundary : {1024, 2048, 3072, 4096, 8192, 12288})
                        add(4096, filler, Place{&probe, boundary - back, true});
                }
            }
        }
        return made;
    }();
    return all;
}

// A name of every length from 1 to 4,096 bytes with each filler in turn,
// and another with C1 controls. Each ends in its number, so that names with
// the same filler share their directories (there are thousands of names);
// names shorter than a number are the filler alone, told apart by their
// length and filler. None starts like the names above, with 'n'.
const std::vector<Name>& every_length() {
    static const std::vector<Name> all = [] {
        constexpr std::size_t kNumbered = 16;
        const Piece& c1 = kFillers[3];
        std::vector<Name> made;
        for (std::size_t length = 1; length <= 4096; ++length) {
            const Piece& filler = kFillers[length % std::size(kFillers)];
            for (const Piece* f : {&filler, &c1}) {
                if (f == &c1 && &filler == &c1) continue;
                if (length < kNumbered) {
                    made.push_back(*make_name({}, length, *f));
                    continue;
                }
                std::string end = numbered('-', made.size());
                end.pop_back();
                Name n = *make_name({}, length - end.size(), *f);
                n.add(kept(end));
                made.push_back(n);
            }
        }
        return made;
    }();
    return all;
}

std::string nul_list(const std::vector<const Name*>& list) {
    std::string text;
    for (const Name* n : list) text += n->bytes + '\0';
    return text;
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Why the name cannot be opened in the directory, in the system's words.
std::string open_error(int dir, const std::string& name) {
    const int fd = openat(dir, name.c_str(), O_RDONLY);
    if (fd >= 0) {
        close(fd);
        return "opened";
    }
    return std::strerror(errno);
}

// Compares the texts line by line, telling the first few lines that differ:
// a failed comparison of whole texts of megabytes would print (and first
// work out) a diff of them all.
void expect_same_text(const std::string& text, const std::string& expected, const std::string& what) {
    if (text == expected) return;
    const std::vector<std::string> lines = split_lines(text), wanted = split_lines(expected);
    int told = 0;
    for (std::size_t i = 0; i < std::max(lines.size(), wanted.size()) && told < 5; ++i) {
        const std::string line = i < lines.size() ? lines[i] : "(none)";
        const std::string want = i < wanted.size() ? wanted[i] : "(none)";
        if (line == want) continue;
        ADD_FAILURE() << what << ", line " << i + 1 << ":\n  " << line << "\nexpected\n  " << want;
        ++told;
    }
    if (told == 0) ADD_FAILURE() << what << ": the texts differ in their line ends";
}

RunResult run_in(const TempDir& dir, const char* program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return run(args, {.cwd = dir.path()});
}

// Every name is missing from an empty directory: each program says so of
// each name, showing it the same way, given on the command line or in a
// list (which also holds a name of every length).
TEST(ShownNames, InEveryProgramsMessages) {
    const TempDir empty, lists;
    const int dir = open(empty.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    std::vector<const Name*> all;
    std::vector<std::string> said;  // of each name, after "PROGRAM: "
    for (const std::vector<Name>* set : {&names(), &every_length()}) {
        for (const Name& n : *set) {
            all.push_back(&n);
            said.push_back(n.shown + ": " + open_error(dir, n.bytes) + "\n");
        }
    }
    close(dir);
    const std::string list = lists.file("list");
    write_text(list, nul_list(all));
    // What the program says of every `step`th name, of the first `count`.
    const auto messages = [&](const std::string& program, std::size_t step = 1,
                              std::size_t count = std::string::npos) {
        std::string text;
        for (std::size_t i = 0; i < std::min(count, said.size()); i += step) text += program + ": " + said[i];
        return text;
    };
    const auto not_read = [](std::size_t n) {
        return "velkan-check: 0 of 0 images have findings; " + std::to_string(n) + " could not be read\n";
    };

    const RunResult json_run = run_in(empty, VELKAN_JSON, {"--files-from", list, "-0"});
    expect_same_text(json_run.err, messages("velkan-json"), "velkan-json, a list");
    EXPECT_EQ(json_run.out, "");
    EXPECT_EQ(json_run.status, 2);
    const RunResult check_run = run_in(empty, VELKAN_CHECK, {"--files-from", list, "-0"});
    expect_same_text(check_run.err, messages("velkan-check") + not_read(all.size()), "velkan-check, a list");
    EXPECT_EQ(check_run.status, 2);
    const RunResult diff_run = run_in(empty, VELKAN_DIFF, {"--files-from", list, "-0"});
    expect_same_text(diff_run.err, messages("velkan-diff"), "velkan-diff, a list");
    EXPECT_EQ(diff_run.status, 2);

    // Some of the names with a probe on the command line; and velkan-set,
    // which takes one image.
    constexpr std::size_t kStep = 17;
    const std::size_t probed = names().size();
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < probed; i += kStep) operands.push_back(all[i]->bytes);
    expect_same_text(run_in(empty, VELKAN_JSON, operands).err, messages("velkan-json", kStep, probed),
                     "velkan-json, operands");
    expect_same_text(run_in(empty, VELKAN_CHECK, operands).err,
                     messages("velkan-check", kStep, probed) + not_read(operands.size()), "velkan-check, operands");
    expect_same_text(run_in(empty, VELKAN_DIFF, operands).err, messages("velkan-diff", kStep, probed),
                     "velkan-diff, operands");
    for (std::size_t i = 0; i < probed; i += kStep) {
        const RunResult set = run_in(empty, VELKAN_SET, {all[i]->bytes, "led_blink_rate=raw:0"});
        expect_same_text(set.err, "velkan-set: " + said[i], "velkan-set");
        EXPECT_EQ(set.status, 2);
    }
}

// Makes the directories on the way to the path, which is relative to the
// directory; returns the last one open (or -1) and where its name starts.
int make_directories(int dir, const std::string& path, std::size_t& start) {
    int at = dup(dir);
    start = 0;
    for (std::size_t slash; at >= 0 && (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string step = path.substr(start, slash - start);
        if (mkdirat(at, step.c_str(), 0700) != 0 && errno != EEXIST) {
            close(at);
            return -1;
        }
        const int next = openat(at, step.c_str(), O_RDONLY | O_DIRECTORY);
        close(at);
        at = next;
    }
    return at;
}

// Makes the file at the path, and the directories on its way; false when it
// cannot.
bool make_file(int dir, const std::string& path, const std::string& bytes) {
    std::size_t start;
    const int at = make_directories(dir, path, start);
    if (at < 0) return false;
    const int fd = openat(at, path.substr(start).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    close(at);
    if (fd < 0) return false;
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written;
}

// Gives the file `target` in the directory a name at the path too (thousands
// of names, one file).
bool link_file(int dir, const char* target, const std::string& path) {
    std::size_t start;
    const int at = make_directories(dir, path, start);
    if (at < 0) return false;
    const bool linked = linkat(dir, target, at, path.substr(start).c_str(), 0) == 0;
    close(at);
    return linked;
}

// The text with its first `from` replaced by `to`.
std::string replaced_first(std::string text, const std::string& from, const std::string& to) {
    const std::size_t found = text.find(from);
    if (found == std::string::npos) return "(no " + from + " in " + text + ")";
    return text.replace(found, from.size(), to);
}

// Images under the names (all but those of 4,096 bytes: a path is shorter),
// those of every length among them: velkan-check's findings, velkan-diff's
// headers of two images and of each image against a reference, and its
// tally of many, show each name as the messages do; velkan-json's documents
// keep it as it is.
TEST(ShownNames, InTextOutputs) {
    const TempDir images;
    // An image with one finding and one difference from the sample.
    std::string image = read_file(kSample);
    image.at(1542) = 0x31;
    const int dir = open(images.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    ASSERT_TRUE(make_file(dir, "image.bin", image));
    std::vector<const Name*> all;
    for (const std::vector<Name>* set : {&names(), &every_length()}) {
        for (const Name& n : *set) {
            if (n.bytes.size() >= 4096) continue;  // a path is shorter than PATH_MAX
            ASSERT_TRUE(link_file(dir, "image.bin", n.bytes)) << n.shown << ": " << std::strerror(errno);
            all.push_back(&n);
        }
    }
    std::vector<std::string> plain;  // the forms of each output, from names shown as they are
    for (int i = 0; i < 10; ++i) {
        plain.push_back("plain" + std::to_string(i) + ".bin");
        ASSERT_TRUE(link_file(dir, "image.bin", plain.back()));
    }
    ASSERT_TRUE(make_file(dir, "ref.bin", read_file(kSample)));
    close(dir);
    const TempDir lists;
    const std::string list = lists.file("list");
    write_text(list, nul_list(all));

    // The outputs of all the names run to megabytes: each is let go before
    // the next run, as every run copies this process.
    {
    const std::string one_finding = run_in(images, VELKAN_CHECK, {plain[0]}).out;
    std::string findings;
    for (const Name* n : all) findings += replaced_first(one_finding, plain[0], n->shown);
    const RunResult check = run_in(images, VELKAN_CHECK, {"--files-from", list, "-0"});
    expect_same_text(check.out, findings, "velkan-check");
    const std::string count = std::to_string(all.size());
    EXPECT_EQ(check.err, "velkan-check: " + count + " of " + count + " images have findings\n");
    EXPECT_EQ(check.status, 1);
    }
    {
    const std::string one_reference = run_in(images, VELKAN_DIFF, {"--reference", "ref.bin", plain[0]}).out;
    std::string references;
    for (const Name* n : all) references += replaced_first(one_reference, "+++ " + plain[0] + "\n", "+++ " + n->shown + "\n");
    const RunResult reference = run_in(images, VELKAN_DIFF, {"--reference", "ref.bin", "--files-from", list, "-0"});
    expect_same_text(reference.out, references, "velkan-diff --reference");
    EXPECT_EQ(reference.err, "");
    EXPECT_EQ(reference.status, 1);
    }
    {
    const RunResult lines = run_in(images, VELKAN_JSON, {"--files-from", list, "-0"});
    EXPECT_EQ(lines.status, 0);
    const std::vector<std::string> documents = split_lines(lines.out);
    ASSERT_EQ(documents.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i]->utf8) continue;  // bytes that are not UTF-8 are replaced
        EXPECT_EQ(json::parse(documents[i])["file"], all[i]->bytes) << all[i]->shown;
    }
    }

    // Two images, and a tally of ten images beside eleven copies of the
    // reference, for some of the names with a probe.
    const std::string two = run_in(images, VELKAN_DIFF, {plain[0], "ref.bin"}).out;
    std::vector<std::string> tally_args(11, "ref.bin");
    tally_args.insert(tally_args.end(), plain.begin(), plain.end());
    std::string plain_named;
    for (const std::string& p : plain) plain_named += (plain_named.empty() ? "" : ", ") + p;
    const std::string tally = run_in(images, VELKAN_DIFF, tally_args).out;
    ASSERT_NE(tally.find(": 10 images: " + plain_named + "\n"), std::string::npos) << tally;
    for (std::size_t i = 0; i + 10 <= names().size(); i += 30) {
        expect_same_text(run_in(images, VELKAN_DIFF, {all[i]->bytes, "ref.bin"}).out,
                         replaced_first(two, "--- " + plain[0] + "\n", "--- " + all[i]->shown + "\n"), "velkan-diff, two images");
        std::vector<std::string> args(11, "ref.bin");
        std::string named;
        for (std::size_t k = i; k < i + 10; ++k) {
            args.push_back(all[k]->bytes);
            named += (named.empty() ? "" : ", ") + all[k]->shown;
        }
        std::string expected = tally;
        for (std::size_t at = 0; (at = expected.find(plain_named, at)) != std::string::npos; at += named.size())
            expected.replace(at, plain_named.size(), named);
        expect_same_text(run_in(images, VELKAN_DIFF, args).out, expected, "velkan-diff, a tally");
    }
}

}  // namespace
}  // namespace velkan::test
