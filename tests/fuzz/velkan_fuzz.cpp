// Fuzzes the whole path from file bytes to report text. Each input is loaded
// as the driver loads a file, decoded and rendered into memory, and the text
// is checked against properties every report must have. The same input is
// then written back through velkan-set's assignments: its own values change
// no byte of it, and on a file of zeros they give the same report.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/load_image.h"
#include "set/assign.h"
#include "writers/recorded_report.h"
#include "writers/text_report.h"
#include "sections/sections.h"

#include "tests/fuzz/fuzz_support.h"

namespace {

using velkan::CduImage;
using velkan::fuzz::check;
using velkan::fuzz::fail;
using velkan::fuzz::lines_of;
using velkan::fuzz::Rendered;
using velkan::fuzz::render;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "label<blanks>: value" optionally followed by " (text)" or " text)".
void check_setting_line(std::string_view line, std::size_t width) {
    // The length test comes first and covers every fixed index used here, up to width + 2. With a
    // width of 53 the colon is at 53, the blank at 54 and the value starts at 55.
    check(line.size() > width + 2 && line[width] == ':' && line[width + 1] == ' ',
          "a setting line has its colon out of place", line);
    check(line[0] != ' ', "a setting line does not start with its label", line);
    std::size_t i = width + 2;
    if (line[i] == '-') ++i;
    const std::size_t digits_start = i;
    while (i < line.size() && is_digit(line[i])) ++i;
    // Counting from after the sign makes a lone "-" fail.
    check(i > digits_start, "a setting line has no value", line);
    const std::string_view rest = line.substr(i);
    // For a value followed by " (50ms)" the rest is that whole piece; a blank and a closing
    // parenthesis with nothing between them are too short to pass.
    check(rest.empty() || (rest.size() > 2 && rest.front() == ' ' && rest.back() == ')'),
          "a description is not framed as the report frames them", line);
}

// Counts the defined entries from the image bytes, not from the report, so that the two can
// disagree. The from index is the line where check_report stopped.
void check_smart(const std::vector<std::string_view>& lines, std::size_t from, const CduImage& image) {
    std::size_t defined = 0;
    for (std::size_t e = 0; e < 30; ++e) {
        const std::uint8_t* p = image.data() + 1796 + 4 * e;
        // An entry counts as defined when at least one of its four bytes is not zero.
        if (p[0] | p[1] | p[2] | p[3]) ++defined;
    }
    // When no line began the SMART section, from equals the number of lines.
    check(from < lines.size(), "the SMART section is missing");
    if (defined == 0) {
        check(lines[from] == "CDU Smart settings: default" && from + 1 == lines.size(),
              "an empty SMART table is not reported as default");
        return;
    }
    const std::string count_line =
        "CDU Smart settings: defined " + std::to_string(defined) + " attributes";
    check(lines[from] == count_line, "the SMART count line is wrong", lines[from]);
    check(from + 1 < lines.size() && lines[from + 1] == "## Attr IntId Tresh Flag",
          "the SMART column heading is missing");
    // The check before this one guarantees two lines from here on, so the unsigned subtraction
    // cannot wrap. With from at 40 and 3 entries defined, the report must have 45 lines.
    check(lines.size() - (from + 2) == defined, "the SMART count disagrees with its entry lines");
    // Starting below zero lets entry 0 come first.
    int last_index = -1;
    for (std::size_t i = from + 2; i < lines.size(); ++i) {
        const std::string_view l = lines[i];
        // The exact length is tested first, so the fixed positions after it are in range. These
        // comparisons cover the index digits and the separators; the hex digits between them are
        // not compared.
        check(l.size() == 24 && is_digit(l[0]) && is_digit(l[1]) && l.substr(2, 3) == " 0x" &&
                  l.substr(7, 4) == "  0x" && l.substr(13, 2) == "  " &&
                  l[19] == ' ' && l.substr(20, 2) == "0x",
              "a SMART entry line is malformed", l);
        const int index = (l[0] - '0') * 10 + (l[1] - '0');
        // Each index must exceed the last, which rules out repeated entries as well as wrong
        // order.
        check(index > last_index && index < 30, "SMART indices are not ascending", l);
        last_index = index;
    }
}

void check_report(const Rendered& r, std::size_t size) {
    std::string_view text = r.text;
    std::string messages;
    // The two conditions are tested separately, so an input short enough for both must show both
    // messages, the read error first.
    if (size < velkan::kChunk1Size) messages += velkan::kReadErrorMessage;
    if (size < velkan::kImageSize) messages += velkan::kShortImageMessage;
    check(text.substr(0, messages.size()) == messages, "the load messages are wrong", text.substr(0, 60));
    // This relies on the check above: a text shorter than the messages has already failed there,
    // and removing more than the view holds would be undefined.
    text.remove_prefix(messages.size());

    const std::vector<std::string_view> lines = lines_of(text);
    // Only the low four bits choose the layout: 0x21 counts as layout 1, 0x12 does not.
    const bool layout1 = (r.image[1678] & 0x0F) == 1;
    std::vector<std::string_view> expected_titles = {
        "Led Settings", "Power Managment Settings", "DevSleep Settings",
        "Temperature Sensor Settings", "Sensor 2:", "Security Erase Options",
        "SATA Command and Firmware Options", "Power Throttling Options", "Dynamic Read Scrub",
        "Low Level Format Settings", "Host Protected Area", "End of Life Behavior"};
    // Index 2 is "DevSleep Settings", so the position must follow any change to the list above.
    if (!layout1) expected_titles.erase(expected_titles.begin() + 2);

    std::vector<std::string_view> titles;
    std::string_view section;
    std::size_t wide_lines = 0;
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        const std::string_view l = lines[i];
        check(l.empty() || l.back() != ' ', "a line ends with a blank", l);
        // Leaving the loop here keeps i on the SMART count line, where check_smart takes over.
        if (l.substr(0, 20) == "CDU Smart settings: ") break;
        if (l.empty()) {
            // The line after a blank one is a heading. It is recorded and skipped here, so it is
            // not checked as a setting line.
            check(i + 1 < lines.size() && !lines[i + 1].empty(), "a blank line stands alone");
            titles.push_back(lines[i + 1]);
            section = lines[i + 1];
            ++i;
            continue;
        }
        // "Sensor 1:" directly follows other lines without a blank one, so it does not become a
        // title, whereas "Sensor 2:" does and starts a section of its own.
        if (l == "Sensor 1:") {
            check(section == "Temperature Sensor Settings", "Sensor 1 is out of place");
            continue;
        }
        // A line in this section without a colon at 70 is held to the usual column, 53. The length
        // test keeps the index in range.
        const bool wide = section == "Power Managment Settings" && l.size() > 71 && l[70] == ':';
        wide_lines += wide;
        check_setting_line(l, wide ? 70 : 53);
    }
    check(titles == expected_titles, "the section headings are not in the fixed order");
    // Counting the wide lines catches one that slipped into the narrow form, which the line check
    // alone would accept.
    check(wide_lines == (layout1 ? 15u : 0u), "the wide section has the wrong number of lines");
    check_smart(lines, i, r.image);
}

