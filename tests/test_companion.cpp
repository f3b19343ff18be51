// What every companion program shares, as processes: --help, --version,
// options, and trouble - each with its exact message on standard error,
// status 2 and nothing on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

struct Program {
    std::string name;
    std::string path;
    std::string synopsis;  // the first line of the usage
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"velkan-diff", VELKAN_DIFF,
         "usage: velkan-diff [--help] [--version] [-q|--quiet] [--json] [--bytes]\n"
         "                   [--reference REF] [--files-from FILE [-0]] IMAGE...\n"},
        {"velkan-check", VELKAN_CHECK,
         "usage: velkan-check [--help] [--version] [-q|--quiet] [--json]\n"
         "                    [--files-from FILE [-0]] IMAGE...\n"},
#ifdef VELKAN_JSON
        {"velkan-json", VELKAN_JSON, "usage: velkan-json [--help] [--version] [--lines] [--compact] [--files-from FILE [-0]] IMAGE...\n"},
#endif
    };
    return all;
}

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::string usage_of(const Program& p) { return run({p.path, "--help"}).out; }

class Companion : public ::testing::TestWithParam<Program> {};

TEST_P(Companion, HelpPrintsTheUsageOnStandardOutput) {
    const RunResult r = run({GetParam().path, "--help"});
    EXPECT_EQ(r.out.substr(0, GetParam().synopsis.size()), GetParam().synopsis);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_P(Companion, VersionNamesProgramProjectAndVersion) {
    const RunResult r = run({GetParam().path, "--version"});
    EXPECT_EQ(r.out, GetParam().name + " (Velkan) 0.4a\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_P(Companion, HelpAndVersionComeBeforeAnyImageIsRead) {
    EXPECT_EQ(run({GetParam().path, "--version", "/nonexistent.bin"}).status, 0);
    EXPECT_EQ(run({GetParam().path, "/nonexistent.bin", "--help"}).out, usage_of(GetParam()));
}

TEST_P(Companion, DoubleDashEndsTheOptions) {
    TempDir dir;
    std::filesystem::copy_file(kSample, dir.file("--help"));
    std::vector<std::string> argv = {GetParam().path, "--", "--help"};
    if (GetParam().name == "velkan-diff") argv.push_back("--help");
    const RunResult r = run(argv, {.cwd = dir.path()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.substr(0, 6), "usage:");
}

TEST_P(Companion, FullStandardOutputIsTroubleForHelpToo) {
    const RunResult r = run({GetParam().path, "--help"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.err, GetParam().name + ": standard output: No space left on device\n");
    EXPECT_EQ(r.status, 2);
}

INSTANTIATE_TEST_SUITE_P(Programs, Companion, ::testing::ValuesIn(programs()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

// A command line that is trouble. In args, err and stdin_text, DIR stands
// for a fresh directory, which holds one.bin, the sample with one setting
// changed; USAGE (err only) stands for the program's usage text.
struct TroubleCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string err;
    bool close_stdin = false;
    bool full_stdout = false;
    std::optional<std::string> stdin_text{};  // fed to standard input
};

void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

class CompanionTrouble : public ::testing::TestWithParam<TroubleCase> {};

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

TEST_P(CompanionTrouble, SaysWhyOnStandardErrorWithStatus2AndWritesNothing) {
    const TroubleCase& c = GetParam();
    const Program* program = nullptr;
    for (const Program& p : programs())
        if (p.name == c.program) program = &p;
    if (program == nullptr) GTEST_SKIP() << c.program << " is not built";

    TempDir dir;
    std::string one = read_file(kSample);
    one.at(1688) = '\xFF';
    write_file(dir.file("one.bin"), std::vector<std::uint8_t>(one.begin(), one.end()));
    std::vector<std::string> argv = {program->path};
    for (std::string a : c.args) {
        replace_all(a, "DIR", dir.path());
        argv.push_back(a);
    }
    std::string err = c.err;
    replace_all(err, "DIR", dir.path());
    replace_all(err, "USAGE", usage_of(*program));

    RunOptions options{.close_stdin = c.close_stdin};
    if (c.full_stdout) options.stdout_path = "/dev/full";
    if (c.stdin_text) {
        options.stdin_text = *c.stdin_text;
        replace_all(*options.stdin_text, "DIR", dir.path());
    }
    const RunResult r = run(argv, options);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
}

const std::string kFull = ": standard output: No space left on device\n";
const std::string kTableName =
    ": a table's name is ASCII letters, digits and _, starting with neither a digit nor sqlite_\n";
const std::string kOneImage =
    "velkan-diff: one image given: two or more are needed (named or listed), or --reference REF\n";
const std::string kNoImageForReference =
    "velkan-diff: no image given: --reference REF needs one or more images to compare with it\n";

INSTANTIATE_TEST_SUITE_P(
    Json, CompanionTrouble,
    ::testing::Values(
        TroubleCase{"NoImage", "velkan-json", {}, "USAGE"},
        TroubleCase{"ListAndImageBothOnStandardInput", "velkan-json", {"--files-from", "-", "-"},
                    "velkan-json: standard input can be only one of the list and the images\n"},
        TroubleCase{"ListWithoutItsName", "velkan-json", {kSample, "--files-from"},
                    "velkan-json: option needs a value '--files-from'\nUSAGE"},
        TroubleCase{"UnknownLongOption", "velkan-json", {"--quiet", kSample},
                    "velkan-json: unknown option '--quiet'\nUSAGE"},
        TroubleCase{"UnknownShortOptionAfterTheImage", "velkan-json", {kSample, "-x"},
                    "velkan-json: unknown option '-x'\nUSAGE"},
        TroubleCase{"Missing", "velkan-json", {"/nonexistent.bin"},
                    "velkan-json: /nonexistent.bin: No such file or directory\n"},
        TroubleCase{"Directory", "velkan-json", {"DIR"}, "velkan-json: DIR: Is a directory\n"},
        TroubleCase{"StandardInputClosed", "velkan-json", {"-"},
                    "velkan-json: -: Bad file descriptor\n", true},
        TroubleCase{"FullStandardOutput", "velkan-json", {kSample}, "velkan-json" + kFull, false,
                    true},
        // --sql-schema writes the table's statements and reads no image.
        TroubleCase{"SqlSchemaWithAnImage", "velkan-json", {"--sql-schema", kSample},
                    "velkan-json: --sql-schema reads no image: it writes the statements alone\nUSAGE"},
        TroubleCase{"SqlSchemaWithAList", "velkan-json", {"--sql-schema", "--files-from", "-"},
                    "velkan-json: --sql-schema reads no image: it writes the statements alone\nUSAGE",
                    false, false, kSample + "\n"},
        TroubleCase{"SqlSchemaWithLines", "velkan-json", {"--lines", "--sql-schema"},
                    "velkan-json: --sql-schema and --lines cannot be used together\nUSAGE"},
        TroubleCase{"TableWithoutSqlSchema", "velkan-json", {"--table", "fleet", "--csv", kSample},
                    "velkan-json: --table names the table of --sql-schema, which is not given\nUSAGE"},
        TroubleCase{"TableNameWithABlank", "velkan-json", {"--sql-schema", "--table", "my fleet"},
                    "velkan-json: --table 'my fleet'" + kTableName + "USAGE"},
        // Shown as file names are: no control character reaches the terminal.
        TroubleCase{"TableNameWithAnEscape", "velkan-json", {"--sql-schema", "--table=a\x1b[2Jb"},
                    "velkan-json: --table 'a\\e[2Jb'" + kTableName + "USAGE"},
        TroubleCase{"TableNameOfSqlite", "velkan-json", {"--sql-schema", "--table", "sqlite_fleet"},
                    "velkan-json: --table 'sqlite_fleet'" + kTableName + "USAGE"},
        TroubleCase{"SqlSchemaToAFullStandardOutput", "velkan-json", {"--sql-schema"},
                    "velkan-json" + kFull, false, true},
        // --catalogue writes the one document and reads no image; --compact
        // is a form of the JSON documents, not of the CSV.
        TroubleCase{"CatalogueWithAnImage", "velkan-json", {"--catalogue", kSample},
                    "velkan-json: --catalogue reads no image: it writes the catalogue alone\nUSAGE"},
        TroubleCase{"CatalogueWithAList", "velkan-json", {"--catalogue", "--files-from", "-"},
                    "velkan-json: --catalogue reads no image: it writes the catalogue alone\nUSAGE",
                    false, false, kSample + "\n"},
        TroubleCase{"CatalogueWithCompact", "velkan-json", {"--compact", "--catalogue"},
                    "velkan-json: --catalogue and --compact cannot be used together\nUSAGE"},
        TroubleCase{"CatalogueWithCsv", "velkan-json", {"--catalogue", "--csv-descriptions"},
                    "velkan-json: --catalogue and --csv cannot be used together\nUSAGE"},
        TroubleCase{"CatalogueWithSqlSchema", "velkan-json", {"--sql-schema", "--catalogue"},
                    "velkan-json: --catalogue and --sql-schema cannot be used together\nUSAGE"},
        TroubleCase{"CompactWithCsv", "velkan-json", {"--compact", "--csv", kSample},
                    "velkan-json: --compact and --csv cannot be used together\nUSAGE"},
        TroubleCase{"CompactWithCsvDescriptions", "velkan-json", {"--csv-descriptions", "--compact", kSample},
                    "velkan-json: --compact and --csv-descriptions cannot be used together\nUSAGE"},
        TroubleCase{"CompactWithSqlSchema", "velkan-json", {"--compact", "--sql-schema"},
                    "velkan-json: --sql-schema and --compact cannot be used together\nUSAGE"},
        TroubleCase{"CompactToAFullStandardOutput", "velkan-json", {"--compact", kSample},
                    "velkan-json" + kFull, false, true},
        TroubleCase{"CatalogueToAFullStandardOutput", "velkan-json", {"--catalogue"},
                    "velkan-json" + kFull, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Diff, CompanionTrouble,
    ::testing::Values(
        TroubleCase{"NoArguments", "velkan-diff", {}, "USAGE"},
        // Fewer than two images in all, counting the list, or none with the
        // reference: what is needed, then the usage.
        TroubleCase{"OneArgument", "velkan-diff", {kSample}, kOneImage + "USAGE"},
        TroubleCase{"OneImageInAList", "velkan-diff", {"--files-from", "-"}, kOneImage + "USAGE", false,
                    false, kSample + "\n"},
        TroubleCase{"OneImageAndAnEmptyList", "velkan-diff", {kSample, "--files-from", "-"},
                    kOneImage + "USAGE", false, false, ""},
        TroubleCase{"AnEmptyList", "velkan-diff", {"--files-from", "-"},
                    "velkan-diff: no image given: two or more are needed (named or listed), or "
                    "--reference REF\nUSAGE",
                    false, false, ""},
        TroubleCase{"ReferenceAlone", "velkan-diff", {"--reference", kSample}, kNoImageForReference + "USAGE"},
        TroubleCase{"ReferenceAndAnEmptyList", "velkan-diff", {"--reference", kSample, "--files-from", "-"},
                    kNoImageForReference + "USAGE", false, false, ""},
        TroubleCase{"ReferenceWithoutItsName", "velkan-diff", {kSample, kSample, "--reference"},
                    "velkan-diff: option needs a value '--reference'\nUSAGE"},
        TroubleCase{"ListMissing", "velkan-diff", {kSample, "--files-from", "/nonexistent/list"},
                    "velkan-diff: /nonexistent/list: No such file or directory\n"},
        TroubleCase{"ListIsADirectory", "velkan-diff", {kSample, kSample, "--files-from=DIR"},
                    "velkan-diff: DIR: Is a directory\n"},
        TroubleCase{"ListAndImageBothOnStandardInput", "velkan-diff", {"--files-from", "-", kSample, "-"},
                    "velkan-diff: standard input can be only one of the list and the images\n"},
        TroubleCase{"ListOnStandardInputNamesIt", "velkan-diff", {"-0", "--files-from", "-"},
                    "velkan-diff: standard input can be only one of the list and the images\n", false,
                    false, kSample + '\0' + "-" + '\0'},
        TroubleCase{"StandardInputTwiceAmongMany", "velkan-diff", {"-", kSample, "-"},
                    "velkan-diff: standard input can be only one of the images\n"},
        TroubleCase{"ReferenceAndImageOnStandardInput", "velkan-diff", {"--reference", "-", kSample, "-"},
                    "velkan-diff: standard input can be only one of the images\n"},
        TroubleCase{"ReferenceMissing", "velkan-diff", {"--reference", "/nonexistent/r.bin", kSample},
                    "velkan-diff: /nonexistent/r.bin: No such file or directory\n"},
        TroubleCase{"QuietReferenceMissing", "velkan-diff", {"-q", "--reference", "DIR", kSample, kSample},
                    "velkan-diff: DIR: Is a directory\n"},
        TroubleCase{"UnknownOption", "velkan-diff", {"--brief", kSample, kSample},
                    "velkan-diff: unknown option '--brief'\nUSAGE"},
        TroubleCase{"QuietIsNotAbbreviated", "velkan-diff", {"--q", kSample, kSample},
                    "velkan-diff: unknown option '--q'\nUSAGE"},
        TroubleCase{"QuietTakesNoValue", "velkan-diff", {"--quiet=yes", kSample, kSample},
                    "velkan-diff: option takes no value '--quiet=yes'\nUSAGE"},
        TroubleCase{"MissingFirst", "velkan-diff", {"/nonexistent/a.bin", kSample},
                    "velkan-diff: /nonexistent/a.bin: No such file or directory\n"},
        TroubleCase{"MissingSecond", "velkan-diff", {kSample, "/nonexistent/b.bin"},
                    "velkan-diff: /nonexistent/b.bin: No such file or directory\n"},
        TroubleCase{"Directory", "velkan-diff", {kSample, "DIR"}, "velkan-diff: DIR: Is a directory\n"},
        TroubleCase{"StandardInputTwice", "velkan-diff", {"-", "-"},
                    "velkan-diff: standard input can be only one of the images\n"},
        TroubleCase{"StandardInputClosedFirst", "velkan-diff", {"-", kSample},
                    "velkan-diff: -: Bad file descriptor\n", true},
        TroubleCase{"StandardInputClosedSecond", "velkan-diff", {kSample, "-"},
                    "velkan-diff: -: Bad file descriptor\n", true},
        // Quiet only keeps standard output empty; trouble is still told.
        TroubleCase{"QuietMissing", "velkan-diff", {"-q", kSample, "/nonexistent/b.bin"},
                    "velkan-diff: /nonexistent/b.bin: No such file or directory\n"},
        TroubleCase{"QuietStandardInputClosed", "velkan-diff", {"--quiet", kSample, "-"},
                    "velkan-diff: -: Bad file descriptor\n", true},
        TroubleCase{"FullStandardOutputOneLine", "velkan-diff", {kSample, "DIR/one.bin"},
                    "velkan-diff" + kFull, false, true},
        // Longer than the stream's buffer: the write itself fails, and its
        // errno is told.
        TroubleCase{"FullStandardOutputLong", "velkan-diff",
                    {kSample, VELKAN_SOURCE_DIR "/tests/fuzz/corpus/all_ones.bin"}, "velkan-diff" + kFull, false,
                    true},
        TroubleCase{"FullStandardOutputJson", "velkan-diff", {"--json", kSample, kSample},
                    "velkan-diff" + kFull, false, true},
        TroubleCase{"FullStandardOutputMany", "velkan-diff", {kSample, "DIR/one.bin", kSample},
                    "velkan-diff" + kFull, false, true},
        TroubleCase{"FullStandardOutputManyJson", "velkan-diff", {"--json", kSample, kSample, kSample},
                    "velkan-diff" + kFull, false, true},
        TroubleCase{"FullStandardOutputReference", "velkan-diff", {"--reference", kSample, "DIR/one.bin"},
                    "velkan-diff" + kFull, false, true},
        TroubleCase{"FullStandardOutputReferenceJson", "velkan-diff",
                    {"--json", "--reference", kSample, kSample}, "velkan-diff" + kFull, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Only images that could not be read: nothing is checked, nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Check, CompanionTrouble,
    ::testing::Values(
        TroubleCase{"NoImage", "velkan-check", {}, "USAGE"},
        TroubleCase{"OnlyAnOption", "velkan-check", {"--json"}, "USAGE"},
        TroubleCase{"UnknownOption", "velkan-check", {"--brief", kSample},
                    "velkan-check: unknown option '--brief'\nUSAGE"},
        TroubleCase{"ListMissing", "velkan-check", {"--files-from", "/nonexistent/list"},
                    "velkan-check: /nonexistent/list: No such file or directory\n"},
        TroubleCase{"ListWithoutItsName", "velkan-check", {kSample, "--files-from"},
                    "velkan-check: option needs a value '--files-from'\nUSAGE"},
        TroubleCase{"ListAndImageBothOnStandardInput", "velkan-check", {"--files-from", "-", "-"},
                    "velkan-check: standard input can be only one of the list and the images\n"},
        TroubleCase{"QuietFlagTakesNoValue", "velkan-check", {"--quiet=yes", kSample},
                    "velkan-check: option takes no value '--quiet=yes'\nUSAGE"},
        TroubleCase{"Missing", "velkan-check", {"/nonexistent.bin"},
                    "velkan-check: /nonexistent.bin: No such file or directory\n"},
        TroubleCase{"Directory", "velkan-check", {"DIR"}, "velkan-check: DIR: Is a directory\n"},
        TroubleCase{"StandardInputTwice", "velkan-check", {kSample, "-", "-"},
                    "velkan-check: standard input can be only one of the images\n"},
        TroubleCase{"StandardInputClosed", "velkan-check", {"-"},
                    "velkan-check: -: Bad file descriptor\n", true},
        TroubleCase{"FullStandardOutput", "velkan-check", {"/dev/null"}, "velkan-check" + kFull,
                    false, true},
        TroubleCase{"FullStandardOutputJson", "velkan-check", {"--json", kSample},
                    "velkan-check" + kFull, false, true}),
    [](const auto& info) { return std::string(info.param.name); });


#ifdef VELKAN_JSON
// The lists of --files-from, with the entries people's tools really write:
// blank lines, doubled NULs, CR LF line ends, a stray NUL; and names with
// control characters in messages, shown escaped as `ls -b` shows them.
struct ListCase {
    const char* name;
    std::string list;     // SAMPLE stands for the sample image's path
    bool nul_separated;
    std::size_t documents;
    std::string err;      // LIST stands for the list's path
    int status;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

using namespace std::string_literals;

class CompanionList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CompanionList, ReadsWhatTheListNamesAndSaysWhatItCannot) {
    const ListCase& c = GetParam();
    TempDir dir;
    const std::string list = dir.file("list");
    const std::string text = replaced(c.list, "SAMPLE", kSample);
    write_file(list, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<std::string> argv = {VELKAN_JSON, "--files-from", list};
    if (c.nul_separated) argv.push_back("-0");
    const RunResult r = run(argv);
    EXPECT_EQ(r.err, replaced(replaced(c.err, "LIST", list), "SAMPLE", kSample));
    std::size_t lines = 0;
    for (const char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, c.documents);
    EXPECT_EQ(r.status, c.status);
}

const std::string kCrlfHint =
    "velkan-json: the path ends in a carriage return (\\r): is the list's text in CR LF line "
    "ends? (dos2unix or tr -d '\\r' converts it)\n";

INSTANTIATE_TEST_SUITE_P(
    Lists, CompanionList,
    ::testing::Values(
        ListCase{"BlankLinesNameNoPath", "\nSAMPLE\n\n\nSAMPLE\n\n", false, 2, "", 0},
        ListCase{"DoubledNulsNameNoPath", "SAMPLE\0\0SAMPLE\0"s, true, 2, "", 0},
        ListCase{"CrlfLineEndsShowTheCarriageReturnAndHintOnce", "SAMPLE\r\nSAMPLE\r\n", false, 0,
                 "velkan-json: SAMPLE\\r: No such file or directory\n" + kCrlfHint +
                     "velkan-json: SAMPLE\\r: No such file or directory\n",
                 2},
        ListCase{"NulInsideALineIsRefusedWithItsLineNumber",
                 "SAMPLE\nSAMPLE\0/x\nSAMPLE\n"s, false, 2,
                 "velkan-json: LIST: line 2: a NUL byte inside a path (-0 reads NUL-separated "
                 "paths); the line is left out\n",
                 2},
        ListCase{"ControlCharactersInANameAreShownEscaped",
                 "/tmp/\x1b[31mred\tname\\\xff.bin\0SAMPLE\0"s, true, 1,
                 "velkan-json: /tmp/\\e[31mred\\tname\\\\\\xff.bin: No such file or directory\n",
                 2},
        ListCase{"ANewlineInANameCannotForgeALine",
                 "/tmp/x\nvelkan-json: forged\0"s, true, 0,
                 "velkan-json: /tmp/x\\nvelkan-json: forged: No such file or directory\n", 2},
        ListCase{"Utf8NamesAreKept", "/tmp/caf\xc3\xa9-\xe2\x82\xac.bin\n", false, 0,
                 "velkan-json: /tmp/caf\xc3\xa9-\xe2\x82\xac.bin: No such file or directory\n", 2}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace velkan::test
