#include "writers/json_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/report_stream.h"
#include "sections/sections.h"
#include "writers/text.h"

namespace velkan {

namespace names = json_names;

namespace {

// Where a setting's value goes in a template, and how to read it.
struct Slot {
    std::uint16_t offset;  // the field
    std::uint8_t shift;
    std::uint8_t mask;               // 0 for a 32-bit word
    std::uint32_t fixed;             // the size of the fixed text after the value
    const std::string_view* texts;  // for a field of one byte, the text of each value
    const Setting* setting;
};

// The room of a template, which the fixed tables must fit (checked as each
// template is made; every layout is made in the tests). The largest layout
// takes 90 slots, 3,234 values of enumerated settings, 25,685 bytes of text
// and 31,010 of values' texts.
constexpr std::size_t kMaxSlots = 128;
constexpr std::size_t kMaxEnumeratedValues = 6144;  // 2^bits for each enumerated field of one byte
constexpr std::size_t kTextRoom = 49152;
constexpr std::size_t kValueRoom = 65536;
constexpr std::size_t kNameRoom = 160;
// The longest text of a value: the value, the raw bits and a description
// with its quotes, and the members' names (32 bytes each at most) between.
constexpr std::size_t kMostValue = 11 + 10 + kMaxDescription + 2 + 2 * 32;
// A value's text of up to this size is copied as one block of this size (a
// few moves, no call), so every text is followed by that much room.
constexpr std::size_t kShortValue = 64;
// The file name and messages that fit the room a document claims at once,
// and the most the rest of the head and the SMART table take.
constexpr std::size_t kShortTexts = 4096;
constexpr std::size_t kMostHeadAndSmart = 256 + kSmartEntries * 256;

void check_room(bool fits) noexcept {
    if (!fits) std::abort();  // the tables have outgrown the room above
}

// A member's name and what stands before it, copied as one block of 32
// bytes: where it lies runs on that far, and so does the room it goes to.
char* put_name(char* p, std::string_view name) noexcept {
    std::memcpy(p, name.data(), 32);
    return p + name.size();
}

}  // namespace

// The sections of one power-management layout as a document holds them,
// from the opening bracket of "sections" to its closing one, recorded with
// the JSON writer by running the section decoders once; and the text of
// every value of every setting of one byte, made along with it. A document
// of any image of the layout is the template's fixed text and the values'
// texts copied in turn.
struct JsonTemplate {
    char text[kTextRoom];  // the fixed text, from text + start on
    std::uint32_t start, first_fixed;  // and the size of it before the first slot
    Slot slots[kMaxSlots];
    std::size_t slot_count;
    unsigned value_depth;  // the depth of the members a value stands among
    // What stands between a value and its raw bits, and between those and the
    // description: the same for every setting, as all stand at one depth.
    std::string_view raw_name, description_name;
    char name_text[kNameRoom];  // where they lie
    std::string_view numbers[256];  // a value of one byte without a description
    std::string_view enumerated[kMaxEnumeratedValues];
    std::size_t enumerated_used;
    char values[kValueRoom + kShortValue];
    std::size_t values_used;
    std::size_t most;  // the most text a document takes from the template

    void make(JsonWriter::Layout style, unsigned pm_layout) noexcept;

    // The text of a value: its number, its raw bits and its description.
    char* value_text(char* p, std::int32_t value, std::uint32_t raw,
                     const Description* description) const noexcept {
        char digits[32];  // the raw bits, which are the value too when it is not negative
        const auto n = static_cast<std::size_t>(put_decimal(digits, raw) - digits);
        if (value >= 0) {
            std::memcpy(p, digits, 16);  // no more than ten digits, copied as one block
            p += n;
        } else {
            p = put_decimal(p, value);
        }
        std::memcpy(p = put_name(p, raw_name), digits, 16);
        p = put_name(p + n, description_name);
        if (description == nullptr) return put_text(p, "null");
        // Descriptions are plain text (checked when the tables are built).
        *p++ = '"';
        p = put_text(p, description->text);
        *p++ = '"';
        return p;
    }
    // The same, kept among the values' texts.
    std::string_view keep_value(std::uint32_t raw, const Description* description) noexcept {
        check_room(kValueRoom - values_used >= kMostValue);
        char* const at = values + values_used;
        const auto n = static_cast<std::size_t>(value_text(at, reported_value(raw), raw, description) - at);
        values_used += n;
        return {at, n};
    }
};

namespace {

// Records a template: each setting's fixed members, and a slot for its value.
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
    void enumerated_line(const Setting& s, unsigned, std::int32_t, const Description*) override { add(s); }
    void smart_attributes(std::span<const SmartAttribute>) override {}

