#include "report/json_report.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "report/report_stream.h"
#include "sections/catalogue.h"
#include "sections/sections.h"

namespace velkan {

namespace {

// How the text of a setting's value is made.
enum class Fill : std::uint8_t {
    Number,     // a numeric field of one byte: numbers from a table, no description
    Described,  // an enumerated field: its values' text is made once and kept
    Word,       // a 32-bit count: made each time
};

// Where a setting's value goes in a laid-out document, and what it needs to
// read the value fast.
struct Hole {
    std::uint32_t at;          // offset of the hole in the document text
    std::uint16_t offset;      // the field
    std::uint8_t shift;
    std::uint8_t mask;
    Fill fill;
    std::uint8_t depth;        // the nesting depth of the setting's members
    std::uint32_t first_slot;  // the setting's first entry in the value cache
    // The fixed text that follows the value, up to the next hole or the end:
    // where it starts in the layout's tails, and its length.
    std::uint32_t tail_at;
    std::uint32_t tail_size;
    const Setting* setting;
};

constexpr std::size_t kMaxHoles = 128;
constexpr std::size_t kMaxSlots = 16384;  // 2^bits per cached setting

// Longest text of one value: the number, the raw bits, the description and
// the member names between them.
constexpr std::size_t kMaxValueText = 11 + 10 + kMaxDescription + 2 + 2 * 48;

// The sections of one power-management layout as one document would hold
// them, from the opening bracket of "sections" to its closing one, with a
// hole where each setting's value goes.
struct Layout {
    bool made = false;
    // The text is kept in the buffer of the writer it was recorded with.
    JsonWriter recorder{nullptr, JsonWriter::Layout::Compact};
    std::string_view text;
    std::array<Hole, kMaxHoles> holes{};
    std::size_t hole_count = 0;
    // For each enumerated setting, its values' text (with the tail) once made:
    // where it starts in the shared store, and its length (0: not yet made).
    std::array<std::uint32_t, kMaxSlots> value_at{};
    std::array<std::uint16_t, kMaxSlots> value_size{};
    std::size_t slots = 0;
    // What stands between a numeric setting's value and raw bits, and after
    // them: the same for every setting, as they all stand at one depth.
    std::array<char, 64> raw_name{};
    std::size_t raw_name_size = 0;
    std::array<char, 64> no_description{};
    std::size_t no_description_size = 0;
    // The text after each hole; a numeric setting's starts with the members
    // after its value (its raw bits' name and an empty description), so that
    // all of it is copied at once.
    std::array<char, JsonWriter::kBufferSize> tails{};
    std::size_t tails_size = 0;
};

// The text of values already made, shared by every layout. Its size bounds
// the memory a long run can take; once it is full, values are made anew
// each time.
constexpr std::size_t kStoreSize = 256 * 1024;
char g_store[kStoreSize];
std::size_t g_store_used = 0;

// The decimal text of every byte value.
struct ByteNumbers {
    char text[256][4] = {};
    std::uint8_t size[256] = {};
    constexpr ByteNumbers() {
        for (unsigned v = 0; v < 256; ++v) {
            unsigned n = 0;
            if (v >= 100) text[v][n++] = static_cast<char>('0' + v / 100);
            if (v >= 10) text[v][n++] = static_cast<char>('0' + v / 10 % 10);
            text[v][n++] = static_cast<char>('0' + v % 10);
            size[v] = static_cast<std::uint8_t>(n);
        }
    }
    std::string_view operator[](std::uint8_t v) const noexcept { return {text[v], size[v]}; }
};
constexpr ByteNumbers kByteNumbers;

// Lays out the sections of a document by running the decoders on an image of
// the layout, writing every setting's fixed members and leaving a hole where
// its value goes.
class LayoutRecorder final : public ReportStream {
public:
    LayoutRecorder(JsonWriter& out, Layout& layout) noexcept : out_(out), layout_(layout) {}

    void heading(const Heading& heading) override {
        if (heading.level == HeadingLevel::Group) {
            group_ = heading.name();
            return;
        }
        close_section();
        out_.begin_object();
        out_.key("title");
        out_.string(heading.title());
        out_.key("key");
        out_.string(heading.key);
        out_.key("settings");
        out_.begin_array();
        in_section_ = true;
        group_ = {};
    }

