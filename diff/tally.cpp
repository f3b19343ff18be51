#include "diff/tally.h"

#include <algorithm>
#include <vector>

#include "diff/diff_text.h"
#include "writers/file_name.h"
#include "writers/json_names.h"
#include "writers/json_text.h"

namespace velkan {

namespace {

// Up to this many values are searched one by one; more go into a hash table.
constexpr std::size_t kSearched = 8;
// Also what find gets for a direct key not seen yet: its slot holds 0, and 0 - 1 wraps round to
// this value.
constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

void append_count(std::string& out, std::uint32_t count) {
    append_json_number(out, count);
    out.append(count == 1 ? " image" : " images");
}

// "3 values in 5 images", or "more than 10000 values in ..." when not all are kept
void append_summary(std::string& out, const ValueCounts& counts, std::uint32_t images) {
    out.append(counts.other_images() > 0 ? ": more than " : ": ");
    append_json_number(out, static_cast<std::int64_t>(counts.values().size()));
    out.append(" values in ");
    append_count(out, images);
    out.push_back('\n');
}

// The value lines: every value but the first names its images; last, the
// images that hold the values not kept.
template <typename AppendName, typename AppendValue>
void append_value_lines(std::string& out, const ValueCounts& counts, AppendName append_name,
                        AppendValue append_value) {
    bool first = true;
    for (const ValueCount* v : counts.ranked()) {
        out.append("  ");
        append_value(*v);
        out.append(": ");
        append_count(out, v->count);
        // Images added once the names kept are full are named nowhere: a
        // value only they hold gives its count alone.
        if (!first && v->named > 0) {
            out.append(": ");
            const std::span<const std::uint32_t> named = v->first_images();
            for (std::size_t i = 0; i < named.size(); ++i) {
                if (i != 0) out.append(", ");
                append_name(named[i]);
            }
            if (v->count > named.size()) {
                out.append(" and ");
                append_json_number(out, v->count - static_cast<std::int64_t>(named.size()));
                out.append(" more");
            }
        }
        first = false;
        out.push_back('\n');
    }
    if (counts.other_images() == 0) return;
    out.append("  other values: ");
    append_json_number(out, static_cast<std::int64_t>(counts.other_images()));
    out.append(counts.other_images() == 1 ? " image\n" : " images\n");
}

void append_setting_value(std::string& out, const ValueCount& v) {
    // kAbsent marks a setting that the image's report did not print. It must be tested before
    // setting_value, which is for keys made from a value.
    if (v.key == kAbsent) out.append("absent");
    else append_value(out, setting_value(v.key), v.description);
}

// [{"value": ..., (its description), "count": N, "images": [I, ...]}, ...],
// most common first.
template <typename WriteValue>
void write_values_json(JsonWriter& out, const Tally& tally, const ValueCounts& counts,
                       WriteValue write_value) {
    namespace names = json_names;
    out.begin_array();
    for (const ValueCount* v : counts.ranked()) {
        out.begin_object();
        out.key(names::kValue);
        write_value(*v);
        out.key(names::kCount);
        out.number(v->count);
        out.key(names::kImages);
        out.begin_array();
        for (const std::uint32_t first : v->first_images()) out.number(tally.image_of(first));
        out.end_array();
        out.end_object();
    }
    out.end_array();
}

// In the object of a setting, SMART entry or byte that has more values than
// are kept: "other_values": {"count": N}, the images that hold the others.
// (The bytes read have at most kImageSize + 1 values, all kept.)
void write_other_values_json(JsonWriter& out, const ValueCounts& counts) {
    static_assert(kListedValues > kImageSize + 1);
    namespace names = json_names;
    if (counts.other_images() == 0) return;
    out.key(names::kOtherValues);
    out.begin_object();
    out.key(names::kCount);
    out.number(static_cast<std::int64_t>(counts.other_images()));
    out.end_object();
}

}  // namespace

namespace {

// A slot of the hash table holds a value's position plus one in its low
// bits and, above them, bits of the key's hash that do not choose the slot:
// a search for a key that is not there (most keys, once a setting has all
// the values it keeps) seldom reads a value to compare.
constexpr unsigned kPositionBits = 14;
constexpr std::uint32_t kPositionMask = (1u << kPositionBits) - 1;
static_assert(kListedValues < kPositionMask);

std::uint64_t hash_of(std::uint64_t key) noexcept { return key * 0x9E3779B97F4A7C15ull; }
std::size_t hash_slot(std::uint64_t hash, std::size_t mask) noexcept {
    return static_cast<std::size_t>(hash >> 32) & mask;
}
std::uint32_t hash_tag(std::uint64_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> (64 - (32 - kPositionBits))) << kPositionBits;
}
// Before the table, a filter of one bit for each of 65536 hashes (other
// bits of the hash again), small enough to stay in the cache: most keys
// that are not in the table are known not to be without reading it.
constexpr std::size_t kFilterBits = 1u << 16;
std::size_t filter_bit(std::uint64_t hash) noexcept { return static_cast<std::size_t>(hash >> 16) & (kFilterBits - 1); }

}  // namespace