    void close_section() noexcept {
        if (!in_section_) return;
        out_.end_array();
        out_.end_object();
        in_section_ = false;
    }

private:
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
        group_.empty() ? out_.null() : out_.string(group_);
        const Field field = setting.field;
        out_.member(names::kOffset, field.offset);
        out_.member(names::kLowBit, field.low_bit);
        out_.member(names::kHighBit, field.high_bit());
        out_.key(names::kValue);
        out_.commit(out_.value_room(0));
        // The slot's place for now; make() takes the sizes from the places.
        check_room(t_.slot_count < kMaxSlots);
        const auto mask = static_cast<std::uint8_t>(field.bit_count > 8 ? 0 : (1u << field.bit_count) - 1);
        t_.slots[t_.slot_count++] = {field.offset, field.low_bit, mask,
                                     static_cast<std::uint32_t>(out_.mark()), nullptr, &setting};
        t_.value_depth = out_.depth();
        out_.end_object();
    }

    JsonWriter& out_;
    JsonTemplate& t_;
    std::string_view group_;
    bool in_section_ = false;
};

}  // namespace

void JsonTemplate::make(JsonWriter::Layout style, unsigned pm_layout) noexcept {
    // Recorded at the depth the document has there: inside the top object,
    // as the value of "sections".
    slot_count = enumerated_used = values_used = 0;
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
    first_fixed = slots[0].fixed - start;
    for (std::size_t i = 0; i < slot_count; ++i) {  // from each slot's place to the next one's
        const std::size_t next = i + 1 < slot_count ? slots[i + 1].fixed : out.mark();
        slots[i].fixed = static_cast<std::uint32_t>(next - slots[i].fixed);
    }
    most = out.mark() - start + slot_count * kMostValue + kShortValue;
    // The names of the members after a value, as the writer writes them at
    // that depth; they are copied as blocks of 32 bytes from where they lie.
    JsonWriter names_out(-1, name_text, style);
    for (unsigned d = 0; d < value_depth; ++d) names_out.begin_object();
    const auto name = [&](const auto& key) {
        names_out.number(0);
        const std::size_t from = names_out.mark();
        names_out.key(key);
        check_room(names_out.mark() - from <= 32 && names_out.mark() + 32 <= kNameRoom);
        return names_out.since(from);
    };
    raw_name = name(names::kRaw);
    description_name = name(names::kDescription);

    for (unsigned v = 0; v < 256; ++v) numbers[v] = keep_value(v, nullptr);
    for (Slot* slot = slots; slot != slots + slot_count; ++slot) {
        const Setting& setting = *slot->setting;
        slot->texts = numbers;
        if (slot->mask == 0 || setting.kind == Kind::Numeric) continue;
        const std::size_t count = std::size_t{slot->mask} + 1;
        check_room(kMaxEnumeratedValues - enumerated_used >= count);
        std::string_view* texts = enumerated + enumerated_used;
        enumerated_used += count;
        std::copy(numbers, numbers + count, texts);
        // From the last description to the first, so that a value keeps the
        // first of its descriptions, as describe() finds it.
        for (std::size_t d = setting.descriptions.size(); d-- > 0;) {
            const Description& description = setting.descriptions[d];
            if (description.value < count) texts[description.value] = keep_value(description.value, &description);
        }
        slot->texts = texts;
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
    const char* fixed = tt.text + tt.start;
    char* p = put_text(out_.value_room(tt.most), {fixed, tt.first_fixed});
    fixed += tt.first_fixed;
    for (const Slot* slot = tt.slots, *end = tt.slots + tt.slot_count; slot != end; ++slot) {
        const Slot s = *slot;  // read before the copies, which the compiler cannot tell apart from it
        if (s.mask != 0) [[likely]] {
            const std::string_view value = s.texts[(image[s.offset] >> s.shift) & s.mask];
            if (value.size() <= kShortValue) [[likely]]
                std::memcpy(p, value.data(), kShortValue);
            else
                std::memcpy(p, value.data(), value.size());
            p += value.size();
        } else {
            const std::uint32_t raw = read_word(image, s.offset);
            const Setting& setting = *s.setting;
            p = tt.value_text(p, reported_value(raw), raw,
                              setting.kind == Kind::Enumerated ? describe(setting.descriptions, raw) : nullptr);
        }
        p = put_text(p, {fixed, s.fixed});
        fixed += s.fixed;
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
