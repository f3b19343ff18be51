#include "set/assign.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "model/load.h"
#include "sections/sections.h"
#include "set/messages.h"
#include "set/values.h"

namespace velkan {

namespace {

constexpr std::string_view kSmartPrefix = "smart_";
// What is said after an assignment to a SMART entry that is refused.
constexpr std::string_view kNoSuchSmartEntry = ": no such SMART entry; they are smart_00 to smart_29";
constexpr std::string_view kSmartEntryBytes =
    ": a SMART entry is four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty";

std::string quoted(std::string_view s) {
    std::string out(1, '\'');
    out.append(s);
    out.push_back('\'');
    return out;
}

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A number as assignments write them: decimal digits, or 0x and hex digits.
// Anything else is no number; one too large for 64 bits is the largest.
std::optional<std::uint64_t> unsigned_number(std::string_view s) noexcept {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    for (const char c : s) {
        const bool digit = c >= '0' && c <= '9';
        const bool hex = lower(c) >= 'a' && lower(c) <= 'f';
        if (!(digit || (base == 16 && hex))) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::string to_text(std::uint64_t value) { return std::to_string(value); }

// Where a field lies, as "bits 4-5 of byte 1542", with the verb that fits.
std::string field_range(const Field& field) {
    const std::string offset = to_text(field.offset);
    if (field.bit_count == 32)
        return "the 32-bit count at bytes " + offset + "-" + to_text(field.offset + 3u) +
               " holds -2147483648 to 4294967295";
    const std::string top = to_text(field_max(field));
    if (field.bit_count == 8) return "byte " + offset + " holds 0 to " + top;
    if (field.bit_count == 1)
        return "bit " + to_text(field.low_bit) + " of byte " + offset + " holds 0 to 1";
    return "bits " + to_text(field.low_bit) + "-" + to_text(field.high_bit()) + " of byte " + offset +
           " hold 0 to " + top;
}

// "0 (250ms), 1 (500ms)"
std::string description_list(Descriptions descriptions) {
    std::string out;
    for (const Description& d : descriptions) {
        if (!out.empty()) out.append(", ");
        out.append(to_text(d.value)).append(" (").append(d.text).append(")");
    }
    return out;
}

// The field's bits for the value, or why there are none; for a number
// without a description, what to say of it.
struct Value {
    bool ok = false;
    std::uint32_t raw = 0;
    std::string error;
    std::string undefined;
};

Value failed(std::string error) { return Value{false, 0, std::move(error), {}}; }
Value value_of(std::uint32_t raw) { return Value{true, raw, {}, {}}; }

// The number a value is written as: decimal or 0x hex, perhaps with a minus
// sign; none for anything else.
std::optional<FieldNumber> written_number(std::string_view text) noexcept {
    const bool negative = !text.empty() && text.front() == '-';
    const std::optional<std::uint64_t> magnitude = unsigned_number(negative ? text.substr(1) : text);
    if (!magnitude) return std::nullopt;
    return FieldNumber{negative, *magnitude};
}

// The field's bits for the number, or none when it does not fit.
std::optional<std::uint32_t> field_bits(const Field& field, FieldNumber number) noexcept {
    // Only a 32-bit count is printed signed, and so only it takes a sign.
    if (number.negative && field.bit_count != 32 && number.magnitude != 0) return std::nullopt;
    const std::uint64_t limit =
        number.negative ? std::uint64_t{1} << 31 : std::uint64_t{field_max(field)};
    if (number.magnitude > limit) return std::nullopt;
    // -N is the count's two's complement, 2^32 - N; -0 is 0.
    const std::uint64_t raw = number.negative ? (std::uint64_t{1} << 32) - number.magnitude : number.magnitude;
    return static_cast<std::uint32_t>(raw & 0xFFFFFFFFu);
}

// "raw:3": the number, never a description; in any case, as no description
// begins so.
constexpr std::string_view kRawPrefix = "raw:";
bool written_raw(std::string_view text) noexcept {
    return equal_ignoring_case(text.substr(0, kRawPrefix.size()), kRawPrefix);
}

// The suggestions for a text that names no value, as a message ends them.
std::string suggested_values(Descriptions descriptions, std::string_view text) {
    std::vector<std::string> near;
    for (const Description* d : nearest_descriptions(descriptions, text)) near.push_back(value_and_description(*d));
    return did_you_mean(near);
}

// A number as the field's bits: it must fit, and for an enumerated setting
// without force be a value the setting describes. What it refuses may come
// with the descriptions it was meant for.
Value number_value(const Setting& setting, FieldNumber number, const WrittenNumber& written, bool force) {
    const bool enumerated = setting.kind == Kind::Enumerated;
    const std::string near =
        enumerated && written.suggest ? suggested_values(setting.descriptions, written.number) : std::string();
    const std::optional<std::uint32_t> raw = field_bits(setting.field, number);
    if (!raw) return failed("out of range: " + field_range(setting.field) + near);
    Value value = value_of(*raw);
    if (!enumerated || describe(setting.descriptions, *raw) != nullptr) return value;
    value.undefined = std::string(written.number) + " is not a value " + std::string(setting.key) + " defines" +
                      near + ": " + description_list(setting.descriptions);
    if (force) return value;
    return failed(value.undefined + "; --force writes it anyway");
}

// A number in decimal that some other value's description also is (3, where
// 9 is described "+3") could mean either; the message shows both readings
// and how to write each.
std::string ambiguous_number(const Setting& setting, std::string_view text, std::uint64_t number,
                             const std::vector<const Description*>& others) {
    const std::string key(setting.key);
    const std::string raw_text = to_text(number);
    std::string raw_reading = raw_text;
    if (number <= 0xFFFFFFFFu)
        if (const Description* d = describe(setting.descriptions, static_cast<std::uint32_t>(number)))
            raw_reading = value_and_description(*d);
    std::string readings = raw_reading, ways = key + "=" + std::string(kRawPrefix) + raw_text + " for " + raw_text;
    for (std::size_t i = 0; i < others.size(); ++i) {
        readings.append(i + 1 == others.size() ? " or " : ", ").append(value_and_description(*others[i]));
        ways.append(", ").append(key).append("=").append(others[i]->text).append(" for ").append(
            to_text(others[i]->value));
    }
    return std::string(text) + " could mean " + readings + "; write " + ways;
}

// Two of a quantity setting's descriptions to show a bare number how to be
// written: the first (in table order) that is the number with its unit
// ("1 s" for 1), else the first quantity; then the description of the code
// the number is ("750 ms", code 1) when that is another quantity, else the
// next quantity after the first. Descriptions naming the default are left
// out. Either may be missing.
std::pair<const Description*, const Description*> unit_examples(Descriptions descriptions, std::uint64_t number) {
    std::vector<const Description*> quantities;
    for (const Description& d : descriptions)
        if (!names_default(d.text) && !quantity_number(d.text).empty()) quantities.push_back(&d);
    if (quantities.empty()) return {nullptr, nullptr};
    const std::string decimal = to_text(number);
    std::size_t first = 0;
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        std::string_view n = quantity_number(quantities[i]->text);
        if (n.front() == '+') n.remove_prefix(1);
        if (n == decimal) {
            first = i;
            break;
        }
    }
    const Description* second = nullptr;
    for (const Description* d : quantities)
        if (d->value == number && d != quantities[first]) second = d;
    if (second == nullptr && quantities.size() > 1) second = quantities[(first + 1) % quantities.size()];
    return {quantities[first], second};
}

// "Auto PS1 takes a value with its unit, such as 1 s or 750 ms; raw:1 sets
// the code": a bare number for a setting whose values are quantities.
std::string unit_wanted(const Setting& setting, std::string_view text, std::uint64_t number) {
    const auto [first, second] = unit_examples(setting.descriptions, number);
    std::string out = std::string(setting.label) + " takes a value with its unit";
    if (first != nullptr) out.append(", such as ").append(first->text);
    if (second != nullptr) out.append(" or ").append(second->text);
    return out.append("; ").append(kRawPrefix).append(text).append(" sets the code");
}

// What the value of an enumerated setting names, written as text: a number
// to assign, or a description's value, or why it names neither.
struct EnumeratedText {
    std::optional<FieldNumber> number;
    bool suggest = false;  // the number's refusal names the descriptions it may have meant
    std::string_view written;
    std::optional<std::uint32_t> described;
    std::string error;
};

EnumeratedText enumerated_text(const Setting& setting, std::string_view text) {
    const Descriptions descriptions = setting.descriptions;
    EnumeratedText out;
    if (written_raw(text)) {
        out.written = text.substr(kRawPrefix.size());
        out.number = written_number(out.written);
        if (!out.number) out.error = "not a number";
        return out;
    }
    if (const std::optional<std::uint64_t> number = unsigned_number(text)) {
        if (takes_quantities(setting)) {
            out.error = unit_wanted(setting, text, *number);
            return out;
        }
        const bool decimal = !(text.size() > 2 && lower(text[1]) == 'x');
        if (decimal) {
            const std::vector<const Description*> others = descriptions_reading_as(descriptions, *number);
            if (!others.empty()) {
                out.error = ambiguous_number(setting, text, *number, others);
                return out;
            }
        }
        out.number = FieldNumber{false, *number};
        out.suggest = true;
        out.written = text;
        return out;
    }
    for (const Description& d : descriptions)
        if (d.text == text) {
            out.described = d.value;
            return out;
        }
    const std::vector<const Description*> matches = folded_matches(descriptions, text);
    if (matches.size() == 1) {
        out.described = matches.front()->value;
        return out;
    }
    if (matches.size() > 1) {
        std::string list;
        for (const Description* d : matches) {
            if (!list.empty()) list.append(" and ");
            list.append(value_and_description(*d));
        }
        out.error = quoted(text) + " matches " + list + " when case and blanks are ignored; write one exactly";
        return out;
    }
    out.error = quoted(text) + " is not a description of " + std::string(setting.key) +
                suggested_values(descriptions, text) + ": " + description_list(descriptions);
    return out;
}

// Four bytes separated by commas or blanks, or "empty".
std::optional<std::uint32_t> smart_value(std::string_view text) {
    if (equal_ignoring_case(text, "empty")) return 0u;
    std::uint32_t raw = 0;
    std::size_t count = 0;
    std::size_t i = 0;
    const auto skip_blanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skip_blanks();
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t') ++i;
        const std::optional<std::uint64_t> byte = unsigned_number(text.substr(start, i - start));
        if (!byte || *byte > 0xFF || count == 4) return std::nullopt;
        raw |= static_cast<std::uint32_t>(*byte) << (8 * count++);
        skip_blanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skip_blanks();
            if (i == text.size()) return std::nullopt;  // a comma with nothing after it
        }
    }
    if (count != 4) return std::nullopt;
    return raw;
}

// The keys an assignment can name, settings first, for suggestions.
const std::vector<std::string>& all_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const CatalogueEntry& e : catalogue()) k.emplace_back(e.setting->key);
        for (unsigned i = 0; i < kSmartEntries; ++i) {
            std::string name(kSmartPrefix);
            name.push_back(static_cast<char>('0' + i / 10));
            name.push_back(static_cast<char>('0' + i % 10));
            k.push_back(std::move(name));
        }
        return k;
    }();
    return keys;
}

