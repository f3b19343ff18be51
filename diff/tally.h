#pragma once

// Many images at once: for every setting, every SMART entry, every byte that
// may hold reserved bits and the bytes read, each distinct value the images
// hold, how many hold it and which are the first few of them; and, when
// asked, which bytes that no setting reads are not the same in all images. The counts grow with the number of distinct values;
// each image adds only its bytes read (4 bytes), which the JSON form lists.
// The images' names are the caller's, who keeps them all (the outputs name
// any image among the first that hold a value).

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
    std::uint32_t first[kNamedImages];  // the first images that hold it, by index

    std::span<const std::uint32_t> first_images() const noexcept {
        return {first, count < kNamedImages ? count : kNamedImages};
    }
};

// The values one setting (or SMART entry, or the bytes read) takes over the
// images.
class ValueCounts {
public:
    // Keys below direct_keys are found through a table indexed by the key:
    // a setting's field of up to eight bits has at most 256 values.
    explicit ValueCounts(std::size_t direct_keys = 0) : direct_(direct_keys, 0) {}

    void add(std::uint64_t key, const Description* description, std::uint32_t image) {
        // Inline for the common case, a direct key already seen.
        const std::uint32_t at = key < direct_.size() ? direct_[key] : 0;
        if (at != 0) count(values_[at - 1], image);
        else add_slowly(key, description, image);
    }

    bool differ() const noexcept { return values_.size() > 1; }
    // In the order each value first appeared.
    std::span<const ValueCount> values() const noexcept { return values_; }
    // Most common first, ties in the order of first appearance.
    std::vector<const ValueCount*> ranked() const;

private:
    static void count(ValueCount& v, std::uint32_t image) noexcept {
        if (v.count < kNamedImages) v.first[v.count] = image;
        ++v.count;
    }
    void add_slowly(std::uint64_t key, const Description* description, std::uint32_t image);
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
    // values' positions plus one (0 is a free slot), its size a power of
    // two, at most half full.
    std::vector<std::uint32_t> table_;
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

class Tally {
public:
    explicit Tally(UnreadBytes unread = UnreadBytes::Ignored);
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    // Decodes the image through the report's decoders and counts every value
    // its report shows. Images are numbered from 0 in the order added.
    void add(const CduImage& image, std::size_t bytes_read);

    std::uint32_t images() const noexcept { return images_; }
    std::size_t bytes_read_of(std::uint32_t image) const noexcept { return bytes_read_of_[image]; }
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
    // The runs of bytes that no setting of the layouts of the images reads
    // and that are not the same in all images; empty unless compared.
    std::vector<ByteRange> unread() const;

private:
    // Counts what the decoders write for the current image.
    class Recorder final : public ReportStream {
    public:
        explicit Recorder(Tally& tally) noexcept : tally_(tally) {}
        void heading(const Heading&) override {}
        void numeric_line(const Setting& setting, unsigned, std::int32_t value) override;
        void enumerated_line(const Setting& setting, unsigned, std::int32_t value,
                             const Description* description) override;
        void smart_attributes(std::span<const SmartAttribute> defined) override;
        // The settings after the last one the report printed are absent.
        void finish();

    private:
        // Counts the settings up to `end` as absent from the image.
        void absent_until(std::size_t end);

        Tally& tally_;
        CataloguePlace place_;
        std::size_t next_ = 0;  // the first setting of settings_ not counted yet for the image
    };

    // Counts the reserved bits of the image and notes its unread bytes.
    void add_bytes(const CduImage& image);

    std::vector<TalliedSetting> settings_;  // as catalogue(), one for one
    std::array<ValueCounts, kSmartEntries> smart_;
    std::vector<TalliedReserved> reserved_;
    ValueCounts bytes_read_;
    std::vector<std::uint32_t> bytes_read_of_;
    std::uint32_t images_ = 0;
    // The unread bytes: the first image's, and which bytes any later image
    // does not hold the same; the layouts (bit L for layout L) of the images.
    UnreadBytes unread_;
    CduImage first_image_{};
    std::array<std::uint8_t, kImageSize> byte_differs_{};
    unsigned layouts_ = 0;
};

// Where a long output goes as it is made: write(context, text) is called
// with each piece in order.
struct OutputSink {
    void (*write)(void* context, std::string_view text);
    void* context;
};

// The tally as velkan-diff prints it for more than two images; empty when
// nothing differs. paths[i] names image i. For the bytes read, each setting
// and each SMART entry that is not the same in all images:
//   [Section / Group] Label: 3 values in 5 images
//     1 (500ms): 3 images
//     0 (250ms): 1 image: b.bin
//     absent: 1 image: c.bin
// one line for each value, most common first (ties in the order of first
// appearance); every value but the first names its images, ten at most,
// then "and N more", shown as file names are (writers/file_name.h). The
// bytes read are "[Image] bytes read", SMART entries "[SMART] 07" with
// "empty" for an entry that is not defined, reserved bits "[Reserved] byte
// 1542" with values such as "0x0c". Last, when compared, one line for each
// run of unread bytes that are not the same in all images:
//   [Unread] bytes 1916-1919: not the same in all images
std::string tally_text(const Tally& tally, std::span<const std::string_view> paths);
// The same text in pieces, so that it need not be held whole.
void write_tally_text(const Tally& tally, std::span<const std::string_view> paths, OutputSink sink);

// The tally as one JSON document, also when nothing differs: the shape is
// described in velkan-diff(1). The string form is laid out indented and
// ends in a newline.
void write_tally_json(const Tally& tally, std::span<const std::string_view> paths,
                      JsonWriter& out);
std::string tally_json(const Tally& tally, std::span<const std::string_view> paths);

}  // namespace velkan
