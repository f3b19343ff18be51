#include "set/list_edit.h"

#include "diff/compare.h"
#include "model/load.h"
#include "writers/file_name.h"
#include "writers/value_text.h"

namespace velkan {

namespace {

// A message that already begins with the image's name is not named again.
void append_line(std::string& out, std::string_view shown, std::string_view message) {
    if (!(message.size() > shown.size() + 1 && message.substr(0, shown.size()) == shown &&
          message.substr(shown.size(), 2) == ": "))
        out.append(shown).append(": ");
    out.append(message).push_back('\n');
}

template <typename Each>
void for_each_message(const ListedImage& image, Each&& each) {
    for (const std::string& m : image.edit.notes) each(m);
    for (const std::string& m : image.edit.left_out) each(m);
    for (const NewFinding& f : image.edit.new_findings) each(f.message);
    for (const std::string& m : image.edit.errors) each(m);
    for (const std::string& m : image.messages) each(m);
}

void write_side(JsonWriter& out, const RecordedSetting* side) {
    if (side == nullptr) {
        out.null();
        return;
    }
    out.begin_object();
    out.member("raw", static_cast<std::uint32_t>(side->value));
    out.key("text");
    std::string text;
    append_value(text, side->value, side->description);
    out.string(text);
    out.end_object();
}

void write_entry(JsonWriter& out, const std::optional<SmartAttribute>& e) {
    out.begin_object();
    const std::uint32_t raw = e ? static_cast<std::uint32_t>(e->attribute) | e->internal_id << 8 |
                                      e->threshold << 16 | static_cast<std::uint32_t>(e->flag) << 24
                                : 0;
    out.member("raw", raw);
    out.key("text");
    std::string text;
    append_entry(text, e);
    out.string(text);
    out.end_object();
}

void write_changes(JsonWriter& out, const ListedImage& image) {
    out.key("changes");
    out.begin_array();
    if (image.edit.changed) {
        const std::size_t loaded = std::min(image.before.size(), kImageSize);
        const ImageComparison compared(loaded_image(image.before), loaded, loaded_image(image.edit.image), loaded);
        for (const SettingDifference& d : compared.comparison().settings) {
            out.begin_object();
            out.key("key");
            out.plain_string(d.entry->setting->key);
            out.key("old");
            write_side(out, d.a);
            out.key("new");
            write_side(out, d.b);
            out.end_object();
        }
        for (const SmartDifference& d : compared.comparison().smart) {
            out.begin_object();
            out.key("key");
            out.plain_string((d.index < 10 ? "smart_0" : "smart_") + std::to_string(d.index));
            out.key("old");
            write_entry(out, d.a);
            out.key("new");
            write_entry(out, d.b);
            out.end_object();
        }
        for (const ReservedDifference& d : compared.comparison().reserved) {
            out.begin_object();
            out.key("key");
            out.plain_string("reserved_" + std::to_string(d.offset));
            for (const auto& [name, bits] : {std::pair{"old", d.a}, std::pair{"new", d.b}}) {
                out.key(name);
                out.begin_object();
                out.member("raw", bits);
                out.key("text");
                std::string text;
                append_hex_byte(text, bits);
                out.string(text);
                out.end_object();
            }
            out.end_object();
        }
    }
    out.end_array();
}

void write_strings(JsonWriter& out, std::string_view name, const std::vector<std::string>& texts) {
    out.key(name);
    out.begin_array();
    for (const std::string& t : texts) out.string(t);
    out.end_array();
}

}  // namespace

std::string_view outcome_name(ListOutcome outcome) noexcept {
    switch (outcome) {
        case ListOutcome::Written: return "written";
        case ListOutcome::Unchanged: return "unchanged";
        case ListOutcome::Refused: return "refused";
        case ListOutcome::Failed: return "failed";
        case ListOutcome::WouldChange: return "would change";
    }
    return "failed";
}

void ListedImage::failed(std::string message) {
    outcome = ListOutcome::Failed;
    messages.push_back(std::move(message));
}

void ListedImage::written_but(std::string message) {
    not_durable = true;
    messages.push_back(std::move(message));
}

ListedImage edit_listed_image(std::string_view path, std::vector<std::uint8_t> bytes,
                              const ListEditOptions& options) {
    ListedImage image;
    image.path = path;
    image.shown = path == "-" ? std::string("standard input") : shown_name(path);
    image.before = std::move(bytes);
    image.edit = edit_image({.image = image.before,
                             .image_name = image.shown,
                             .image_path = image.path,
                             .document = options.document,
                             .document_name = options.document_name,
                             .settings_file = options.settings_file,
                             .settings_file_name = options.settings_file_name,
                             .assignments = options.assignments,
                             .force = options.force,
                             .absent = options.skip_absent ? EditRequest::Absent::LeftOut
                                                           : EditRequest::Absent::RefusedInList});
    // The findings name the image by a view of image.shown, which moves
    // with the image: they are said through their messages only.
    for (NewFinding& f : image.edit.new_findings) f.finding.image = {};
    if (!image.edit.errors.empty()) image.outcome = ListOutcome::Refused;
    else if (!image.edit.changed) image.outcome = ListOutcome::Unchanged;
    else image.outcome = options.dry_run ? ListOutcome::WouldChange : ListOutcome::Written;
    return image;
}

ListedImage unread_image(std::string_view path, ListOutcome outcome, std::string message) {
    ListedImage image;
    image.path = path;
    image.shown = path == "-" ? std::string("standard input") : shown_name(path);
    image.outcome = outcome;
    image.messages.push_back(std::move(message));
    return image;
}

std::string listed_image_messages(const ListedImage& image, bool quiet, bool write_unchanged) {
    std::string out;
    for_each_message(image, [&](std::string_view m) { append_line(out, image.shown, m); });
    if (image.outcome == ListOutcome::Unchanged && !quiet)
        append_line(out, image.shown, write_unchanged ? "no change; written as it was" : "no change; nothing written");
    return out;
}

std::string listed_image_changes(const ListedImage& image) {
    std::string out;
    if (!image.edit.changed) return out;
    const std::string changes = change_lines(image.before, image.edit.image);
    std::string_view lines = changes;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        out.append(image.shown).append(": ").append(lines.substr(0, end)).push_back('\n');
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    return out;
}

void write_listed_image_json(JsonWriter& out, const ListedImage& image) {
    out.begin_object();
    out.member("format_version", 1);
    out.key("file");
    out.string(json_string_value(image.path));
    out.key("outcome");
    out.plain_string(outcome_name(image.outcome));
    write_changes(out, image);
    write_strings(out, "left_out", image.edit.left_out);
    out.key("findings");
    out.begin_array();
    for (const NewFinding& f : image.edit.new_findings) {
        out.begin_object();
        out.key("kind");
        out.plain_string(kind_name(f.finding.kind));
        out.key("key");
        if (f.finding.entry != nullptr) out.plain_string(f.finding.entry->setting->key);
        else out.null();
        out.key("offset");
        if (f.finding.offset) out.number(*f.finding.offset);
        else out.null();
        out.key("message");
        out.string(f.message);
        out.end_object();
    }
    out.end_array();
    // Everything else said of it: the findings and what was left out have
    // members of their own.
    std::vector<std::string> messages = image.edit.notes;
    messages.insert(messages.end(), image.edit.errors.begin(), image.edit.errors.end());
    messages.insert(messages.end(), image.messages.begin(), image.messages.end());
    write_strings(out, "messages", messages);
    out.end_object();
    out.end_document();
}

std::string listed_image_json(const ListedImage& image) {
    std::string text;
    JsonWriter out(text, JsonWriter::Layout::Compact);
    write_listed_image_json(out, image);
    out.flush();
    return text;
}

void ListTally::count(const ListedImage& image) noexcept {
    switch (image.outcome) {
        case ListOutcome::Written: ++written; break;
        case ListOutcome::Unchanged: ++unchanged; break;
        case ListOutcome::Refused: ++refused; break;
        case ListOutcome::Failed: ++failed; break;
        case ListOutcome::WouldChange: ++shown; break;
    }
    if (image.not_durable) ++not_durable;
}

std::string ListTally::line(bool dry_run) const {
    const std::size_t n = images();
    std::string out = std::to_string(n) + (n == 1 ? " image: " : " images: ");
    out += dry_run ? std::to_string(shown) + " would change, " : std::to_string(written) + " written, ";
    out += std::to_string(unchanged) + " unchanged, " + std::to_string(refused) + " refused, " +
           std::to_string(failed) + " failed";
    if (not_durable > 0) out += "; " + std::to_string(not_durable) + " written but not synced";
    return out;
}

int ListTally::exit_status(bool trouble) const noexcept {
    if (trouble || refused > 0 || failed > 0) return 2;
    return not_durable > 0 ? 3 : 0;
}

}  // namespace velkan