// A key as someone might write it ("LED Blink Rate", "led-blink-rate") in
// the form keys take, for comparing.
std::string key_like(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const char l = lower(c);
        const bool word = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
        if (word) out.push_back(l);
        else if (!out.empty() && out.back() != '_') out.push_back('_');
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::string layout_name(std::uint32_t pm_value) {
    std::string name = to_text(pm_value);
    if (const Description* d = describe(layout_setting().setting->descriptions, pm_value))
        name.append(" (").append(d->text).append(")");
    return name;
}

// "byte 2316 is" or "bytes 1718-1719 are": the bytes of the footprint from
// the first one at or after the end.
std::string bytes_past(const Footprint& f, std::size_t end) {
    const std::size_t first = std::max(f.bytes[0].offset, end);
    const std::size_t last = f.bytes[f.count - 1].offset;
    if (first == last) return "byte " + to_text(first) + " is";
    return "bytes " + to_text(first) + "-" + to_text(last) + " are";
}

constexpr std::size_t kFewAssignments = 32;

// For each assignment, the first one before it that gives one of its bits
// another value, or npos. Each bit of the image keeps the first assignment
// that set it to 0 and the first that set it to 1: the first conflict of an
// assignment is the earliest of those that set one of its bits to the other
// value, so that each assignment is compared with two for each of its bits,
// however many there are before it.
std::vector<std::size_t> first_conflicts(std::span<const Assignment> assignments) {
    constexpr std::size_t kNone = std::string::npos;
    // A few assignments, as a command line gives, are compared pair by
    // pair: cheaper than a table of every bit of the image, which an edit
    // of image after image would otherwise clear for each.
    if (assignments.size() <= kFewAssignments) {
        Footprint prints[kFewAssignments];
        std::vector<std::size_t> first(assignments.size(), kNone);
        for (std::size_t i = 0; i < assignments.size(); ++i) {
            prints[i] = footprint(assignments[i]);
            for (std::size_t j = 0; j < i && first[i] == kNone; ++j)
                for (const ByteBits& a : prints[j].span())
                    for (const ByteBits& b : prints[i].span())
                        if (a.offset == b.offset && (a.mask & b.mask & (a.bits ^ b.bits)) != 0) first[i] = j;
        }
        return first;
    }
    struct FirstSetting {
        std::size_t to[2] = {kNone, kNone};  // the first assignment that set the bit to 0, and to 1
    };
    std::vector<FirstSetting> bits(kImageSize * 8);  // every field lies in the image
    std::vector<std::size_t> first(assignments.size(), kNone);
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        const Footprint f = footprint(assignments[i]);
        for (const ByteBits& b : f.span())
            for (unsigned bit = 0; bit < 8; ++bit) {
                if ((b.mask >> bit & 1u) == 0) continue;
                FirstSetting& setting = bits[b.offset * 8 + bit];
                const unsigned value = b.bits >> bit & 1u;
                first[i] = std::min(first[i], setting.to[1 - value]);
                if (setting.to[value] == kNone) setting.to[value] = i;
            }
    }
    return first;
}

}  // namespace

