// velkan-json over many images: JSON Lines, path lists, trouble in the middle
// of a list, and the layout of the text itself, which must be exactly what
// an independent JSON library writes for the same document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using ordered = nlohmann::ordered_json;

const std::string kSource = VELKAN_SOURCE_DIR;

// Images of every layout and length, and with every SMART entry set.
std::vector<std::string> fixture_images() {
    std::vector<std::string> paths = {kSource + "/examples/sample_cdu.bin"};
    for (const char* name : {"all_ones", "empty", "longer", "pm_v2", "sample_1700", "sample_2048"})
        paths.push_back(kSource + "/tests/fuzz/corpus/" + name + ".bin");
    return paths;
}

std::string single_document(const std::string& path) {
    const RunResult r = run({VELKAN_JSON, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The indented document is laid out as the JSON library lays it out with an
// indentation of two, and each line of JSON Lines as it writes it compact.
TEST(JsonText, IsLaidOutAsAJsonLibraryWritesIt) {
    for (const std::string& path : fixture_images()) {
        const std::string text = single_document(path);
        EXPECT_EQ(ordered::parse(text).dump(2) + "\n", text) << path;
    }
    std::vector<std::string> argv = {VELKAN_JSON, "--lines"};
    for (const std::string& path : fixture_images()) argv.push_back(path);
    const RunResult r = run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : split_lines(r.out))
        EXPECT_EQ(ordered::parse(line).dump(), line);
}

// Each line of a list's JSON Lines is the one-image document of its image,
// compacted, in the order given.
TEST(JsonLines, AreTheSingleDocumentsCompacted) {
    std::vector<std::string> argv = {VELKAN_JSON};
    std::string expected;
    for (const std::string& path : fixture_images()) {
        argv.push_back(path);
        expected += ordered::parse(single_document(path)).dump() + "\n";
    }
    const RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

// Many images in one run: the output buffer is written out many times, in
// the middle of documents; every line is still the one-image document of its
// image, compacted. The images vary every setting and SMART entry, in every
// layout and in both lengths.
TEST(JsonLines, ManyVariedImagesAreEachTheirOwnDocument) {
    TempDir dir;
    const std::vector<std::string> bases = fixture_images();
    std::uint32_t state = 12345;
    const auto next = [&state] {  // a small linear congruential generator: the same images every run
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    std::string list;
    std::vector<std::string> paths;
    for (int i = 0; i < 150; ++i) {
        const std::string base = read_file(bases[static_cast<std::size_t>(i) % bases.size()]);
        std::vector<std::uint8_t> bytes(base.begin(), base.end());
        bytes.resize(3584, 0);
        for (int k = 0; k < 200; ++k) bytes[1536 + next() % 800] = static_cast<std::uint8_t>(next());
        bytes[1678] = static_cast<std::uint8_t>(next() % 4);  // every layout, and one that selects none
        if (i % 7 == 3) bytes.resize(2048);
        if (i % 31 == 5) bytes.resize(900);
        const std::string path = dir.file("image" + std::to_string(i) + ".bin");
        write_file(path, bytes);
        paths.push_back(path);
        list += path + "\n";
    }
    const RunResult r = run({VELKAN_JSON, "--files-from", "-"}, {.stdin_text = list});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(lines[i], ordered::parse(single_document(paths[i])).dump()) << paths[i];
}

// A file name and load messages too long together for the room a document
// claims at once are written in parts; the document is the same, and so is
// the one after it.
TEST(JsonLines, AVeryLongNameIsWrittenTheSameWay) {
    TempDir dir;
    std::string path = dir.path();
    while (path.size() < 3900) {
        path += '/';
        path.append(200, 'd');
        std::filesystem::create_directory(path);
    }
    path += '/';
    path.append(4080 - path.size(), 'f');  // with the messages, past what a document claims at once
    write_file(path, std::vector<std::uint8_t>(100, 7));
    const std::string sample = fixture_images()[0];
    const RunResult r = run({VELKAN_JSON, "--lines", path, sample, path});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string long_line = ordered::parse(single_document(path)).dump() + "\n";
    EXPECT_EQ(ordered::parse(long_line)["file"], path);
    EXPECT_EQ(r.out, long_line + ordered::parse(single_document(sample)).dump() + "\n" + long_line);
}

TEST(JsonLines, OneImageWithLinesIsOneCompactLine) {
    const std::string path = kSource + "/examples/sample_cdu.bin";
    const RunResult r = run({VELKAN_JSON, "--lines", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ordered::parse(single_document(path)).dump() + "\n");
}

struct ListCase {
    const char* name;
    std::vector<std::string> options;  // how the list is given
    char separator;
    bool on_stdin;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class JsonFilesFrom : public ::testing::TestWithParam<ListCase> {};

// An image that cannot be opened or read in the middle of a list: one
// message for it, every other line, status 2.
TEST_P(JsonFilesFrom, GoesOnPastTroubleAndSaysSo) {
    const ListCase& c = GetParam();
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    const std::vector<std::string> images = fixture_images();
    const std::vector<std::string> list = {images[0], dir.file("missing.bin"), images[4],
                                           dir.file("folder"), images[5]};
    std::string text;
    for (const std::string& path : list) text += path + c.separator;
    std::vector<std::string> argv = {VELKAN_JSON};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    RunOptions options;
    if (c.on_stdin) {
        argv.push_back("-");
        options.stdin_text = text;
    } else {
        write_file(dir.file("list"), std::vector<std::uint8_t>(text.begin(), text.end()));
        argv.push_back(dir.file("list"));
    }
    const RunResult r = run(argv, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-json: " + dir.file("missing.bin") + ": No such file or directory\n" +
                         "velkan-json: " + dir.file("folder") + ": Is a directory\n");
    std::string expected;
    for (const std::string& path : {images[0], images[4], images[5]})
        expected += ordered::parse(single_document(path)).dump() + "\n";
    EXPECT_EQ(r.out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, JsonFilesFrom,
    ::testing::Values(ListCase{"LinesInAFile", {"--files-from"}, '\n', false},
                      ListCase{"LinesOnStandardInput", {"--files-from"}, '\n', true},
                      ListCase{"NulSeparated", {"-0", "--files-from"}, '\0', false},
                      ListCase{"NulSeparatedOnStandardInput", {"-0", "--files-from"}, '\0', true}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard input is read once: a second "-", on the command line or in the
// list, is refused rather than read as an empty image.
TEST(JsonFilesFrom, StandardInputIsReadOnce) {
    const RunResult twice = run({VELKAN_JSON, "-", "-"}, {.stdin_text = std::string(3584, '\0')});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.out, "");
    EXPECT_EQ(twice.err, "velkan-json: standard input can be only one of the images\n");

    const std::string sample = fixture_images()[0];
    const RunResult in_list = run({VELKAN_JSON, "--files-from", "-"},
                                  {.stdin_text = sample + "\n-\n" + sample + "\n"});
    EXPECT_EQ(in_list.status, 2);
    EXPECT_EQ(in_list.err,
              "velkan-json: standard input can be only one of the list and the images\n");
    const std::string line = ordered::parse(single_document(sample)).dump() + "\n";
    EXPECT_EQ(in_list.out, line + line);
}

TEST(JsonFilesFrom, AnUnreadableListIsTrouble) {
    const RunResult r = run({VELKAN_JSON, "--files-from", "/nonexistent/list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velkan-json: /nonexistent/list: No such file or directory\n");
}

TEST(JsonFilesFrom, AnEmptyListWritesNothing) {
    const RunResult r = run({VELKAN_JSON, "--files-from", "-"}, {.stdin_text = ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

// Paths that are not UTF-8 and characters that JSON escapes still give
// valid JSON, with the bytes that are not UTF-8 replaced.
TEST(JsonText, AnyPathGivesValidJson) {
    TempDir dir;
    const std::string name = "a\"b\\c\td\x01\xff\xc3\xa9.bin";
    write_file(dir.file(name), std::vector<std::uint8_t>(3584, 0));
    const RunResult r = run({VELKAN_JSON, name}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ordered::parse(r.out)["file"], "a\"b\\c\td\x01\xef\xbf\xbd\xc3\xa9.bin");
}

}  // namespace
}  // namespace velkan::test
