#pragma once

// Many images at once: for every setting, every SMART entry, every byte that
// may hold reserved bits and the bytes read, each distinct value the images
// hold, how many hold it and which are the first few of them; and, when
// asked, which bytes that no setting reads are not the same in all images.
// Its memory is bounded whatever the number of images: each setting keeps at
// most kListedValues values, and counts the images that hold any later one
// as one sum; it keeps no record of each image but the shown names of those
// it lists (when it keeps names at all), up to kNamedBytes of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/compare.h"
#include "model/catalogue.h"
#include "model/report_stream.h"
#include "sections/sections.h"
#include "writers/json_writer.h"

namespace velkan {

// How many of the images that hold a value are kept, and named.
inline constexpr std::size_t kNamedImages = 10;
// How many distinct values of one setting (SMART entry, byte of reserved
// bits, bytes read) are kept and listed: a fleet of up to this many images
// has every value listed. The images that hold a value first seen after
// these are counted together, as "other values".
inline constexpr std::size_t kListedValues = 10000;
// How many bytes of shown names a tally that keeps names holds at most; the
// images added after it is full are counted but named by no value.
inline constexpr std::size_t kNamedBytes = 8u << 20;

// A value is kept as a key: a setting's value as its 32-bit pattern, or
// kAbsent for an image whose report does not print the setting; a SMART
// entry's smart_key (diff_text.h), 0 for an entry that is not defined; the
// bytes read as the number.
inline constexpr std::uint64_t kAbsent = std::uint64_t{1} << 32;
constexpr std::uint64_t setting_key(std::int32_t value) noexcept {
    return static_cast<std::uint32_t>(value);
}
constexpr std::int32_t setting_value(std::uint64_t key) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
}

// One distinct value and the images that hold it.
struct ValueCount {
    std::uint64_t key;
    const Description* description;  // a setting's, or nullptr
    std::uint32_t count;
    std::uint32_t named;  // how many of first are set
    // The first images that hold it: their indexes, or in a tally that keeps
    // names the places of their names (Tally::image_of tells the index).
    std::uint32_t first[kNamedImages];

    std::span<const std::uint32_t> first_images() const noexcept { return {first, named}; }
};

// The values one setting (or SMART entry, or the bytes read) takes over the
// images: the first kListedValues distinct ones, and how many images hold
// any other.
class ValueCounts {
public:
    // Keys below direct_keys are found through a table indexed by the key:
    // a setting's field of up to eight bits has at most 256 values.
    explicit ValueCounts(std::size_t direct_keys = 0) : direct_(direct_keys, 0) {}

    // Counts the image (as given, its index or another reference to it) as
    // holding the key; when may_name, it may be among the value's first
    // images. True when it is.
    bool add(std::uint64_t key, const Description* description, std::uint32_t image,
             bool may_name = true) {
        // Inline for the common case, a direct key already seen.
        const std::uint32_t at = key < direct_.size() ? direct_[key] : 0;
        if (at != 0) return count(values_[at - 1], image, may_name);
        return add_slowly(key, description, nullptr, image, may_name);
    }
    // The same for a setting's value, whose description is looked up only
    // when the value is new.
    bool add(std::uint64_t key, const Setting& setting, std::uint32_t image, bool may_name) {
        const std::uint32_t at = key < direct_.size() ? direct_[key] : 0;
        if (at != 0) return count(values_[at - 1], image, may_name);
        return add_slowly(key, nullptr, &setting, image, may_name);
    }

    bool differ() const noexcept { return values_.size() > 1 || other_images_ > 0; }
    // The values kept, in the order each first appeared.
    std::span<const ValueCount> values() const noexcept { return values_; }
    // The same, most common first, ties in the order of first appearance.
    std::vector<const ValueCount*> ranked() const;
    // How many images hold a value that is not kept (0 while every value is).
    std::uint64_t other_images() const noexcept { return other_images_; }

private:
    static bool count(ValueCount& v, std::uint32_t image, bool may_name) noexcept {
        ++v.count;
        if (v.named == kNamedImages || !may_name) return false;
        v.first[v.named++] = image;
        return true;
    }
    bool add_slowly(std::uint64_t key, const Description* description, const Setting* setting,
                    std::uint32_t image, bool may_name);
    std::uint32_t find(std::uint64_t key) const noexcept;
    void index(std::uint32_t at);

