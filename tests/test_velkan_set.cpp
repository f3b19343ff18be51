// velkan-set as a process: what it writes and where, what it lists, every
// refusal with its message, and that a refused or failed write leaves every
// file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <random>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"
#include "model/catalogue.h"
#include "model/load.h"
#include "set/messages.h"
#include "writers/file_name.h"

namespace velkan::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kDryRun = "velkan-set: dry run: nothing written (-o OUT or -i writes the image)\n";
const std::string kNoChange = "velkan-set: no change; the image is written as it was\n";

// A copy of the sample in the directory, cut to a length or extended.
std::string sample_copy(const TempDir& dir, const std::string& name, std::size_t length = 3584,
                        std::uint8_t fill = 0xEE) {
    Bytes bytes = bytes_of(kSample);
    bytes.resize(length, fill);
    write_file(dir.file(name), bytes);
    return dir.file(name);
}

mode_t mode_of(const std::string& path) { return stat_of(path).st_mode & 07777; }

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The sample with the changes the first tests make: LED blink rate 250ms,
// the first LBA count -1 and SMART entry 7 emptied.
const std::vector<std::string> kChanges = {"led_blink_rate=250ms", "max_lba_count_512=-1", "smart_07=empty"};
const std::string kListed =
    "[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n"
    "[Low Level Format Settings] Max LBA Count for 512B Sectors: 500118192 -> -1\n"
    "[SMART] 07: 0xf1 0x0c 0 0x32 -> empty\n";

Bytes changed(Bytes bytes) {
    bytes[1542] &= static_cast<std::uint8_t>(~0x30);
    for (unsigned i = 0; i < 4; ++i) {
        bytes[1716 + i] = 0xFF;
        bytes[1796 + 7 * 4 + i] = 0;
    }
    return bytes;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(Set, DryRunListsTheChangesAndWritesNothing) {
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    const Bytes before = bytes_of(image);
    const RunResult r = velkan_set(with({image}, kChanges));
    EXPECT_EQ(r.out, kListed);
    EXPECT_EQ(r.err, kDryRun);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bytes_of(image), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});

    const RunResult quiet = velkan_set(with({"-q", image}, kChanges));
    EXPECT_EQ(quiet.out, kListed);
    EXPECT_EQ(quiet.err, "");
}

TEST(Set, OutputHoldsTheInputWithOnlyTheNamedBitsChanged) {
    TempDir dir;
    // Longer than an image, which --force lets through: the bytes after it
    // are kept too.
    const std::string image = sample_copy(dir, "image.bin", 5000);
    const Bytes before = bytes_of(image);
    const RunResult r = velkan_set(with({"--force", "-o", dir.file("out.bin"), image}, kChanges));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kListed);
    EXPECT_EQ(bytes_of(dir.file("out.bin")), changed(before));
    EXPECT_EQ(bytes_of(image), before);
    EXPECT_EQ(mode_of(dir.file("out.bin")), 0666 & ~current_umask());

    const RunResult quiet = velkan_set(with({"-q", "-f", "--output=" + dir.file("out2.bin"), image}, kChanges));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(bytes_of(dir.file("out2.bin")), changed(before));
}