std::uint32_t ValueCounts::find(std::uint64_t key) const noexcept {
    if (key < direct_.size()) return direct_[key] - 1;
    if (table_.empty()) {
        for (const std::uint32_t at : others_)
            if (values_[at].key == key) return at;
        return kNone;
    }
    const std::size_t mask = table_.size() - 1;
    const std::uint64_t hash = hash_of(key);
    const std::size_t bit = filter_bit(hash);
    if ((filter_[bit / 64] >> (bit % 64) & 1u) == 0) return kNone;
    const std::uint32_t tag = hash_tag(hash);
    for (std::size_t slot = hash_slot(hash, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t entry = table_[slot];
        if (entry == 0) return kNone;
        if ((entry & ~kPositionMask) != tag) continue;
        const std::uint32_t at = (entry & kPositionMask) - 1;
        if (values_[at].key == key) return at;
    }
}

// Enters values_[at], which is not a direct key, among the others: in the
// list while it is short, else in the table, grown first when it would be
// more than half full.
void ValueCounts::index(std::uint32_t at) {
    if (table_.empty() && others_.size() < kSearched) {
        others_.push_back(at);
        return;
    }
    const auto place = [&](std::uint32_t i) {
        const std::size_t mask = table_.size() - 1;
        const std::uint64_t hash = hash_of(values_[i].key);
        std::size_t slot = hash_slot(hash, mask);
        while (table_[slot] != 0) slot = (slot + 1) & mask;
        table_[slot] = hash_tag(hash) | (i + 1);
        const std::size_t bit = filter_bit(hash);
        filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    };
    others_.push_back(at);
    if (2 * others_.size() > table_.size()) {
        if (table_.empty()) filter_.assign(kFilterBits / 64, 0);
        table_.assign(table_.empty() ? 4 * kSearched : 2 * table_.size(), 0);
        for (const std::uint32_t i : others_) place(i);
    } else {
        place(at);
    }
}

bool ValueCounts::add_slowly(std::uint64_t key, const Description* description,
                             const Setting* setting, std::uint32_t image, bool may_name) {
    std::uint32_t at = find(key);
    if (at == kNone) {
        if (values_.size() == kListedValues) {
            ++other_images_;
            return false;
        }
        at = static_cast<std::uint32_t>(values_.size());
        // Grown by doubling, but never past the values kept.
        if (values_.size() == values_.capacity())
            values_.reserve(std::min(kListedValues, std::max<std::size_t>(4, 2 * values_.size())));
        if (setting != nullptr && key != kAbsent && setting->kind == Kind::Enumerated)
            description = describe(setting->descriptions, static_cast<std::uint32_t>(key));
        values_.push_back(ValueCount{key, description, 0, 0, {}});
        if (key < direct_.size()) direct_[key] = at + 1;
        else index(at);
    }
    return count(values_[at], image, may_name);
}

std::vector<const ValueCount*> ValueCounts::ranked() const {
    std::vector<const ValueCount*> ranked;
    ranked.reserve(values_.size());
    for (const ValueCount& v : values_) ranked.push_back(&v);
    // Values with equal counts keep the order in which they were first seen, so the same images in
    // the same order give the same output: counts of 2, 5 and 2 come out as the 5, then the two 2s
    // as they were met. The pointers lead into values_, so they must not be used after another
    // value is added.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const ValueCount* x, const ValueCount* y) { return x->count > y->count; });
    return ranked;
}

Tally::Tally(UnreadBytes unread, TallyNames names) : unread_(unread), names_(names) {
    settings_.reserve(catalogue().size());
    for (const CatalogueEntry& e : catalogue())
        settings_.push_back({&e, ValueCounts(e.setting->field.bit_count <= 8 ? 256 : 0)});
    // The key of an entry that is not defined, 0, is the most common.
    smart_.fill(ValueCounts(1));
    // Every byte where any layout may hold reserved bits, by offset.
    std::array<bool, kImageSize> partly{};
    for (unsigned layout = 0; layout < kLayouts; ++layout)
        for (const std::uint16_t at : partly_read_bytes(layout)) partly[at] = true;
    for (std::size_t at = 0; at < kImageSize; ++at)
        if (partly[at]) reserved_.push_back({static_cast<std::uint16_t>(at), ValueCounts(256)});
}

void Tally::add_bytes(const CduImage& image, unsigned layout) {
    const ReadMask& mask = layout_read_mask(layout);
    for (TalliedReserved& r : reserved_) count(r.counts, reserved_bits(image, mask, r.offset), nullptr);
    if (unread_ != UnreadBytes::Compared) return;
    // A byte the image's layout reads is compared as settings and reserved
    // bits are; the others against the first image that does not read them
    // either, whatever its layout.
    for (std::size_t at = 0; at < kImageSize; ++at) {
        if (mask[at] != 0) continue;
        if (unread_seen_[at] == 0) {
            unread_seen_[at] = 1;
            unread_first_[at] = image[at];
        } else {
            byte_differs_[at] |= static_cast<std::uint8_t>(image[at] != unread_first_[at]);
        }
    }
}

std::vector<ByteRange> Tally::unread() const {
    std::vector<ByteRange> runs;
    if (unread_ != UnreadBytes::Compared) return runs;
    for (std::size_t at = 0; at < kImageSize;) {
        if (byte_differs_[at] == 0) {
            ++at;
            continue;
        }
        const std::size_t first = at;
        while (at < kImageSize && byte_differs_[at] != 0) ++at;
        runs.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(at - 1)});
    }
    return runs;
}