    std::vector<ValueCount> values_;
    // Positions in values_ plus one (0: no such value yet), for keys below
    // direct_.size(), by key.
    std::vector<std::uint32_t> direct_;
    // The other values' positions, searched one by one while there are few
    // of them.
    std::vector<std::uint32_t> others_;
    // Once there are more: an open-addressing hash table of the other
    // values' positions plus one (0 is a free slot), each with bits of its
    // key's hash, its size a power of two, at most half full.
    std::vector<std::uint32_t> table_;
    // With the table, a bit for each hash of the keys it holds.
    std::vector<std::uint64_t> filter_;
    std::uint64_t other_images_ = 0;
};

struct TalliedSetting {
    const CatalogueEntry* entry;
    ValueCounts counts;
};

// A byte where some layout may hold reserved bits, and the reserved bits the
// images hold there, each in its own layout (0 where its layout reads the
// byte whole or not at all), as velkan-check finds them.
struct TalliedReserved {
    std::uint16_t offset;
    ValueCounts counts;
};

// Where the names of the images come from.
enum class TallyNames {
    Given,  // the caller gives every image's name to the text writer
    Kept,   // add() is given each image's name, and the tally keeps those it lists
};

class Tally {
public:
    explicit Tally(UnreadBytes unread = UnreadBytes::Ignored, TallyNames names = TallyNames::Given);
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    // Counts every value the image's report shows: its settings, read from
    // the catalogue's fields, its SMART entries through their decoder.
    // Images are numbered from 0 in the order added. The name is used only
    // when names are kept: its shown form (as writers/file_name.h makes it)
    // is worked out here, once, if the image is among the first of any
    // value.
    void add(const CduImage& image, std::size_t bytes_read, std::string_view name = {});

    std::uint32_t images() const noexcept { return images_; }
    // Whether any setting, SMART entry, reserved bits, the bytes read or
    // (when compared) an unread byte is not the same in all images.
    bool any() const;

    const ValueCounts& bytes_read() const noexcept { return bytes_read_; }
    // Every setting any layout prints, in the catalogue's report order.
    std::span<const TalliedSetting> settings() const noexcept { return settings_; }
    // By index.
    std::span<const ValueCounts> smart() const noexcept { return smart_; }
    // By offset: every byte where any layout may hold reserved bits.
    std::span<const TalliedReserved> reserved() const noexcept { return reserved_; }
    bool unread_compared() const noexcept { return unread_ == UnreadBytes::Compared; }
    // The runs of bytes in which two images differ that neither image's
    // layout reads (no setting of it reads any bit of the byte); empty
    // unless compared.
    std::vector<ByteRange> unread() const;

    bool names_kept() const noexcept { return names_ == TallyNames::Kept; }
    // An image among a value's first (ValueCount::first): its index, and
    // when names are kept its shown name.
    std::uint32_t image_of(std::uint32_t first) const noexcept {
        return names_ == TallyNames::Kept ? named_[first].image : first;
    }
    std::string_view listed_name(std::uint32_t first) const noexcept {
        const std::size_t start = first == 0 ? 0 : named_[first - 1].end;
        return std::string_view(shown_names_).substr(start, named_[first].end - start);
    }
    // The shown name of an image by its index, when names are kept and the
    // image is among the first of some value; else empty.
    std::string_view shown_name(std::uint32_t image) const noexcept;

private:
    // Counts the SMART entries the decoder finds in the current image.
    class SmartRecorder final : public ReportStream {
    public:
        explicit SmartRecorder(Tally& tally) noexcept : tally_(tally) {}
        void heading(const Heading&) override {}
        void numeric_line(const Setting&, unsigned, std::int32_t) override {}
        void enumerated_line(const Setting&, unsigned, std::int32_t, const Description*) override {}
        void smart_attributes(std::span<const SmartAttribute> defined) override;

