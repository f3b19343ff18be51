#include "diff/document_image.h"

#include <cstdio>
#include <optional>
#include <span>

#include "model/field.h"
#include "model/report.h"
#include "writers/file_name.h"
#include "writers/json_names.h"
#include "writers/json_scan.h"

namespace velkan {

namespace names = json_names;
using Token = JsonScanner::Token;

namespace {

// The member velkan-fleet adds to a document that comes from another machine.
constexpr std::string_view kHost = "host";

std::string number_text(std::uint64_t n) { return std::to_string(n); }

}  // namespace

// One document being read: the scanner, what it has given so far, and the
// first reason to refuse it.
struct DocumentReader::Reading {
    Reading(DocumentReader& r, std::string_view text, DocumentImage& o, std::string& e) noexcept
        : reader(r), scan(text), out(o), error(e), entries(catalogue()) {}

    DocumentReader& reader;
    JsonScanner scan;
    DocumentImage& out;
    std::string& error;
    const std::span<const CatalogueEntry> entries;
    std::size_t hint = 0;  // where in the catalogue the next key is looked for first
    bool version = false, file = false, bytes_read = false, settings = false, sections = false,
         smart = false, reserved = false;
    std::optional<unsigned> layout;
    std::array<std::uint32_t, kSmartEntries> smart_words{};
    std::array<bool, kSmartEntries> smart_given{};

    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }
    // The scanner stopped at text that is not JSON.
    bool not_json() {
        return fail("not JSON: byte " + number_text(scan.stopped_at() + 1) + ": " + scan.reason());
    }
    // The token must be t; else the document is refused with what it is not.
    bool expect(Token got, Token t, const char* what) {
        if (got == t) return true;
        if (got == Token::Error) return not_json();
        return fail(what);
    }
    // A number of 0 to limit as the value just begun by got.
    bool unsigned_value(Token got, std::uint64_t limit, std::uint64_t& value, std::string_view what) {
        if (got == Token::Error) return not_json();
        if (got != Token::Number || !scan.unsigned_up_to(limit, value))
            return fail(std::string(what) + " " + shown_name(scan.token_text()) + " is not a number of 0 to " +
                        number_text(limit));
        return true;
    }
    // The member's value, which is not read, is gone past.
    bool skip() {
        const Token t = scan.next();
        if (!scan.skip_value(t)) return not_json();
        return true;
    }
    bool string_value(std::string& into, const char* what) {
        const Token t = scan.next();
        if (t == Token::Error) return not_json();
        if (t != Token::String) return fail(std::string(what) + " is not a string");
        if (scan.escaped()) into = scan.decoded();
        else into.assign(scan.written());
        return true;
    }

    // The catalogue entry of the key just read as a name or a string:
    // looked for first after the last one found, since velkan-json writes
    // the settings in catalogue order.
    const CatalogueEntry* entry_of_key() {
        if (!scan.escaped()) {
            const std::string_view key = scan.written();
            for (std::size_t i = hint; i < entries.size(); ++i)
                if (entries[i].setting->key == key) {
                    hint = i + 1;
                    return &entries[i];
                }
            return find_setting(key);
        }
        return find_setting(scan.decoded());
    }
    bool key_unknown() {
        return fail("unknown key " + shown_name(scan.escaped() ? scan.decoded() : std::string(scan.written())));
    }
    // The setting's bits, given once or again alike.
    bool give(const CatalogueEntry& entry, std::uint32_t raw) {
        const auto at = static_cast<std::size_t>(&entry - entries.data());
        if (reader.given_[at] && reader.raw_[at] != raw)
            return fail(std::string(entry.setting->key) + " is given twice, as " + number_text(reader.raw_[at]) +
                        " and as " + number_text(raw));
        reader.given_[at] = true;
        reader.raw_[at] = raw;
        return true;
    }

    bool document() {
        if (!expect(scan.next(), Token::BeginObject, "not a velkan-json document (not a JSON object)")) return false;
        for (;;) {
            const Token t = scan.next();
            if (t == Token::EndObject) break;
            if (!expect(t, Token::Name, "not JSON")) return false;
            if (!member()) return false;
        }
        const Token end = scan.next();
        if (end != Token::End) return not_json();
        return true;
    }

