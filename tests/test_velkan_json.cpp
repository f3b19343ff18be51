// velkan-json as a process: one document, JSON Lines over many images, path
// lists, the CSV table, and its writes to standard output made to fail
// through the real system calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/preload/fail_io.h"
#include "tests/process.h"
#include "model/load.h"
#include "tests/support.h"
#include "writers/json_catalogue.h"
#include "writers/json_compact.h"

namespace velkan::test {

// velkan-json as a process: the fields the text report does not show, and errors.
namespace document {
namespace {

using nlohmann::json;

json document_for(const std::vector<std::uint8_t>& bytes) {
    TempDir dir;
    write_file(dir.file("image.bin"), bytes);
    const RunResult r = run({VELKAN_JSON, "image.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
}

const json& setting(const json& doc, const std::string& section, const std::string& label,
                    const json& group = nullptr) {
    for (const json& s : doc["sections"])
        if (s["title"] == section)
            for (const json& e : s["settings"])
                if (e["label"] == label && e["group"] == group) return e;
    throw std::runtime_error("no setting " + label);
}

TEST(Json, FieldsAndTheWholeTextDescriptions) {
    CduImage image = image_with({{1699, 10}, {1688, 255}, {1796 + 8, 0xC2}});
    put_word(image, 1716, 0xFFFFFFFFu);
    const json doc = document_for(std::vector<std::uint8_t>(image.begin(), image.end()));

    EXPECT_EQ(doc["format_version"], 1);
    EXPECT_EQ(doc["file"], "image.bin");
    EXPECT_EQ(doc["bytes_read"], 3584);
    EXPECT_EQ(doc["messages"], json::array());

    const json& erase = setting(doc, "Security Erase Options",
                                "Enhanced Security Erase Behavior (Military Erase)");
    EXPECT_EQ(erase["key"], "enhanced_security_erase_behavior");
    EXPECT_EQ(erase["value"], 10);
    EXPECT_EQ(erase["description"], "Expanded Security Erase unit");
    EXPECT_EQ(erase["offset"], 1699);
    EXPECT_EQ(erase["low_bit"], 0);
    EXPECT_EQ(erase["high_bit"], 3);

    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 2")["description"],
              "Disabled");
    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 1")["value"], 0);

    const json& count = setting(doc, "Low Level Format Settings", "Max LBA Count for 512B Sectors");
    EXPECT_EQ(count["value"], -1);
    EXPECT_EQ(count["high_bit"], 31);
    EXPECT_TRUE(setting(doc, "Led Settings", "LED Blink Rate")["description"] == "250ms");
    EXPECT_TRUE(setting(doc, "Power Throttling Options", "Average Power Level 0-100")["description"].is_null());

    EXPECT_EQ(doc["smart"]["default"], false);
    EXPECT_EQ(doc["smart"]["attributes"],
              json::parse(R"([{"index":2,"attribute":194,"internal_id":0,"threshold":0,"flag":0}])"));
}

// The 32-bit counts, whose digits are made for each image: the value is the
// raw word read as a signed number, the raw bits the word itself.
TEST(Json, CountsAreTheirWordsSignedAndRaw) {
    const std::uint32_t words[] = {0, 9, 999999999, 1000000000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu};
    CduImage image{};
    for (std::size_t i = 0; i < std::size(words); ++i) put_word(image, 1716 + 8 * static_cast<unsigned>(i), words[i]);
    const json doc = document_for(std::vector<std::uint8_t>(image.begin(), image.end()));
    std::vector<std::int64_t> values, raws, expected_values, expected_raws;
    for (const json& s : doc["sections"])
        for (const json& e : s["settings"])
            if (e["high_bit"] == 31) {
                values.push_back(e["value"]);
                raws.push_back(e["raw"]);
            }
    for (const std::uint32_t w : words) {
        expected_values.push_back(static_cast<std::int32_t>(w));
        expected_raws.push_back(w);
    }
    EXPECT_EQ(values, expected_values);
    EXPECT_EQ(raws, expected_raws);
}

TEST(Json, EverySectionAndSettingHasItsKey) {
    const json doc = document_for(std::vector<std::uint8_t>(3584, 0));
    EXPECT_EQ(doc["sections"][0]["title"], "Led Settings");
    EXPECT_EQ(doc["sections"][0]["key"], "led");
    EXPECT_EQ(doc["sections"][0]["settings"][1]["key"], "fault_led_polarity");
    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 2")["key"],
              "sensor_2_device_id");
    std::set<std::string> keys;
    for (const json& s : doc["sections"]) {
        EXPECT_TRUE(s["key"].is_string()) << s["title"];
        for (const json& e : s["settings"]) EXPECT_TRUE(keys.insert(e["key"]).second) << e["key"];
    }
}

TEST(Json, ShortImageCarriesTheLoadMessages) {
    const json doc = document_for(std::vector<std::uint8_t>(100, 0));
    EXPECT_EQ(doc["bytes_read"], 100);
    EXPECT_EQ(doc["messages"], json::parse(R"(["Read CDU file Error", "2048 bytes CDU detected"])"));
    EXPECT_EQ(doc["smart"], json::parse(R"({"default": true, "attributes": []})"));
}

TEST(Json, StandardInput) {
    const RunResult r = run({VELKAN_JSON, "-"}, {.stdin_text = std::string(2048, '\0')});
    EXPECT_EQ(r.status, 0);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["file"], "-");
    EXPECT_EQ(doc["messages"], json::parse(R"(["2048 bytes CDU detected"])"));
}

// The trouble cases, with those of every companion, are in test_companion.cpp.
}  // namespace
}  // namespace document

