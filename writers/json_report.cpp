#include "writers/json_report.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "model/catalogue.h"
#include "model/report_stream.h"
#include "sections/sections.h"

namespace velkan {

namespace names = json_names;

namespace {

// The text of one value of a setting: its number, its raw bits and its
// description, as the members of the setting's object they are.
struct ValueText {
    const char* text;
    std::size_t size;
};

// Where a setting's value goes in a template, and how to read it.
struct Slot {
    std::uint16_t offset;  // the field
    std::uint8_t shift;
    std::uint8_t mask;  // 0 for a 32-bit word
    // For a field of one byte, the text of each of its values.
    const ValueText* texts;
    const Setting* setting;
    // The template's text after the value, up to the next slot or the end.
    std::uint32_t fixed_from;
    std::uint32_t fixed_to;
};

constexpr std::size_t kMaxSlots = 128;
constexpr std::size_t kMaxEnumeratedValues = 8192;  // 2^bits for each enumerated byte field
constexpr std::size_t kTemplateRoom = 65536;
constexpr std::size_t kValueRoom = 98304;
// The head's file name and messages that are written within the room the
// document claims at once, and the most the rest of the head and the SMART
// table take (thirty entries of five members, each line indented).
constexpr std::size_t kShortTexts = 4096;
constexpr std::size_t kMostHeadAndSmart = 256 + kSmartEntries * 256;
// A value's text of up to this size is copied as one block of this size, so
// that the text is followed by that much room wherever it lies.
constexpr std::size_t kShortValue = 64;
// The longest text of a 32-bit word's value besides its members' names: the
// value, the raw bits and a description with its quotes.
constexpr std::size_t kMaxWordText = 11 + 10 + kMaxDescription + 2;

// A member's name with what stands before it, kept in a block of a fixed
// size, so that it is copied as one block (a few moves, no call): the room
// it is copied to runs at least that size on.
struct Name {
    char text[32];
    std::size_t size;
};

inline char* put(char* p, const Name& name) noexcept {
    std::memcpy(p, name.text, sizeof name.text);
    return p + name.size;
}

}  // namespace

// The sections of one power-management layout as one document holds them,
// from the opening bracket of "sections" to its closing one, recorded with
// the JSON writer by running the section decoders once; and the text of
// every value of every setting of one byte, made along with it, so that a
// document of any image of the layout is the template's fixed text and
// values' texts copied in turn. The tables are fixed: they must fit the room
// below, which is checked as the template is made.
struct JsonTemplate {
    char text[kTemplateRoom];
    // The fixed text before the first slot, from the sections' bracket on.
    std::uint32_t start, first_fixed;
    Slot slots[kMaxSlots];
    std::size_t slot_count;
    // What stands between a value and its raw bits, and between the raw bits
    // and the description: the same for every setting, as they all stand at
    // one depth.
    Name raw_name, description_name;
    ValueText numbers[256];  // a value of one byte without a description
    ValueText enumerated[kMaxEnumeratedValues];
    std::size_t enumerated_used;
    char values[kValueRoom + kShortValue];
    std::size_t values_used;
    // The most text a document takes from the template.
    std::size_t most;

