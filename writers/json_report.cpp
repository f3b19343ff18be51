#include "writers/json_report.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>

#include "model/report_stream.h"
#include "model/catalogue.h"
#include "sections/sections.h"

namespace velkan {

namespace {

// How the text of a setting's value is made.
enum class Fill : std::uint8_t {
    Described,  // an enumerated field of one byte: its values' text is made once and kept
    Number,     // a numeric field of one byte: numbers from a table, no description
    Word,       // a numeric 32-bit word (a count): its digits made each time
    Wide,       // an enumerated 32-bit word: all of it made each time
    End,        // after the last hole
};

// Where a setting's value goes in a laid-out document, and what it needs to
// read the value fast.
struct Hole {
    std::uint16_t offset;  // the field
    std::uint8_t shift;
    std::uint8_t mask;
    Fill fill;
    std::uint8_t depth;        // the nesting depth of the setting's members
    std::uint32_t first_slot;  // the setting's first entry in the value cache
    // For a field of one byte, the text of each value, where it lies: for an
    // enumerated setting its entries in the value cache (with the tail), for
    // a numeric one the layout's numbers.
    const iovec* texts;
    // The fixed text that follows the value, up to the next hole or the end.
    iovec tail;
    std::uint32_t at;  // offset of the hole in the document text
    const Setting* setting;
};

// Where the document's text goes on in the writer's buffer: each text is
// copied there.
struct Gathering {
    char* p;
    template <bool Copies>
    void keep_as(const char* text, std::size_t n) noexcept {
        std::memcpy(p, text, n);
        p += n;
    }
    template <bool Copies>
    void end_own_text() noexcept {}
    template <bool Copies>
    void put_kept(const iovec& text) noexcept {
        std::memcpy(p, text.iov_base, text.iov_len);
        p += text.iov_len;
    }
};

// Text of fewer than N bytes kept in a block of N, so that it is copied as
// one block of a fixed size (a few moves, no call) and its end found from its
// size. The room it is copied to runs at least N bytes on.
template <std::size_t N>
struct FixedText {
    char text[N - 1];
    std::uint8_t size;
};
using ShortText = FixedText<32>;
static_assert(sizeof(ShortText) == 32);

template <std::size_t N>
inline char* put_short(char* p, const FixedText<N>& t) noexcept {
    std::memcpy(p, &t, sizeof t);
    return p + t.size;
}

// Sets t to the text, or stops the program should the text not fit: the
// texts are made from the tables, and a test makes sure every one fits.
template <std::size_t N>
void set_short(FixedText<N>& t, std::string_view text) noexcept {
    if (text.size() > sizeof t.text) std::abort();
    std::memcpy(t.text, text.data(), text.size());
    t.size = static_cast<std::uint8_t>(text.size());
}

constexpr std::size_t kMaxHoles = 128;
constexpr std::size_t kMaxSlots = 16384;  // 2^bits per cached setting

// Longest text of one value: the number, the raw bits, the description and
// the member names between them.
constexpr std::size_t kMaxValueText = 11 + 10 + kMaxDescription + 2 + 2 * 48;

// The most the SMART table and the document's end can hold: five member
// texts for each entry, and the texts before, between and after them.
constexpr std::size_t kMostSmartText = kSmartEntries * 5 * 32 + 3 * 128;

// The sections of one power-management layout as one document would hold
// them, from the opening bracket of "sections" to its closing one, with a
// hole where each setting's value goes.
struct Layout {
    bool made = false;
    // The text is kept in the buffer it was recorded into.
    std::array<char, JsonWriter::kBufferSize> recorded{};
    std::string_view text;
    std::array<Hole, kMaxHoles + 1> holes{};  // and one that ends them
    std::size_t hole_count = 0;
    // For each enumerated setting, its values' text (with the tail) once made
    // (where it lies in the shared store; empty until then).
    std::array<iovec, kMaxSlots> kept{};
    std::size_t slots = 0;
    // What stands between a numeric setting's value and raw bits, and after
    // them: the same for every setting, as they all stand at one depth.
    std::array<char, 64> raw_name{};
    std::size_t raw_name_size = 0;
    std::array<char, 64> no_description{};
    std::size_t no_description_size = 0;
    // For a numeric field of one byte, each value's text up to its
    // description: the value, the name of its raw bits, and the raw bits.
    std::array<ShortText, 256> number_text{};
    std::array<iovec, 256> numbers{};  // the same, where it lies
    // The text after each hole; a numeric setting's starts with its empty
    // description, so that all of it is one piece.
    std::array<char, JsonWriter::kBufferSize> tails{};
    std::size_t tails_size = 0;
    // The most a document can hold from the sections on: the room a writer
    // with no stream, which copies every piece, needs for it.
    std::size_t most = 0;
};

// The text of values already made, shared by every layout. Its size bounds
// the memory a long run can take; once it is full, values are made anew
// each time.
constexpr std::size_t kStoreSize = 384 * 1024;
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
            hole.fill = setting.kind == Kind::Numeric ? Fill::Word : Fill::Wide;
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

inline char* copy_text(char* to, const char* from, std::size_t n) noexcept {
    std::memcpy(to, from, n);
    return to + n;
}
inline char* copy_text(char* to, std::string_view text) noexcept {
    return copy_text(to, text.data(), text.size());
}

// The decimal digits of a pair of digits, for each of 0 to 99.
struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (unsigned v = 0; v < 100; ++v) {
            text[2 * v] = static_cast<char>('0' + v / 10);
            text[2 * v + 1] = static_cast<char>('0' + v % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

constexpr std::uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

// How many decimal digits v has: from its bit width, as 1233 / 4096 is a
// little more than log10(2), corrected by one comparison.
constexpr unsigned decimal_digits(std::uint32_t v) noexcept {
    v |= 1;  // the same count, and 0 has a digit too
    const unsigned t = static_cast<unsigned>(std::bit_width(v)) * 1233 >> 12;
    return t + 1 - (v < kPowersOfTen[t]);
}

static_assert([] {
    for (unsigned t = 1; t < 10; ++t)
        if (decimal_digits(kPowersOfTen[t] - 1) != t || decimal_digits(kPowersOfTen[t]) != t + 1) return false;
    return decimal_digits(0) == 1 && decimal_digits(UINT32_MAX) == 10;
}());

// Writes the decimal digits of v at p (no more than ten); returns the end.
// All ten are made, two at a time, and the ones that count copied as one
// block; the room at p runs at least 16 bytes on.
char* put_decimal(char* p, std::uint32_t v) noexcept {
    char digits[32];
    const auto pair = [&](unsigned at, std::uint32_t two) {
        std::memcpy(digits + at, kDigitPairs.text + 2 * two, 2);
    };
    const std::uint32_t low = v % 100000000, middle = low / 10000, last = low % 10000;
    pair(0, v / 100000000);
    pair(2, middle / 100);
    pair(4, middle % 100);
    pair(6, last / 100);
    pair(8, last % 100);
    const unsigned n = decimal_digits(v);
    std::memcpy(p, digits + 10 - n, 16);
    return p + n;
}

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

[[gnu::noinline]] void lay_out(Layout& layout, JsonWriter::Layout style, unsigned pm_layout) noexcept {
    // The recorder starts at the depth the real document has there: inside
    // the top object, as the value of "sections".
    JsonWriter out(-1, layout.recorded, style);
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
    layout.holes[layout.hole_count] = {};
    layout.holes[layout.hole_count].fill = Fill::End;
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
        if (hole.fill == Fill::Number || hole.fill == Fill::Word) {
            std::memcpy(p, layout.no_description.data(), layout.no_description_size);
            p += layout.no_description_size;
        }
        std::memcpy(p, layout.text.data() + hole.at, next - hole.at);
        p += next - hole.at;
        hole.tail = {tail, static_cast<std::size_t>(p - tail)};
        layout.tails_size += hole.tail.iov_len;
        hole.texts = hole.fill == Fill::Described ? &layout.kept[hole.first_slot]
                     : hole.fill == Fill::Number  ? layout.numbers.data()
                                                  : nullptr;
    }
    const std::string_view raw_name(layout.raw_name.data(), layout.raw_name_size);
    for (unsigned v = 0; v < 256; ++v) {
        char text[64];
        char* p = copy_text(text, kByteNumbers[static_cast<std::uint8_t>(v)]);
        p = copy_text(p, raw_name);
        p = copy_text(p, kByteNumbers[static_cast<std::uint8_t>(v)]);
        set_short(layout.number_text[v], {text, static_cast<std::size_t>(p - text)});
        layout.numbers[v] = {layout.number_text[v].text, layout.number_text[v].size};
    }
    // The fixed text, each tail's empty description, each value's text (with
    // room for the fixed-size copies past its end), then the SMART table.
    layout.most = layout.text.size() +
                  layout.hole_count * (layout.no_description_size + kMaxValueText + 32) + kMostSmartText;
    if (layout.most > JsonWriter::kBufferSize) std::abort();  // the tables have outgrown the buffer
    layout.made = true;
}

inline Layout& layout_for(JsonWriter::Layout style, unsigned pm_layout) noexcept {
    Layout& layout = g_layouts[style == JsonWriter::Layout::Compact][pm_layout];
    if (!layout.made) [[unlikely]]
        lay_out(layout, style, pm_layout);
    return layout;
}

// A setting's value and its raw bits, the members that follow it: the value
// is the raw bits read as a signed 32-bit number.
char* value_and_raw(char* p, const Layout& layout, std::uint32_t raw) noexcept {
    char digits[32];
    const auto n = static_cast<std::size_t>(put_decimal(digits, raw) - digits);
    if (reported_value(raw) >= 0) {  // the value reads as the raw bits do
        std::memcpy(p, digits, sizeof digits);
        p += n;
    } else {
        *p++ = '-';
        p = put_decimal(p, 0u - raw);
    }
    std::memcpy(p, layout.raw_name.data(), 32);
    p += layout.raw_name_size;
    std::memcpy(p, digits, sizeof digits);
    return p + n;
}

// The text that fills a setting's hole: its value, then its raw bits and its
// description as the members that follow.
char* value_text(char* p, const Layout& layout, const Setting& setting, std::uint32_t raw) noexcept {
    p = value_and_raw(p, layout, raw);
    const Description* description =
        setting.kind == Kind::Enumerated ? describe(setting.descriptions, raw) : nullptr;
    if (description == nullptr) return copy_text(p, layout.no_description.data(), layout.no_description_size);
    // Descriptions are plain text (checked when the tables are built).
    p = copy_text(p, layout.no_description.data(), layout.no_description_size - 4);
    *p++ = '"';
    p = copy_text(p, description->text);
    *p++ = '"';
    return p;
}

// The text of an enumerated setting's value, with its tail, made the first
// time the value is met and kept while the store has room.
char* make_described(char* p, Layout& layout, const Hole& hole, unsigned raw) noexcept {
    char* const start = p;
    p = value_text(p, layout, *hole.setting, raw);
    p = copy_text(p, static_cast<const char*>(hole.tail.iov_base), hole.tail.iov_len);
    const auto n = static_cast<std::size_t>(p - start);
    if (kStoreSize - g_store_used >= n) {
        std::memcpy(g_store + g_store_used, start, n);
        layout.kept[hole.first_slot + raw] = {g_store + g_store_used, n};
        g_store_used += n;
    }
    return p;
}

// Writes the layout's text with the image's values in its holes. The fixed
// text and the values' text once made stay where they are, so the writer
// hands them out from there rather than copying them.
template <bool Copies>
void fill_holes(Gathering& g, Layout& layout, const CduImage& image) noexcept {
    g.keep_as<Copies>(layout.text.data(), layout.hole_count == 0 ? layout.text.size() : layout.holes[0].at);
    for (const Hole* hole = layout.holes.data();; ++hole) {
        if (hole->texts != nullptr) [[likely]] {  // a field of one byte: a text for each value
            const unsigned raw = (image[hole->offset] >> hole->shift) & hole->mask;
            const iovec& text = hole->texts[raw];
            if (text.iov_len == 0) [[unlikely]] {  // an enumerated value not met before, or not kept
                g.p = make_described(g.p, layout, *hole, raw);
                g.end_own_text<Copies>();
                continue;
            }
            g.put_kept<Copies>(text);
            if (hole->fill == Fill::Number) g.put_kept<Copies>(hole->tail);
            continue;
        }
        switch (hole->fill) {
            case Fill::Word:
                g.p = value_and_raw(g.p, layout, read_word(image, hole->offset));
                break;
            case Fill::Wide:
                g.p = value_text(g.p, layout, *hole->setting, read_word(image, hole->offset));
                break;
            default:
                return;  // the end
        }
        g.end_own_text<Copies>();
        g.put_kept<Copies>(hole->tail);
    }
}

// A writer that records laid-out text, for the templates below to take out
// piece by piece: each piece is what was written since the last one was
// taken (or since the place given with from()).
class Recording {
public:
    explicit Recording(JsonWriter::Layout style) noexcept : writer_(-1, storage_, style) {}

    JsonWriter& out() noexcept { return writer(); }
    // Starts a new text, forgetting the last.
    void restart() noexcept {
        writer().restart();
        from_ = 0;
    }
    void from(std::size_t mark) noexcept { from_ = mark; }
    std::string_view since() noexcept { return writer().since(from_); }
    template <std::size_t N>
    void take(FixedText<N>& t) noexcept {
        set_short(t, since());
        from_ = writer().mark();
    }

private:
    JsonWriter& writer() noexcept { return writer_; }
    char storage_[32768];
    JsonWriter writer_;
    std::size_t from_ = 0;
};

// The SMART table and the end of the document, laid out once per layout:
// the text from the end of the sections to the first entry, and from the
// last entry to the end of the document (or the whole of it for a table with
// no entries); and the text of each of an entry's five members with each
// number, from what comes before its name up to its number (the last
// member's with the entry's close), made the first time the number is met
// there. All of it stays where it is, for the writer to hand out from there.
struct SmartLayout {
    // The rows of texts: the first member of the first entry, the first
    // member of any other (after the separator), and the four other members.
    static constexpr unsigned kFirst = 0, kNextFirst = 1, kRows = 6;

    bool made = false;
    FixedText<128> to_entries{};
    FixedText<128> after_entries{};
    FixedText<128> no_entries{};
    std::array<std::array<ShortText, 256>, kRows> texts{};
    std::array<std::array<iovec, 256>, kRows> kept{};  // where each text lies; empty until made
    // What the texts are made of: the text before each member's number, and
    // what stands between entries and closes one.
    std::array<ShortText, kRows - 1> before{};
    ShortText between{};
    ShortText close{};
};
constinit SmartLayout g_smart_layouts[2];

[[gnu::noinline]] void lay_out(SmartLayout& layout, JsonWriter::Layout style) noexcept {
    // A document's end written by a writer, from just after the sections:
    // once with no entries, once with two, with a hole for each number.
    Recording recording(style);
    JsonWriter& out = recording.out();
    const auto start = [&](bool entries) {
        recording.restart();
        out.begin_object();
        out.key("sections");
        out.hole();
        recording.from(out.mark());
        out.key("smart");
        out.begin_object();
        out.key("default");
        out.boolean(!entries);
        out.key("attributes");
        out.begin_array();
    };
    const auto end = [&] {
        out.end_array();
        out.end_object();
        out.end_object();
        out.end_document();
    };
    start(false);
    end();
    recording.take(layout.no_entries);

    start(true);
    out.hole();  // the separator before the first entry
    recording.take(layout.to_entries);
    // The entry's text starts at its brace.
    out.begin_object();
    recording.from(out.mark() - 1);
    unsigned m = 0;
    const auto member = [&](const auto& name) {
        out.key(name);
        recording.take(layout.before[m++]);
        out.hole();
    };
    member("index");
    member("attribute");
    member("internal_id");
    member("threshold");
    member("flag");
    out.end_object();
    recording.take(layout.close);
    out.begin_object();
    const std::string_view between = recording.since();
    set_short(layout.between, {between.data(), between.size() - 1});
    out.end_object();  // the second entry's close is the first one's
    recording.from(out.mark());
    end();
    recording.take(layout.after_entries);
    layout.made = true;
}

inline SmartLayout& smart_layout(JsonWriter::Layout style) noexcept {
    SmartLayout& layout = g_smart_layouts[style == JsonWriter::Layout::Compact];
    if (!layout.made) [[unlikely]]
        lay_out(layout, style);
    return layout;
}

[[gnu::noinline]] void make_smart_text(SmartLayout& layout, unsigned row, std::uint8_t v) noexcept {
    char made[128];
    char* p = made;
    if (row == SmartLayout::kNextFirst) p = copy_text(p, layout.between.text, layout.between.size);
    const ShortText& before = layout.before[row == 0 ? 0 : row - 1];
    p = copy_text(p, before.text, before.size);
    p = copy_text(p, kByteNumbers[v]);
    if (row == SmartLayout::kRows - 1) p = copy_text(p, layout.close.text, layout.close.size);
    ShortText& text = layout.texts[row][v];
    set_short(text, {made, static_cast<std::size_t>(p - made)});
    layout.kept[row][v] = {text.text, text.size};
}

template <bool Copies>
inline void put_smart_text(Gathering& g, SmartLayout& layout, unsigned row, std::uint8_t v) noexcept {
    const iovec& text = layout.kept[row][v];
    if (text.iov_len == 0) [[unlikely]]
        make_smart_text(layout, row, v);
    g.put_kept<Copies>(text);
}

template <std::size_t N>
inline iovec kept_text(const FixedText<N>& t) noexcept {
    return {const_cast<char*>(t.text), t.size};
}

// The SMART table's members and the document's end, after the sections.
template <bool Copies>
void write_smart(Gathering& g, SmartLayout& layout, const CduImage& image) noexcept {
    const auto put_entry = [&](unsigned row, unsigned i) {
        const SmartAttribute a = smart_entry(image, i);
        put_smart_text<Copies>(g, layout, row, a.index);
        put_smart_text<Copies>(g, layout, 2, a.attribute);
        put_smart_text<Copies>(g, layout, 3, a.internal_id);
        put_smart_text<Copies>(g, layout, 4, a.threshold);
        put_smart_text<Copies>(g, layout, 5, a.flag);
    };
    unsigned i = 0;
    while (i < kSmartEntries && !smart_entry_defined(image, i)) ++i;
    if (i == kSmartEntries) {
        g.put_kept<Copies>(kept_text(layout.no_entries));
        return;
    }
    g.put_kept<Copies>(kept_text(layout.to_entries));
    put_entry(SmartLayout::kFirst, i);
    while (++i < kSmartEntries)
        if (smart_entry_defined(image, i)) put_entry(SmartLayout::kNextFirst, i);
    g.put_kept<Copies>(kept_text(layout.after_entries));
}

// The members before the sections, laid out once per layout with holes for
// the file, the bytes read and the load messages: the text from the start
// of the document up to the file's name, from its end up to the bytes read,
// and from there to the sections' value when there are no load messages
// (the rule); or else from the bytes read to the first message, between two
// messages, and from the last one to the sections' value.
struct HeadLayout {
    bool made = false;
    FixedText<64> to_file{};
    FixedText<64> to_bytes{};
    FixedText<64> to_sections{};
    FixedText<64> to_messages{};
    FixedText<64> between_messages{};
    FixedText<64> after_messages{};
};
constinit HeadLayout g_head_layouts[2];

[[gnu::noinline]] void lay_out(HeadLayout& layout, JsonWriter::Layout style) noexcept {
    Recording recording(style);
    JsonWriter& out = recording.out();
    // Up to the bytes read, with holes for the file's name and the number.
    const auto start = [&] {
        recording.restart();
        out.begin_object();
        out.key("format_version");
        out.number(kJsonFormatVersion);
        out.key("file");
        out.hole();
        out.raw("\"");
        recording.take(layout.to_file);
        out.raw("\"");
        out.key("bytes_read");
        out.hole();
        recording.take(layout.to_bytes);
    };
    start();
    out.key("messages");
    out.begin_array();
    out.end_array();
    out.key("sections");
    recording.take(layout.to_sections);
    // Again with two messages in place of none.
    start();
    out.key("messages");
    out.begin_array();
    out.hole();
    recording.take(layout.to_messages);
    out.raw("\"\"");
    recording.from(out.mark());
    out.hole();
    recording.take(layout.between_messages);
    out.raw("\"\"");
    recording.from(out.mark());
    out.end_array();
    out.key("sections");
    recording.take(layout.after_messages);
    layout.made = true;
}

inline const HeadLayout& head_layout(JsonWriter::Layout style) noexcept {
    HeadLayout& layout = g_head_layouts[style == JsonWriter::Layout::Compact];
    if (!layout.made) [[unlikely]]
        lay_out(layout, style);
    return layout;
}

// The longest file name written straight into the buffer; longer ones go
// through the writer in pieces.
constexpr std::size_t kShortName = 4096;

// The text of the file's name and the load messages together.
std::size_t head_text_size(const JsonImageInfo& about) noexcept {
    std::size_t n = about.file.size();
    for (std::string_view m : about.messages) n += m.size();
    return n;
}

// The most the head can hold: each byte of its texts escaped to six, and the
// laid-out pieces between them.
std::size_t most_head(const JsonImageInfo& about, std::size_t text_size) noexcept {
    return 6 * text_size + 3 * 64 + about.messages.size() * 66 + 16;
}

// Writes the head; text_size is head_text_size(about).
void write_head(JsonWriter& out, const JsonImageInfo& about, std::size_t text_size) noexcept {
    if (text_size <= kShortName) {
        const HeadLayout& layout = head_layout(out.layout());
        char* p = out.claim(most_head(about, text_size));
        p = put_short(p, layout.to_file);
        p = escape_json(p, about.file);
        p = put_short(p, layout.to_bytes);
        p = put_decimal(p, static_cast<std::uint32_t>(about.bytes_read));
        bool first = true;
        for (std::string_view m : about.messages) {
            if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
            if (m.empty()) continue;
            p = put_short(p, first ? layout.to_messages : layout.between_messages);
            *p++ = '"';
            p = escape_json(p, m);
            *p++ = '"';
            first = false;
        }
        p = put_short(p, first ? layout.to_sections : layout.after_messages);
        out.begin_document_written(p);
        return;  // the sections' text follows its name at once
    }
    out.begin_object();
    out.key("format_version");
    out.number(kJsonFormatVersion);
    out.key("file");
    out.string(about.file);
    out.key("bytes_read");
    out.number(static_cast<std::int64_t>(about.bytes_read));
    out.key("messages");
    out.begin_array();
    for (std::string_view m : about.messages) {
        if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
        if (!m.empty()) out.string(m);
    }
    out.end_array();
    out.key("sections");
    out.hole();
}

}  // namespace

void JsonReport::write(const JsonImageInfo& about, const CduImage& image) noexcept {
    Layout& layout = layout_for(out_.layout(), layout_of(read_field(image, kPmVersionField)));
    SmartLayout& smart = smart_layout(out_.layout());
    // Room for the whole document at once: a writer with no stream keeps it
    // whole or loses it whole.
    const std::size_t head_size = head_text_size(about);
    if (head_size <= kShortName) out_.claim(most_head(about, head_size) + layout.most);
    write_head(out_, about, head_size);
    // The rest of the document is laid-out text and the values' texts.
    Gathering g{out_.claim(layout.most)};
    fill_holes<true>(g, layout, image);
    write_smart<true>(g, smart, image);
    out_.commit(g.p);
    out_.end_written(1);
}

}  // namespace velkan
