// What every companion program shares, as processes: --help, --version,
// options, and trouble - each with its exact message on standard error,
// status 2 and nothing on standard output.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// One companion program. The name does double duty: it is how a TroubleCase picks its program, and
// it is the prefix expected on the program's messages and in its version line.
struct Program {
    std::string name;
    std::string path;
    // Kept with its line ends. For velkan-diff and velkan-check it spans two physical lines, and
    // the help test compares it as a prefix of the whole text.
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

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Asks the program itself, so a case that expects this text proves only that the error path prints
// the same usage as --help. That the usage starts as it should is checked separately, against the
// synopsis.
std::string usage_of(const Program& p) { return run({p.path, "--help"}).out; }

// Each TEST_P below runs once for each entry of programs(), so a program added there gets all of
// these checks.
class Companion : public ::testing::TestWithParam<Program> {};

TEST_P(Companion, HelpPrintsTheUsageOnStandardOutput) {
    const RunResult r = run({GetParam().path, "--help"});
    // Only the start is compared, which leaves the rest of the usage free to change. substr stops
    // at the end of a shorter output, so a program that prints too little fails the comparison
    // instead of throwing.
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

// The path does not exist, so reading it first would give status 2 and a message. The two runs put
// the option before and after the image, which shows that the whole command line is looked at
// before any file is opened.
TEST_P(Companion, HelpAndVersionComeBeforeAnyImageIsRead) {
    EXPECT_EQ(run({GetParam().path, "--version", "/nonexistent.bin"}).status, 0);
    EXPECT_EQ(run({GetParam().path, "/nonexistent.bin", "--help"}).out, usage_of(GetParam()));
}

// An image really named --help is put in a fresh directory, and the program runs there so that the
// bare name resolves.
TEST_P(Companion, DoubleDashEndsTheOptions) {
    TempDir dir;
    std::filesystem::copy_file(kSample, dir.file("--help"));
    std::vector<std::string> argv = {GetParam().path, "--", "--help"};
    // velkan-diff refuses fewer than two images, so it gets the same file twice; equal images also
    // keep its status at 0.
    if (GetParam().name == "velkan-diff") argv.push_back("--help");
    const RunResult r = run(argv, {.cwd = dir.path()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Status 0 alone would not tell the two outcomes apart, since printing the help also ends with
    // 0. Only the start of the output shows that --help was taken as a file name.
    EXPECT_NE(r.out.substr(0, 6), "usage:");
}

// On Linux each write to /dev/full fails with "No space left on device". Output is usually
// buffered, so the failure may come only at the final flush; a program that did not check it would
// end with 0 here.
TEST_P(Companion, FullStandardOutputIsTroubleForHelpToo) {
    const RunResult r = run({GetParam().path, "--help"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.err, GetParam().name + ": standard output: No space left on device\n");
    EXPECT_EQ(r.status, 2);
}

INSTANTIATE_TEST_SUITE_P(Programs, Companion, ::testing::ValuesIn(programs()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so velkan-diff becomes velkandiff.
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

// A command line that is trouble. In args, err and stdin_text, DIR stands
// for a fresh directory, which holds one.bin, the sample with one setting
// changed; USAGE (err only) stands for the program's usage text.
struct TroubleCase {
    // Becomes part of the test's name, so it must be letters, digits or underscores and unique
    // within its INSTANTIATE block. The Json, Diff and Check prefixes let the blocks reuse names
    // such as Missing.
    const char* name;
    // A name to look up in programs(), not a path, so that rows for velkan-json still compile when
    // that program is not built.
    const char* program;
    std::vector<std::string> args;
    std::string err;
    bool close_stdin = false;
    bool full_stdout = false;
    // An empty string is not the same as no value: OneImageAndAnEmptyList feeds "" as a list that
    // names nothing, while nullopt leaves the run's standard input option as it is. The rows fill
    // this struct by position, so the order of the last three fields matters.
    std::optional<std::string> stdin_text{};  // fed to standard input
};

void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

class CompanionTrouble : public ::testing::TestWithParam<TroubleCase> {};

// Replaces in place, and goes on searching after the inserted text, so a replacement that contains
// the searched word is not expanded again. With DIR replaced by /tmp/DIRx, "DIR/a" becomes
// "/tmp/DIRx/a" and the search resumes at index 9. The searched word must not be empty, or the
// loop would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Standard error is compared whole, so an extra line fails the case just as a missing one does.
TEST_P(CompanionTrouble, SaysWhyOnStandardErrorWithStatus2AndWritesNothing) {
    const TroubleCase& c = GetParam();
    const Program* program = nullptr;
    for (const Program& p : programs())
        if (p.name == c.program) program = &p;
    // Reported as skipped, not passed, so a build without the program shows that its rows did not
    // run. The return must come before program is dereferenced below.
    if (program == nullptr) GTEST_SKIP() << c.program << " is not built";

    TempDir dir;
    std::string one = read_file(kSample);
    // Gives velkan-diff an image that differs from the sample, so it has a difference to write.
    // at() throws if the sample is too short, where [] would write outside the string.
    one.at(1688) = '\xFF';
    write_file(dir.file("one.bin"), std::vector<std::uint8_t>(one.begin(), one.end()));
    std::vector<std::string> argv = {program->path};
    // Taken by value, since the placeholder is replaced in the copy and the row itself is const.
    for (std::string a : c.args) {
        replace_all(a, "DIR", dir.path());
        argv.push_back(a);
    }
    std::string err = c.err;
    // DIR goes first: after USAGE is expanded, any "DIR" within the usage text itself would be
    // replaced too.
    replace_all(err, "DIR", dir.path());
    replace_all(err, "USAGE", usage_of(*program));

    RunOptions options{.close_stdin = c.close_stdin};
    if (c.full_stdout) options.stdout_path = "/dev/full";
    if (c.stdin_text) {
        // The text is copied into the options before DIR is replaced, again because the row is
        // const.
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
    // Compared with the number of line ends on standard output, so it relies on each document
    // taking exactly one line.
    std::size_t documents;
    std::string err;      // LIST stands for the list's path
    int status;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

using namespace std::string_literals;

// Kept apart from CompanionTrouble, which demands an empty standard output. Here a bad entry gives
// status 2 while the readable images are still written.
class CompanionList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CompanionList, ReadsWhatTheListNamesAndSaysWhatItCannot) {
    const ListCase& c = GetParam();
    TempDir dir;
    const std::string list = dir.file("list");
    const std::string text = replaced(c.list, "SAMPLE", kSample);
    // Written from begin to end, by size, so NULs inside the list reach the file.
    write_file(list, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<std::string> argv = {VELKAN_JSON, "--files-from", list};
    if (c.nul_separated) argv.push_back("-0");
    const RunResult r = run(argv);
    // LIST and SAMPLE are expanded only now, as the temporary directory is not known when the rows
    // are written.
    EXPECT_EQ(r.err, replaced(replaced(c.err, "LIST", list), "SAMPLE", kSample));
    std::size_t lines = 0;
    for (const char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, c.documents);
    EXPECT_EQ(r.status, c.status);
}

// Expected after the first failing path only: the CR LF row names two such paths and has this text
// once, between their two messages.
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

namespace fs = std::filesystem;

// Every program that reads a list, as it reads one: velkan-json,
// velkan-check, velkan-diff's tally and velkan-diff against a reference.
struct ListReader {
    const char* name;
    std::vector<std::string> argv;  // before --files-from; REF stands for the sample image
    // What shows that the good images after a refused entry were read, on
    // standard output or standard error; OTHER stands for their path.
    std::string read_on;
};

void PrintTo(const ListReader& c, std::ostream* os) { *os << c.name; }

const std::vector<ListReader>& list_readers() {
    static const std::vector<ListReader> all = {
#ifdef VELKAN_JSON
        {"VelkanJson", {VELKAN_JSON}, R"("file":"OTHER")"},
#endif
        {"VelkanCheck", {VELKAN_CHECK}, "OTHER: [led] led_blink_rate"},
        {"VelkanDiff", {VELKAN_DIFF}, "OTHER"},
        {"VelkanDiffReference", {VELKAN_DIFF, "--reference", "REF"}, "OTHER"},
    };
    return all;
}

// The program's name, as its messages start.
std::string program_of(const ListReader& c) { return fs::path(c.argv.front()).filename().string(); }

// No test waits on a program for ever: one that would hang is ended by
// timeout(1) and its status (124) fails the test. The limit is a safety net,
// far above what any of these runs takes.
std::vector<std::string> with_safety_net(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/timeout", "120"});
    return argv;
}

// Under AddressSanitizer no limit is set, and the lists are read all the same.
constexpr bool kAddressSpaceLimits = !kUnderAddressSanitizer;

// Far less than a 300 MB line, or than /dev/zero gives in a second.
RunOptions within_200_mb() {
    if (!kAddressSpaceLimits) return {};
    return {.address_space = std::size_t{200} << 20};
}

// An image that differs from the sample, in the directory.
std::string other_image(const TempDir& dir) {
    std::vector<std::uint8_t> other = sample_bytes();
    other[1542] ^= 0x30;
    const std::string path = dir.file("other.bin");
    write_file(path, other);
    return path;
}

class ListReaders : public ::testing::TestWithParam<ListReader> {
protected:
    // The reader's command line for the list, the images after a bad entry
    // being the sample and other.bin.
    std::vector<std::string> argv(const std::string& list) const {
        std::vector<std::string> a;
        for (const std::string& arg : GetParam().argv) a.push_back(arg == "REF" ? kSample : arg);
        a.insert(a.end(), {"--files-from", list});
        return with_safety_net(a);
    }
    void expect_read_on(const RunResult& r, const std::string& other) const {
        const std::string shown = replaced(GetParam().read_on, "OTHER", other);
        EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << r.out.substr(0, 500) << r.err;
    }
    std::string prefix() const { return program_of(GetParam()) + ": "; }
};

// A listed FIFO without a writer, a socket or a device would hold every
// path after it for ever (or read an endless stream): each is told, and the
// list goes on.
TEST_P(ListReaders, AListedFifoSocketOrDeviceIsToldAndNotWaitedOn) {
    TempDir dir;
    const std::string other = other_image(dir);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string socket_path = dir.file("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    for (const std::string& entry : {fifo, socket_path, std::string("/dev/zero"), std::string("/dev/tty")}) {
        SCOPED_TRACE(entry);
        const std::string text = entry + "\n" + kSample + "\n" + other + "\n";
        write_file(dir.file("list"), std::vector<std::uint8_t>(text.begin(), text.end()));
        const RunResult r = run(argv(dir.file("list")));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(prefix() + entry + ": not a regular file\n"), std::string::npos) << r.err;
        expect_read_on(r, other);
    }
    ::close(sock);
}

// A path longer than PATH_MAX cannot name a file: it is refused with its
// line (or entry) number, shown by its first 64 bytes as names are shown,
// and the paths after it are read.
TEST_P(ListReaders, APathLongerThanPathMaxIsRefusedByItsStart) {
    TempDir dir;
    const std::string other = other_image(dir);
    const std::string start = "/tmp/\x1b[31m" + std::string(64 - 10, 'a');
    ASSERT_EQ(start.size(), 64u);
    const std::string shown_start = "/tmp/\\e[31m" + std::string(64 - 10, 'a');
    for (const bool nul : {false, true}) {
        SCOPED_TRACE(nul ? "NUL-separated" : "one a line");
        const char end = nul ? '\0' : '\n';
        const std::string text = std::string(1, end) + start + std::string(PATH_MAX + 1 - start.size(), 'b') + end +
                                 kSample + end + other;
        write_file(dir.file("list"), std::vector<std::uint8_t>(text.begin(), text.end()));
        std::vector<std::string> a = argv(dir.file("list"));
        if (nul) a.push_back("-0");
        const RunResult r = run(a);
        EXPECT_EQ(r.status, 2);
        const std::string refused = prefix() + dir.file("list") + (nul ? ": entry 2: " : ": line 2: ") +
                                    "a path longer than PATH_MAX (" + std::to_string(PATH_MAX) + " bytes): " +
                                    shown_start + "...; the " + (nul ? "entry" : "line") + " is left out\n";
        EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
        expect_read_on(r, other);
    }
}

// A path of PATH_MAX bytes less its NUL is read as a path: the longest
// kept whole. (The system refuses it, as it refuses it on the command line.)
TEST_P(ListReaders, APathOfPathMaxBytesIsNotRefusedAsTooLong) {
    TempDir dir;
    const std::string other = other_image(dir);
    const std::string longest = "/" + std::string(PATH_MAX - 1, 'x');
    const std::string text = longest + "\n" + kSample + "\n" + other + "\n";
    write_file(dir.file("list"), std::vector<std::uint8_t>(text.begin(), text.end()));
    const RunResult r = run(argv(dir.file("list")));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("PATH_MAX"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(": File name too long\n"), std::string::npos) << r.err.substr(0, 300);
    expect_read_on(r, other);
}

// A 300 MB line, streamed through a pipe, before good paths, in far less
// memory than the line: the line is refused with a short message, and the
// paths after it are still read.
TEST_P(ListReaders, A300MbLineIsRefusedShortlyInLittleMemoryAndTheListGoesOn) {
    TempDir dir;
    const std::string other = other_image(dir);
    std::vector<std::string> reader = argv("-");
    reader.erase(reader.begin(), reader.begin() + 2);  // the whole pipeline has the safety net
    std::vector<std::string> a = {"/usr/bin/timeout", "120", "/bin/sh", "-c",
                                  "{ head -c 300000000 /dev/zero | tr '\\0' / ; printf '\\n%s\\n%s\\n' \"$0\" \"$1\"; } "
                                  "| { shift; \"$@\"; }",
                                  kSample, other};
    a.insert(a.end(), reader.begin(), reader.end());
    const RunResult r = run(a, within_200_mb());
    EXPECT_EQ(r.status, 2) << r.err.substr(0, 500);
    const std::string refused = prefix() + "-: line 1: a path longer than PATH_MAX (" + std::to_string(PATH_MAX) +
                                " bytes): " + std::string(64, '/') + "...; the line is left out\n";
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err.substr(0, 500);
    EXPECT_LT(r.err.size(), 1000u);
    expect_read_on(r, other);
}

// /dev/zero as a list is one line that never ends: read in fixed memory, it
// is refused, and given up after 1 GiB as trouble (it was once read until
// memory ran out, and then taken for the end of the list, status 0).
TEST_P(ListReaders, ListFromDevZeroUnderAMemoryLimitIsTrouble) {
    const RunResult r = run(argv("/dev/zero"), within_200_mb());
    EXPECT_EQ(r.status, 2);
    std::string shown_zeros;
    for (int i = 0; i < 64; ++i) shown_zeros += "\\x00";
    EXPECT_NE(r.err.find(prefix() + "/dev/zero: line 1: a path longer than PATH_MAX (" + std::to_string(PATH_MAX) +
                         " bytes): " + shown_zeros + "...; the line is left out\n" + prefix() +
                         "/dev/zero: line 1: no end in its first 1073741824 bytes; the rest of the list is not "
                         "read\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Readers, ListReaders, ::testing::ValuesIn(list_readers()),
                         [](const auto& info) { return std::string(info.param.name); });

// velkan-diff keeps every path of its list (the tally names images among
// the first that hold a value): a list larger than its memory is trouble,
// said, never taken for the end of the list.
// The tally reads its whole list before any image, and keeps what memory
// cannot hold aside in a file: a list twice the memory it may take is
// tallied whole. Each line names the sample by a path of about 4,000 bytes
// (directories of long names, and a link to it), so the list is long and
// the images few.
TEST(ListReaders, AListLargerThanMemoryIsKeptAsideAndTallied) {
    if (!kAddressSpaceLimits) GTEST_SKIP() << "no memory limit under AddressSanitizer";
    TempDir dir;
    std::string path = dir.path();
    while (path.size() < 3700) {
        path += "/" + std::string(240, 'd');
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << std::strerror(errno);
    }
    path += "/sample.bin";
    ASSERT_EQ(::symlink(kSample.c_str(), path.c_str()), 0) << std::strerror(errno);
    const RunResult r = run({"/usr/bin/timeout", "120", "/bin/sh", "-c",
                             "yes \"$0\" | head -n 100000 | \"$1\" -q --files-from -", path, VELKAN_DIFF},
                            within_200_mb());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A FIFO named on the command line is read as any file is: the user named it.
TEST(ListReaders, AFifoOnTheCommandLineIsStillRead) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::vector<std::vector<std::string>> readers = {
#ifdef VELKAN_JSON
        {VELKAN_JSON},
#endif
        {VELKAN_CHECK},
        {VELKAN_DIFF, kSample},
        {VELKAN_DIFF, "--reference", kSample},
    };
    for (const std::vector<std::string>& reader : readers) {
        SCOPED_TRACE(reader.back());
        // sh writes the sample into the FIFO and runs the reader on it.
        std::vector<std::string> a = {"/usr/bin/timeout", "120", "/bin/sh", "-c", "cat \"$0\" >\"$1\" & shift; exec \"$@\"",
                                      kSample, fifo};
        a.insert(a.end(), reader.begin(), reader.end());
        a.push_back(fifo);
        const RunResult r = run(a);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace velkan::test