// velkan-json over many images: JSON Lines, path lists, trouble in the middle
// of a list, and the layout of the text itself, which must be exactly what
// an independent JSON library writes for the same document.
namespace lines {
namespace {

using ordered = nlohmann::ordered_json;

const std::string kSource = VELKAN_SOURCE_DIR;

// Images of every layout and length, and with every SMART entry set.
std::vector<std::string> fixture_images() {
    std::vector<std::string> paths = {kSample};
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
TEST(JsonLinesText, IsLaidOutAsAJsonLibraryWritesIt) {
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
    const std::string path = kSample;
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
TEST(JsonLinesText, AnyPathGivesValidJson) {
    TempDir dir;
    const std::string name = "a\"b\\c\td\x01\xff\xc3\xa9.bin";
    write_file(dir.file(name), std::vector<std::uint8_t>(3584, 0));
    const RunResult r = run({VELKAN_JSON, name}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ordered::parse(r.out)["file"], "a\"b\\c\td\x01\xef\xbf\xbd\xc3\xa9.bin");
}
}  // namespace
}  // namespace lines

// velkan-json --csv as a process: a header and a row per image, in the
// order of the command line and the list, with the trouble of JSON Lines.
// The cells themselves are tested in test_csv_report.cpp and, against the
// JSON documents and in SQLite, by tests/csv/csv_fleet.py.
namespace csv {
namespace {

const std::string kPmV2 = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/pm_v2.bin";

// The first field of each line: the header's, then each row's file.
std::vector<std::string> first_fields(const std::string& table) {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(table)) out.push_back(line.substr(0, line.find(',')));
    return out;
}

TEST(JsonCsv, RowsFollowTheCommandLineThenTheList) {
    for (const char* option : {"--csv", "--csv-descriptions"}) {
        const RunResult r = run({VELKAN_JSON, option, kPmV2, "--files-from", "-", "-0"},
                                {.stdin_text = kSample + '\0' + kPmV2 + '\0'});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(first_fields(r.out), (std::vector<std::string>{"file", kPmV2, kSample, kPmV2})) << option;
        // Each row is the row of its image alone.
        const std::vector<std::string> lines = split_lines(r.out);
        const std::vector<std::string> alone = split_lines(run({VELKAN_JSON, option, kSample}).out);
        ASSERT_EQ(alone.size(), 2u);
        EXPECT_EQ(lines.at(0), alone[0]);
        EXPECT_EQ(lines.at(2), alone[1]);
    }
}

// One image is one row, not an indented document; standard input is "-".
TEST(JsonCsv, OneImageIsOneRow) {
    const RunResult r = run({VELKAN_JSON, "--csv", "-"}, {.stdin_path = kSample});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_fields(r.out), (std::vector<std::string>{"file", "-"}));
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 21), "-,3584,1,0,1,1,,,,,,,");
}

