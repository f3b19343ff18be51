// One edit over a list of images: each image's outcome, the lines said of
// it (every one headed by its name), its JSON Lines document, a setting its
// layout does not have refused without a hint to change the layout or left
// out, and the closing count with its exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "set/list_edit.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sample_bytes() {
    const std::string s = read_file(VELKAN_SOURCE_DIR "/examples/sample_cdu.bin");
    return Bytes(s.begin(), s.end());
}

// The sample in power-management layout 2, which has no Auto-Partial timers.
Bytes layout_2() {
    Bytes b = sample_bytes();
    b[1678] = static_cast<std::uint8_t>((b[1678] & 0xF0) | 2);
    return b;
}

const std::string kMany = "(many)";

struct ListCase {
    const char* name;
    Bytes image;
    std::vector<std::string_view> assignments;
    bool skip_absent = false;
    bool dry_run = false;
    ListOutcome outcome;
    std::string messages;  // on standard error, not quiet; kMany: findings, each line headed by the name
    std::string changes;  // kMany: a change of layout, too many lines to list
    std::vector<std::string> left_out{};
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListEditOf : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListEditOf, OneImage) {
    const ListCase& c = GetParam();
    const ListedImage image = edit_listed_image(
        "dir/a\tb.bin", c.image,
        {.assignments = c.assignments, .skip_absent = c.skip_absent, .dry_run = c.dry_run});
    EXPECT_EQ(image.outcome, c.outcome);
    EXPECT_EQ(image.shown, "dir/a\\tb.bin");
    if (c.messages != kMany) {
        EXPECT_EQ(listed_image_messages(image, false), c.messages);
    } else {
        for (const std::string& line : split_lines(listed_image_messages(image, false)))
            EXPECT_EQ(line.rfind(image.shown + ": ", 0), 0u) << line;
    }
    if (c.changes != kMany) {
        EXPECT_EQ(listed_image_changes(image), c.changes);
    }
    EXPECT_EQ(image.edit.left_out, c.left_out);
    // Refused or unchanged, the image keeps its bytes.
    if (c.outcome == ListOutcome::Refused || c.outcome == ListOutcome::Unchanged) {
        EXPECT_EQ(image.edit.image, c.image);
    }

    const nlohmann::json doc = nlohmann::json::parse(listed_image_json(image));
    EXPECT_EQ(doc["file"], "dir/a\tb.bin");
    EXPECT_EQ(doc["outcome"], std::string(outcome_name(c.outcome)));
    EXPECT_EQ(doc["left_out"].size(), c.left_out.size());
    EXPECT_EQ(doc["changes"].size(), split_lines(listed_image_changes(image)).size());
}

const std::string kLed = "dir/a\\tb.bin: [Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n";
const std::string kAbsent =
    "dir/a\\tb.bin: auto_partial_to_slumber_timer_ps0=2ms: not in the power-management layout of "
    "power_management_version 2 (B01); only layout 1 has it";