std::string Assignment::name() const { return where.empty() ? text : where.str() + ": " + text; }

Footprint footprint(const Assignment& a) noexcept {
    // A SMART entry's four bytes are written whole, as a 32-bit word's are.
    const Field field = a.entry != nullptr
                            ? a.entry->setting->field
                            : word32(kSmartTableOffset + unsigned{a.smart_index} * kSmartEntrySize);
    const std::uint64_t bits = std::uint64_t{a.raw} << field.low_bit;
    Footprint f{};
    f.count = field.byte_count();
    for (unsigned i = 0; i < f.count; ++i)
        f.bytes[i] = {std::size_t{field.offset} + i, field.mask(),
                      static_cast<std::uint8_t>((bits >> (8 * i)) & field.mask())};
    return f;
}

namespace {

// The name an assignment keeps of where it comes from.
SharedName shared_where(const AssignOptions& options) {
    return options.shared_where.empty() ? SharedName(options.where) : options.shared_where;
}

}  // namespace

ParsedAssignment parse_assignment(std::string_view text, const AssignOptions& options) {
    ParsedAssignment result;
    Assignment& a = result.assignment;
    a.text = std::string(text);
    a.where = shared_where(options);
    const std::string where = options.where.empty() ? std::string() : std::string(options.where) + ": ";
    const auto fail = [&](std::string why) {
        result.error = where + std::move(why);
        return result;
    };

    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return fail(quoted(text) + " is not an assignment of the form KEY=VALUE");
    const std::string_view key = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);

    if (const std::optional<unsigned> index = smart_key_index(key)) {
        if (*index >= kSmartEntries)
            return fail(a.text + std::string(kNoSuchSmartEntry));
        if (value.empty()) return fail(a.text + ": no value");
        const std::optional<std::uint32_t> raw = smart_value(value);
        if (!raw)
            return fail(a.text + std::string(kSmartEntryBytes));
        a.smart_index = *index;
        a.raw = *raw;
        result.ok = true;
        return result;
    }

    const CatalogueEntry* entry = find_setting(key);
    if (entry == nullptr) return fail(unknown_key_message(key));
    if (value.empty()) return fail(a.text + ": no value");
    const Setting& setting = *entry->setting;
    if (setting.kind == Kind::Numeric) {
        // A numeric setting has no descriptions, so raw: changes nothing there.
        const std::string_view written = written_raw(value) ? value.substr(kRawPrefix.size()) : value;
        const std::optional<FieldNumber> number = written_number(written);
        if (!number) return fail(a.text + ": not a number");
        return assign_number(*entry, *number, {.text = text, .number = written, .suggest = false}, options);
    }
    const EnumeratedText named = enumerated_text(setting, value);
    if (!named.error.empty()) return fail(a.text + ": " + named.error);
    const FieldNumber number = named.number ? *named.number : FieldNumber{false, *named.described};
    return assign_number(*entry, number, {.text = text, .number = named.written, .suggest = named.suggest},
                         options);
}