    void numeric_line(const Setting& setting, unsigned, std::int32_t) override { add(setting); }
    void enumerated_line(const Setting& setting, unsigned, std::int32_t,
                         const Description*) override {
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
    void add(const Setting& setting) noexcept {
        out_.begin_object();
        // The tables' texts and keys are plain (checked when they are built).
        out_.key("label");
        out_.plain_string(setting.label);
        out_.key("key");
        out_.plain_string(setting.key);
        out_.key("kind");
        out_.plain_string(setting.kind == Kind::Numeric ? "numeric" : "enumerated");
        out_.key("group");
        if (group_.empty())
            out_.null();
        else
            out_.string(group_);
        out_.key("offset");
        out_.number(setting.field.offset);
        out_.key("low_bit");
        out_.number(setting.field.low_bit);
        out_.key("high_bit");
        out_.number(setting.field.high_bit());
        out_.key("value");
        // The room is sized for the tables as they are; tables that outgrow
        // it stop the program rather than write past it.
        const std::size_t values = setting.kind == Kind::Enumerated && setting.field.bit_count <= 8
                                       ? std::size_t{1} << setting.field.bit_count
                                       : 0;
        if (layout_.hole_count == kMaxHoles || layout_.slots + values > kMaxSlots) std::abort();
        Hole& hole = layout_.holes[layout_.hole_count++];
        const Field field = setting.field;
        hole.setting = &setting;
        hole.at = static_cast<std::uint32_t>(out_.mark());
        hole.depth = static_cast<std::uint8_t>(out_.depth());
        hole.offset = field.offset;
        hole.shift = field.low_bit;
        hole.mask = field.bit_count >= 8 ? 0xFF : static_cast<std::uint8_t>((1u << field.bit_count) - 1);
        hole.first_slot = static_cast<std::uint32_t>(layout_.slots);
        if (field.bit_count > 8) {
            hole.fill = Fill::Word;
        } else if (setting.kind == Kind::Numeric) {
            hole.fill = Fill::Number;
        } else {
            hole.fill = Fill::Described;
            layout_.slots += std::size_t{1} << field.bit_count;
        }
        out_.hole();
        out_.end_object();
    }

    JsonWriter& out_;
    Layout& layout_;
    std::string_view group_;
    bool in_section_ = false;
};

char* member_name(char* p, JsonWriter::Layout style, unsigned depth, std::string_view name) {
    *p++ = ',';
    if (style == JsonWriter::Layout::Indented) {
        *p++ = '\n';
        std::memset(p, ' ', 2 * depth);
        p += 2 * depth;
    }
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    if (style == JsonWriter::Layout::Indented) *p++ = ' ';
    return p;
}

constinit Layout g_layouts[2][kLayouts];

Layout& layout_for(JsonWriter::Layout style, unsigned pm_layout) noexcept {
    Layout& layout = g_layouts[style == JsonWriter::Layout::Compact][pm_layout];
    if (layout.made) return layout;
    // The recorder starts at the depth the real document has there: inside
    // the top object, as the value of "sections".
    JsonWriter& out = layout.recorder;
    out.restart(nullptr, style);
    out.begin_object();
    out.key("sections");
    const std::size_t start = out.mark();
    out.begin_array();
    CduImage image{};
    image[kPmVersionField.offset] = static_cast<std::uint8_t>(pm_layout);
    LayoutRecorder recorder(out, layout);
    write_report(image, recorder);
    recorder.close_section();
    out.end_array();
    // The tables are fixed; a test makes sure every layout fits the buffer.
    layout.text = out.since(start);
    for (std::size_t i = 0; i < layout.hole_count; ++i) layout.holes[i].at -= start;
    const unsigned depth = layout.holes[0].depth;
    layout.raw_name_size =
        static_cast<std::size_t>(member_name(layout.raw_name.data(), style, depth, "raw") -
                                 layout.raw_name.data());
    char* end = member_name(layout.no_description.data(), style, depth, "description");
    std::memcpy(end, "null", 4);
    layout.no_description_size = static_cast<std::size_t>(end + 4 - layout.no_description.data());
    for (std::size_t i = 0; i < layout.hole_count; ++i) {
        Hole& hole = layout.holes[i];
        const std::size_t next = i + 1 < layout.hole_count ? layout.holes[i + 1].at : layout.text.size();
        char* tail = layout.tails.data() + layout.tails_size;
        char* p = tail;
        if (hole.fill == Fill::Number) {
            std::memcpy(p, layout.no_description.data(), layout.no_description_size);
            p += layout.no_description_size;
        }
        std::memcpy(p, layout.text.data() + hole.at, next - hole.at);
        p += next - hole.at;
        hole.tail_at = static_cast<std::uint32_t>(layout.tails_size);
        hole.tail_size = static_cast<std::uint32_t>(p - tail);
        layout.tails_size += hole.tail_size;
    }
    layout.made = true;
    return layout;
}

inline char* copy_text(char* to, const char* from, std::size_t n) noexcept {
    std::memcpy(to, from, n);
    return to + n;
}

// The text that fills a setting's hole: its value, then its raw bits and its
// description as the members that follow.
std::size_t value_text(char* out, const Hole& hole, JsonWriter::Layout style, std::uint32_t raw) {
    const Setting& setting = *hole.setting;
    char digits[10];
    const std::size_t n = static_cast<std::size_t>(std::to_chars(digits, digits + 10, raw).ptr - digits);
    char* p = out;
    if (reported_value(raw) >= 0) {  // the value is the raw bits, and reads the same
        std::memcpy(p, digits, n);
        p += n;
    } else {
        p = std::to_chars(p, p + 11, reported_value(raw)).ptr;
    }
    p = member_name(p, style, hole.depth, "raw");
    std::memcpy(p, digits, n);
    p += n;
    p = member_name(p, style, hole.depth, "description");
    const Description* description =
        setting.kind == Kind::Enumerated ? describe(setting.descriptions, raw) : nullptr;
    if (description == nullptr) {
        std::memcpy(p, "null", 4);
        p += 4;
    } else {  // descriptions are plain text (checked when the tables are built)
        *p++ = '"';
        std::memcpy(p, description->text.data(), description->text.size());
        p += description->text.size();
        *p++ = '"';
    }
    return static_cast<std::size_t>(p - out);
}

// Writes the layout's text with the image's values in its holes, making and
// keeping the text of each value met for the first time.
void fill(JsonWriter& out, Layout& layout, JsonWriter::Layout style, const CduImage& image) noexcept {
    const char* const tails = layout.tails.data();
    // Room for the whole of it, so that the values are written straight on.
    char* p = out.claim(layout.text.size() + layout.hole_count * (kMaxValueText + 32) + 64);
    p = copy_text(p, layout.text.data(), layout.hole_count == 0 ? layout.text.size()
                                                                : layout.holes[0].at);
    for (std::size_t i = 0; i < layout.hole_count; ++i) {
        const Hole& hole = layout.holes[i];
        const char* const tail = tails + hole.tail_at;
        if (hole.fill == Fill::Number) {
            // Copies of fixed sizes, each at least as long as what it copies.
            const std::uint8_t v = (image[hole.offset] >> hole.shift) & hole.mask;
            std::memcpy(p, kByteNumbers.text[v], 4);
            p += kByteNumbers.size[v];
            std::memcpy(p, layout.raw_name.data(), 32);
            p += layout.raw_name_size;
            std::memcpy(p, kByteNumbers.text[v], 4);
            p += kByteNumbers.size[v];
            p = copy_text(p, tail, hole.tail_size);
            continue;
        }
        if (hole.fill == Fill::Word) {
            p += value_text(p, hole, style, read_field(image, hole.setting->field));
            p = copy_text(p, tail, hole.tail_size);
            continue;
        }
        const unsigned raw = (image[hole.offset] >> hole.shift) & hole.mask;
        const std::size_t slot = hole.first_slot + raw;
        const std::size_t size = layout.value_size[slot];
        if (size != 0) {
            p = copy_text(p, g_store + layout.value_at[slot], size);
            continue;
        }
        char* const start = p;
        p += value_text(p, hole, style, raw);
        p = copy_text(p, tail, hole.tail_size);
        const auto n = static_cast<std::size_t>(p - start);
        if (kStoreSize - g_store_used >= n) {
            std::memcpy(g_store + g_store_used, start, n);
            layout.value_at[slot] = static_cast<std::uint32_t>(g_store_used);
            layout.value_size[slot] = static_cast<std::uint16_t>(n);
            g_store_used += n;
        }
    }
    out.commit(p);
}

// The defined SMART entries, as the decoder finds them.
class SmartEntries final : public ReportStream {
public:
    void heading(const Heading&) override {}
    void numeric_line(const Setting&, unsigned, std::int32_t) override {}
    void enumerated_line(const Setting&, unsigned, std::int32_t, const Description*) override {}
    void smart_attributes(std::span<const SmartAttribute> defined) override {
        count = defined.size();
        std::memcpy(entries.data(), defined.data(), count * sizeof(SmartAttribute));
    }