// Every setting the report shows, and every SMART entry, assigned the value
// the report shows for it, as velkan-set reads assignments.
std::vector<velkan::Assignment> own_values(const CduImage& image) {
    velkan::RecordedReport report;
    velkan::write_report(image, report);
    std::vector<std::string> texts;
    // The cast writes negative values as their 32-bit pattern, so -1 becomes raw:4294967295.
    for (const velkan::RecordedSetting& s : report.settings)
        texts.push_back(std::string(s.setting->key) + "=raw:" +
                        std::to_string(static_cast<std::uint32_t>(s.value)));
    for (unsigned i = 0; i < velkan::kSmartEntries; ++i) {
        const std::uint8_t* e = image.data() + velkan::kSmartTableOffset + i * velkan::kSmartEntrySize;
        // The longest text, such as "smart_29=255,255,255,255", takes 24 characters and the
        // closing zero, so it fits.
        char text[40];
        std::snprintf(text, sizeof text, "smart_%02u=%u,%u,%u,%u", i, e[0], e[1], e[2], e[3]);
        texts.push_back(text);
    }
    std::vector<velkan::Assignment> assignments;
    for (const std::string& text : texts) {
        velkan::ParsedAssignment parsed = velkan::parse_assignment(text, {.force = true, .where = {}});
        check(parsed.ok, "a value the report shows cannot be assigned", parsed.error);
        assignments.push_back(std::move(parsed.assignment));
    }
    return assignments;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out.append(l).append("\n");
    return out;
}

void check_own_values(const std::uint8_t* data, std::size_t size, const Rendered& first) {
    const std::vector<velkan::Assignment> own = own_values(first.image);

    // The assignments are written into a copy, since the fuzzer's input must stay unchanged and is
    // compared with the result below.
    std::vector<std::uint8_t> same(data, data + size);
    const std::vector<std::string> errors = velkan::apply_assignments(same, own);
    check(errors.empty(), "an image's own values are refused on it", joined(errors));
    check(same == std::vector<std::uint8_t>(data, data + size), "an image's own values change it");

    // The size stays that of the input because the load messages in the report depend on it.
    std::vector<std::uint8_t> zeros(size, 0);
    const std::vector<std::string> zero_errors = velkan::apply_assignments(zeros, own);
    check(zero_errors.empty(), "an image's own values are refused on zeros", joined(zero_errors));
    // Reports are compared here, not bytes: a byte that no assignment writes stays zero and may
    // differ from the input.
    check(render(zeros.data(), zeros.size()).text == first.text,
          "an image's own values on zeros give another report");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Returning -1 tells libFuzzer to keep the input out of its corpus.
    if (size > 8000) return -1;
    const Rendered first = render(data, size);

    // The image holds the file's bytes and zeros after them.
    for (std::size_t i = 0; i < velkan::kImageSize; ++i)
        check(first.image[i] == (i < size ? data[i] : 0), "the image does not hold the file's bytes");

    check_report(first, size);
    // Rendering again in the same process also shows up state left behind by the first run.
    check(render(data, size).text == first.text, "the same image rendered twice differs");
    check_own_values(data, size, first);
    return 0;
}