INSTANTIATE_TEST_SUITE_P(
    Images, ListEditOf,
    ::testing::Values(
        ListCase{"Written", sample_bytes(), {"led_blink_rate=250ms"}, false, false, ListOutcome::Written, "", kLed},
        ListCase{"Shown", sample_bytes(), {"led_blink_rate=250ms"}, false, true, ListOutcome::WouldChange, "", kLed},
        ListCase{"Unchanged", sample_bytes(), {"led_blink_rate=500ms"}, false, false, ListOutcome::Unchanged,
                 "dir/a\\tb.bin: no change; nothing written\n", ""},
        ListCase{"UnknownKey", sample_bytes(), {"led_blink_rat=1"}, false, false, ListOutcome::Refused,
                 "dir/a\\tb.bin: unknown key 'led_blink_rat' (did you mean led_blink_rate?)\n", ""},
        // A length refusal names the image already: not twice.
        ListCase{"Length", Bytes(1700), {"led_blink_rate=250ms"}, false, false, ListOutcome::Refused,
                 "dir/a\\tb.bin: 1700 bytes, not the 2048 or 3584 of a CDU image; --force takes it anyway\n", ""},
        // In a list a missing setting names the layouts that have it,
        // never the change of layout that would give it.
        ListCase{"AbsentRefused", layout_2(), {"led_blink_rate=250ms", "auto_partial_to_slumber_timer_ps0=2ms"},
                 false, false, ListOutcome::Refused, kAbsent + "\n", ""},
        ListCase{"AbsentLeftOut", layout_2(), {"led_blink_rate=250ms", "auto_partial_to_slumber_timer_ps0=2ms"},
                 true, false, ListOutcome::Written, kAbsent + "; left out\n", kLed,
                 {kAbsent.substr(std::string("dir/a\\tb.bin: ").size()) + "; left out"}},
        // Left out where the layout lacks it only: the same in layout 1 is written.
        ListCase{"PresentNotLeftOut", sample_bytes(), {"auto_partial_to_slumber_timer_ps0=2ms"}, true, false,
                 ListOutcome::Written, "",
                 "dir/a\\tb.bin: [Power Managment Settings] Auto-Partial to Slumber Timer for Active PS0 State: "
                 "4 (10 ms) -> 2 (2 ms)\n"},
        // The layout the assignments give decides, not the image's.
        ListCase{"LayoutOfTheResult", layout_2(), {"power_management_version=1", "auto_partial_to_slumber_timer_ps0=2ms"},
                 true, true, ListOutcome::WouldChange, "", kMany},
        ListCase{"LayoutOfTheResultLacksIt", sample_bytes(),
                 {"power_management_version=2", "auto_partial_to_slumber_timer_ps0=2ms"}, true, true,
                 ListOutcome::Refused, kMany, kMany, {kAbsent.substr(14) + "; left out"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new finding refuses the image and is in its document with its kind
// and setting, apart from the other messages.
TEST(ListEdit, NewFindingsRefuseAndAreListedInTheDocument) {
    const ListedImage image = edit_listed_image("a.bin", sample_bytes(), {.assignments = std::vector<std::string_view>{"led_blink_rate=raw:3"}});
    EXPECT_EQ(image.outcome, ListOutcome::Refused);
    const nlohmann::json doc = nlohmann::json::parse(listed_image_json(image));
    ASSERT_EQ(doc["findings"].size(), 1u);
    EXPECT_EQ(doc["findings"][0]["kind"], "undefined_value");
    EXPECT_EQ(doc["findings"][0]["key"], "led_blink_rate");
    EXPECT_EQ(doc["messages"].size(), 1u);
    EXPECT_EQ(doc["messages"].back(), "nothing written: 1 finding that the image did not have (--force writes it anyway)");
    for (const std::string& line : split_lines(listed_image_messages(image, true))) EXPECT_EQ(line.rfind("a.bin: ", 0), 0u) << line;
}

// A SMART entry's change gives its four bytes as one number and its text.
TEST(ListEdit, SmartEntryChangeInTheDocument) {
    const ListedImage image = edit_listed_image("a.bin", sample_bytes(), {.assignments = std::vector<std::string_view>{"smart_07=empty"}});
    const nlohmann::json doc = nlohmann::json::parse(listed_image_json(image));
    ASSERT_EQ(doc["changes"].size(), 1u);
    EXPECT_EQ(doc["changes"][0]["key"], "smart_07");
    EXPECT_EQ(doc["changes"][0]["old"], (nlohmann::json{{"raw", 0x32000cf1}, {"text", "0xf1 0x0c 0 0x32"}}));
    EXPECT_EQ(doc["changes"][0]["new"], (nlohmann::json{{"raw", 0}, {"text", "empty"}}));
}

// What the program finds when it writes is told to the image.
TEST(ListEdit, WriteFailureAndUnsyncedDirectory) {
    ListedImage failed = edit_listed_image("a.bin", sample_bytes(), {.assignments = std::vector<std::string_view>{"led_blink_rate=250ms"}});
    failed.failed("a.bin: No space left on device");
    EXPECT_EQ(failed.outcome, ListOutcome::Failed);
    EXPECT_EQ(listed_image_messages(failed, false), "a.bin: No space left on device\n");
    ListedImage unsynced = edit_listed_image("a.bin", sample_bytes(), {.assignments = std::vector<std::string_view>{"led_blink_rate=250ms"}});
    unsynced.written_but("a.bin: written, but the directory could not be synced: Input/output error");
    EXPECT_EQ(unsynced.outcome, ListOutcome::Written);
    const ListedImage unread = unread_image("-", ListOutcome::Failed, "Is a directory");
    EXPECT_EQ(listed_image_messages(unread, false), "standard input: Is a directory\n");
    EXPECT_EQ(nlohmann::json::parse(listed_image_json(unread))["file"], "-");

    ListTally tally;
    for (const ListedImage* i : {&failed, &unsynced, &unsynced}) tally.count(*i);
    EXPECT_EQ(tally.line(false), "3 images: 2 written, 0 unchanged, 0 refused, 1 failed; 2 written but not synced");
    EXPECT_EQ(tally.exit_status(false), 2);
}

struct TallyCase {
    const char* name;
    std::vector<ListOutcome> outcomes;
    std::size_t not_durable;
    bool trouble;
    bool dry_run;
    std::string line;
    int status;
};

void PrintTo(const TallyCase& c, std::ostream* os) { *os << c.name; }

class ListTallyOf : public ::testing::TestWithParam<TallyCase> {};

TEST_P(ListTallyOf, LineAndStatus) {
    const TallyCase& c = GetParam();
    ListTally tally;
    std::size_t unsynced = c.not_durable;
    for (const ListOutcome o : c.outcomes) {
        ListedImage image = unread_image("x", o, "m");
        if (o == ListOutcome::Written && unsynced > 0) {
            image.not_durable = true;
            --unsynced;
        }
        tally.count(image);
    }
    EXPECT_EQ(tally.images(), c.outcomes.size());
    EXPECT_EQ(tally.line(c.dry_run), c.line);
    EXPECT_EQ(tally.exit_status(c.trouble), c.status);
}

using O = ListOutcome;
INSTANTIATE_TEST_SUITE_P(
    Counts, ListTallyOf,
    ::testing::Values(
        TallyCase{"AllWritten", {O::Written, O::Written, O::Unchanged}, 0, false, false,
                  "3 images: 2 written, 1 unchanged, 0 refused, 0 failed", 0},
        TallyCase{"OneImage", {O::Written}, 0, false, false, "1 image: 1 written, 0 unchanged, 0 refused, 0 failed", 0},
        TallyCase{"Nothing", {}, 0, false, false, "0 images: 0 written, 0 unchanged, 0 refused, 0 failed", 0},
        TallyCase{"OneRefused", {O::Written, O::Refused}, 0, false, false,
                  "2 images: 1 written, 0 unchanged, 1 refused, 0 failed", 2},
        TallyCase{"OneFailed", {O::Failed, O::Unchanged}, 0, false, false,
                  "2 images: 0 written, 1 unchanged, 0 refused, 1 failed", 2},
        TallyCase{"NotSynced", {O::Written, O::Written}, 1, false, false,
                  "2 images: 2 written, 0 unchanged, 0 refused, 0 failed; 1 written but not synced", 3},
        TallyCase{"NotSyncedAndRefused", {O::Written, O::Refused}, 1, false, false,
                  "2 images: 1 written, 0 unchanged, 1 refused, 0 failed; 1 written but not synced", 2},
        TallyCase{"ListNotRead", {O::Written}, 0, true, false, "1 image: 1 written, 0 unchanged, 0 refused, 0 failed", 2},
        TallyCase{"DryRun", {O::WouldChange, O::Unchanged}, 0, false, true,
                  "2 images: 1 would change, 1 unchanged, 0 refused, 0 failed", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkan::test
