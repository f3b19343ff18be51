#include "writers/csv_report.h"

#include <cstring>

#include "model/report.h"
#include "writers/json_writer.h"
#include "writers/text.h"

namespace velkan {

namespace {

constexpr std::string_view kTextSuffix = "_text";
constexpr std::string_view kEmptyEntry = "empty";

// The room a number takes (put_decimal).
constexpr std::size_t kNumberRoom = kDecimalRoom;
// A SMART entry: "0xff 0xff 255 0xff".
constexpr std::size_t kEntryRoom = 18;

bool needs_quotes(std::string_view text) noexcept {
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

// A description: plain text (checked when the tables are built), which may
// hold commas but never a quote, so it is quoted as it is.
char* put_description(char* p, std::string_view text) noexcept {
    if (!needs_quotes(text)) return put_text(p, text);
    *p++ = '"';
    p = put_text(p, text);
    *p++ = '"';
    return p;
}

char* put_entry(char* p, const CduImage& image, unsigned index) noexcept {
    if (!smart_entry_defined(image, index)) return put_text(p, kEmptyEntry);
    const SmartAttribute e = smart_entry(image, index);
    p = put_hex_byte(p, e.attribute);
    *p++ = ' ';
    p = put_hex_byte(p, e.internal_id);
    *p++ = ' ';
    p = put_decimal(p, e.threshold);
    *p++ = ' ';
    return put_hex_byte(p, e.flag);
}

}  // namespace

void write_csv_field(OutputBuffer& out, std::string_view text) noexcept {
    if (!needs_quotes(text)) {
        out.put(text);
        return;
    }
    out.put('"');
    // Each run up to a quote, then the quote doubled.
    while (!text.empty()) {
        const void* quote = std::memchr(text.data(), '"', text.size());
        const std::size_t run = quote == nullptr ? text.size()
                                                 : static_cast<std::size_t>(static_cast<const char*>(quote) - text.data()) + 1;
        out.put(text.substr(0, run));
        if (quote != nullptr) out.put('"');
        text.remove_prefix(run);
    }
    out.put('"');
}

CsvReport::CsvReport(OutputBuffer& out, bool descriptions) noexcept
    : out_(out), descriptions_(descriptions), settings_(catalogue()) {
    // bytes_read and the newline, each setting, and each SMART entry, with
    // the comma before each cell.
    const std::size_t per_setting = 1 + kNumberRoom + (descriptions ? 1 + 2 + kMaxDescription : 0);
    row_room_ = 1 + kNumberRoom + 1 + settings_.size() * per_setting + kSmartEntries * (1 + kEntryRoom);
}

void CsvReport::write_header() noexcept {
    out_.put("file,bytes_read");
    for (const CatalogueEntry& entry : settings_) {
        const Setting& s = *entry.setting;
        out_.put(',');
        out_.put(s.key);
        if (descriptions_ && s.kind == Kind::Enumerated) {
            out_.put(',');
            out_.put(s.key);
            out_.put(kTextSuffix);
        }
    }
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        const char key[] = {',', 's', 'm', 'a', 'r', 't', '_', static_cast<char>('0' + i / 10),
                            static_cast<char>('0' + i % 10)};
        out_.put({key, sizeof key});
    }
    out_.put('\n');
}

void CsvReport::write(std::string_view file, std::size_t bytes_read, const CduImage& image) noexcept {
    write_csv_field(out_, file);
    char* p = out_.claim(row_room_);
    *p++ = ',';
    p = put_decimal(p, static_cast<std::int64_t>(bytes_read));
    const unsigned layout = image_layout(image);
    for (const CatalogueEntry& entry : settings_) {
        const Setting& s = *entry.setting;
        const bool text = descriptions_ && s.kind == Kind::Enumerated;
        *p++ = ',';
        if (!entry.in_layout(layout)) {  // both cells empty
            if (text) *p++ = ',';
            continue;
        }
        const std::uint32_t raw = read_field(image, s.field);
        p = put_decimal(p, reported_value(raw));
        if (!text) continue;
        *p++ = ',';
        if (const Description* d = describe(s.descriptions, raw)) p = put_description(p, d->text);
    }
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        *p++ = ',';
        p = put_entry(p, image, i);
    }
    *p++ = '\n';
    out_.commit(p);
}

}  // namespace velkan
