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
// A setting's cells: the value, and its description quoted (the tables'
// descriptions are checked against kMaxDescription when they are built).
constexpr std::size_t kCellsRoom = 1 + kNumberRoom + 1 + 2 + kMaxDescription;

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

char* put_entry(char* p, const SmartAttribute& e) noexcept {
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
    : out_(out), descriptions_(descriptions), settings_(catalogue()) {}

void for_each_csv_column(bool descriptions, CsvColumnVisitor visit, void* context) noexcept {
    visit(context, "file", "", CsvCell::Text);
    visit(context, "bytes_read", "", CsvCell::Number);
    for (const CatalogueEntry& entry : catalogue()) {
        const Setting& s = *entry.setting;
        visit(context, s.key, "", CsvCell::Number);
        if (descriptions && s.kind == Kind::Enumerated) visit(context, s.key, kTextSuffix, CsvCell::Text);
    }
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        const char key[] = {'s', 'm', 'a', 'r', 't', '_', static_cast<char>('0' + i / 10),
                            static_cast<char>('0' + i % 10)};
        visit(context, {key, sizeof key}, "", CsvCell::Text);
    }
}

void CsvReport::write_header() noexcept {
    bool first = true;
    for_each_csv_column(descriptions_, [&](std::string_view name, std::string_view suffix, CsvCell) {
        if (!first) out_.put(',');
        first = false;
        out_.put(name);
        out_.put(suffix);
    });
    out_.put('\n');
}

void CsvReport::write(std::string_view file, std::size_t bytes_read, const CduImage& image) noexcept {
    write_csv_field(out_, file);
    char* p = out_.claim(1 + kNumberRoom);
    *p++ = ',';
    out_.commit(put_decimal(p, static_cast<std::int64_t>(bytes_read)));
    next_ = 0;
    write_report(image, *this);
    out_.put('\n');
}

void CsvReport::numeric_line(const Setting& setting, unsigned, std::int32_t value) {
    cells(setting, value, nullptr);
}

void CsvReport::enumerated_line(const Setting& setting, unsigned, std::int32_t value,
                                const Description* description) {
    cells(setting, value, description);
}

void CsvReport::empty_until(std::size_t end) noexcept {
    for (; next_ < end; ++next_) {
        const bool text = descriptions_ && settings_[next_].setting->kind == Kind::Enumerated;
        out_.put(text ? std::string_view(",,") : std::string_view(","));
    }
}

void CsvReport::cells(const Setting& setting, std::int32_t value, const Description* description) noexcept {
    // The report prints its settings in the catalogue's order, so the
    // setting is found after the one before it, most often right after it.
    std::size_t at = next_;
    while (at < settings_.size() && settings_[at].setting != &setting) ++at;
    if (at == settings_.size()) return;  // no report prints a setting the catalogue lacks
    empty_until(at);
    next_ = at + 1;
    char* p = out_.claim(kCellsRoom);
    *p++ = ',';
    p = put_decimal(p, value);
    if (descriptions_ && setting.kind == Kind::Enumerated) {
        *p++ = ',';
        if (description != nullptr) p = put_description(p, description->text);
    }
    out_.commit(p);
}

void CsvReport::smart_attributes(std::span<const SmartAttribute> defined) {
    empty_until(settings_.size());
    // The defined entries come in index order; the others are empty.
    const SmartAttribute* entry = defined.data();
    const SmartAttribute* const end = entry + defined.size();
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        char* p = out_.claim(1 + kEntryRoom);
        *p++ = ',';
        p = entry != end && entry->index == i ? put_entry(p, *entry++) : put_text(p, kEmptyEntry);
        out_.commit(p);
    }
}

}  // namespace velkan
