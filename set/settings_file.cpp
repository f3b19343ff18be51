#include "set/settings_file.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "check/check.h"
#include "model/catalogue.h"
#include "model/load.h"
#include "set/messages.h"
#include "writers/file_name.h"
#include "writers/settings_text.h"
#include "writers/text.h"

namespace velkan {

namespace {

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) noexcept {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The line up to its comment: a '#' at its start or after a blank.
std::string_view without_comment(std::string_view line) noexcept {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || is_blank(line[i - 1]))) return line.substr(0, i);
    return line;
}

// A decimal number of at most seven digits (below 10 MB, past any image file).
std::optional<std::uint64_t> decimal(std::string_view s) noexcept {
    if (s.empty() || s.size() > 7) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string to_text(std::uint64_t n) { return std::to_string(n); }

std::string hex_byte(std::uint8_t b) {
    char text[4];
    return std::string(text, put_hex_byte(text, b));
}

// The bits of the byte that the settings of the layout read; none past the image.
std::uint8_t read_bits(unsigned layout, std::size_t at) noexcept {
    return at < kImageSize ? layout_read_mask(layout)[at] : 0;
}

// Whether the assignment's key is a setting's or a SMART entry's (smart_ and
// digits, whether or not the table has the entry). Any other assignment is
// refused, as an unknown key or as no KEY=VALUE at all.
bool names_a_setting(std::string_view assignment) noexcept {
    const std::string_view key = assignment.substr(0, assignment.find('='));
    return find_setting(key) != nullptr || smart_key_index(key).has_value();
}

}  // namespace

std::string ImageLine::name() const { return where.empty() ? text : where + ": " + text; }

bool read_image_line(std::string_view text, std::string_view where, std::vector<ImageLine>& lines,
                     std::vector<std::string>& errors) {
    const std::size_t equals = text.find('=');
    const std::string_view key = text.substr(0, equals);
    const bool is_length = key == kLengthKey;
    if (!is_length && !key.starts_with(kUnreadPrefix)) return false;
    ImageLine line;
    line.text = std::string(text);
    line.where = std::string(where);
    const auto fail = [&](std::string why) {
        errors.push_back(line.name() + ": " + why);
        return true;
    };
    if (equals == std::string_view::npos) return fail("no value");
    const std::string_view value = text.substr(equals + 1);
    if (is_length) {
        const std::optional<std::uint64_t> length = decimal(value);
        if (!length) return fail("a length is a number of bytes, in decimal");
        line.is_length = true;
        line.length = *length;
        lines.push_back(std::move(line));
        return true;
    }
    const std::optional<std::uint64_t> offset = decimal(key.substr(kUnreadPrefix.size()));
    if (!offset) return fail("an unread line's key is unread_ and the offset of its first byte, in decimal, as unread_1536");
    if (value.empty() || value.size() % 2 != 0 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return hex_digit(c) >= 0; }))
        return fail("an unread line's value is its bytes, two hexadecimal digits each, as 00cc");
    line.offset = static_cast<std::size_t>(*offset);
    for (std::size_t i = 0; i < value.size(); i += 2)
        line.bytes.push_back(static_cast<std::uint8_t>(hex_digit(value[i]) << 4 | hex_digit(value[i + 1])));
    lines.push_back(std::move(line));
    return true;
}

SettingsFile read_settings_file(std::string_view text, std::string_view name) {
    SettingsFile file;
    BoundedMessages messages;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        const std::string_view assignment = trimmed(without_comment(line));
        if (assignment.empty()) continue;
        const std::string where = std::string(name) + ": line " + to_text(number);
        // Every key and description is printable text: anything else is
        // shown as file names are, never raw.
        std::string blanks_as_spaces(assignment);
        std::replace(blanks_as_spaces.begin(), blanks_as_spaces.end(), '\t', ' ');
        if (!shows_as_is(blanks_as_spaces)) {
            if (messages.keeps())
                messages.add(where + ": '" + shown_name(assignment) + "' holds characters that no assignment has");
            continue;
        }
        std::vector<std::string> line_errors;
        if (read_image_line(assignment, where, file.image_lines, line_errors)) {
            messages.add(std::move(line_errors));
            continue;
        }
        // A key that names nothing is refused with the keys nearest to it,
        // which take long to find: not for a message only counted.
        if (!names_a_setting(assignment) && !messages.keeps()) continue;
        ParsedAssignment parsed = parse_assignment(assignment, {.force = true, .where = where});
        if (parsed.ok) file.assignments.push_back(std::move(parsed.assignment));
        else messages.add(std::move(parsed.error));
    }
    file.errors = std::move(messages).take(std::string(name) + ": ");
    return file;
}