    bool member() {
        std::uint64_t n = 0;
        if (scan.is(names::kFormatVersion)) {
            if (!unsigned_value(scan.next(), UINT64_MAX, n, names::kFormatVersion)) return false;
            if (n != kJsonFormatVersion)
                return fail("format_version " + number_text(n) + " is not supported; velkan-diff reads " +
                            number_text(kJsonFormatVersion));
            version = true;
            return true;
        }
        if (scan.is(names::kFile)) return file = string_value(reader.file_, names::kFile);
        if (scan.is(kHost)) {
            if (!string_value(reader.host_, "host")) return false;
            if (reader.host_.empty()) return fail("host is empty");
            return true;
        }
        if (scan.is(names::kBytesRead)) {
            if (!unsigned_value(scan.next(), kImageSize, n, names::kBytesRead)) return false;
            out.bytes_read = static_cast<std::size_t>(n);
            return bytes_read = true;
        }
        if (scan.is(names::kLayout)) {
            if (!unsigned_value(scan.next(), kLayouts - 1, n, names::kLayout)) return false;
            layout = static_cast<unsigned>(n);
            return true;
        }
        if (scan.is(names::kSettings)) return settings = compact_settings();
        if (scan.is(names::kSections)) return sections = full_sections();
        if (scan.is(names::kSmart)) return smart = smart_table();
        if (scan.is(names::kReserved)) return reserved = reserved_list();
        return skip();
    }

    // {"KEY": BITS, ...}
    bool compact_settings() {
        if (!expect(scan.next(), Token::BeginObject, "settings is not an object of the settings' bits by key"))
            return false;
        for (;;) {
            const Token t = scan.next();
            if (t == Token::EndObject) return true;
            if (!expect(t, Token::Name, "not JSON")) return false;
            const CatalogueEntry* entry = entry_of_key();
            if (entry == nullptr) return key_unknown();
            std::uint64_t raw = 0;
            if (!unsigned_value(scan.next(), 0xFFFFFFFFu, raw, entry->setting->key)) return false;
            if (!give(*entry, static_cast<std::uint32_t>(raw))) return false;
        }
    }

    // [{"settings": [{"key": KEY, "raw": BITS, ...}, ...], ...}, ...]
    bool full_sections() {
        if (!expect(scan.next(), Token::BeginArray, "sections is not a list")) return false;
        for (;;) {
            Token t = scan.next();
            if (t == Token::EndArray) return true;
            if (!expect(t, Token::BeginObject, "a section is not an object")) return false;
            while ((t = scan.next()) != Token::EndObject) {
                if (!expect(t, Token::Name, "not JSON")) return false;
                if (!scan.is(names::kSettings)) {
                    if (!skip()) return false;
                    continue;
                }
                if (!expect(scan.next(), Token::BeginArray, "a section's settings are not a list")) return false;
                while ((t = scan.next()) != Token::EndArray)
                    if (!full_setting(t)) return false;
            }
        }
    }

    bool full_setting(Token t) {
        if (!expect(t, Token::BeginObject, "a setting is not an object")) return false;
        const CatalogueEntry* entry = nullptr;
        std::optional<std::uint32_t> raw, value;
        while ((t = scan.next()) != Token::EndObject) {
            if (!expect(t, Token::Name, "not JSON")) return false;
            std::uint64_t n = 0;
            if (scan.is(names::kKey)) {
                if (!expect(scan.next(), Token::String, "a setting's key is not a string")) return false;
                entry = entry_of_key();
                if (entry == nullptr) return key_unknown();
            } else if (scan.is(names::kRaw)) {
                if (!unsigned_value(scan.next(), 0xFFFFFFFFu, n, names::kRaw)) return false;
                raw = static_cast<std::uint32_t>(n);
            } else if (scan.is(names::kValue)) {
                const Token v = scan.next();
                if (v == Token::Error) return not_json();
                // A 32-bit count is printed signed: its bits are its two's complement.
                const std::string_view text = scan.token_text();
                const JsonNumber number = json_number(text);
                if (v != Token::Number || !number.integer ||
                    number.magnitude > (number.negative ? std::uint64_t{1} << 31 : 0xFFFFFFFFu))
                    return fail("value " + shown_name(text) + " is not a 32-bit number");
                n = number.magnitude;
                value = static_cast<std::uint32_t>(number.negative ? 0u - n : n);
            } else if (!skip()) {
                return false;
            }
        }
        if (entry == nullptr) return fail("a setting has no key");
        if (!raw && !value) return fail(std::string(entry->setting->key) + " has neither raw nor value");
        if (raw && value && *raw != *value)
            return fail(std::string(entry->setting->key) + ": raw " + number_text(*raw) + " and value " +
                        number_text(static_cast<std::uint64_t>(static_cast<std::int32_t>(*value))) + " disagree");
        // The value of a field narrower than 32 bits is its raw bits; a
        // word's negative value is its two's complement.
        return give(*entry, raw ? *raw : *value);
    }