std::string_view Tally::shown_name(std::uint32_t image) const noexcept {
    const auto at = std::lower_bound(named_.begin(), named_.end(), image,
                                     [](const NamedImage& n, std::uint32_t i) { return n.image < i; });
    if (at == named_.end() || at->image != image) return {};
    return listed_name(static_cast<std::uint32_t>(at - named_.begin()));
}

void Tally::SmartRecorder::smart_attributes(std::span<const SmartAttribute> defined) {
    std::array<std::uint64_t, kSmartEntries> keys{};  // 0: not defined
    for (const SmartAttribute& e : defined) keys[e.index] = smart_key(e);
    for (unsigned i = 0; i < kSmartEntries; ++i) tally_.count(tally_.smart_[i], keys[i], nullptr);
}

void Tally::add(const CduImage& image, std::size_t bytes_read, std::string_view name) {
    // Once the names kept fill their room, later images are named nowhere.
    may_name_ = names_ != TallyNames::Kept ||
                shown_names_.size() + named_.size() * sizeof(NamedImage) < kNamedBytes;
    named_now_ = false;
    // With names kept, a value's first images are the places of their names.
    first_ = names_ == TallyNames::Kept ? static_cast<std::uint32_t>(named_.size()) : images_;
    // The settings as the report prints them: the catalogue holds those of
    // every layout, each read from its field as the report's table reads it
    // (its raw bits are its key); those of other layouts are absent.
    const unsigned layout = image_layout(image);
    for (TalliedSetting& s : settings_) {
        if (!s.entry->in_layout(layout)) {
            count(s.counts, kAbsent, nullptr);
            continue;
        }
        const Setting& setting = *s.entry->setting;
        named_now_ |= s.counts.add(read_field(image, setting.field), setting, first_, may_name_);
    }
    SmartRecorder smart(*this);
    write_smart_settings(image, smart);
    add_bytes(image, layout);
    count(bytes_read_, bytes_read, nullptr);
    if (names_ == TallyNames::Kept && named_now_) {
        append_shown_name(shown_names_, name);
        named_.push_back({images_, static_cast<std::uint32_t>(shown_names_.size())});
    }
    ++images_;
}