    void make(JsonWriter::Layout style, unsigned pm_layout) noexcept;
    char* value_text(char* p, std::int32_t value, std::uint32_t raw,
                     const Description* description) const noexcept;
    ValueText keep_value(std::uint32_t raw, const Description* description) noexcept;
};

namespace {

// Stops the program when the fixed tables outgrow a template's room; every
// layout is made in the tests, so this is never reached by a build that
// passes them.
void check_room(bool fits) noexcept {
    if (!fits) std::abort();
}

char* copy(char* p, std::string_view text) noexcept {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Records a template: each setting's fixed members, and a slot where its
// value goes.
class TemplateRecorder final : public ReportStream {
public:
    TemplateRecorder(JsonWriter& out, JsonTemplate& t) noexcept : out_(out), t_(t) {}

    void heading(const Heading& heading) override {
        if (heading.level == HeadingLevel::Group) {
            group_ = heading.name();
            return;
        }
        close_section();
        out_.begin_object();
        out_.key(names::kTitle);
        out_.string(heading.title());
        out_.key(names::kKey);
        out_.string(heading.key);
        out_.key(names::kSettings);
        out_.begin_array();
        in_section_ = true;
        group_ = {};
    }
    void numeric_line(const Setting& setting, unsigned, std::int32_t) override { add(setting); }
    void enumerated_line(const Setting& setting, unsigned, std::int32_t, const Description*) override {
        add(setting);
    }
    void smart_attributes(std::span<const SmartAttribute>) override {}

    void close_section() noexcept {
        if (!in_section_) return;
        out_.end_array();
        out_.end_object();
        in_section_ = false;
    }

private:
    static void keep_name(Name& name, std::string_view text) noexcept {
        check_room(text.size() <= sizeof name.text);
        std::memcpy(name.text, text.data(), text.size());
        name.size = text.size();
    }

    void add(const Setting& setting) noexcept {
        out_.begin_object();
        // The tables' labels and keys are plain (checked when they are built).
        out_.key(names::kLabel);
        out_.plain_string(setting.label);
        out_.key(names::kKey);
        out_.plain_string(setting.key);
        out_.key(names::kKind);
        out_.plain_string(setting.kind == Kind::Numeric ? names::kNumeric : names::kEnumerated);
        out_.key(names::kGroup);
        if (group_.empty())
            out_.null();
        else
            out_.string(group_);
        out_.member(names::kOffset, setting.field.offset);
        out_.member(names::kLowBit, setting.field.low_bit);
        out_.member(names::kHighBit, setting.field.high_bit());
        out_.key(names::kValue);
        check_room(t_.slot_count < kMaxSlots);
        Slot& slot = t_.slots[t_.slot_count++];
        const Field field = setting.field;
        slot.setting = &setting;
        slot.offset = field.offset;
        slot.shift = field.low_bit;
        slot.mask = field.bit_count > 8 ? 0 : static_cast<std::uint8_t>((1u << field.bit_count) - 1);
        out_.commit(out_.value_room(0));
        const std::size_t at = out_.mark();
        if (t_.slot_count == 1) {
            // The first value is written out once, for the names of the
            // members that follow every value; the template leaves it out.
            out_.number(0);
            const std::size_t raw_at = out_.mark();
            out_.key(names::kRaw);
            keep_name(t_.raw_name, out_.since(raw_at));
            out_.number(0);
            const std::size_t description_at = out_.mark();
            out_.key(names::kDescription);
            keep_name(t_.description_name, out_.since(description_at));
            out_.null();
        }
        slot.fixed_from = static_cast<std::uint32_t>(out_.mark());
        if (t_.slot_count == 1)
            t_.first_fixed = static_cast<std::uint32_t>(at);
        else
            t_.slots[t_.slot_count - 2].fixed_to = static_cast<std::uint32_t>(at);
        out_.end_object();
    }

    JsonWriter& out_;
    JsonTemplate& t_;
    std::string_view group_;
    bool in_section_ = false;
};

}  // namespace

char* JsonTemplate::value_text(char* p, std::int32_t value, std::uint32_t raw,
                               const Description* description) const noexcept {
    char digits[32];  // the raw bits, which are the value too when it is not negative
    const auto n = static_cast<std::size_t>(JsonWriter::put_number(digits, raw) - digits);
    if (value >= 0) {
        std::memcpy(p, digits, 16);  // no more than ten digits, copied as one block
        p += n;
    } else {
        p = JsonWriter::put_number(p, value);
    }
    p = put(p, raw_name);
    std::memcpy(p, digits, 16);
    p = put(p + n, description_name);
    if (description == nullptr) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    // Descriptions are plain text (checked when the tables are built).
    *p++ = '"';
    p = copy(p, description->text);
    *p++ = '"';
    return p;
}

ValueText JsonTemplate::keep_value(std::uint32_t raw, const Description* description) noexcept {
    check_room(kValueRoom - values_used >= 2 * sizeof(Name::text) + kMaxWordText);
    char* start = values + values_used;
    char* end = value_text(start, reported_value(raw), raw, description);
    values_used += static_cast<std::size_t>(end - start);
    return {start, static_cast<std::size_t>(end - start)};
}

void JsonTemplate::make(JsonWriter::Layout style, unsigned pm_layout) noexcept {
    // Recorded at the depth the document has there: inside the top object,
    // as the value of "sections".
    slot_count = 0;
    enumerated_used = 0;
    values_used = 0;
    JsonWriter out(-1, text, style);
    out.begin_object();
    out.key(names::kSections);
    start = static_cast<std::uint32_t>(out.mark());
    out.begin_array();
    CduImage image{};
    image[kPmVersionField.offset] = static_cast<std::uint8_t>(pm_layout);
    TemplateRecorder recorder(out, *this);
    write_report(image, recorder);
    recorder.close_section();
    out.end_array();
    check_room(out.flush() && slot_count > 0);
    slots[slot_count - 1].fixed_to = static_cast<std::uint32_t>(out.mark());
    most = out.mark() - start;

    std::size_t longest = 0;  // of a value without a description
    for (unsigned v = 0; v < 256; ++v) {
        numbers[v] = keep_value(v, nullptr);
        if (numbers[v].size > longest) longest = numbers[v].size;
    }
    // The room the copies of a fixed size take past the last text.
    most += kShortValue;
    for (std::size_t i = 0; i < slot_count; ++i) {
        Slot& slot = slots[i];
        const Setting& setting = *slot.setting;
        std::size_t slot_most = longest;
        if (slot.mask == 0) {
            slot.texts = nullptr;
            slot_most = raw_name.size + description_name.size + kMaxWordText;
        } else if (setting.kind == Kind::Numeric) {
            slot.texts = numbers;
        } else {
            const std::size_t count = std::size_t{slot.mask} + 1;
            check_room(kMaxEnumeratedValues - enumerated_used >= count);
            ValueText* texts = enumerated + enumerated_used;
            enumerated_used += count;
            std::memcpy(texts, numbers, count * sizeof *texts);
            // From the last description to the first, so that the first of
            // a value's descriptions is the one it keeps, as describe() finds.
            for (std::size_t d = setting.descriptions.size(); d-- > 0;) {
                const Description& description = setting.descriptions[d];
                if (description.value >= count) continue;
                texts[description.value] = keep_value(description.value, &description);
                if (texts[description.value].size > slot_most) slot_most = texts[description.value].size;
            }
            slot.texts = texts;
        }
        most += slot_most;
    }
}

JsonReport::~JsonReport() {
    for (JsonTemplate* t : templates_) std::free(t);
}

void JsonReport::write(const JsonImageInfo& about, const CduImage& image) noexcept {
    const unsigned pm_layout = layout_of(read_field(image, kPmVersionField));
    JsonTemplate*& t = templates_[pm_layout];
    if (t == nullptr) [[unlikely]] {
        t = static_cast<JsonTemplate*>(std::malloc(sizeof(JsonTemplate)));
        check_room(t != nullptr);
        t->make(out_.layout(), pm_layout);
    }

    // Room for the whole document at once, when its texts are short: a
    // writer with no file keeps the document whole or loses it whole.
    std::size_t texts = about.file.size();
    for (std::string_view m : about.messages) texts += m.size() + 8;
    if (texts <= kShortTexts) out_.claim(6 * texts + t->most + kMostHeadAndSmart);

    out_.begin_object();
    out_.member(names::kFormatVersion, kJsonFormatVersion);
    out_.key(names::kFile);
    out_.string(about.file);
    out_.member(names::kBytesRead, static_cast<std::int64_t>(about.bytes_read));
    out_.key(names::kMessages);
    out_.begin_array();
    for (std::string_view m : about.messages) {
        // The loader's messages may end in their newline; empty ones are skipped.
        if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
        if (!m.empty()) out_.string(m);
    }
    out_.end_array();

    // The sections: the template's fixed text with the image's values.
    out_.key(names::kSections);
    const JsonTemplate& tt = *t;
    char* p = copy(out_.value_room(tt.most), {tt.text + tt.start, tt.first_fixed - tt.start});
    for (const Slot* slot = tt.slots, *end = tt.slots + tt.slot_count; slot != end; ++slot) {
        const Slot s = *slot;  // read before the copies, which the compiler cannot tell apart from it
        if (s.mask != 0) [[likely]] {
            const ValueText value = s.texts[(image[s.offset] >> s.shift) & s.mask];
            if (value.size <= kShortValue) [[likely]]
                std::memcpy(p, value.text, kShortValue);  // one block of a fixed size: a few moves
            else
                std::memcpy(p, value.text, value.size);
            p += value.size;
        } else {
            const std::uint32_t raw = read_word(image, s.offset);
            const Descriptions descriptions = s.setting->descriptions;
            p = tt.value_text(p, reported_value(raw), raw,
                              s.setting->kind == Kind::Enumerated ? describe(descriptions, raw) : nullptr);
        }
        std::memcpy(p, tt.text + s.fixed_from, s.fixed_to - s.fixed_from);
        p += s.fixed_to - s.fixed_from;
    }
    out_.commit(p);

    out_.key(names::kSmart);
    out_.begin_object();
    unsigned i = 0;
    while (i < kSmartEntries && !smart_entry_defined(image, i)) ++i;
    out_.key(names::kDefault);
    out_.boolean(i == kSmartEntries);
    out_.key(names::kAttributes);
    out_.begin_array();
    for (; i < kSmartEntries; ++i) {
        if (!smart_entry_defined(image, i)) continue;
        const SmartAttribute a = smart_entry(image, i);
        out_.begin_object();
        out_.member(names::kIndex, a.index);
        out_.member(names::kAttribute, a.attribute);
        out_.member(names::kInternalId, a.internal_id);
        out_.member(names::kThreshold, a.threshold);
        out_.member(names::kFlag, a.flag);
        out_.end_object();
    }
    out_.end_array();
    out_.end_object();
    out_.end_object();
    out_.end_document();
}

}  // namespace velkan