    // The entry's four bytes.
    bool smart_entry(std::uint64_t index, const std::uint64_t (&bytes)[4]) {
        const std::uint32_t word = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
        if (smart_given[index] && smart_words[index] != word)
            return fail("SMART entry " + number_text(index) + " is listed twice with other bytes");
        smart_given[index] = true;
        smart_words[index] = word;
        return true;
    }

    // Compact: [[INDEX, ATTRIBUTE, INTERNAL ID, THRESHOLD, FLAG], ...].
    // Full: {"default": ..., "attributes": [{"index": INDEX, "attribute": ...}, ...]}.
    bool smart_table() {
        Token t = scan.next();
        if (t == Token::BeginArray) {
            while ((t = scan.next()) != Token::EndArray) {
                if (!expect(t, Token::BeginArray, "a SMART entry is not [index, attribute, internal id, threshold, flag]"))
                    return false;
                std::uint64_t index = 0, bytes[4] = {};
                if (!unsigned_value(scan.next(), kSmartEntries - 1, index, "a SMART entry's index")) return false;
                for (std::uint64_t& b : bytes)
                    if (!unsigned_value(scan.next(), 0xFF, b, "a SMART entry's byte")) return false;
                if (!expect(scan.next(), Token::EndArray, "a SMART entry is not [index, attribute, internal id, threshold, flag]"))
                    return false;
                if (!smart_entry(index, bytes)) return false;
            }
            return true;
        }
        if (!expect(t, Token::BeginObject, "smart is neither a list of entries nor a SMART table")) return false;
        bool attributes = false;
        while ((t = scan.next()) != Token::EndObject) {
            if (!expect(t, Token::Name, "not JSON")) return false;
            if (!scan.is(names::kAttributes)) {
                if (!skip()) return false;
                continue;
            }
            attributes = true;
            if (!expect(scan.next(), Token::BeginArray, "smart.attributes is not a list")) return false;
            while ((t = scan.next()) != Token::EndArray)
                if (!full_smart_entry(t)) return false;
        }
        if (!attributes) return fail("smart has no list of attributes");
        return true;
    }

    bool full_smart_entry(Token t) {
        if (!expect(t, Token::BeginObject, "a SMART attribute is not an object")) return false;
        constexpr std::string_view kBytes[4] = {names::kAttribute, names::kInternalId, names::kThreshold, names::kFlag};
        std::uint64_t index = 0, bytes[4] = {};
        unsigned found = 0;  // bit 4 for the index, bit i for byte i
        while ((t = scan.next()) != Token::EndObject) {
            if (!expect(t, Token::Name, "not JSON")) return false;
            if (scan.is(names::kIndex)) {
                if (!unsigned_value(scan.next(), kSmartEntries - 1, index, names::kIndex)) return false;
                found |= 16;
                continue;
            }
            bool known = false;
            for (unsigned b = 0; b < 4 && !known; ++b)
                if (scan.is(kBytes[b])) {
                    if (!unsigned_value(scan.next(), 0xFF, bytes[b], kBytes[b])) return false;
                    found |= 1u << b;
                    known = true;
                }
            if (!known && !skip()) return false;
        }
        if (found != 31) return fail("a SMART attribute lacks its index, attribute, internal_id, threshold or flag");
        return smart_entry(index, bytes);
    }

    // [{"offset": OFFSET, "bits": BITS}, ...]
    bool reserved_list() {
        if (!expect(scan.next(), Token::BeginArray, "reserved is not a list")) return false;
        Token t;
        while ((t = scan.next()) != Token::EndArray) {
            if (!expect(t, Token::BeginObject, "a reserved byte is not an object")) return false;
            std::uint64_t offset = 0, bits = 0;
            unsigned found = 0;
            while ((t = scan.next()) != Token::EndObject) {
                if (!expect(t, Token::Name, "not JSON")) return false;
                if (scan.is(names::kOffset)) {
                    if (!unsigned_value(scan.next(), kImageSize - 1, offset, "a reserved byte's offset")) return false;
                    found |= 1;
                } else if (scan.is(names::kBits)) {
                    if (!unsigned_value(scan.next(), 0xFF, bits, "a reserved byte's bits")) return false;
                    found |= 2;
                } else if (!skip()) {
                    return false;
                }
            }
            if (found != 3) return fail("a reserved byte lacks its offset or bits");
            if (reader.reserved_.size() == kImageSize) return fail("reserved lists more bytes than an image has");
            reader.reserved_.push_back({static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(bits)});
        }
        return true;
    }