ParsedAssignment assign_number(const CatalogueEntry& entry, FieldNumber number, const WrittenNumber& written,
                               const AssignOptions& options) {
    const Setting& setting = *entry.setting;
    ParsedAssignment result;
    Assignment& a = result.assignment;
    // A document's setting is named by its key and its bits.
    const std::string bits = written.text.empty() ? to_text(number.magnitude) : std::string();
    a.text = written.text.empty() ? std::string(setting.key) + "=" + bits : std::string(written.text);
    a.where = shared_where(options);
    const Value v = number_value(setting, number, written.text.empty() ? WrittenNumber{{}, bits, false} : written,
                                 options.force);
    if (!v.ok) {
        result.error = (options.where.empty() ? std::string() : a.where.str() + ": ") + a.text + ": " + v.error;
        return result;
    }
    a.entry = &entry;
    a.raw = v.raw;
    a.undefined = v.undefined;
    result.ok = true;
    return result;
}

std::string no_setting_message(std::string_view key, std::string_view text) {
    if (const std::optional<unsigned> index = smart_key_index(key))
        return std::string(text).append(*index >= kSmartEntries ? kNoSuchSmartEntry : kSmartEntryBytes);
    return unknown_key_message(key);
}

std::string key_listing() {
    std::size_t width = 0;
    for (const std::string& key : all_keys()) width = std::max(width, key.size());
    const auto line = [&](std::string& out, std::string_view key) {
        out.append(key).append(width + 2 - key.size(), ' ');
    };
    std::string out;
    for (const CatalogueEntry& e : catalogue()) {
        line(out, e.setting->key);
        out.append("[").append(e.section);
        if (!e.group.empty()) out.append(" / ").append(e.group);
        out.append("] ").append(e.setting->label);
        unsigned only = kLayouts, count = 0;
        for (unsigned layout = 0; layout < kLayouts; ++layout)
            if (e.in_layout(layout)) {
                only = layout;
                ++count;
            }
        if (count == 1)
            out.append(" (").append(layout_setting().setting->key).append("=").append(to_text(only)).append(")");
        out.push_back('\n');
    }
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        const std::string& key = all_keys()[catalogue().size() + i];
        line(out, key);
        out.append("[SMART] ").append(key.substr(kSmartPrefix.size())).push_back('\n');
    }
    return out;
}