// An image that cannot be read gets its message and no row; the others are
// written, and the status is 2. An empty list writes the header alone.
TEST(JsonCsv, TroubleLeavesOutTheRowAndSaysSo) {
    TempDir dir;
    const RunResult r = run({VELKAN_JSON, "--csv", kSample, dir.file("missing.bin"), dir.path(), kPmV2});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-json: " + dir.file("missing.bin") + ": No such file or directory\n" +
                         "velkan-json: " + dir.path() + ": Is a directory\n");
    EXPECT_EQ(first_fields(r.out), (std::vector<std::string>{"file", kSample, kPmV2}));

    const RunResult empty = run({VELKAN_JSON, "--csv-descriptions", "--files-from", "-"}, {.stdin_text = ""});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(first_fields(empty.out), std::vector<std::string>{"file"});
    EXPECT_EQ(empty.out, split_lines(run({VELKAN_JSON, "--csv-descriptions", kSample}).out).at(0) + "\n");
}

// --lines asks for JSON: with either CSV option it is a wrong command line.
TEST(JsonCsv, LinesCannotGoWithIt) {
    const std::string usage = run({VELKAN_JSON, "--help"}).out;
    for (const char* option : {"--csv", "--csv-descriptions"}) {
        const RunResult r = run({VELKAN_JSON, "--lines", option, kSample});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "velkan-json: " + std::string(option) + " and --lines cannot be used together\n" + usage);
    }
}

// --sql-schema names the columns of the CSV that its options ask for: of
// --csv alone or with --csv, of --csv-descriptions with it; the table is
// "drives" unless --table names it.
TEST(JsonSqlSchema, NamesTheColumnsOfTheCsvItsOptionsAskFor) {
    struct Case {
        std::vector<std::string> args;
        const char* csv;
        const char* table;
    };
    for (const Case& c : {Case{{"--sql-schema"}, "--csv", "drives"},
                          Case{{"--csv", "--sql-schema", "--table", "fleet"}, "--csv", "fleet"},
                          Case{{"--sql-schema", "--csv-descriptions"}, "--csv-descriptions", "drives"},
                          Case{{"--table=Fleet_2027", "--csv-descriptions", "--sql-schema"}, "--csv-descriptions",
                               "Fleet_2027"}}) {
        std::vector<std::string> argv = {VELKAN_JSON};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = split_lines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "CREATE TABLE \"" + std::string(c.table) + "\" (");
        // '  "name" TYPE,' up to the line that closes the table.
        std::string columns;
        for (std::size_t i = 1; i < lines.size() && lines[i] != ");"; ++i) {
            const std::size_t end = lines[i].find('"', 3);
            ASSERT_EQ(lines[i].substr(0, 3), "  \"") << lines[i];
            if (!columns.empty()) columns += ',';
            columns.append(lines[i], 3, end - 3);
        }
        EXPECT_EQ(columns, split_lines(run({VELKAN_JSON, c.csv, kSample}).out).at(0)) << c.args[0];
    }
}

}  // namespace
}  // namespace csv