    // What was read, made into the image.
    bool image() {
        if (!version) return fail("not a velkan-json document (it has no format_version)");
        if (!file) return fail("it has no file");
        if (!bytes_read) return fail("it has no bytes_read");
        if (settings && sections)
            return fail("it has both sections and settings: a document is velkan-json's full one or its compact one "
                        "(--compact), not both");
        if (!settings && !sections) return fail("it has neither settings nor sections");
        if (!smart) return fail("it has no smart");
        if (settings && !reserved) return fail("it has no reserved");

        const auto layout_at = static_cast<std::size_t>(&layout_setting() - entries.data());
        if (!reader.given_[layout_at]) return fail(std::string(layout_setting().setting->key) + " is missing");
        const unsigned l = layout_of(reader.raw_[layout_at]);
        if (layout && *layout != l)
            return fail("layout " + number_text(*layout) + " is not " + number_text(l) + ", the layout " +
                        std::string(layout_setting().setting->key) + " " + number_text(reader.raw_[layout_at]) +
                        " selects");
        CduImage& image = out.image;
        image.fill(0);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Setting& s = *entries[i].setting;
            if (!entries[i].in_layout(l)) {
                if (reader.given_[i])
                    return fail(std::string(s.key) + " is not a setting of layout " + number_text(l) +
                                ", whose bits it would write otherwise");
                continue;
            }
            if (!reader.given_[i])
                return fail(std::string(s.key) + " is missing: a document holds every setting of its layout");
            if (reader.raw_[i] > s.field.value_mask())
                return fail(std::string(s.key) + ": " + number_text(reader.raw_[i]) + " does not fit its field of " +
                            number_text(s.field.bit_count) + " bits");
            write_field(image.data(), s.field, reader.raw_[i]);
        }
        // Settings that read the same bits must say the same of them.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].in_layout(l) && read_field(image, entries[i].setting->field) != reader.raw_[i])
                return fail(std::string(entries[i].setting->key) + " " + number_text(reader.raw_[i]) +
                            " disagrees with another setting that reads its bits");
        for (unsigned e = 0; e < kSmartEntries; ++e) {
            if (!smart_given[e]) continue;
            for (unsigned b = 0; b < kSmartEntrySize; ++b)
                image[kSmartTableOffset + e * kSmartEntrySize + b] = static_cast<std::uint8_t>(smart_words[e] >> (8 * b));
        }
        const ReadMask& mask = layout_read_mask(l);
        for (const Reserved& at : reader.reserved_) {
            const std::uint8_t read = mask[at.offset];
            if (read == 0 || read == 0xFF)
                return fail("reserved byte " + number_text(at.offset) + ": no setting of layout " + number_text(l) +
                            " reads it in part");
            if ((at.bits & read) != 0) {
                char bits[8];
                std::snprintf(bits, sizeof bits, "0x%02x", at.bits & read);
                return fail("reserved byte " + number_text(at.offset) + ": bits " + bits +
                            " are read by a setting of layout " + number_text(l));
            }
            image[at.offset] = static_cast<std::uint8_t>(image[at.offset] | at.bits);
        }
        for (std::size_t at = out.bytes_read; at < kImageSize; ++at)
            if (image[at] != 0)
                return fail("byte " + number_text(at) + " lies past the bytes_read " + number_text(out.bytes_read) +
                            " of the document, where its image had no bytes, and is not 0");
        return true;
    }
};

bool DocumentReader::read(std::string_view text, DocumentImage& out, std::string& error) {
    error.clear();
    given_.fill(false);
    host_.clear();
    reserved_.clear();
    Reading reading(*this, text, out, error);
    if (!reading.document() || !reading.image()) return false;
    if (host_.empty()) {
        out.name.assign(file_);
    } else {
        out.name.assign(host_);
        out.name.push_back(':');
        out.name.append(file_);
    }
    return true;
}

}  // namespace velkan