bool Tally::any() const {
    if (bytes_read_.differ()) return true;
    for (const TalliedSetting& s : settings_)
        if (s.counts.differ()) return true;
    for (const ValueCounts& e : smart_)
        if (e.differ()) return true;
    for (const TalliedReserved& r : reserved_)
        if (r.counts.differ()) return true;
    // unread() is empty when unread bytes are not compared, so no separate test is needed.
    return !unread().empty();
}

namespace {

// The output made in a buffer that is handed on whenever it grows large.
class Pieces {
public:
    // kPiece is the size at which the text is handed on, not a limit: text can pass it between two
    // checks, and the double reserve leaves room for that.
    explicit Pieces(OutputSink sink) : sink_(sink) { text.reserve(2 * kPiece); }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;
    // Hands on what is left below the threshold; the output is complete only once the object is
    // gone.
    ~Pieces() { hand_on(); }

    void hand_on_when_full() {
        if (text.size() >= kPiece) hand_on();
    }

    std::string text;

private:
    static constexpr std::size_t kPiece = 64 * 1024;
    void hand_on() {
        if (!text.empty()) sink_.write(sink_.context, text);
        text.clear();
    }
    OutputSink sink_;
};

// The sink keeps a pointer to the string, which must outlive it.
OutputSink to_string(std::string& out) {
    const auto append = [](void* context, std::string_view text) {
        static_cast<std::string*>(context)->append(text);
    };
    return {append, &out};
}

}  // namespace

namespace {

// The text, each image named by append_name(out, image).
template <typename AppendName>
void write_text(const Tally& tally, OutputSink sink, AppendName append_name) {
    Pieces pieces(sink);
    std::string& out = pieces.text;
    const std::uint32_t images = tally.images();
    const auto name = [&](std::uint32_t image) { append_name(out, image); };
    // The heading given, then a line for each value.
    const auto block = [&](const ValueCounts& counts, auto append_value) {
        append_summary(out, counts, images);
        append_value_lines(out, counts, name, [&](const ValueCount& v) {
            pieces.hand_on_when_full();
            append_value(v);
        });
    };
    if (tally.bytes_read().differ()) {
        out.append("[Image] bytes read");
        block(tally.bytes_read(), [&](const ValueCount& v) {
            append_json_number(out, static_cast<std::int64_t>(v.key));
        });
    }
    for (const TalliedSetting& s : tally.settings()) {
        if (!s.counts.differ()) continue;
        out.append(place_text(*s.entry));
        block(s.counts, [&](const ValueCount& v) { append_setting_value(out, v); });
    }
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        const ValueCounts& e = tally.smart()[i];
        if (!e.differ()) continue;
        append_smart_place(out, i);
        block(e, [&](const ValueCount& v) {
            append_entry(out, smart_entry(i, static_cast<std::uint32_t>(v.key)));
        });
    }
    for (const TalliedReserved& r : tally.reserved()) {
        if (!r.counts.differ()) continue;
        append_reserved_place(out, r.offset);
        block(r.counts, [&](const ValueCount& v) {
            append_hex_byte(out, static_cast<std::uint8_t>(v.key));
        });
    }
    for (const ByteRange& run : tally.unread()) {
        append_unread_place(out, run.first, run.last);
        out.append(": not the same in all images\n");
        pieces.hand_on_when_full();
    }
}

}  // namespace