    private:
        Tally& tally_;
    };

    // Counts the key for the current image, noting whether it is named.
    void count(ValueCounts& counts, std::uint64_t key, const Description* description) {
        named_now_ |= counts.add(key, description, first_, may_name_);
    }
    // Counts the reserved bits of the image and notes its unread bytes.
    void add_bytes(const CduImage& image, unsigned layout);

    std::vector<TalliedSetting> settings_;  // as catalogue(), one for one
    std::array<ValueCounts, kSmartEntries> smart_;
    std::vector<TalliedReserved> reserved_;
    ValueCounts bytes_read_;
    std::uint32_t images_ = 0;
    // The unread bytes: for each byte, the value of the first image whose
    // layout does not read it, whether there has been one, and whether any
    // later such image holds another.
    UnreadBytes unread_;
    std::array<std::uint8_t, kImageSize> unread_first_{};
    std::array<std::uint8_t, kImageSize> unread_seen_{};
    std::array<std::uint8_t, kImageSize> byte_differs_{};
    // The names kept: the shown names one after another, and for each named
    // image (in the order added) where its name ends.
    struct NamedImage {
        std::uint32_t image;
        std::uint32_t end;
    };
    TallyNames names_;
    std::string shown_names_;
    std::vector<NamedImage> named_;
    std::uint32_t first_ = 0;  // the current image as a value's first image refers to it
    bool may_name_ = true;     // the current image may be named
    bool named_now_ = false;   // the current image is named
};

// Where a long output goes as it is made: write(context, text) is called
// with each piece in order.
struct OutputSink {
    void (*write)(void* context, std::string_view text);
    void* context;
};

// The tally as velkan-diff prints it for more than two images; empty when
// nothing differs. For the bytes read, each setting and each SMART entry
// that is not the same in all images:
//   [Section / Group] Label: 3 values in 5 images
//     1 (500ms): 3 images
//     0 (250ms): 1 image: b.bin
//     absent: 1 image: c.bin
// one line for each value, most common first (ties in the order of first
// appearance); every value but the first names its images, ten at most,
// then "and N more", shown as file names are (writers/file_name.h). The
// bytes read are "[Image] bytes read", SMART entries "[SMART] 07" with
// "empty" for an entry that is not defined, reserved bits "[Reserved] byte
// 1542" with values such as "0x0c". A setting with more values than are
// kept says so in its heading and ends with the images that hold the others:
//   [Section] Label: more than 10000 values in 200000 images
//     ...
//     other values: 189950 images
// Last, when compared, one line for each run of unread bytes that are not
// the same in all images:
//   [Unread] bytes 1916-1919: not the same in all images
// paths[i] names image i; without paths, the tally's kept names do.
std::string tally_text(const Tally& tally, std::span<const std::string_view> paths);
std::string tally_text(const Tally& tally);
// The same text in pieces, so that it need not be held whole.
void write_tally_text(const Tally& tally, std::span<const std::string_view> paths, OutputSink sink);
void write_tally_text(const Tally& tally, OutputSink sink);

// The tally as one JSON document, also when nothing differs: the shape is
// described in velkan-diff(1). It begins with the list of every image, which
// may be written as the images are tallied, so that their names need not be
// kept: begin_tally_json, then write_tallied_image_json for each image added,
// then end_tally_json.
void begin_tally_json(JsonWriter& out);
void write_tallied_image_json(JsonWriter& out, std::string_view path, std::size_t bytes_read);
void end_tally_json(const Tally& tally, JsonWriter& out);

// Or all at once, from each image's name and bytes read. The string form is
// laid out indented and ends in a newline.
struct TalliedImage {
    std::string_view file;
    std::size_t bytes_read;
};
void write_tally_json(const Tally& tally, std::span<const TalliedImage> images, JsonWriter& out);
std::string tally_json(const Tally& tally, std::span<const TalliedImage> images);

}  // namespace velkan