    std::array<SmartAttribute, kSmartEntries> entries{};
    std::size_t count = 0;
};

// One SMART entry laid out with a hole for each of its five numbers, as it
// stands in the attributes array.
struct SmartLayout {
    bool made = false;
    JsonWriter recorder{nullptr, JsonWriter::Layout::Compact};
    std::string_view text;
    std::uint32_t holes[5] = {};
};
constinit SmartLayout g_smart_layouts[2];

// The pieces between the numbers of an entry are at most this long (a test
// checks it), so each is copied as one block of this size.
constexpr std::size_t kSmallCopy = 32;

const SmartLayout& smart_layout(JsonWriter::Layout style) noexcept {
    SmartLayout& layout = g_smart_layouts[style == JsonWriter::Layout::Compact];
    if (layout.made) return layout;
    JsonWriter& out = layout.recorder;
    out.restart(nullptr, style);
    // At the depth of the real entries: top object, "smart", "attributes".
    out.begin_object();
    out.key("smart");
    out.begin_object();
    out.key("attributes");
    out.begin_array();
    // The entry's text starts at its brace: the separator before it is the
    // real writer's to make.
    out.begin_object();
    const std::size_t start = out.mark() - 1;
    unsigned n = 0;
    const auto member = [&](const auto& name) {
        out.key(name);
        layout.holes[n++] = static_cast<std::uint32_t>(out.mark() - start);
        out.hole();
    };
    member("index");
    member("attribute");
    member("internal_id");
    member("threshold");
    member("flag");
    out.end_object();
    layout.text = out.since(start);
    layout.made = true;
    return layout;
}

void write_smart(JsonWriter& out, const CduImage& image) noexcept {
    SmartEntries smart;
    write_smart_settings(image, smart);
    out.key("smart");
    out.begin_object();
    out.key("default");
    out.boolean(smart.count == 0);
    out.key("attributes");
    out.begin_array();
    const SmartLayout& layout = smart_layout(out.layout());
    const char* const text = layout.text.data();
    for (std::size_t i = 0; i < smart.count; ++i) {
        const SmartAttribute& a = smart.entries[i];
        const std::uint8_t numbers[5] = {a.index, a.attribute, a.internal_id, a.threshold, a.flag};
        out.hole();
        char* p = out.claim(layout.text.size() + 5 * kSmallCopy);
        std::size_t from = 0;
        for (unsigned h = 0; h < 5; ++h) {
            // The pieces are short, and the recorder's buffer runs on past them.
            std::memcpy(p, text + from, kSmallCopy);
            p += layout.holes[h] - from;
            from = layout.holes[h];
            std::memcpy(p, kByteNumbers.text[numbers[h]], 4);
            p += kByteNumbers.size[numbers[h]];
        }
        const std::size_t rest = layout.text.size() - from;
        std::memcpy(p, text + from, rest);
        out.commit(p + rest);
    }
    out.end_array();
    out.end_object();
}

}  // namespace

void JsonReport::write(const JsonImageInfo& about, const CduImage& image) noexcept {
    out_.begin_object();
    out_.key("format_version");
    out_.number(kJsonFormatVersion);
    out_.key("file");
    out_.string(about.file);
    out_.key("bytes_read");
    out_.number(static_cast<std::int64_t>(about.bytes_read));
    out_.key("messages");
    out_.begin_array();
    for (std::string_view m : about.messages) {
        if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
        if (!m.empty()) out_.string(m);
    }
    out_.end_array();
    out_.key("sections");
    out_.hole();
    const unsigned layout = layout_of(read_field(image, kPmVersionField));
    fill(out_, layout_for(out_.layout(), layout), out_.layout(), image);
    write_smart(out_, image);
    out_.end_object();
    out_.end_document();
}

}  // namespace velkan
