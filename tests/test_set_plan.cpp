// velkan-set's plan: which task a command line asks for, the image and where
// the edit goes, each wrong command line refused in its turn, and the names
// messages give the inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "set/plan.h"

namespace velkan::test {
namespace {

// A command line's options, the operands given apart.
struct Given {
    const char* output = nullptr;
    const char* document = nullptr;
    const char* settings_file = nullptr;
    bool in_place = false;
    const char* new_length = nullptr;
    bool keys = false;
    bool describe = false;
    bool force = true;
};

struct PlanCase {
    const char* name;
    std::vector<std::string> operands;
    Given given;
    std::string refusal;  // empty: planned as the fields below say
    SetTask task = SetTask::Edit;
    const char* image_path = nullptr;
    std::vector<std::string> rest{};  // the operands left: keys or assignments
    SetOutput output = SetOutput::DryRun;
    const char* target = nullptr;
    std::size_t new_length = 0;
    std::string image_name{};
    std::string document_name{};
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class SetPlanOf : public ::testing::TestWithParam<PlanCase> {};

std::string or_null(const char* text) { return text != nullptr ? text : "(none)"; }

TEST_P(SetPlanOf, CommandLine) {
    const PlanCase& c = GetParam();
    std::vector<std::string> texts = c.operands;
    std::vector<char*> operands;
    for (std::string& t : texts) operands.push_back(t.data());
    const SetPlan plan = plan_set({.operands = operands,
                                   .output = c.given.output,
                                   .document = c.given.document,
                                   .settings_file = c.given.settings_file,
                                   .new_length = c.given.new_length,
                                   .in_place = c.given.in_place,
                                   .force = c.given.force,
                                   .quiet = true,
                                   .keys = c.given.keys,
                                   .describe = c.given.describe});
    EXPECT_EQ(plan.refusal, c.refusal);
    if (!c.refusal.empty()) return;
    EXPECT_EQ(plan.task, c.task);
    EXPECT_EQ(or_null(plan.image_path), or_null(c.image_path));
    EXPECT_EQ(std::vector<std::string>(plan.operands.begin(), plan.operands.end()), c.rest);
    if (c.task != SetTask::Edit) return;
    EXPECT_EQ(plan.output, c.output);
    EXPECT_EQ(or_null(plan.target), or_null(c.target));
    EXPECT_EQ(plan.new_length, c.new_length);
    EXPECT_EQ(plan.image_name, c.image_name);
    EXPECT_EQ(plan.document_name, c.document_name);
    EXPECT_EQ(or_null(plan.document), or_null(c.given.document));
    EXPECT_EQ(or_null(plan.settings_file), or_null(c.given.settings_file));
    EXPECT_EQ(plan.force, c.given.force);
    EXPECT_TRUE(plan.quiet);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, SetPlanOf,
    ::testing::Values(
        // --keys wins over everything, even a command line that is wrong otherwise.
        PlanCase{"Keys", {"a=1"}, {.output = "-", .in_place = true, .keys = true, .describe = true}, "",
                 SetTask::Keys},
        // --describe: the first operand is the image unless it is a key.
        PlanCase{"DescribeKeys", {"led_blink_rate", "smart_07"}, {.describe = true}, "", SetTask::Describe,
                 nullptr, {"led_blink_rate", "smart_07"}},
        PlanCase{"DescribeInAnImage", {"image.bin", "led_blink_rate"}, {.describe = true}, "",
                 SetTask::Describe, "image.bin", {"led_blink_rate"}},
        PlanCase{"DescribeAnImageOnly", {"-"}, {.describe = true}, "", SetTask::Describe, "-", {}},
        PlanCase{"DescribeNothing", {}, {.describe = true}, "", SetTask::Describe, nullptr, {}},
        PlanCase{"DescribeWithOutput", {"led_blink_rate"}, {.output = "out", .describe = true},
                 "--describe takes no -o, -i, --from-json, --from-file or --new"},
        PlanCase{"DescribeInPlace", {"led_blink_rate"}, {.in_place = true, .describe = true},
                 "--describe takes no -o, -i, --from-json, --from-file or --new"},
        PlanCase{"DescribeADocument", {"led_blink_rate"}, {.document = "d.json", .describe = true},
                 "--describe takes no -o, -i, --from-json, --from-file or --new"},
        PlanCase{"DescribeASettingsFile", {"led_blink_rate"}, {.settings_file = "s.txt", .describe = true},
                 "--describe takes no -o, -i, --from-json, --from-file or --new"},
        PlanCase{"DescribeNew", {"led_blink_rate"}, {.new_length = "2048", .describe = true},
                 "--describe takes no -o, -i, --from-json, --from-file or --new"},
        // An edit, shown or written.
        PlanCase{"DryRun", {"image.bin", "a=1", "b=2"}, {}, "", SetTask::Edit, "image.bin", {"a=1", "b=2"},
                 SetOutput::DryRun, nullptr, 0, "image.bin"},
        PlanCase{"ToAFile", {"-", "a=1"}, {.output = "out.bin"}, "", SetTask::Edit, "-", {"a=1"},
                 SetOutput::File, "out.bin", 0, "standard input"},
        PlanCase{"ImageOnStandardInputWithADocument", {"-"}, {.document = "d.json"}, "", SetTask::Edit, "-", {},
                 SetOutput::DryRun, nullptr, 0, "standard input", "d.json"},
        PlanCase{"ToStandardOutput", {"image.bin"}, {.output = "-", .document = "-"}, "", SetTask::Edit,
                 "image.bin", {}, SetOutput::StandardOutput, nullptr, 0, "image.bin", "standard input"},
        PlanCase{"InPlace", {"dir/a\nb.bin", "a=1"}, {.document = "d\x9b.json", .in_place = true}, "",
                 SetTask::Edit, "dir/a\nb.bin", {"a=1"}, SetOutput::InPlace, "dir/a\nb.bin", 0,
                 "dir/a\\nb.bin", "d\\x9b.json"},
        PlanCase{"New2048", {"a=1"}, {.output = "out", .new_length = "2048"}, "", SetTask::Edit, nullptr,
                 {"a=1"}, SetOutput::File, "out", 2048},
        PlanCase{"New3584", {}, {.new_length = "3584"}, "", SetTask::Edit, nullptr, {}, SetOutput::DryRun,
                 nullptr, 3584},
        // With force, --new takes any length an image file may have.
        PlanCase{"NewOfAnotherLengthForced", {}, {.new_length = "4096"}, "", SetTask::Edit, nullptr, {},
                 SetOutput::DryRun, nullptr, 4096},
        PlanCase{"FromAFileOnStandardInput", {"image.bin", "a=1"}, {.settings_file = "-"}, "", SetTask::Edit,
                 "image.bin", {"a=1"}, SetOutput::DryRun, nullptr, 0, "image.bin"},
        // Each wrong command line, the first of them told.
        PlanCase{"NewOfAnotherLength", {}, {.in_place = true, .new_length = "4096", .force = false},
                 "--new takes 2048 or 3584, not '4096'"},
        PlanCase{"NewEmpty", {}, {.new_length = "", .force = false}, "--new takes 2048 or 3584, not ''"},
        PlanCase{"NewTooLongForced", {}, {.new_length = "1048577"},
                 "--new takes 2048 or 3584, or with --force any length up to 1048576, not '1048577'"},
        PlanCase{"NoImage", {}, {.output = "-", .in_place = true}, "no IMAGE"},
        PlanCase{"OutputAndInPlace", {"image.bin"}, {.output = "out", .in_place = true},
                 "-o and --in-place cannot be used together"},
        PlanCase{"InPlaceOfNew", {}, {.in_place = true, .new_length = "2048"},
                 "--in-place needs an IMAGE, not --new"},
        PlanCase{"InPlaceOfStandardInput", {"-"}, {.document = "-", .in_place = true},
                 "--in-place cannot replace standard input"},
        PlanCase{"ImageAndDocumentOnStandardInput", {"-"}, {.output = "out", .document = "-"},
                 "standard input can be only one of IMAGE and the --from-json document"},
        PlanCase{"DocumentAndSettingsFile", {"image.bin"}, {.document = "d.json", .settings_file = "s.txt"},
                 "--from-json and --from-file cannot be used together"},
        PlanCase{"ImageAndSettingsFileOnStandardInput", {"-"}, {.settings_file = "-"},
                 "standard input can be only one of IMAGE and the --from-file settings"},
        // A new image reads nothing from standard input: "-" is an assignment then.
        PlanCase{"NewWithADocumentOnStandardInput", {"-"}, {.document = "-", .new_length = "2048"}, "",
                 SetTask::Edit, nullptr, {"-"}, SetOutput::DryRun, nullptr, 2048, "", "standard input"}),
    [](const auto& info) { return std::string(info.param.name); });

// A list of images: the operands before the first assignment are images,
// and each option a list does not take is refused.
struct ListPlanCase {
    const char* name;
    std::vector<std::string> operands;
    SetCommandLine line;  // its operands are the case's
    std::string refusal;
    std::vector<std::string> images{};
    std::vector<std::string> rest{};
    SetOutput output = SetOutput::DryRun;
};

void PrintTo(const ListPlanCase& c, std::ostream* os) { *os << c.name; }

class SetListPlanOf : public ::testing::TestWithParam<ListPlanCase> {};

TEST_P(SetListPlanOf, CommandLine) {
    const ListPlanCase& c = GetParam();
    std::vector<std::string> texts = c.operands;
    std::vector<char*> operands;
    for (std::string& t : texts) operands.push_back(t.data());
    SetCommandLine line = c.line;
    line.operands = operands;
    const SetPlan plan = plan_set(line);
    EXPECT_EQ(plan.refusal, c.refusal);
    if (!c.refusal.empty()) return;
    EXPECT_TRUE(plan.list);
    EXPECT_EQ(std::vector<std::string>(plan.images.begin(), plan.images.end()), c.images);
    EXPECT_EQ(std::vector<std::string>(plan.operands.begin(), plan.operands.end()), c.rest);
    EXPECT_EQ(plan.output, c.output);
    EXPECT_EQ(plan.files_from, c.line.files_from);
    EXPECT_EQ(plan.output_dir, c.line.output_dir);
    EXPECT_EQ(plan.json, c.line.json);
    EXPECT_EQ(plan.skip_absent, c.line.skip_absent);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SetListPlanOf,
    ::testing::Values(
        ListPlanCase{"DryRun", {"a.bin", "b.bin", "led_blink_rate=1", "x_y=2"}, {.files_from = "l"}, "",
                     {"a.bin", "b.bin"}, {"led_blink_rate=1", "x_y=2"}},
        ListPlanCase{"ListAlone", {"led_blink_rate=1"}, {.files_from = "-", .nul = true}, "", {}, {"led_blink_rate=1"}},
        ListPlanCase{"InPlace", {"-"}, {.in_place = true, .files_from = "l", .json = true}, "", {"-"}, {},
                     SetOutput::InPlace},
        ListPlanCase{"OutputDirectoryWithoutAList", {"a.bin", "smart_07=empty"},
                     {.output_dir = "out", .skip_absent = true}, "", {"a.bin"}, {"smart_07=empty"},
                     SetOutput::Directory},
        // A name with = that is no key is an image.
        ListPlanCase{"ImageWithAnEqualsSign", {"./x=1.bin", "A=1"}, {.files_from = "l"}, "", {"./x=1.bin", "A=1"}},
        ListPlanCase{"ImageAfterAnAssignment", {"led_blink_rate=1", "a.bin"}, {.files_from = "l"},
                     "the IMAGEs come before the KEY=VALUEs, not 'a.bin'"},
        ListPlanCase{"NoImageAtAll", {"led_blink_rate=1"}, {.output_dir = "out"}, "no IMAGE"},
        ListPlanCase{"New", {}, {.new_length = "2048", .files_from = "l"}, "--new makes one image, not a list"},
        ListPlanCase{"Output", {}, {.output = "o", .files_from = "l"},
                     "-o writes one image; --output-dir DIR writes the images of a list"},
        ListPlanCase{"InPlaceAndOutputDirectory", {"a.bin"}, {.in_place = true, .output_dir = "out"},
                     "--in-place and --output-dir cannot be used together"},
        ListPlanCase{"ListAndDocumentOnStandardInput", {}, {.document = "-", .files_from = "-"},
                     "standard input can be only one of the list and the --from-json document"},
        ListPlanCase{"ListAndSettingsOnStandardInput", {}, {.settings_file = "-", .files_from = "-"},
                     "standard input can be only one of the list and the --from-file settings"},
        ListPlanCase{"NulWithoutAList", {"a.bin"}, {.output_dir = "out", .nul = true}, "-0 needs --files-from"},
        ListPlanCase{"JsonOfOneImage", {"a.bin"}, {.json = true},
                     "--json and --skip-absent are for a list: --files-from or --output-dir"},
        ListPlanCase{"SkipAbsentOfOneImage", {"a.bin"}, {.in_place = true, .skip_absent = true},
                     "--json and --skip-absent are for a list: --files-from or --output-dir"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkan::test