void write_tally_text(const Tally& tally, std::span<const std::string_view> paths,
                      OutputSink sink) {
    write_text(tally, sink, [&](std::string& out, std::uint32_t first) {
        append_shown_name(out, paths[tally.image_of(first)]);
    });
}

void write_tally_text(const Tally& tally, OutputSink sink) {
    write_text(tally, sink, [&](std::string& out, std::uint32_t first) {
        out.append(tally.listed_name(first));
    });
}

void begin_tally_json(JsonWriter& out) {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kFormatVersion);
    out.number(kComparisonFormatVersion);
    out.key(names::kImages);
    out.begin_array();
}

void write_tallied_image_json(JsonWriter& out, std::string_view path, std::size_t bytes_read) {
    out.begin_object();
    write_file_json(out, path, bytes_read);
    out.end_object();
}

void end_tally_json(const Tally& tally, JsonWriter& out) {
    namespace names = json_names;
    out.end_array();

    // The bytes read are a list of values, as a setting's are, or none.
    out.key(names::kBytesRead);
    if (tally.bytes_read().differ()) {
        write_values_json(out, tally, tally.bytes_read(), [&](const ValueCount& v) {
            out.number(static_cast<std::int64_t>(v.key));
        });
    } else {
        out.begin_array();
        out.end_array();
    }

    out.key(names::kDifferences);
    out.begin_array();
    for (const TalliedSetting& s : tally.settings()) {
        if (!s.counts.differ()) continue;
        out.begin_object();
        write_place_json(out, *s.entry);
        out.key(names::kValues);
        write_values_json(out, tally, s.counts, [&](const ValueCount& v) {
            if (v.key == kAbsent) {
                out.null();
                out.key(names::kDescription);
                out.null();
                return;
            }
            out.number(setting_value(v.key));
            out.key(names::kDescription);
            if (v.description != nullptr) out.string(v.description->text);
            else out.null();
        });
        write_other_values_json(out, s.counts);
        out.end_object();
    }
    out.end_array();

    out.key(names::kSmart);
    out.begin_array();
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        if (!tally.smart()[i].differ()) continue;
        out.begin_object();
        out.key(names::kIndex);
        out.number(i);
        out.key(names::kValues);
        write_values_json(out, tally, tally.smart()[i], [&](const ValueCount& v) {
            write_entry_json(out, smart_entry(i, static_cast<std::uint32_t>(v.key)));
        });
        write_other_values_json(out, tally.smart()[i]);
        out.end_object();
    }
    out.end_array();

    out.key(names::kReserved);
    out.begin_array();
    for (const TalliedReserved& r : tally.reserved()) {
        if (!r.counts.differ()) continue;
        out.begin_object();
        out.key(names::kOffset);
        out.number(r.offset);
        out.key(names::kValues);
        write_values_json(out, tally, r.counts, [&](const ValueCount& v) {
            out.number(static_cast<std::int64_t>(v.key));
        });
        write_other_values_json(out, r.counts);
        out.end_object();
    }
    out.end_array();

    if (tally.unread_compared()) {
        out.key(names::kUnread);
        out.begin_array();
        for (const ByteRange& run : tally.unread()) write_byte_range_json(out, run.first, run.last);
        out.end_array();
    }
    out.end_object();
    out.end_document();
}

void write_tally_json(const Tally& tally, std::span<const TalliedImage> images, JsonWriter& out) {
    begin_tally_json(out);
    for (const TalliedImage& image : images) write_tallied_image_json(out, image.file, image.bytes_read);
    end_tally_json(tally, out);
}

std::string tally_text(const Tally& tally, std::span<const std::string_view> paths) {
    std::string out;
    // The buffer inside write_tally_text is handed on by its destructor before the call returns,
    // so out is complete here.
    write_tally_text(tally, paths, to_string(out));
    return out;
}

std::string tally_text(const Tally& tally) {
    std::string out;
    write_tally_text(tally, to_string(out));
    return out;
}

std::string tally_json(const Tally& tally, std::span<const TalliedImage> images) {
    std::string text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    write_tally_json(tally, images, out);
    out.flush();
    return text;
}

}  // namespace velkan