// A setting whose values are quantities takes no bare number: the sample's
// Auto PS1 (bits 4-7 of byte 1669) is refused a bare 1 with the values it
// may have meant, and takes the description and raw:.
TEST(Set, QuantitiesTakeTheirUnitOrRaw) {
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    const Bytes before = bytes_of(image);
    const RunResult bare = velkan_set({"-o", dir.file("out.bin"), image, "auto_ps1=1"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err, "velkan-set: auto_ps1=1: Auto PS1 takes a value with its unit, such as 1 s or 750 ms; "
                        "raw:1 sets the code\n");
    EXPECT_FALSE(fs::exists(dir.file("out.bin")));
    for (const auto& [value, code] : {std::pair{"1 s", 4u}, std::pair{"1S", 4u}, std::pair{"raw:1", 1u}}) {
        const RunResult r = velkan_set({"-q", "-o", dir.file("out.bin"), image, std::string("auto_ps1=") + value});
        EXPECT_EQ(r.status, 0) << value << ": " << r.err;
        Bytes expected = before;
        expected[1669] = static_cast<std::uint8_t>((expected[1669] & 0x0F) | code << 4);
        EXPECT_EQ(bytes_of(dir.file("out.bin")), expected) << value;
    }
}

// Each relation velkan-check knows, broken by an edit of the sample: the
// two settings swapped around, the lower one given 90 and the upper 10.
struct RelationCase {
    const char* name;
    const char* lower;
    const char* upper;
    const char* section;
};

void PrintTo(const RelationCase& c, std::ostream* os) { *os << c.name; }

class SetRelation : public ::testing::TestWithParam<RelationCase> {};

// Refused without --force, naming both assignments; written with it; and an
// image that has the relation broken already is refused nothing for it.
TEST_P(SetRelation, IsRefusedUnlessForcedOrTheImageHadIt) {
    const RelationCase& c = GetParam();
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    const std::string lower = std::string(c.lower) + "=90", upper = std::string(c.upper) + "=10";
    const std::string head = "velkan-set: " + lower + ", " + upper + ": [" + c.section + "] " + c.lower +
                             ": value 90 is above " + c.upper + ", 10 (";
    const RunResult refused = velkan_set({"-q", "-o", dir.file("out.bin"), image, lower, upper});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.substr(0, head.size()), head) << refused.err;
    EXPECT_NE(refused.err.find("\nvelkan-set: nothing written: 1 finding that the image did not have"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir.file("out.bin")));

    const RunResult forced = velkan_set({"-q", "-f", "-o", dir.file("out.bin"), image, lower, upper});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err.substr(0, head.size()), head) << forced.err;
    const RunResult checked = run({VELKAN_CHECK, "--json", dir.file("out.bin")});
    const nlohmann::json findings = nlohmann::json::parse(checked.out)["images"][0]["findings"];
    ASSERT_EQ(findings.size(), 1u) << checked.out;
    EXPECT_EQ(findings[0]["kind"], "relation");
    EXPECT_EQ(findings[0]["key"], c.lower);

    // Still broken, by other values: nothing new.
    const RunResult again = velkan_set({"-q", "-o", dir.file("again.bin"), dir.file("out.bin"),
                                        std::string(c.lower) + "=80"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(fs::exists(dir.file("again.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Relations, SetRelation,
    ::testing::Values(
        RelationCase{"Sensor1Mt1AtMostMt2", "sensor_1_mt1_entry_point", "sensor_1_mt2_entry_point", "temperature_sensors"},
        RelationCase{"Sensor1Mtr1AtMostMt1", "sensor_1_mtr1_return_point", "sensor_1_mt1_entry_point",
                     "temperature_sensors"},
        RelationCase{"Sensor1Lt1AtMostMtr1", "sensor_1_lt1_threshold", "sensor_1_mtr1_return_point",
                     "temperature_sensors"},
        RelationCase{"Sensor2Mt1AtMostMt2", "sensor_2_mt1_entry_point", "sensor_2_mt2_entry_point", "temperature_sensors"},
        RelationCase{"Sensor2Mtr1AtMostMt1", "sensor_2_mtr1_return_point", "sensor_2_mt1_entry_point",
                     "temperature_sensors"},
        RelationCase{"Sensor2Lt1AtMostMtr1", "sensor_2_lt1_threshold", "sensor_2_mtr1_return_point",
                     "temperature_sensors"},
        RelationCase{"AverageAtMostMaximum", "average_power_level", "maximum_power_level", "power_throttling"}),
    [](const auto& info) { return std::string(info.param.name); });

// A finding is named after the assignment that makes it, not one that
// changes nothing: the sample's layout is 1 already.
TEST(Set, FindingsNameTheAssignmentThatMakesThem) {
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    const RunResult r = velkan_set({"-q", image, "power_management_version=1", "average_power_level=248"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "velkan-set: average_power_level=248: [power_throttling] average_power_level: value 248 is out of range "
              "0-100 (Average Power Level 0-100)\n"
              "velkan-set: average_power_level=248: [power_throttling] average_power_level: value 248 is above "
              "maximum_power_level, 100 (Average Power Level 0-100 is at most Maximum Power Level 0-100)\n"
              "velkan-set: nothing written: 2 findings that the image did not have (--force writes it anyway)\n");
}

TEST(Set, InPlaceReplacesTheImageAndKeepsItsMode) {
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    const Bytes before = bytes_of(image);
    ASSERT_EQ(chmod(image.c_str(), 0604), 0);
    const RunResult r = velkan_set(with({"-i", image}, kChanges));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kListed);
    EXPECT_EQ(bytes_of(image), changed(before));
    EXPECT_EQ(mode_of(image), 0604u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
}

TEST(Set, ReplacingALinkReplacesTheFileItNames) {
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    const Bytes before = bytes_of(image);
    fs::create_symlink("image.bin", dir.file("link.bin"));
    const RunResult r = velkan_set(with({"--in-place", "-q", dir.file("link.bin")}, kChanges));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.bin")));
    EXPECT_EQ(bytes_of(image), changed(before));
}

TEST(Set, OutputCanReplaceTheImageItself) {
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    const Bytes before = bytes_of(image);
    EXPECT_EQ(velkan_set(with({"-q", "-o", image, image}, kChanges)).status, 0);
    EXPECT_EQ(bytes_of(image), changed(before));
}

TEST(Set, StandardOutputAndInput) {
    const Bytes before = bytes_of(kSample);
    const RunResult r = velkan_set(with({"-o", "-", "-"}, kChanges), {.stdin_text = read_file(kSample)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), changed(before));
    EXPECT_EQ(r.err, kListed);
}

TEST(Set, NewImageStartsFromZeros) {
    for (const std::size_t length : {std::size_t{2048}, std::size_t{3584}}) {
        const RunResult r = velkan_set({"-q", "-o", "-", "--new", std::to_string(length), "led_blink_rate=raw:3",
                                        "--force", "smart_29=1,2,3,4"});
        EXPECT_EQ(r.status, 0) << r.err;
        Bytes expected(length, 0);
        expected[1542] = 0x30;
        for (unsigned i = 0; i < 4; ++i) expected[1796 + 29 * 4 + i] = static_cast<std::uint8_t>(i + 1);
        EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), expected) << length;
    }
}

// The changes are what velkan-diff lists between the image and the result,
// without the two lines that name the files.
TEST(Set, ListsTheChangesAsVelkanDiffDoes) {
    TempDir dir;
    const std::string out = dir.file("out.bin");
    const std::vector<std::string> changes = {"power_management_version=B01", "active_state_power_mode=PS0",
                                              "smart_29=1,2,3,4", "sensor_2_mt2_behavior=Off"};
    // The layout change leaves findings, listed first.
    const RunResult dry = velkan_set(with({"-f", kSample}, changes));
    const RunResult write = velkan_set(with({"-f", "-o", out, kSample}, changes));
    ASSERT_EQ(write.status, 0) << write.err;
    const RunResult diff = run({VELKAN_DIFF, kSample, out});
    EXPECT_EQ(diff.status, 1);
    ASSERT_EQ(diff.out.substr(0, 4), "--- ");
    const std::string lines = diff.out.substr(diff.out.find('\n', diff.out.find('\n') + 1) + 1);
    EXPECT_EQ(dry.out, lines);
    const std::string findings = dry.err.substr(0, dry.err.size() - kDryRun.size());
    EXPECT_EQ(split_lines(findings).size(), 5u);
    EXPECT_EQ(write.err, findings + lines);
    // The last line: bits of byte 1669 that layout 2 does not read.
    EXPECT_EQ(split_lines(lines).size(), 1u + 16u + 15u + 2u + 1u + 1u + 1u);
}

TEST(Set, DoubleDashEndsTheOptions) {
    TempDir dir;
    sample_copy(dir, "-image.bin");
    const RunResult r = velkan_set({"-q", "--", "-image.bin", "led_blink_rate=raw:0"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n");
}

TEST(Set, ListsEveryKey) {
    const RunResult r = velkan_set({"--keys"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 106u + 30u);
    // Keys are padded to the longest, w76b14_device_auto_partial_to_slumber's 42
    // letters, and two blanks.
    const auto listed = [](const std::string& key, const std::string& place) {
        return key + std::string(44 - key.size(), ' ') + place;
    };
    EXPECT_EQ(lines[2], listed("led_blink_rate", "[Led Settings] LED Blink Rate"));
    // Layout 2's settings follow the layout version, as its report prints them.
    EXPECT_EQ(lines[4], listed("active_state_power_mode",
                               "[Power Managment Settings] Active State Power Mode (power_management_version=2)"));
    EXPECT_EQ(lines[19], listed("dual_align_bist_feature",
                                "[Power Managment Settings] Dual-align BIST Feature (power_management_version=2)"));
    EXPECT_EQ(lines[20], listed("ps1_support", "[Power Managment Settings] PS1 Support (power_management_version=1)"));
    EXPECT_EQ(lines[37], listed("sensor_1_device_id", "[Temperature Sensor Settings / Sensor 1] Device ID"));
    EXPECT_EQ(lines[105], listed("eol_threshold_2_behavior", "[End of Life Behavior] EOL Threshold 2 Behavior"));
    EXPECT_EQ(lines.back(), listed("smart_29", "[SMART] 29"));
    // Every key listed is one an assignment takes.
    for (const std::string& l : lines) {
        const std::string key = l.substr(0, l.find(' '));
        const RunResult dry = velkan_set({"-q", "--new", "3584", key + (key.starts_with("smart_") ? "=empty" : "=raw:0")});
        if (dry.status != 0) {
            EXPECT_NE(dry.err.find("not in the power-management layout"), std::string::npos) << key;
        }
    }
}

// --describe: with an image the value it holds too; an unknown key is told
// as an assignment's is, and the others are described all the same.
TEST(Set, DescribesKeys) {
    const RunResult plain = velkan_set({"--describe", "fault_led_polarity"});
    EXPECT_EQ(plain.out,
              "fault_led_polarity\n"
              "  section  Led Settings (led)\n"
              "  label    Fault LED Polarity\n"
              "  offset   1542\n"
              "  bits     1\n"
              "  kind     enumerated\n"
              "  values   0 (Normal)\n"
              "           1 (Inverted)\n");
    EXPECT_EQ(plain.status, 0) << plain.err;
    const RunResult with_image = velkan_set({"--describe", kSample, "fault_led_polarity"});
    EXPECT_EQ(with_image.out, plain.out + "  current  0 (Normal)\n");
    EXPECT_EQ(with_image.status, 0) << with_image.err;
    const RunResult unknown = velkan_set({"--describe", "led_blink_rat", "fault_led_polarity"});
    EXPECT_EQ(unknown.err, "velkan-set: unknown key 'led_blink_rat' (did you mean led_blink_rate?)\n");
    EXPECT_EQ(unknown.out, plain.out);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(velkan_set({"--describe", "-o", "x", "led_blink_rate"}).status, 2);
    EXPECT_EQ(velkan_set({"--describe", kSample}).status, 2);
}

// Messages show a file name escaped, so that it cannot reach the terminal
// as a control sequence.
TEST(Set, MessagesShowOddNamesEscaped) {
    const RunResult r = velkan_set({"/nonexistent/\x1b]0;title\x07.bin", "led_blink_rate=raw:0"});
    EXPECT_EQ(r.err, "velkan-set: /nonexistent/\\e]0;title\\a.bin: No such file or directory\n");
    EXPECT_EQ(r.status, 2);
}

TEST(Set, HelpAndVersion) {
    const RunResult version = velkan_set({"--version"});
    EXPECT_EQ(version.out, "velkan-set (Velkan) 0.4a\n");
    EXPECT_EQ(version.status, 0);
    const RunResult help = velkan_set({"--help"});
    EXPECT_EQ(help.out.substr(0, 45), "usage: velkan-set [OPTION...] IMAGE [KEY=VALU");
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
}

// The document velkan-json writes for the image, without its "file" member.
nlohmann::json document(const std::string& image) {
    const RunResult r = run({VELKAN_JSON, image});
    EXPECT_EQ(r.status, 0) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    doc.erase("file");
    return doc;
}

TEST(Set, DocumentOfAnImageGivesItBack) {
    for (const std::string name : {"examples/sample_cdu.bin", "tests/fuzz/corpus/pm_v2.bin",
                                   "tests/fuzz/corpus/all_ones.bin", "tests/fuzz/corpus/sample_2048.bin"}) {
        TempDir dir;
        const std::string image = VELKAN_SOURCE_DIR "/" + name;
        const RunResult json = run({VELKAN_JSON, image});
        ASSERT_EQ(json.status, 0);
        write_file(dir.file("doc.json"), Bytes(json.out.begin(), json.out.end()));

        const RunResult back = velkan_set({"-o", dir.file("back.bin"), image, "--from-json", dir.file("doc.json")});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.err, kNoChange) << name;
        EXPECT_EQ(bytes_of(dir.file("back.bin")), bytes_of(image)) << name;

        const std::string length = std::to_string(bytes_of(image).size());
        const RunResult fresh = velkan_set({"-f", "-q", "-o", dir.file("new.bin"), "--new", length,
                                            "--from-json", "-"},
                                           {.stdin_text = json.out});
        EXPECT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_EQ(document(dir.file("new.bin")), document(image)) << name;
    }
}

TEST(Set, CommandLineOverridesTheDocument) {
    TempDir dir;
    const RunResult json = run({VELKAN_JSON, kSample});
    const RunResult r = velkan_set({"--from-json", "-", kSample, "led_blink_rate=250ms", "smart_7=empty"},
                                   {.stdin_text = json.out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n"
              "[SMART] 07: 0xf1 0x0c 0 0x32 -> empty\n");
}

// velkan-json X | velkan-set -o Y X --from-json - gives X back byte for byte,
// without --force, whatever X holds, from the full document and from the
// compact one; and either written onto zeros with --force gives the same
// settings (and the compact one the same reserved bits).
TEST(SetRule, DocumentOfAnyImageComesBackWithoutForce) {
    std::mt19937 random(20261223);
    TempDir dir;
    for (int n = 0; n < 40; ++n) {
        const Bytes x = random_image(random);
        write_file(dir.file("x.bin"), x);
        for (const bool compact : {false, true}) {
            const std::string form = compact ? "compact document of image " : "document of image ";
            const RunResult json = compact ? run({VELKAN_JSON, "--compact", "x.bin"}, {.cwd = dir.path()})
                                           : run({VELKAN_JSON, "x.bin"}, {.cwd = dir.path()});
            ASSERT_EQ(json.status, 0) << json.err;
            const RunResult back =
                velkan_set({"-o", "y.bin", "x.bin", "--from-json", "-"}, {.cwd = dir.path(), .stdin_text = json.out});
            EXPECT_EQ(back.status, 0) << form << n << ": " << back.err;
            EXPECT_EQ(back.err, kNoChange) << form << n;
            EXPECT_EQ(bytes_of(dir.file("y.bin")), x) << form << n;

            const RunResult zeros =
                velkan_set({"-f", "-q", "-o", "z.bin", "--new", std::to_string(x.size()), "--from-json", "-"},
                           {.cwd = dir.path(), .stdin_text = json.out});
            EXPECT_EQ(zeros.status, 0) << form << n << ": " << zeros.err;
            EXPECT_EQ(document(dir.file("z.bin")), document(dir.file("x.bin"))) << form << n;
            if (compact) {
                const RunResult z = run({VELKAN_JSON, "--compact", "z.bin"}, {.cwd = dir.path()});
                EXPECT_EQ(nlohmann::json::parse(z.out)["reserved"], nlohmann::json::parse(json.out)["reserved"])
                    << form << n;
            }
        }
    }
}

// What a layout change leaves undefined is refused, each finding named; with
// --force the image is written and the findings are still listed, as
// velkan-check then finds them.
TEST(SetRule, LayoutChangeThatLeavesUndefinedValuesNeedsForce) {
    TempDir dir;
    const std::string out = dir.file("v2.bin");
    const std::string cause = "velkan-set: power_management_version=B01: [power_management] ";
    const std::string findings =
        cause + "hipm_behavior_in_standby_state: value 4 is not defined (HIPM Behavior in Standby State)\n" +
        cause + "sleep_state_power_mode: value 10 is not defined (Sleep State Power Mode)\n" +
        cause + "dipm_behavior_in_sleep_state: value 10 is not defined (DIPM Behavior in Sleep State)\n" +
        cause + "hipm_behavior_in_sleep_state: value 10 is not defined (HIPM Behavior in Sleep State)\n" +
        cause + "reserved bits 0x30 set in byte 1669\n";
    const RunResult refused = velkan_set({"-o", out, kSample, "power_management_version=B01"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, findings + "velkan-set: nothing written: 5 findings that the image did not have "
                                      "(--force writes it anyway)\n");
    EXPECT_FALSE(fs::exists(out));
    const RunResult dry = velkan_set({kSample, "power_management_version=B01"});
    EXPECT_EQ(dry.status, 2);
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(dry.err, refused.err);
    const std::string image = sample_copy(dir, "image.bin");
    const RunResult in_place = velkan_set({"-i", image, "power_management_version=B01"});
    EXPECT_EQ(in_place.status, 2);
    EXPECT_EQ(in_place.err, refused.err);
    EXPECT_EQ(bytes_of(image), bytes_of(kSample));

    const RunResult forced = velkan_set({"-q", "--force", "-o", out, kSample, "power_management_version=B01"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, findings);
    const RunResult check = run({VELKAN_CHECK, out});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(split_lines(check.out).size(), 5u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"image.bin", "v2.bin"}));
}

// A field given the bits it holds is never refused for their value; another
// value without a description is, with the values the setting defines.
TEST(SetRule, OnlyWhatTheImageDidNotHaveIsRefused) {
    TempDir dir;
    Bytes bytes = bytes_of(kSample);
    bytes[1542] |= 0x30;  // LED blink rate 3, which has no description
    write_file(dir.file("image.bin"), bytes);
    const RunResult same = velkan_set({"-q", "-o", "same.bin", "image.bin", "led_blink_rate=raw:3",
                                       "fault_led_polarity=Inverted"},
                                      {.cwd = dir.path()});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, "");
    bytes[1542] |= 0x02;
    EXPECT_EQ(bytes_of(dir.file("same.bin")), bytes);

    const RunResult other = velkan_set({"-o", "other.bin", "image.bin", "sensor_1_device_id=7"}, {.cwd = dir.path()});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err.substr(0, other.err.find(':', 40)),
              "velkan-set: sensor_1_device_id=7: 7 is not a value sensor_1_device_id defines");
    EXPECT_FALSE(fs::exists(dir.file("other.bin")));
}

// A document assigns only what lies within its bytes_read: a 2048-byte
// image's document leaves the end-of-life settings of a 3584-byte image as
// they are, and says that it is another image's.
TEST(SetDocument, AssignsOnlyWhatItsImageHad) {
    TempDir dir;
    const std::string short_image = sample_copy(dir, "short.bin", 2048);
    const std::string image = sample_copy(dir, "image.bin");
    const RunResult json = run({VELKAN_JSON, "short.bin"}, {.cwd = dir.path()});
    const RunResult r = velkan_set({"-o", "out.bin", "image.bin", "--from-json", "-", "led_blink_rate=250ms"},
                                   {.cwd = dir.path(), .stdin_text = json.out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "velkan-set: standard input: the document is of short.bin, 2048 bytes read; the image is image.bin, "
              "3584 bytes read\n"
              "[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n");
    Bytes expected = bytes_of(image);
    expected[1542] &= 0xCF;
    EXPECT_EQ(bytes_of(dir.file("out.bin")), expected);

    // The document of the file itself, by another name: said, and written.
    const RunResult renamed = velkan_set({"-i", "./short.bin", "--from-json", "-"},
                                         {.cwd = dir.path(), .stdin_text = json.out});
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_EQ(renamed.err,
              "velkan-set: standard input: the document is of short.bin, 2048 bytes read; the image is "
              "./short.bin, 2048 bytes read\n"
              "velkan-set: ./short.bin: no change; nothing written\n");
}

// A run that changes nothing says so in one line; -i then leaves the file
// as it is, the same inode with its other names.
TEST(SetDocument, RunThatChangesNothingSaysSo) {
    TempDir dir;
    const std::string image = sample_copy(dir, "image.bin");
    ASSERT_EQ(link(image.c_str(), dir.file("other_name.bin").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const RunResult json = run({VELKAN_JSON, "image.bin"}, {.cwd = dir.path()});
    const RunOptions doc{.cwd = dir.path(), .stdin_text = json.out};
    const RunResult in_place = velkan_set({"-i", "image.bin", "--from-json", "-"}, doc);
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(in_place.err, "velkan-set: image.bin: no change; nothing written\n");
    struct stat after {};
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);

    const RunResult dry = velkan_set({"image.bin", "--from-json", "-"}, doc);
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(dry.err, "velkan-set: dry run: no change\n");
    const RunResult out = velkan_set({"-o", "-", "image.bin", "led_blink_rate=500ms"}, doc);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(Bytes(out.out.begin(), out.out.end()), bytes_of(image));
    EXPECT_EQ(out.err, kNoChange);
    EXPECT_EQ(velkan_set({"-q", "image.bin", "--from-json", "-"}, doc).err, "");
}

// A document's text must be UTF-8, and may be larger than an image, up to
// its own limit.
TEST(SetDocument, TextThatIsNotUtf8IsNotJsonAndADocumentHasItsOwnLimit) {
    const RunResult latin1 = velkan_set(
        {kSample, "--from-json", "-"},
        {.stdin_text = "{\"format_version\": 1, \"sections\": [{\"settings\": [{\"key\": \"led\xe9\", \"raw\": 0}]}]}"});
    EXPECT_EQ(latin1.status, 2);
    EXPECT_EQ(latin1.err, "velkan-set: standard input: not JSON: line 1, column 62: text that is not UTF-8\n");

    // The sample's document, padded with blanks past the 1 MiB of an image.
    TempDir dir;
    const std::string json = run({VELKAN_JSON, kSample}).out;
    const std::string padded = std::string(3u << 20, ' ') + json;
    write_file(dir.file("large.json"), Bytes(padded.begin(), padded.end()));
    const RunResult large = velkan_set({kSample, "--from-json", dir.file("large.json")});
    EXPECT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(large.err, "velkan-set: dry run: no change\n");
    const std::string too_large = std::string(4u << 20, ' ') + json;
    write_file(dir.file("too_large.json"), Bytes(too_large.begin(), too_large.end()));
    const RunResult refused = velkan_set({kSample, "--from-json", dir.file("too_large.json")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "velkan-set: " + dir.file("too_large.json") +
                               ": larger than a document may be (over 4 MiB)\n");
}

// A NUL or any other control character inside a string of a document read
// from a file is refused where it stands.
TEST(SetDocument, ControlCharactersInStringsAreRefused) {
    TempDir dir;
    for (const char c : {'\0', '\x1b', '\x1f'}) {
        std::string text = R"({"format_version": 1, "sections": [{"settings": [{"key": "led_blink_rate", "raw": 0}]}]})";
        text.insert(text.find("led_") + 3, 1, c);
        write_file(dir.file("doc.json"), Bytes(text.begin(), text.end()));
        const RunResult r = velkan_set({kSample, "--from-json", dir.file("doc.json")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "velkan-set: " + dir.file("doc.json") +
                             ": not JSON: line 1, column 62: a control character in a string\n");
    }
}

// The 32-bit counts at their extremes, through velkan-json and back, by
// their raw bits and, with raw deleted, by their signed values.
TEST(SetDocument, ExtremesOfEveryCountComeThrough) {
    const unsigned counts[] = {1716, 1724, 1732, 1740, 1748, 1756, 1764};
    TempDir dir;
    for (const std::uint32_t extreme : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        Bytes image = bytes_of(kSample);
        for (const unsigned offset : counts)
            for (unsigned i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(extreme >> (8 * i));
        write_file(dir.file("image.bin"), image);
        nlohmann::json doc = nlohmann::json::parse(run({VELKAN_JSON, dir.file("image.bin")}).out);
        for (const bool by_value : {false, true}) {
            if (by_value)
                for (nlohmann::json& section : doc["sections"])
                    for (nlohmann::json& setting : section["settings"]) setting.erase("raw");
            const RunResult r = velkan_set({"-q", "-o", "-", kSample, "--from-json", "-"},
                                           {.stdin_text = doc.dump()});
            EXPECT_EQ(r.status, 0) << extreme << ": " << r.err;
            EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), image) << extreme << (by_value ? " by value" : " by raw");
        }
    }
}

// Refusals. In the arguments IMAGE is a copy of the sample, SHORT one of its
// first 2048 bytes, LONG one extended to 5000 bytes, OUT a file that must not
// come to exist, DIR a directory and DOC a velkan-json document of the
// sample, all in the working directory.
struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string message;       // all of standard error
    bool usage = false;        // the usage follows the message
    std::string stdin_text{};
    // The image is a file of the system, never to be offered to -i: should
    // the command not be refused, it is not to be replaced.
    bool system_image = false;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SetRefusal : public ::testing::TestWithParam<Refusal> {};

std::string usage_text() { return velkan_set({"--help"}).out; }

TEST_P(SetRefusal, ExitsWithTwoAndChangesNoFile) {
    const Refusal& c = GetParam();
    TempDir dir;
    sample_copy(dir, "IMAGE");
    sample_copy(dir, "SHORT", 2048);
    sample_copy(dir, "LONG", 5000);
    fs::create_directory(dir.file("DIR"));
    const RunResult json = run({VELKAN_JSON, "IMAGE"}, {.cwd = dir.path()});
    write_file(dir.file("DOC"), Bytes(json.out.begin(), json.out.end()));
    const std::vector<std::string> before = names_in(dir.path());
    const Bytes image = bytes_of(dir.file("IMAGE"));

    // Once writing a new file, once in place where the command allows it.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-o", "OUT"}, {"-i"}, std::vector<std::string>{}}) {
        if (c.system_image && mode.size() == 1) continue;
        std::vector<std::string> args = mode;
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options{.cwd = dir.path()};
        if (!c.stdin_text.empty()) options.stdin_text = c.stdin_text;
        const RunResult r = velkan_set(args, options);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        const bool in_place_usage = mode.size() == 1 && r.err.find("--in-place") != std::string::npos;
        if (!in_place_usage) {
            EXPECT_EQ(r.err, c.message + (c.usage ? usage_text() : "")) << c.name;
        }
        EXPECT_EQ(names_in(dir.path()), before) << c.name;
        EXPECT_EQ(bytes_of(dir.file("IMAGE")), image) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetRefusal,
    ::testing::Values(
        Refusal{"UnknownKey", {"IMAGE", "led_blink_rat=1"},
                "velkan-set: unknown key 'led_blink_rat' (did you mean led_blink_rate?)\n"},
        Refusal{"OutOfRange", {"IMAGE", "led_blink_rate=raw:4"},
                "velkan-set: led_blink_rate=raw:4: out of range: bits 4-5 of byte 1542 hold 0 to 3\n"},
        Refusal{"CountOutOfRange", {"IMAGE", "max_lba_count_512=-2147483649"},
                "velkan-set: max_lba_count_512=-2147483649: out of range: the 32-bit count at bytes "
                "1716-1719 holds -2147483648 to 4294967295\n"},
        Refusal{"UndefinedValue", {"IMAGE", "led_blink_rate=raw:3"},
                "velkan-set: led_blink_rate=raw:3: 3 is not a value led_blink_rate defines: 0 (250ms), 1 (500ms)\n"
                "velkan-set: nothing written: 1 finding that the image did not have (--force writes it anyway)\n"},
        Refusal{"TextMatchesNoDescriptionEvenForced", {"--force", "IMAGE", "led_blink_rate=slow"},
                "velkan-set: led_blink_rate=slow: 'slow' is not a description of led_blink_rate: 0 (250ms), "
                "1 (500ms)\n"},
        Refusal{"OtherLayout", {"IMAGE", "active_state_power_mode=PS0"},
                "velkan-set: active_state_power_mode=PS0: not in the power-management layout of "
                "power_management_version 1 (B02); it needs power_management_version=2\n"},
        Refusal{"PastTheEnd", {"SHORT", "end_of_life_enable=EOL Disabled"},
                "velkan-set: end_of_life_enable=EOL Disabled: byte 2316 is beyond the end of the image "
                "(2048 bytes)\n"},
        Refusal{"Conflict", {"IMAGE", "led_blink_rate=raw:0", "led_blink_rate=500ms"},
                "velkan-set: led_blink_rate=raw:0 and led_blink_rate=500ms set the same bits differently\n"},
        Refusal{"SmartEntry", {"IMAGE", "smart_30=empty"},
                "velkan-set: smart_30=empty: no such SMART entry; they are smart_00 to smart_29\n"},
        Refusal{"EveryRefusalIsListed", {"IMAGE", "led_blink_rate=raw:4", "nope=1", "smart_07=1"},
                "velkan-set: led_blink_rate=raw:4: out of range: bits 4-5 of byte 1542 hold 0 to 3\n"
                "velkan-set: unknown key 'nope'\n"
                "velkan-set: smart_07=1: a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or "
                "empty\n"},
        Refusal{"DocumentUndefinedValue", {"IMAGE", "--from-json", "-"},
                "velkan-set: standard input: led_blink_rate=3: 3 is not a value led_blink_rate defines: "
                "0 (250ms), 1 (500ms)\n"
                "velkan-set: nothing written: 1 finding that the image did not have (--force writes it anyway)\n",
                false,
                R"({"format_version": 1, "sections": [{"settings": [{"key": "led_blink_rate", "raw": 3}]}]})"},
        // The text a message quotes is shown as a file name is: a line
        // end between its tokens forges no line.
        Refusal{"DocumentTextWithALineEnd", {"IMAGE", "--from-json", "-"},
                "velkan-set: standard input: file {\"a\":\\n\"velkan-set: forged line\"} is not a string\n", false,
                "{\"format_version\":1,\"file\":{\"a\":\n\"velkan-set: forged line\"}}"},
        Refusal{"DocumentNotJson", {"IMAGE", "--from-json", "IMAGE"},
                "velkan-set: IMAGE: not JSON: line 1, column 1: not a value\n"},
        Refusal{"DocumentMissing", {"IMAGE", "--from-json", "missing.json"},
                "velkan-set: missing.json: No such file or directory\n"},
        Refusal{"LastDocumentIsRead", {"IMAGE", "--from-json", "DOC", "--from-json", "-"},
                "velkan-set: standard input: not a velkan-json document (it has no format_version)\n", false,
                "[]"},
        Refusal{"ImageMissing", {"missing.bin", "led_blink_rate=raw:0"},
                "velkan-set: missing.bin: No such file or directory\n"},
        Refusal{"ImageIsADirectory", {"DIR", "led_blink_rate=raw:0"}, "velkan-set: DIR: Is a directory\n"},
        // Reading it fails at once, which is no end of file.
        Refusal{"ImageCannotBeRead", {"/proc/self/mem", "led_blink_rate=raw:0"},
                "velkan-set: /proc/self/mem: Input/output error\n", false, "", true},
        Refusal{"OtherLength", {"LONG", "led_blink_rate=raw:0"},
                "velkan-set: LONG: 5000 bytes, not the 2048 or 3584 of a CDU image; --force takes it anyway\n"},
        Refusal{"OtherLengthOnStandardInput", {"-", "led_blink_rate=raw:0"},
                "velkan-set: standard input: 1700 bytes, not the 2048 or 3584 of a CDU image; --force takes it "
                "anyway\n",
                false, std::string(1700, 'x')},
        Refusal{"ImageTooLarge", {"/dev/zero", "led_blink_rate=raw:0"},
                "velkan-set: /dev/zero: larger than any CDU image (over 1 MiB)\n", false, "", true},
        Refusal{"NoImage", {}, "velkan-set: no IMAGE\n", true},
        Refusal{"UnknownOption", {"-x", "IMAGE"}, "velkan-set: unknown option '-x'\n", true},
        Refusal{"OptionWithoutValue", {"IMAGE", "--from-json"}, "velkan-set: option needs a value '--from-json'\n",
                true},
        Refusal{"FlagWithAValue", {"--quiet=yes", "IMAGE"}, "velkan-set: option takes no value '--quiet=yes'\n",
                true},
        Refusal{"NewOfAnotherLength", {"--new", "4096"}, "velkan-set: --new takes 2048 or 3584, not '4096'\n",
                true},
        Refusal{"StandardInputTwice", {"-", "--from-json", "-"},
                "velkan-set: standard input can be only one of IMAGE and the --from-json document\n", true,
                "x"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageRefusal {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const UsageRefusal& c, std::ostream* os) { *os << c.name; }

class SetUsageRefusal : public ::testing::TestWithParam<UsageRefusal> {};

TEST_P(SetUsageRefusal, PrintsTheUsage) {
    TempDir dir;
    sample_copy(dir, "IMAGE");
    const RunResult r = velkan_set(GetParam().args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().message + usage_text());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"IMAGE"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetUsageRefusal,
    ::testing::Values(
        UsageRefusal{"OutputAndInPlace", {"-i", "-o", "OUT", "IMAGE"},
                     "velkan-set: -o and --in-place cannot be used together\n"},
        UsageRefusal{"InPlaceWithNew", {"-i", "--new", "2048"}, "velkan-set: --in-place needs an IMAGE, not --new\n"},
        UsageRefusal{"InPlaceOnStandardInput", {"-i", "-"}, "velkan-set: --in-place cannot replace standard input\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only files made here are offered for replacing: should the check fail, a
// device of the system must not be what gets replaced. Neither -o nor -i
// reads them (a FIFO keeps its data: see test_file_replace.cpp).
TEST(Set, OnlyARegularFileIsReplaced) {
    TempDir dir;
    fs::create_directory(dir.file("dir"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::vector<std::string> others = {"dir", "fifo"};
    // A device like /dev/null, where the user may make one.
    if (mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) others.push_back("null");
    for (const std::string& out : others) {
        const RunResult r = velkan_set({"-o", out, kSample, "led_blink_rate=raw:0"}, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "velkan-set: " + out + ": not a regular file\n");
        if (out == "fifo") continue;  // with the hang guard of test_file_replace.cpp
        const RunResult in_place = velkan_set({"-i", out, "led_blink_rate=raw:0"}, {.cwd = dir.path()});
        EXPECT_EQ(in_place.status, 2);
        EXPECT_EQ(in_place.err, "velkan-set: " + out + (out == "dir" ? ": Is a directory\n" : ": not a regular file\n"));
    }
    EXPECT_TRUE(fs::is_empty(dir.file("dir")));
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
    if (others.size() == 3) {
        EXPECT_TRUE(fs::is_character_file(dir.file("null")));
    }
}

TEST(Set, FullStandardOutputIsTrouble) {
    const RunResult write = velkan_set({"-o", "-", kSample, "led_blink_rate=raw:0"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(write.status, 2);
    EXPECT_EQ(write.err, "velkan-set: standard output: No space left on device\n");
    const RunResult dry = velkan_set({"-q", kSample, "led_blink_rate=raw:0"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(dry.status, 2);
    EXPECT_EQ(dry.err, "velkan-set: standard output: No space left on device\n");
}

TEST(Set, NoImageOnATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr)
        GTEST_SKIP() << "no pseudo-terminal here";
    const std::string terminal = ptsname(master);
    const RunResult r = velkan_set({"-o", "-", kSample, "led_blink_rate=raw:0"}, {.stdout_path = terminal});
    close(master);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "velkan-set: standard output is a terminal; not writing an image to it (redirect it, or use -o "
              "FILE)\n");
}

// Writes that fail part way. Run as an ordinary user, so that permissions
// count, with velkan-set copied where that user can run it.
constexpr uid_t kNobody = 65534;

TEST(SetAtomic, DirectoryThatCannotBeWrittenLeavesEverythingAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.file("velkan-set");
    fs::copy_file(VELKAN_SET, program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    fs::create_directory(dir.file("images"));
    ASSERT_EQ(chmod(dir.file("images").c_str(), 0755), 0);
    const std::string image = sample_copy(dir, "images/image.bin");
    ASSERT_EQ(chown(image.c_str(), kNobody, kNobody), 0);  // the file is the user's, the directory not
    const Bytes before = bytes_of(image);

    const RunResult in_place = run({program, "-i", image, "led_blink_rate=raw:0"}, {.uid = kNobody});
    if (in_place.status == 126 || in_place.status == 127) GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(in_place.status, 2);
    EXPECT_EQ(in_place.err, "velkan-set: " + image + ": cannot create a file in " + dir.file("images") +
                                ": Permission denied; -o to another directory writes the image\n");
    const RunResult out = run({program, "-o", dir.file("images/out.bin"), image, "led_blink_rate=raw:0"}, {.uid = kNobody});
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(bytes_of(image), before);
    EXPECT_EQ(names_in(dir.file("images")), std::vector<std::string>{"image.bin"});
}

// A file system of four pages, mounted for the test when that is allowed.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& path) : path_(path) {
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST(SetAtomic, FullDiskLeavesTheOldFileWholeAndNothingBehind) {
    TempDir dir;
    SmallFileSystem small(dir.path());
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // Two pages for the image (longer than a CDU image, so that a copy needs
    // two pages as well) and one for another file: one page is left, and a
    // new copy of the image fails after its first 4096 bytes.
    const std::string image = sample_copy(dir, "image.bin", 5000);
    write_file(dir.file("other"), Bytes(4096, 1));
    const Bytes before = bytes_of(image);
    ASSERT_EQ(chmod(image.c_str(), 0640), 0);

    const RunResult in_place = velkan_set({"-f", "-i", image, "led_blink_rate=raw:0"});
    EXPECT_EQ(in_place.status, 2);
    EXPECT_EQ(in_place.err, "velkan-set: " + image + ": No space left on device\n");
    const RunResult out = velkan_set({"-f", "-o", dir.file("out.bin"), image, "led_blink_rate=raw:0"});
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.err, "velkan-set: " + dir.file("out.bin") + ": No space left on device\n");

    EXPECT_EQ(bytes_of(image), before);
    EXPECT_EQ(mode_of(image), 0640u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"image.bin", "other"}));

    // With room for it the same command works.
    fs::remove(dir.file("other"));
    EXPECT_EQ(velkan_set({"-q", "-f", "-i", image, "led_blink_rate=raw:0"}).status, 0);
    EXPECT_EQ(bytes_of(image)[1542] & 0x30, 0);
    EXPECT_EQ(mode_of(image), 0640u);
}

// A document of the largest size read is read in memory of at most ten
// times its size, beside the program's own (some 8 MiB of address space
// here), however it is made: RLIMIT_AS holds velkan-set to that, and one
// that needs more is killed by the allocation that fails.
constexpr std::size_t kLargestDocument = std::size_t{4} << 20;
constexpr std::size_t kProgramMemory = std::size_t{16} << 20;

// Under AddressSanitizer no limit is set, and the documents are read all the
// same.
constexpr bool kAddressSpaceLimits = !kUnderAddressSanitizer;

RunOptions within_ten_times(const std::string& document) {
    if (!kAddressSpaceLimits) return {};
    return {.address_space = 10 * document.size() + kProgramMemory};
}

struct RepeatedSetting {
    const char* name;
    const char* last;      // a setting after the repeated one, or nullptr
    int status;
    const char* message;   // what velkan-set says, DOC for the document's name; nullptr for nothing
    std::size_t path = 0;  // the document's path is at least this long (each setting names it)
};

void PrintTo(const RepeatedSetting& c, std::ostream* os) { *os << c.name; }

class SetLargeDocument : public ::testing::TestWithParam<RepeatedSetting> {};

// One setting over 127,000 times, as much as the largest document holds: the
// same value each time is no conflict, and one other value after them is the
// one conflict, named with the first of them. Under a long path the name is
// held once, not once a setting.
TEST_P(SetLargeDocument, RepeatingOneSettingIsReadWithinTenTimesItsSize) {
    const RepeatedSetting& c = GetParam();
    TempDir dir;
    const std::string repeated = R"({"key":"led_blink_rate","raw":0})";
    const std::string head = R"({"format_version":1,"sections":[{"settings":[)", end = "]}]}";
    std::string document = head + repeated;
    std::string last;
    if (c.last != nullptr) last.append(",").append(c.last);
    while (document.size() + 1 + repeated.size() + last.size() + end.size() <= kLargestDocument)
        document.append(",").append(repeated);
    document.append(last).append(end);
    ASSERT_GT(document.size(), kLargestDocument - repeated.size() - 1);
    std::string doc = dir.file("doc.json");
    if (doc.size() < c.path) {
        const std::string sub = dir.file(std::string(c.path - doc.size(), 'd'));
        fs::create_directory(sub);
        doc = sub + "/doc.json";
    }
    ASSERT_GE(doc.size(), c.path);
    write_file(doc, Bytes(document.begin(), document.end()));

    const RunResult r = velkan_set({"-q", "-o", dir.file("out.bin"), "--from-json", doc, kSample},
                                   within_ten_times(document));
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.message == nullptr) {
        EXPECT_EQ(r.err, "");
        Bytes expected = bytes_of(kSample);
        expected[1542] &= ~0x30;  // 250ms
        EXPECT_EQ(bytes_of(dir.file("out.bin")), expected);
    } else {
        std::string message;
        for (const char* m = c.message; *m != '\0'; ++m) {
            if (std::string_view(m).starts_with("DOC")) {
                message.append(doc);
                m += 2;
            } else {
                message.push_back(*m);
            }
        }
        EXPECT_EQ(r.err, message);
        EXPECT_FALSE(fs::exists(dir.file("out.bin")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Repeats, SetLargeDocument,
    ::testing::Values(RepeatedSetting{"SameValue", nullptr, 0, nullptr},
                      RepeatedSetting{"SameValueUnderALongPath", nullptr, 0, nullptr, 200},
                      RepeatedSetting{"OtherValueLast", R"({"key":"led_blink_rate","raw":1})", 2,
                                      "velkan-set: DOC: led_blink_rate=0 and DOC: led_blink_rate=1 set the same "
                                      "bits differently\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A compact document made of one part repeated, as much as the largest
// document holds: one setting by its key, one SMART entry, one reserved
// byte. Each is read within ten times its size and the image written as it
// says.
TEST(Set, ACompactDocumentRepeatingAPartIsReadWithinTenTimesItsSize) {
    struct Case {
        const char* name;
        std::string head, repeated, end;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // what the image gets
        bool empty_smart;  // every other entry emptied
    };
    const std::string start = R"({"format_version":1,"settings":{)";
    const Case cases[] = {
        {"Setting", start, R"("led_blink_rate":0)", "}}", {{1542, bytes_of(kSample)[1542] & ~0x30}}, false},
        {"SmartEntry", start + R"(},"smart":[)", "[5,199,13,0,50]", "]}",
         {{1816, 199}, {1817, 13}, {1818, 0}, {1819, 50}}, true},
        {"ReservedByte", start + R"(},"reserved":[)", R"({"offset":1542,"bits":0})", "]}", {}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string document = c.head + c.repeated;
        while (document.size() + 1 + c.repeated.size() + c.end.size() <= kLargestDocument)
            document.append(",").append(c.repeated);
        document.append(c.end);
        ASSERT_GT(document.size(), kLargestDocument - c.repeated.size() - 1) << c.name;
        write_file(dir.file("doc.json"), Bytes(document.begin(), document.end()));

        const RunResult r = velkan_set({"-q", "-o", dir.file("out.bin"), "--from-json", dir.file("doc.json"), kSample},
                                       within_ten_times(document));
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        Bytes expected = bytes_of(kSample);
        if (c.empty_smart) std::fill_n(expected.begin() + 1796, 120, 0);
        for (const auto& [at, value] : c.bytes) expected[at] = value;
        EXPECT_EQ(bytes_of(dir.file("out.bin")), expected) << c.name;
    }
}

// A document of the largest size every element of which is wrong: each
// gives a message, but only the first kMostMessages are kept and the rest
// counted, so that the document is refused within ten times its size, also
// under a long path that every message names, and whichever part of either
// form the elements are in. The conflicts are found once the document has
// been read; they name the document in each assignment.
TEST(Set, ADocumentEveryElementOfWhichIsWrongIsRefusedWithinTenTimesItsSize) {
    struct Case {
        const char* name;
        std::string head, element, end;
        std::string first;            // the first message, DOC for the document's name
        std::size_t path = 0;         // the document's path is at least this long
        std::size_t unrefused = 0;    // elements that give no message
        bool counted_by_name = true;  // the count is of the document's messages
        std::size_t parts = 1;        // settings an element holds
    };
    const std::string compact = R"({"format_version":1,"settings":{)";
    const Case cases[] = {
        {"UnknownKeys", compact, R"("x":0)", "}}", "DOC: unknown key 'x'", 200},
        {"SmartEntries", compact + R"(},"smart":[)", "[1]", "]}",
         "DOC: smart[0] [1] is not [index, attribute, internal id, threshold, flag], an index of 0 to 29 and four "
         "bytes of 0 to 255"},
        {"ReservedBytes", compact + R"(},"reserved":[)", "1", "]}", "DOC: reserved[0] is not an object"},
        {"FullOutOfRange", R"({"format_version":1,"sections":[{"settings":[)", R"({"key":"led_blink_rate","raw":9})",
         "]}]}", "DOC: led_blink_rate=9: out of range: bits 4-5 of byte 1542 hold 0 to 3", 200},
        // led_blink_rate 0 and 1 in turn: each after the first conflicts with
        // the one before it.
        {"Conflicts", R"({"format_version":1,"sections":[{"settings":[)",
         R"({"key":"led_blink_rate","raw":0},{"key":"led_blink_rate","raw":1})", "]}]}",
         "DOC: led_blink_rate=0 and DOC: led_blink_rate=1 set the same bits differently", 200, 1, false, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string document = c.head + c.element;
        std::size_t elements = 1;
        while (document.size() + 1 + c.element.size() + c.end.size() <= kLargestDocument) {
            document.append(",").append(c.element);
            ++elements;
        }
        document.append(c.end);
        ASSERT_GT(document.size(), kLargestDocument - c.element.size() - 1) << c.name;
        std::string doc = dir.file("doc.json");
        if (doc.size() < c.path) {
            const std::string sub = dir.file(std::string(c.path - doc.size(), 'd'));
            fs::create_directory(sub);
            doc = sub + "/doc.json";
        }
        write_file(doc, Bytes(document.begin(), document.end()));

        const RunResult r = velkan_set({"-q", "-o", dir.file("out.bin"), "--from-json", doc, kSample},
                                       within_ten_times(document));
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err.substr(0, 200);
        EXPECT_FALSE(fs::exists(dir.file("out.bin"))) << c.name;
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(r.err.substr(at, end - at));
        ASSERT_EQ(lines.size(), kMostMessages + 1) << c.name;
        std::string first = "velkan-set: " + c.first;
        for (std::size_t at; (at = first.find("DOC")) != std::string::npos;) first.replace(at, 3, doc);
        EXPECT_EQ(lines.front(), first) << c.name;
        EXPECT_EQ(lines.back(), "velkan-set: " + (c.counted_by_name ? doc + ": " : std::string()) + "and " +
                                    std::to_string(elements * c.parts - c.unrefused - kMostMessages) + " more messages")
            << c.name;
    }
}

// Two million numbers in a member velkan-set does not read, beside the
// settings of a velkan-json document: the image is written as the document
// says, within ten times its size.
TEST(Set, ADocumentOfTwoMillionValuesIsReadWithinTenTimesItsSize) {
    TempDir dir;
    Bytes edited = bytes_of(kSample);
    edited[1542] &= ~0x30;
    const std::string of_edited = document_of(edited, kSample, JsonWriter::Layout::Compact);
    ASSERT_EQ(of_edited.front(), '{');
    std::string padding = R"({"padding":[0)";
    const std::size_t values = (kLargestDocument - of_edited.size() - padding.size() - 2) / 2;
    ASSERT_GT(values, std::size_t{2'000'000});
    padding.reserve(padding.size() + 2 * values + 2);
    for (std::size_t i = 1; i < values; ++i) padding.append(",0");
    const std::string document = padding + "]," + of_edited.substr(1);
    ASSERT_LE(document.size(), kLargestDocument);
    write_file(dir.file("doc.json"), Bytes(document.begin(), document.end()));

    const RunResult r = velkan_set({"-q", "-o", dir.file("out.bin"), "--from-json", dir.file("doc.json"), kSample},
                                   within_ten_times(document));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bytes_of(dir.file("out.bin")), edited);
}

// A list: a refusal or a failure of one image changes nothing of another.
TEST(SetList, ARefusedOrFailedImageLeavesTheOthersAlone) {
    const TempDir dir;
    for (const char* name : {"a.bin", "c.bin"}) sample_copy(dir, name);
    sample_copy(dir, "short.bin", 1700);
    const std::string list = dir.file("a.bin") + "\n" + dir.file("missing.bin") + "\n\n" + dir.file("short.bin") + "\n";
    write_file(dir.file("list"), Bytes(list.begin(), list.end()));
    const RunResult r = velkan_set({"--files-from", dir.file("list"), "-i", dir.file("c.bin"), "led_blink_rate=250ms"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string d = dir.path();
    EXPECT_EQ(r.err, d + "/c.bin: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n" +
                         d + "/a.bin: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n" +
                         d + "/missing.bin: No such file or directory\n" +
                         d + "/short.bin: 1700 bytes, not the 2048 or 3584 of a CDU image; --force takes it anyway\n"
                         "velkan-set: 4 images: 2 written, 0 unchanged, 1 refused, 1 failed\n");
    Bytes expected = bytes_of(kSample);
    expected[1542] &= static_cast<std::uint8_t>(~0x30);
    EXPECT_EQ(bytes_of(dir.file("a.bin")), expected);
    EXPECT_EQ(bytes_of(dir.file("c.bin")), expected);
    Bytes short_one = bytes_of(kSample);
    short_one.resize(1700);
    EXPECT_EQ(bytes_of(dir.file("short.bin")), short_one);
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"a.bin", "c.bin", "list", "short.bin"}));
}

// Without -i or --output-dir each image's changes are shown, headed by its
// name, and nothing is written; -0 reads a list of NUL-ended paths.
TEST(SetList, DryRunShowsEachImagesChanges) {
    const TempDir dir;
    sample_copy(dir, "a.bin");
    sample_copy(dir, "new\nline.bin");
    const std::string list = dir.file("a.bin") + '\0' + dir.file("new\nline.bin") + '\0';
    write_file(dir.file("list"), Bytes(list.begin(), list.end()));
    const RunResult r = velkan_set({"--files-from", dir.file("list"), "-0", "led_blink_rate=250ms", "smart_07=empty"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string d = dir.path();
    EXPECT_EQ(r.out, d + "/a.bin: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n" +
                         d + "/a.bin: [SMART] 07: 0xf1 0x0c 0 0x32 -> empty\n" +
                         d + "/new\\nline.bin: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n" +
                         d + "/new\\nline.bin: [SMART] 07: 0xf1 0x0c 0 0x32 -> empty\n");
    EXPECT_EQ(r.err, "velkan-set: 2 images: 2 would change, 0 unchanged, 0 refused, 0 failed\n");
    EXPECT_EQ(bytes_of(dir.file("a.bin")), bytes_of(kSample));
    EXPECT_EQ(bytes_of(dir.file("new\nline.bin")), bytes_of(kSample));
}

// Standard input is one image of a list: shown in a dry run, refused for
// -i, which cannot replace it, the others written all the same.
TEST(SetList, StandardInputIsOneImage) {
    const TempDir dir;
    sample_copy(dir, "a.bin");
    const RunResult shown = velkan_set({"--files-from", "/dev/null", "-", "led_blink_rate=250ms"},
                                       {.stdin_path = kSample});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "standard input: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n");
    const RunResult replaced = velkan_set({"--output-dir", dir.path(), "-i", "-", dir.file("a.bin"), "led_blink_rate=250ms"});
    EXPECT_EQ(replaced.status, 2);
    const RunResult in_place = velkan_set({"--files-from", "/dev/null", "-i", "-", dir.file("a.bin"), "led_blink_rate=250ms"},
                                          {.stdin_path = kSample});
    EXPECT_EQ(in_place.status, 2);
    EXPECT_EQ(in_place.err, "standard input: --in-place cannot replace standard input\n" + dir.path() +
                                "/a.bin: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n"
                                "velkan-set: 2 images: 1 written, 0 unchanged, 1 refused, 0 failed\n");
}

// --output-dir writes each image under its base name there; two of one
// base name are both refused before anything is written.
TEST(SetList, OutputDirectoryTakesEachBaseNameOnce) {
    const TempDir dir;
    fs::create_directories(dir.file("x"));
    fs::create_directories(dir.file("y"));
    fs::create_directories(dir.file("out"));
    for (const char* name : {"x/same.bin", "y/same.bin", "y/other.bin"}) sample_copy(dir, name);
    const RunResult r = velkan_set({"--output-dir", dir.file("out"), "--json", dir.file("x/same.bin"),
                                    dir.file("y/other.bin"), dir.file("y/same.bin"), "led_blink_rate=250ms"});
    EXPECT_EQ(r.status, 2);
    const std::string d = dir.path();
    EXPECT_EQ(r.err, d + "/x/same.bin: its base name is also that of " + d + "/y/same.bin in the list; neither is written\n" +
                         d + "/y/other.bin: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n" +
                         d + "/y/same.bin: its base name is also that of " + d + "/x/same.bin in the list; neither is written\n"
                         "velkan-set: 3 images: 1 written, 0 unchanged, 2 refused, 0 failed\n");
    EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"other.bin"});
    Bytes expected = bytes_of(kSample);
    expected[1542] &= static_cast<std::uint8_t>(~0x30);
    EXPECT_EQ(bytes_of(dir.file("out/other.bin")), expected);
    for (const char* name : {"x/same.bin", "y/same.bin", "y/other.bin"}) EXPECT_EQ(bytes_of(dir.file(name)), bytes_of(kSample));
    const std::vector<std::string> docs = split_lines(r.out);
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(docs[0])["outcome"], "refused");
    EXPECT_EQ(nlohmann::json::parse(docs[1])["outcome"], "written");

    // A directory that is not there is told before any image is read.
    const RunResult none = velkan_set({"--output-dir", dir.file("none"), dir.file("y/other.bin"), "led_blink_rate=250ms"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "velkan-set: " + d + "/none: No such file or directory\n");

    // The directory holds every image, one the edit leaves as it was too.
    const RunResult same = velkan_set({"--output-dir", dir.file("out"), dir.file("y/other.bin"), "led_blink_rate=500ms"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, d + "/y/other.bin: no change; written as it was\n"
                            "velkan-set: 1 image: 0 written, 1 unchanged, 0 refused, 0 failed\n");
    EXPECT_EQ(bytes_of(dir.file("out/other.bin")), bytes_of(kSample));
}

// Every image written, but a directory not synced: status 3, and the count says so.
TEST(SetList, UnsyncedDirectoryIsStatusThree) {
    const TempDir dir;
    sample_copy(dir, "a.bin");
    sample_copy(dir, "b.bin");
    const RunResult r = run({"/usr/bin/env", "LD_PRELOAD=" VELKAN_REPLACE_FAULTS, "VELKAN_REPLACE_FAULT=fail-dir-fsync", "ASAN_OPTIONS=verify_asan_link_order=0",
                             VELKAN_SET, "-q", "--output-dir", dir.path(), dir.file("a.bin"), dir.file("b.bin"),
                             "led_blink_rate=250ms"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(split_lines(r.err).back(),
              "velkan-set: 2 images: 2 written, 0 unchanged, 0 refused, 0 failed; 2 written but not synced");
    EXPECT_NE(bytes_of(dir.file("a.bin")), bytes_of(kSample));
}

// A list of images edited in one run, as each would be alone: 500 images of
// every layout and both lengths, the same edit given to each in one run and
// in 500 runs of their own. The results are the same byte for byte, a
// refused image is untouched, every line is headed by its image's name, one
// document per image tells its outcome, and the closing line counts them.
struct FleetRun {
    std::vector<Bytes> originals;
    std::vector<std::string> listed;  // the paths the list names
    std::vector<int> single_status;   // of each image's own run
    std::vector<Bytes> single;        // what its own run left
};

constexpr std::size_t kFleet = 500;

FleetRun fleet_of(const TempDir& dir, const std::vector<std::string>& own_edit) {
    FleetRun fleet;
    std::mt19937 random(20270101);
    fs::create_directory(dir.file("list"));
    fs::create_directory(dir.file("single"));
    std::string list;
    for (std::size_t i = 0; i < kFleet; ++i) {
        const Bytes image = random_image(random);
        const std::string name = "img" + std::to_string(1000 + i).substr(1) + (i % 7 == 0 ? " odd\tname.bin" : ".bin");
        write_file(dir.file("list/" + name), image);
        write_file(dir.file("single/" + name), image);
        fleet.originals.push_back(image);
        fleet.listed.push_back(dir.file("list/" + name));
        list += fleet.listed.back() + "\n";
        std::vector<std::string> args = {"-q", "-i", dir.file("single/" + name)};
        args.insert(args.end(), own_edit.begin(), own_edit.end());
        fleet.single_status.push_back(velkan_set(args).status);
        fleet.single.push_back(bytes_of(dir.file("single/" + name)));
    }
    write_file(dir.file("list.txt"), Bytes(list.begin(), list.end()));
    return fleet;
}

// Checks the run of the list against the images' own runs.
void expect_as_alone(const FleetRun& fleet, const RunResult& r, bool refusals) {
    const std::vector<std::string> docs = split_lines(r.out);
    ASSERT_EQ(docs.size(), kFleet) << r.err;
    std::map<std::string, std::size_t> outcomes;
    std::set<std::string> shown;
    for (std::size_t i = 0; i < kFleet; ++i) {
        const nlohmann::json doc = nlohmann::json::parse(docs[i]);
        const std::string outcome = doc["outcome"];
        ++outcomes[outcome];
        EXPECT_EQ(doc["file"], fleet.listed[i]);
        const Bytes now = bytes_of(fleet.listed[i]);
        EXPECT_EQ(now, fleet.single[i]) << fleet.listed[i];
        if (fleet.single_status[i] == 2) {
            EXPECT_EQ(outcome, "refused") << docs[i];
            EXPECT_EQ(now, fleet.originals[i]) << fleet.listed[i];
        } else {
            EXPECT_EQ(fleet.single_status[i], 0);
            EXPECT_EQ(outcome, now == fleet.originals[i] ? "unchanged" : "written") << docs[i];
        }
        shown.insert(shown_name(fleet.listed[i]) + ": ");
    }
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_FALSE(lines.empty());
    const std::string closing = lines.back();
    lines.pop_back();
    for (const std::string& line : lines) {
        const std::size_t end = line.find(".bin: ");
        EXPECT_TRUE(end != std::string::npos && shown.count(line.substr(0, end + 6)) == 1) << line;
        // In a list nothing suggests changing the layout.
        EXPECT_EQ(line.find("it needs power_management_version"), std::string::npos) << line;
    }
    EXPECT_EQ(closing, "velkan-set: 500 images: " + std::to_string(outcomes["written"]) + " written, " +
                           std::to_string(outcomes["unchanged"]) + " unchanged, " +
                           std::to_string(outcomes["refused"]) + " refused, 0 failed");
    EXPECT_EQ(outcomes["written"] + outcomes["unchanged"] + outcomes["refused"], kFleet);
    EXPECT_GT(outcomes["written"], 0u);
    EXPECT_EQ(outcomes["refused"] > 0, refusals);
    EXPECT_EQ(r.status, outcomes["refused"] > 0 ? 2 : 0);
}

const std::vector<std::string> kFleetEdit = {"led_blink_rate=250ms", "auto_partial_to_slumber_timer_ps0=2ms",
                                             "smart_07=empty"};

TEST(SetList, FiveHundredImagesInOneRunAsInFiveHundred) {
    const TempDir dir;
    const FleetRun fleet = fleet_of(dir, kFleetEdit);
    std::vector<std::string> args = {"--files-from", dir.file("list.txt"), "-i", "--json"};
    args.insert(args.end(), kFleetEdit.begin(), kFleetEdit.end());
    expect_as_alone(fleet, velkan_set(args), true);
}

// With --skip-absent an image whose layout lacks a setting gets the rest of
// the edit, as its own run without that setting gives it.
TEST(SetList, SkippingAbsentSettingsEditsTheRest) {
    const TempDir dir;
    const std::vector<std::string> without = {kFleetEdit[0], kFleetEdit[2]};
    FleetRun fleet = fleet_of(dir, without);
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < kFleet; ++i) {
        if (image_layout(loaded_image(fleet.originals[i])) != 1) continue;
        // Layout 1 has the setting: its own run is given all of the edit.
        write_file(fleet.listed[i] + ".own", fleet.originals[i]);
        std::vector<std::string> args = {"-q", "-i", fleet.listed[i] + ".own"};
        args.insert(args.end(), kFleetEdit.begin(), kFleetEdit.end());
        fleet.single_status[i] = velkan_set(args).status;
        fleet.single[i] = bytes_of(fleet.listed[i] + ".own");
        fs::remove(fleet.listed[i] + ".own");
    }
    for (std::size_t i = 0; i < kFleet; ++i) left_out += image_layout(loaded_image(fleet.originals[i])) != 1;
    ASSERT_GT(left_out, 0u);
    std::vector<std::string> args = {"--files-from", dir.file("list.txt"), "-i", "--json", "--skip-absent"};
    args.insert(args.end(), kFleetEdit.begin(), kFleetEdit.end());
    const RunResult r = velkan_set(args);
    expect_as_alone(fleet, r, false);
    const std::vector<std::string> docs = split_lines(r.out);
    for (std::size_t i = 0; i < docs.size() && i < kFleet; ++i) {
        const nlohmann::json doc = nlohmann::json::parse(docs[i]);
        const bool lacks = image_layout(loaded_image(fleet.originals[i])) != 1;
        EXPECT_EQ(doc["left_out"].size(), lacks && doc["outcome"] != "failed" ? 1u : 0u) << docs[i];
    }
}

}  // namespace
}  // namespace velkan::test