std::vector<std::string> apply_image_lines(std::vector<std::uint8_t>& image, std::span<const ImageLine> from_file,
                                           std::span<const ImageLine> given) {
    BoundedMessages errors;
    const unsigned layout = image_layout(loaded_image(image));
    // The bytes each source writes, by offset: the line that wrote it first.
    struct Written {
        std::size_t offset;
        std::uint8_t bits;
        const ImageLine* line;
    };
    const auto writes_of = [&](std::span<const ImageLine> lines) {
        std::vector<Written> writes;
        for (const ImageLine& line : lines) {
            if (line.is_length) {
                if (line.length != image.size() && errors.keeps())
                    errors.add(line.name() + ": the image is " + to_text(image.size()) + " bytes long");
                continue;
            }
            std::size_t past_the_end = 0, first_past = 0, last_past = 0;
            for (std::size_t i = 0; i < line.bytes.size(); ++i) {
                const std::size_t at = line.offset + i;
                const std::uint8_t bits = line.bytes[i];
                if (at >= image.size()) {
                    if (bits == 0) continue;  // zeros are what the image reads there already
                    if (past_the_end++ == 0) first_past = at;
                    last_past = at;
                    continue;
                }
                if (const std::uint8_t read = bits & read_bits(layout, at); read != 0 && errors.keeps())
                    errors.add(line.name() + ": bits " + hex_byte(read) + " of byte " + to_text(at) +
                               " are read by settings; an unread line gives only the bits no setting of "
                               "the image's layout reads");
                writes.push_back({at, bits, &line});
            }
            if (past_the_end != 0 && errors.keeps())
                errors.add(line.name() + ": " +
                           (first_past == last_past ? "byte " + to_text(first_past) + " is"
                                                    : "bytes " + to_text(first_past) + "-" + to_text(last_past) + " are") +
                           " beyond the end of the image (" + to_text(image.size()) + " bytes)");
        }
        std::stable_sort(writes.begin(), writes.end(),
                         [](const Written& a, const Written& b) { return a.offset < b.offset; });
        // Two lines of one source that give a byte different bits: one message
        // each pair, however many bytes they share.
        std::set<std::pair<const ImageLine*, const ImageLine*>> told;
        for (std::size_t i = 1; i < writes.size(); ++i) {
            const Written& a = writes[i - 1];
            const Written& b = writes[i];
            if (a.offset != b.offset || a.bits == b.bits) continue;
            if (!told.emplace(a.line, b.line).second) continue;
            if (errors.keeps()) errors.add(a.line->name() + " and " + b.line->name() + " set the same bits differently");
        }
        return writes;
    };
    const std::vector<Written> file_writes = writes_of(from_file);
    const std::vector<Written> given_writes = writes_of(given);
    if (!errors.empty()) return std::move(errors).take();

    std::vector<std::uint8_t> result = image;
    const auto write = [&](const Written& w) {
        const auto unread = static_cast<std::uint8_t>(~read_bits(layout, w.offset));
        result[w.offset] = static_cast<std::uint8_t>((result[w.offset] & ~unread) | w.bits);
    };
    for (const Written& w : file_writes) write(w);
    for (const Written& w : given_writes) write(w);
    image = std::move(result);
    return {};
}

const ImageLine* unread_line_writing(std::span<const ImageLine> from_file, std::span<const ImageLine> given,
                                     std::size_t offset) noexcept {
    const auto last_in = [&](std::span<const ImageLine> lines) -> const ImageLine* {
        const ImageLine* found = nullptr;
        for (const ImageLine& line : lines)
            if (!line.is_length && offset >= line.offset && offset - line.offset < line.bytes.size()) found = &line;
        return found;
    };
    if (const ImageLine* line = last_in(given)) return line;
    return last_in(from_file);
}

}  // namespace velkan