// The words of a key, those between its underscores, each once.
std::vector<std::string_view> words_of(std::string_view key) {
    std::vector<std::string_view> words;
    while (!key.empty()) {
        const std::size_t end = std::min(key.find('_'), key.size());
        const std::string_view word = key.substr(0, end);
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        key.remove_prefix(std::min(end + 1, key.size()));
    }
    return words;
}

// Whether two words are the same; numbers are the same number, so that the
// 1 of smrt_1 is the 01 of smart_01.
bool same_word(std::string_view a, std::string_view b) noexcept {
    const auto digits = [](std::string_view w) {
        return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (digits(a) && digits(b)) {
        while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
        while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    }
    return a == b;
}

std::vector<std::string_view> nearest_keys(std::string_view key) {
    constexpr std::size_t kMost = 3;
    const std::string wanted = key_like(key);
    if (wanted.empty()) return {};
    const std::vector<std::string_view> wanted_words = words_of(wanted);
    struct Candidate {
        std::size_t shared;    // of the wanted words
        std::size_t distance;  // edits
        std::size_t order;
        bool prefix;           // begins with what was written
    };
    std::vector<Candidate> all;
    std::size_t most_shared = 0;
    const std::vector<std::string>& keys = all_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::vector<std::string_view> words = words_of(keys[i]);
        std::size_t shared = 0;
        for (const std::string_view w : wanted_words)
            shared += std::any_of(words.begin(), words.end(), [&](std::string_view k) { return same_word(w, k); });
        const bool prefix = wanted.size() >= 3 && keys[i].compare(0, wanted.size(), wanted) == 0;
        all.push_back({shared, edit_distance(wanted, keys[i]), i, prefix});
        most_shared = std::max(most_shared, shared);
    }
    // Near by words: the keys that share the most words, if that is at least
    // half of the words written, and of them the fewest edits away, or all
    // that have every word written. Otherwise near by letters: the keys
    // fewest edits away, if that is a few for the key's length. And always
    // the keys that begin with what was written.
    const bool by_words = most_shared > 0 && 2 * most_shared >= wanted_words.size();
    std::size_t best = by_words ? std::string::npos : std::max<std::size_t>(2, wanted.size() / 3);
    for (const Candidate& c : all)
        if (!by_words || c.shared == most_shared) best = std::min(best, c.distance);
    std::vector<Candidate> near;
    for (const Candidate& c : all) {
        const bool close = by_words ? c.shared == most_shared &&
                                          (c.distance == best || c.shared == wanted_words.size())
                                    : c.distance == best;
        if (close || c.prefix) near.push_back(c);
    }
    std::stable_sort(near.begin(), near.end(), [](const Candidate& a, const Candidate& b) {
        return a.shared != b.shared ? a.shared > b.shared : a.distance < b.distance;
    });
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < near.size() && i < kMost; ++i) out.push_back(keys[near[i].order]);
    return out;
}

