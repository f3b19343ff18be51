#include "set/plan.h"

#include <optional>
#include <string_view>

#include "model/load.h"
#include "model/setting.h"
#include "writers/file_name.h"

namespace velkan {

namespace {

bool is_stdin(const char* path) { return path != nullptr && std::string_view(path) == "-"; }

SetPlan refused(std::string reason) {
    SetPlan plan;
    plan.refusal = std::move(reason);
    return plan;
}

SetPlan describe_plan(const SetCommandLine& line) {
    if (line.output != nullptr || line.in_place || line.document != nullptr || line.settings_file != nullptr ||
        line.new_length != nullptr)
        return refused("--describe takes no -o, -i, --from-json, --from-file or --new");
    SetPlan plan;
    plan.task = SetTask::Describe;
    plan.operands = line.operands;
    if (!plan.operands.empty() && !is_key(plan.operands.front())) {
        plan.image_path = plan.operands.front();
        plan.operands = plan.operands.subspan(1);
    }
    return plan;
}

// The length --new gives: 2048 or 3584, or with force any length an image
// file may have; none for anything else.
std::optional<std::size_t> new_image_length(std::string_view n, bool force) {
    if (n == "2048" || n == "3584") return n == "2048" ? 2048 : 3584;
    if (!force || n.empty() || n.size() > 7 || n.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::size_t length = std::stoul(std::string(n));
    if (length > kMaxImageFile) return std::nullopt;
    return length;
}

}  // namespace

std::string input_name(const char* path) { return is_stdin(path) ? "standard input" : shown_name(path); }

bool is_assignment(std::string_view operand) noexcept {
    const std::size_t equals = operand.find('=');
    return equals != std::string_view::npos && is_key(operand.substr(0, equals));
}

namespace {

// What every edit takes from the command line as given: the document or
// settings file with the names messages give them, force and quiet.
void take_inputs(const SetCommandLine& line, SetPlan& plan) {
    if (line.document != nullptr) plan.document_name = input_name(line.document);
    plan.document = line.document;
    if (line.settings_file != nullptr) plan.settings_file_name = input_name(line.settings_file);
    plan.settings_file = line.settings_file;
    plan.force = line.force;
    plan.quiet = line.quiet;
}

SetPlan list_plan(const SetCommandLine& line) {
    if (line.new_length != nullptr) return refused("--new makes one image, not a list");
    if (line.output != nullptr) return refused("-o writes one image; --output-dir DIR writes the images of a list");
    if (line.in_place && line.output_dir != nullptr) return refused("--in-place and --output-dir cannot be used together");
    if (line.document != nullptr && line.settings_file != nullptr)
        return refused("--from-json and --from-file cannot be used together");
    if (is_stdin(line.files_from) && is_stdin(line.document))
        return refused("standard input can be only one of the list and the --from-json document");
    if (is_stdin(line.files_from) && is_stdin(line.settings_file))
        return refused("standard input can be only one of the list and the --from-file settings");
    SetPlan plan;
    plan.list = true;
    std::size_t images = 0;
    while (images < line.operands.size() && !is_assignment(line.operands[images])) ++images;
    plan.images = line.operands.first(images);
    plan.operands = line.operands.subspan(images);
    for (const char* operand : plan.operands)
        if (!is_assignment(operand))
            return refused("the IMAGEs come before the KEY=VALUEs, not '" + std::string(operand) + "'");
    if (plan.images.empty() && line.files_from == nullptr) return refused("no IMAGE");
    if (line.in_place) plan.output = SetOutput::InPlace;
    else if (line.output_dir != nullptr) plan.output = SetOutput::Directory;
    take_inputs(line, plan);
    plan.files_from = line.files_from;
    plan.output_dir = line.output_dir;
    plan.nul = line.nul;
    plan.json = line.json;
    plan.skip_absent = line.skip_absent;
    return plan;
}

}  // namespace

SetPlan plan_set(const SetCommandLine& line) {
    if (line.keys) {
        SetPlan plan;
        plan.task = SetTask::Keys;
        return plan;
    }
    if (line.describe) return describe_plan(line);
    if (line.nul && line.files_from == nullptr) return refused("-0 needs --files-from");
    if (line.files_from != nullptr || line.output_dir != nullptr) return list_plan(line);
    if (line.json || line.skip_absent)
        return refused("--json and --skip-absent are for a list: --files-from or --output-dir");

    // Without --new the first operand is the image; the others are assignments.
    SetPlan plan;
    plan.operands = line.operands;
    if (line.new_length != nullptr) {
        const std::string_view n = line.new_length;
        const std::optional<std::size_t> given = new_image_length(n, line.force);
        if (!given && !line.force) return refused("--new takes 2048 or 3584, not '" + std::string(n) + "'");
        if (!given)
            return refused("--new takes 2048 or 3584, or with --force any length up to 1048576, not '" +
                           std::string(n) + "'");
        plan.new_length = *given;
    } else {
        if (plan.operands.empty()) return refused("no IMAGE");
        plan.image_path = plan.operands.front();
        plan.operands = plan.operands.subspan(1);
    }
    if (line.in_place && line.output != nullptr) return refused("-o and --in-place cannot be used together");
    if (line.in_place && plan.image_path == nullptr) return refused("--in-place needs an IMAGE, not --new");
    if (line.in_place && is_stdin(plan.image_path)) return refused("--in-place cannot replace standard input");
    if (is_stdin(plan.image_path) && is_stdin(line.document))
        return refused("standard input can be only one of IMAGE and the --from-json document");
    if (line.document != nullptr && line.settings_file != nullptr)
        return refused("--from-json and --from-file cannot be used together");
    if (is_stdin(plan.image_path) && is_stdin(line.settings_file))
        return refused("standard input can be only one of IMAGE and the --from-file settings");

    if (line.in_place) {
        plan.output = SetOutput::InPlace;
        plan.target = plan.image_path;
    } else if (is_stdin(line.output)) {
        plan.output = SetOutput::StandardOutput;
    } else if (line.output != nullptr) {
        plan.output = SetOutput::File;
        plan.target = line.output;
    }
    if (plan.image_path != nullptr) plan.image_name = input_name(plan.image_path);
    take_inputs(line, plan);
    return plan;
}

}  // namespace velkan