// velkan-json --compact and --catalogue as a process: the library's
// documents (tests/test_json_compact.cpp holds them to the full document,
// the check and the tables), laid out as the one-image documents are, in the
// order of the command line and the list, with the trouble of JSON Lines.
namespace compact {
namespace {

using ordered = nlohmann::ordered_json;

const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";
const std::string kPmV2 = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/pm_v2.bin";
const std::string kShort = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/sample_1700.bin";

std::string library_document(const std::string& path, JsonWriter::Layout layout) {
    const std::string text = read_file(path);
    CduImage image;
    const LoadResult loaded = load_bytes(std::vector<std::uint8_t>(text.begin(), text.end()), image);
    std::string out_text;
    JsonWriter out(out_text, layout);
    JsonCompactReport report(out);
    report.write(path, loaded.bytes_read(), image);
    out.flush();
    return out_text;
}

TEST(JsonCompactProgram, OneLinePerImageOfTheCommandLineThenTheList) {
    TempDir dir;
    const RunResult r = run({VELKAN_JSON, "--compact", kPmV2, dir.file("missing.bin"), "--files-from", "-"},
                            {.stdin_text = kSample + "\n" + kShort + "\n"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-json: " + dir.file("missing.bin") + ": No such file or directory\n");
    std::string expected;
    for (const std::string& path : {kPmV2, kSample, kShort})
        expected += library_document(path, JsonWriter::Layout::Compact);
    EXPECT_EQ(r.out, expected);
    for (const std::string& line : split_lines(r.out)) EXPECT_EQ(ordered::parse(line).dump(), line);
}

// One image: one indented document, as the full one is; with --lines, one line.
TEST(JsonCompactProgram, OneImageIsOneIndentedDocumentUnlessLines) {
    const RunResult one = run({VELKAN_JSON, "--compact", kSample});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, library_document(kSample, JsonWriter::Layout::Indented));
    EXPECT_EQ(ordered::parse(one.out).dump(2) + "\n", one.out);
    const RunResult line = run({VELKAN_JSON, "--lines", "--compact", kSample});
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_EQ(line.out, ordered::parse(one.out).dump() + "\n");
}

TEST(JsonCatalogueProgram, TheLibrarysCatalogueIndentedOrOnOneLine) {
    for (const bool lines : {false, true}) {
        const RunResult r = lines ? run({VELKAN_JSON, "--lines", "--catalogue"}) : run({VELKAN_JSON, "--catalogue"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string expected;
        JsonWriter out(expected, lines ? JsonWriter::Layout::Compact : JsonWriter::Layout::Indented);
        write_json_catalogue(out);
        out.flush();
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(lines ? ordered::parse(r.out).dump() + "\n" : ordered::parse(r.out).dump(2) + "\n", r.out);
    }
}

}  // namespace
}  // namespace compact

// velkan-json's writes to standard output, made to come up short, be
// interrupted or fail through the real system calls (tests/preload/fail_io.c):
// the output is whole and the same after short and interrupted writes, and
// after a failed one nothing more is written and the failure is told with
// its own errno.
namespace write_failures {
namespace {

const std::string kAllOnes = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/all_ones.bin";

// Enough images for several writes of the output buffer, and one image
// for the indented document.
std::vector<std::string> many_images(const std::string& also = {}) {
    std::vector<std::string> argv = {VELKAN_JSON};
    for (int i = 0; i < 40; ++i) argv.push_back(i % 3 == 0 ? kAllOnes : kSample);
    if (!also.empty()) argv.insert(argv.begin() + 30, also);
    return argv;
}
const std::vector<std::string> kOneImage = {VELKAN_JSON, kSample};
// Compact documents, several times the buffer.
std::vector<std::string> many_compact() {
    std::vector<std::string> argv = {VELKAN_JSON, "--compact"};
    for (int i = 0; i < 300; ++i) argv.push_back(i % 3 == 0 ? kAllOnes : kSample);
    return argv;
}
// The settings text of an image with every unread bit set: its longest.
const std::vector<std::string> kSettingsText = {VELKAN_JSON, "--settings", kAllOnes};
// A table of rows far shorter than documents: as many images take as many
// writes of the buffer.
std::vector<std::string> many_rows() {
    std::vector<std::string> argv = {VELKAN_JSON, "--csv-descriptions"};
    for (int i = 0; i < 600; ++i) argv.push_back(i % 3 == 0 ? kAllOnes : kSample);
    return argv;
}

struct Case {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> argv;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Short and interrupted writes are resumed and retried: the same output.
class JsonWriteResumed : public ::testing::TestWithParam<Case> {};

TEST_P(JsonWriteResumed, TheOutputIsWholeAndTheSame) {
    const RunResult expected = run(GetParam().argv);
    ASSERT_EQ(expected.status, 0);
    const FailingRun r = run_failing(GetParam().settings, GetParam().argv);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(r.result.out, expected.out);
    // The library did touch the writes: more calls than when it does not.
    const FailingRun untouched = run_failing({}, GetParam().argv);
    EXPECT_EQ(untouched.result.out, expected.out);
    EXPECT_GT(r.calls.size(), untouched.calls.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriteResumed,
    ::testing::Values(
        Case{"ShortByOneByte", {"FAIL_IO_SHORT=1"}, many_images()},
        Case{"ShortByAPageAndABit", {"FAIL_IO_SHORT=4097"}, many_images()},
        // Each write takes one byte: the loop goes on for every byte of a buffer.
        Case{"OneByteAtATimeForAWhile", {"FAIL_IO_SHORT=1000000", "FAIL_IO_TIMES=3000"}, many_images()},
        Case{"OneDocumentOneByteAtATime", {"FAIL_IO_SHORT=1000000"}, kOneImage},
        Case{"InterruptedOnce", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_TIMES=1"}, many_images()},
        Case{"InterruptedAfterTwoWrites", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_AFTER=2", "FAIL_IO_TIMES=5"},
             many_images()},
        Case{"OneDocumentInterrupted", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_TIMES=4"}, kOneImage},
        Case{"CsvShortByAPageAndABit", {"FAIL_IO_SHORT=4097"}, many_rows()},
        Case{"CompactShortByAPageAndABit", {"FAIL_IO_SHORT=4097"}, many_compact()},
        Case{"CsvInterruptedAfterTwoWrites", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_AFTER=2", "FAIL_IO_TIMES=5"},
             many_rows()},
        Case{"SettingsTextShortByAPageAndABit", {"FAIL_IO_SHORT=4097"}, kSettingsText},
        Case{"SettingsTextOneByteAtATimeForAWhile", {"FAIL_IO_SHORT=1000000", "FAIL_IO_TIMES=3000"}, kSettingsText},
        Case{"SettingsTextInterrupted", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_TIMES=3"}, kSettingsText}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed write ends the output: what was written before it is all there
// is, nothing is written after it, and the message names its errno, also
// when an image after it is missing (which is told too). JSON Lines in a
// regular file are cut back to the last whole document; one indented
// document or a CSV table stays as far as it got.
struct FailureCase {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> argv;
    std::string message;  // what standard error says, in order
    bool lines = false;   // JSON Lines
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class JsonWriteFailed : public ::testing::TestWithParam<FailureCase> {};

TEST_P(JsonWriteFailed, NothingIsWrittenAfterItAndItsErrnoIsTold) {
    const FailureCase& c = GetParam();
    const RunResult whole = run(c.argv);
    const FailingRun r = run_failing(c.settings, c.argv);
    EXPECT_EQ(r.result.status, 2);
    EXPECT_EQ(r.result.err, c.message);
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.back().result, -1) << "a write after the failed one";
    long written = 0;
    for (std::size_t i = 0; i + 1 < r.calls.size(); ++i) {
        EXPECT_GE(r.calls[i].result, 0) << "call " << i;
        written += r.calls[i].result;
    }
    const auto kept = static_cast<long>(r.result.out.size());
    EXPECT_EQ(r.result.out, whole.out.substr(0, r.result.out.size()));
    if (!c.lines) {
        EXPECT_EQ(kept, written);
        return;
    }
    // Cut back to the end of the last line that got out whole.
    ASSERT_LE(kept, written);
    EXPECT_TRUE(r.result.out.empty() || r.result.out.back() == '\n');
    EXPECT_EQ(whole.out.substr(r.result.out.size(), static_cast<std::size_t>(written - kept)).find('\n'),
              std::string::npos);
}

const std::string kNoSpace = "velkan-json: standard output: No space left on device\n";
const std::string kNoSpaceCut =
    "velkan-json: standard output: No space left on device; the file ends with its last whole line\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriteFailed,
    ::testing::Values(
        FailureCase{"FirstWrite", {"FAIL_IO_ERRNO=ENOSPC"}, many_images(), kNoSpaceCut, true},
        FailureCase{"ThirdWrite", {"FAIL_IO_ERRNO=ENOSPC", "FAIL_IO_AFTER=2"}, many_images(), kNoSpaceCut, true},
        FailureCase{"TheOnlyDocument", {"FAIL_IO_ERRNO=ENOSPC"}, kOneImage, kNoSpace},
        FailureCase{"TheOnlyDocumentAsALine", {"FAIL_IO_ERRNO=ENOSPC", "FAIL_IO_SHORT=100", "FAIL_IO_TIMES=1"},
                    {VELKAN_JSON, "--lines", kSample}, kNoSpaceCut, true},
        FailureCase{"AnotherErrno",
                    {"FAIL_IO_ERRNO=EIO", "FAIL_IO_AFTER=1"},
                    many_images(),
                    "velkan-json: standard output: Input/output error; the file ends with its last whole line\n",
                    true},
        // A reader gone, with SIGPIPE ignored, is a failure too.
        FailureCase{"BrokenPipe", {"FAIL_IO_ERRNO=EPIPE"}, many_images(),
                    "velkan-json: standard output: Broken pipe; the file ends with its last whole line\n", true},
        FailureCase{"BeforeAMissingImage",
                    {"FAIL_IO_ERRNO=ENOSPC", "FAIL_IO_AFTER=1"},
                    many_images("/nonexistent/missing.bin"),
                    "velkan-json: /nonexistent/missing.bin: No such file or directory\n" + kNoSpaceCut, true},
        // Failing after short writes: what the short ones took stays.
        FailureCase{"CsvFirstWrite", {"FAIL_IO_ERRNO=ENOSPC"}, many_rows(), kNoSpace},
        FailureCase{"CsvThirdWrite", {"FAIL_IO_ERRNO=ENOSPC", "FAIL_IO_AFTER=2"}, many_rows(), kNoSpace},
        FailureCase{"CompactThirdWrite", {"FAIL_IO_ERRNO=ENOSPC", "FAIL_IO_AFTER=2"}, many_compact(), kNoSpaceCut,
                    true},
        FailureCase{"AfterShortWrites",
                    {"FAIL_IO_SHORT=5000", "FAIL_IO_TIMES=3", "FAIL_IO_ERRNO=EFBIG"},
                    many_images(),
                    "velkan-json: standard output: File too large; the file ends with its last whole line\n", true},
        FailureCase{"SettingsText", {"FAIL_IO_ERRNO=ENOSPC"}, kSettingsText, kNoSpace},
        FailureCase{"SettingsTextAfterShortWrites",
                    {"FAIL_IO_SHORT=5000", "FAIL_IO_TIMES=1", "FAIL_IO_ERRNO=EIO"},
                    kSettingsText,
                    "velkan-json: standard output: Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// On a pipe what got out is gone: the message says when its last line is
// not whole, and says nothing of it when it is.
TEST(JsonWriteFailedOnAPipe, SaysWhenTheLastLineIsIncomplete) {
    const struct {
        std::vector<std::string> settings;
        std::string message;
    } cases[] = {
        {{"FAIL_IO_ERRNO=EPIPE", "FAIL_IO_AFTER=1"},
         "velkan-json: standard output: Broken pipe: its last line is incomplete\n"},
        {{"FAIL_IO_ERRNO=EPIPE"}, "velkan-json: standard output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"/usr/bin/env", "LD_PRELOAD=" VELKAN_FAIL_IO,
                                         "ASAN_OPTIONS=verify_asan_link_order=0"};
        argv.insert(argv.end(), c.settings.begin(), c.settings.end());
        const std::vector<std::string> images = many_images();
        argv.insert(argv.end(), images.begin(), images.end());
        const RunResult r = run(argv);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
    }
}
}  // namespace
}  // namespace write_failures

}  // namespace velkan::test