std::string unknown_key_message(std::string_view key) {
    std::vector<std::string> near;
    for (const std::string_view k : nearest_keys(key)) near.emplace_back(k);
    return "unknown key " + quoted(key) + did_you_mean(near);
}

std::optional<unsigned> smart_key_index(std::string_view key) noexcept {
    if (key.substr(0, kSmartPrefix.size()) != kSmartPrefix) return std::nullopt;
    const std::string_view digits = key.substr(kSmartPrefix.size());
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    unsigned index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<unsigned>(c - '0');
    }
    return index;
}

std::vector<Assignment> override_assignments(std::vector<Assignment> base,
                                             std::vector<Assignment> overriding) {
    // The bits the overriding assignments write, byte by byte.
    std::vector<std::uint8_t> overridden(kImageSize);
    for (const Assignment& o : overriding) {
        const Footprint f = footprint(o);
        for (const ByteBits& b : f.span()) overridden[b.offset] |= b.mask;
    }
    std::erase_if(base, [&](const Assignment& a) {
        const Footprint f = footprint(a);
        return std::any_of(f.bytes, f.bytes + f.count,
                           [&](const ByteBits& b) { return (overridden[b.offset] & b.mask) != 0; });
    });
    for (Assignment& o : overriding) base.push_back(std::move(o));
    return base;
}

