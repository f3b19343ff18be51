/*
 * Compares a typed text with a table of descriptions and picks the entries that match it, lie near
 * it or could also be meant. Matching works on folded text, while shared numbers are read from the
 * texts as written. nearest_descriptions scores the whole table before it chooses, because one
 * strong match changes which entries qualify. Results point at table entries instead of copying
 * them, and nothing is kept between calls.
 */
#include "set/values.h"

#include <algorithm>
#include <limits>

namespace velkan {

namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_letter(char c) noexcept { return (lower(c) >= 'a' && lower(c) <= 'z'); }
bool is_hex_digit(char c) noexcept { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// The numbers a text holds as quantities: runs of digits and points that do
// not continue a word, a name or a range and are not negative, so "6 GBs",
// "(50ms)", "+3" and "1.5 s" hold 6, 50, 3 and 1.5, while "LM75", "PLL/4",
// "0x51" and "-1" hold none, and "9-12" only 9. Leading zeros are dropped, so
// that "06" holds 6.
std::vector<std::string> number_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char before = i == 0 ? ' ' : text[i - 1];
        // "LM75" yields nothing: the 7 follows a letter, and the 5 is then refused because it
        // follows a digit.
        const bool starts = is_digit(text[i]) && !is_letter(before) && !is_digit(before) && before != '.' &&
                            before != '/' && before != '-';
        if (!starts) {
            ++i;
            continue;
        }
        // Without this step "0x51" would yield the token "0".
        if (text[i] == '0' && i + 2 < text.size() && lower(text[i + 1]) == 'x' && is_hex_digit(text[i + 2])) {
            i += 2;  // a hex number names bits, not a quantity
            while (i < text.size() && is_hex_digit(text[i])) ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
        // Trailing points go, and a leading zero goes only before another digit: "007." becomes
        // "7", while "0.5" and "0" stay.
        std::string_view token = text.substr(start, i - start);
        while (!token.empty() && token.back() == '.') token.remove_suffix(1);
        while (token.size() > 1 && token[0] == '0' && is_digit(token[1])) token.remove_prefix(1);
        out.emplace_back(token);
    }
    return out;
}

bool shares_a_number(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::any_of(a.begin(), a.end(),
                       [&](const std::string& t) { return std::find(b.begin(), b.end(), t) != b.end(); });
}

// Whether one holds the other, the held one being long enough to mean
// something on its own.
bool holds(const std::string& a, const std::string& b) {
    constexpr std::size_t kShortest = 3;
    // An empty string is found in every string, so the minimum length also keeps blank text from
    // matching everything.
    return (b.size() >= kShortest && a.find(b) != std::string::npos) ||
           (a.size() >= kShortest && b.find(a) != std::string::npos);
}

// How a text is written: as a number, in decimal or 0x hex, or otherwise.
enum class Written { Text, Decimal, Hex };
Written written_as(std::string_view s) noexcept {
    // The prefix needs something after it, so "0x" alone is text; so are "-1" and "1.5", whose
    // sign or point is no digit.
    const bool hex = s.size() > 2 && s[0] == '0' && lower(s[1]) == 'x';
    if (hex) s.remove_prefix(2);
    const bool number =
        !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) { return hex ? is_hex_digit(c) : is_digit(c); });
    return !number ? Written::Text : hex ? Written::Hex : Written::Decimal;
}

}  // namespace

std::string folded(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\t') out.push_back(lower(c));
    return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row is enough: after pass i, row[j] is the distance from the first i characters of a to
    // the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is saved before it is overwritten, as it is the diagonal neighbour of
            // the next column.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<const Description*> folded_matches(Descriptions descriptions, std::string_view text) {
    const std::string wanted = folded(text);
    std::vector<const Description*> out;
    for (const Description& d : descriptions)
        if (folded(d.text) == wanted) out.push_back(&d);
    return out;
}

std::vector<const Description*> nearest_descriptions(Descriptions descriptions, std::string_view text) {
    constexpr std::size_t kMost = 3;
    const Written written = written_as(text);
    const bool number = written != Written::Text;
    const std::string wanted = folded(text);
    const std::vector<std::string> numbers =
        written == Written::Hex ? std::vector<std::string>{} : number_tokens(text);
    struct Candidate {
        const Description* description;
        std::size_t distance;
        bool strong;  // holds a number of the text, holds it or is held by it
    };
    std::vector<Candidate> all;
    bool any_strong = false;
    // A few edits: a third of the text, or two, but never all of it.
    std::size_t best = std::max<std::size_t>(2, wanted.size() / 3);
    for (const Description& d : descriptions) {
        const std::string f = folded(d.text);
        // Numbers come from the unfolded description, since folding would join "6 50" into 650.
        const bool strong = shares_a_number(numbers, number_tokens(d.text)) || holds(f, wanted);
        const std::size_t distance = edit_distance(wanted, f);
        all.push_back({&d, distance, strong});
        any_strong |= strong;
        // best starts as the limit and stays there when nothing is that close: a text of 12
        // characters allows 4 edits, so distances of 5 and 7 match nothing.
        best = std::min(best, distance);
    }
    std::vector<Candidate> near;
    // One strong entry shuts out the weak ones, however few their edits. Otherwise best must also
    // be below the text's length, so a two-character text gets no entry that is two edits away.
    for (const Candidate& c : all)
        if (any_strong ? c.strong : !number && c.distance == best && best < wanted.size()) near.push_back(c);
    // The sort is stable, so entries equally far away keep their table order; the cut to kMost has
    // to come after it.
    std::stable_sort(near.begin(), near.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<const Description*> out;
    for (std::size_t i = 0; i < near.size() && i < kMost; ++i) out.push_back(near[i].description);
    return out;
}

std::vector<const Description*> descriptions_reading_as(Descriptions descriptions, std::uint64_t number) {
    std::vector<const Description*> out;
    for (const Description& d : descriptions) {
        const std::string f = folded(d.text);
        const std::string_view digits = !f.empty() && f.front() == '+' ? std::string_view(f).substr(1) : f;
        // all_of is true for an empty range, so a lone "+" has to be refused separately.
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) continue;
        std::uint64_t value = 0;
        bool fits = true;
        for (const char c : digits) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Testing before multiplying keeps value from wrapping: after 1844674407370955161 a
            // final 5 still fits 64 bits and a 6 does not.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
            else value = value * 10 + digit;
        }
        // For the number 3, a "+3" that describes value 5 is listed; a "3" that describes value 3
        // is not, being no second meaning.
        if (fits && value == number && d.value != number) out.push_back(&d);
    }
    return out;
}

std::string did_you_mean(std::span<const std::string> suggestions) {
    std::string out;
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        // A single suggestion takes the first branch, so it gets no " or ".
        out.append(i == 0 ? " (did you mean " : i + 1 == suggestions.size() ? " or " : ", ");
        out.append(suggestions[i]);
    }
    if (!suggestions.empty()) out.append("?)");
    return out;
}

std::string value_and_description(const Description& d) {
    return std::to_string(d.value) + " (" + std::string(d.text) + ")";
}

}  // namespace velkan