std::string absent_message(const Assignment& a, std::uint32_t pm_value, LayoutHint hint) {
    const std::string layout_key(layout_setting().setting->key);
    std::string out = a.name() + ": not in the power-management layout of " + layout_key + " " + layout_name(pm_value);
    if (hint == LayoutHint::Suggested) {
        unsigned needed = 0;
        while (needed < kLayouts && !a.entry->in_layout(needed)) ++needed;
        return out + "; it needs " + layout_key + "=" + to_text(needed);
    }
    // In a fleet a change of layout is the most dangerous edit there is:
    // say which layouts have the setting, and suggest none.
    std::vector<unsigned> having;
    for (unsigned l = 0; l < kLayouts; ++l)
        if (a.entry->in_layout(l)) having.push_back(l);
    out.append(having.size() == 1 ? "; only layout " : "; only layouts ");
    for (std::size_t i = 0; i < having.size(); ++i) {
        if (i > 0) out.append(i + 1 == having.size() ? " and " : ", ");
        out.append(to_text(having[i]));
    }
    return out.append(having.size() == 1 ? " has it" : " have it");
}

std::vector<std::string> leave_out_absent(std::span<const std::uint8_t> image, std::vector<Assignment>& assignments) {
    std::vector<std::uint8_t> result(image.begin(), image.end());
    for (const Assignment& a : assignments) {
        if (a.entry != &layout_setting()) continue;
        const Footprint f = footprint(a);  // kept: its span points into it
        for (const ByteBits& b : f.span())
            if (b.offset < result.size())
                result[b.offset] = static_cast<std::uint8_t>((result[b.offset] & ~b.mask) | b.bits);
    }
    const std::uint32_t pm_value = read_field(loaded_image(result), layout_setting().setting->field);
    const unsigned layout = layout_of(pm_value);
    BoundedMessages left_out;
    std::erase_if(assignments, [&](const Assignment& a) {
        if (a.entry == nullptr || a.entry->in_layout(layout)) return false;
        if (left_out.keeps()) left_out.add(absent_message(a, pm_value, LayoutHint::None) + "; left out");
        return true;
    });
    return std::move(left_out).take();
}

std::vector<std::string> apply_assignments(std::vector<std::uint8_t>& image,
                                           std::span<const Assignment> assignments, LayoutHint hint) {
    BoundedMessages errors;

    // One message for each assignment that conflicts with one before it.
    const std::vector<std::size_t> conflicts = first_conflicts(assignments);
    for (std::size_t i = 0; i < assignments.size(); ++i)
        if (conflicts[i] != std::string::npos && errors.keeps())
            errors.add(assignments[conflicts[i]].name() + " and " + assignments[i].name() +
                       " set the same bits differently");

    std::vector<std::uint8_t> result = image;
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        const Footprint f = footprint(assignments[i]);
        bool past_the_end = false;
        for (const ByteBits& b : f.span()) {
            if (b.offset < result.size())
                result[b.offset] = static_cast<std::uint8_t>((result[b.offset] & ~b.mask) | b.bits);
            else
                past_the_end |= b.bits != 0;  // zeros are what the image reads there already
        }
        if (past_the_end && errors.keeps())
            errors.add(assignments[i].name() + ": " + bytes_past(f, result.size()) +
                       " beyond the end of the image (" + to_text(result.size()) + " bytes)");
    }

    // The layout of the result: power_management_version after the
    // assignments, which no other field shares bits with.
    const std::uint32_t pm_value = read_field(loaded_image(result), layout_setting().setting->field);
    const unsigned layout = layout_of(pm_value);
    for (const Assignment& a : assignments) {
        if (a.entry == nullptr || a.entry->in_layout(layout)) continue;
        if (errors.keeps()) errors.add(absent_message(a, pm_value, hint));
    }

    if (errors.empty()) image = std::move(result);
    return std::move(errors).take();
}

}  // namespace velkan
