#pragma once

// Every setting the report can print, with where it stands in the report and
// which power-management layouts print it, and the bytes each layout reads.
// Programs that look settings up by key (to write or check an image) use
// this list, and programs that go through every setting (to list, check,
// count or compare them) follow its order. It is taken from a report's
// decoder, handed to it: the catalogue every program uses is the one of the
// section decoders (write_sections), made from them while compiling, in
// sections/catalogue.h, so it cannot disagree with the report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/report.h"
#include "model/report_stream.h"
#include "model/setting.h"

namespace velkan {

struct CatalogueEntry {
    const Setting* setting;
    std::string_view section;      // the section's title
    std::string_view section_key;
    std::string_view group;        // "Sensor 1", or empty outside a group
    std::string_view group_key;
    std::uint8_t layouts;          // bit L set when layout L (0, 1 or 2) prints the setting

    constexpr bool in_layout(unsigned layout) const noexcept { return (layouts >> layout & 1u) != 0; }
};

// A section of the report and its settings, which stand together in the
// catalogue.
struct CatalogueSection {
    std::string_view title;
    std::string_view key;
    std::span<const CatalogueEntry> entries;
};

// The power-management layouts that select settings of their own; any other
// value of the layout field prints no block, as 0 does.
inline constexpr unsigned kLayouts = 3;
constexpr unsigned layout_of(std::uint32_t pm_version_value) noexcept {
    return pm_version_value < kLayouts ? static_cast<unsigned>(pm_version_value) : 0u;
}

// The room the catalogue has for settings and sections. The tables hold 106
// settings in 11 sections; tables that outgrow this room do not compile,
// rather than leave a setting out.
inline constexpr std::size_t kCatalogueCapacity = 128;
inline constexpr std::size_t kCatalogueSectionCapacity = 16;

// Which bits of each byte the settings of a layout read: each setting's
// field mask (field.h) in every byte its field spans, and the whole SMART
// table. Bytes that no setting reads are 0.
using ReadMask = std::array<std::uint8_t, kImageSize>;

// The reserved bits set in byte `at`: in a byte that the mask reads in
// part, the bits outside it; 0 in a byte it reads whole or not at all.
constexpr std::uint8_t reserved_bits(const CduImage& image, const ReadMask& mask,
                                     std::size_t at) noexcept {
    const std::uint8_t read = mask[at];
    if (read == 0 || read == 0xFF) return 0;
    return static_cast<std::uint8_t>(image[at] & ~read);
}

namespace detail {
// Stop the program with a message when a catalogue made while it runs (a
// test's) cannot be made; reached while compiling, as the report's
// catalogue is made, they make the build fail instead (field.h).
[[noreturn]] void catalogue_outgrown(const char* what, std::size_t capacity) noexcept;
[[noreturn]] void catalogue_out_of_order(std::string_view key) noexcept;
[[noreturn]] void catalogue_section_apart(std::string_view section_key) noexcept;
[[noreturn]] void catalogue_without_layout_setting() noexcept;
}  // namespace detail

// The catalogue of the settings a decoder prints, taken from the decoder by
// writing the report of an image in each layout. It is constexpr: the
// report's is made while compiling, from the decoders themselves
// (sections/catalogue.h), and what it gives stays valid as long as it
// does. Tables that outgrow its room, or layouts that print settings in
// different orders, make that a compile error, and stop a program that
// makes a catalogue of another decoder while it runs with a message, rather
// than leave a setting out.
class Catalogue {
public:
    constexpr explicit Catalogue(ReportDecoder decoder) noexcept;
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // The report order of every setting of every layout: each layout's
    // report prints its settings in this order, leaving out those of the
    // others. A setting that only some layouts print stands where their
    // reports print it: layout 2's link power states right after the layout
    // version, then layout 1's options, then DevSleep, which only layout 1
    // prints.
    constexpr std::span<const CatalogueEntry> entries() const noexcept {
        return {entries_.data(), count_};
    }
    // The sections in the same order, each with its run of entries().
    constexpr std::span<const CatalogueSection> sections() const noexcept {
        return {sections_.data(), section_count_};
    }
    // The entry with this key, or nullptr.
    constexpr const CatalogueEntry* find(std::string_view key) const noexcept {
        for (const CatalogueEntry& entry : entries())
            if (entry.setting->key == key) return &entry;
        return nullptr;
    }
    // The setting that holds the power-management layout.
    constexpr const CatalogueEntry& layout_entry() const noexcept { return *layout_entry_; }

private:
    class Collector;  // enters the settings of one layout's report
    constexpr std::size_t enter(std::size_t at, const CatalogueEntry& entry, unsigned layout) noexcept;
    constexpr void find_sections() noexcept;

    std::array<CatalogueEntry, kCatalogueCapacity> entries_{};
    std::size_t count_ = 0;
    std::array<CatalogueSection, kCatalogueSectionCapacity> sections_{};
    std::size_t section_count_ = 0;
    const CatalogueEntry* layout_entry_ = nullptr;
};

// Enters the settings one layout's report prints, in its order.
class Catalogue::Collector final : public ReportStream {
public:
    constexpr Collector(Catalogue& catalogue, unsigned layout) noexcept
        : catalogue_(catalogue), layout_(layout) {}

    constexpr void heading(const Heading& heading) override {
        if (heading.level == HeadingLevel::Section) {
            section_ = heading.title();
            section_key_ = heading.key;
            group_ = group_key_ = {};
        } else {
            group_ = heading.name();
            group_key_ = heading.key;
        }
    }
    constexpr void numeric_line(const Setting& setting, unsigned, std::int32_t) override { add(setting); }
    constexpr void enumerated_line(const Setting& setting, unsigned, std::int32_t,
                                   const Description*) override {
        add(setting);
    }
    constexpr void smart_attributes(std::span<const SmartAttribute>) override {}

private:
    constexpr void add(const Setting& setting) noexcept {
        next_ = catalogue_.enter(next_, {&setting, section_, section_key_, group_, group_key_, 0},
                                 layout_);
    }

    Catalogue& catalogue_;
    unsigned layout_;
    std::size_t next_ = 0;  // where a setting the catalogue lacks goes
    std::string_view section_, section_key_, group_, group_key_;
};

constexpr Catalogue::Catalogue(ReportDecoder decoder) noexcept {
    // Layout 1 first, then the settings of layout 2 and layout 0 that it
    // lacks, each right after the setting its own report prints before it.
    for (const unsigned layout : {1u, 2u, 0u}) {
        CduImage image{};
        write_field(image.data(), kPmVersionField, layout);
        Collector collector(*this, layout);
        decoder(image, collector);
    }
    find_sections();
    layout_entry_ = find("power_management_version");
    if (layout_entry_ == nullptr) detail::catalogue_without_layout_setting();
}

// Enters the setting of `layout` that its report prints after the entry
// before `at` (every setting it printed before is there already): marks it
// when it is there, else puts it at `at`. Returns the position after it.
constexpr std::size_t Catalogue::enter(std::size_t at, const CatalogueEntry& entry,
                                       unsigned layout) noexcept {
    const auto bit = static_cast<std::uint8_t>(1u << layout);
    // A setting another layout entered is most often right at `at`: looked
    // for from there on first, then before it, where it would be out of order.
    for (std::size_t i = at; i < count_; ++i) {
        if (entries_[i].setting != entry.setting) continue;
        entries_[i].layouts |= bit;
        return i + 1;
    }
    for (std::size_t i = 0; i < at && i < count_; ++i)
        // Before the setting this layout printed before it: the layouts
        // would disagree on the order.
        if (entries_[i].setting == entry.setting) detail::catalogue_out_of_order(entry.setting->key);
    if (count_ == entries_.size()) detail::catalogue_outgrown("settings", entries_.size());
    for (std::size_t i = count_; i > at; --i) entries_[i] = entries_[i - 1];
    entries_[at] = entry;
    entries_[at].layouts = bit;
    ++count_;
    return at + 1;
}

constexpr void Catalogue::find_sections() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        const CatalogueEntry& e = entries_[i];
        if (section_count_ > 0 && sections_[section_count_ - 1].key == e.section_key) {
            const std::span<const CatalogueEntry> run = sections_[section_count_ - 1].entries;
            sections_[section_count_ - 1].entries = {run.data(), run.size() + 1};
            continue;
        }
        for (std::size_t s = 0; s < section_count_; ++s)
            if (sections_[s].key == e.section_key) detail::catalogue_section_apart(e.section_key);
        if (section_count_ == sections_.size())
            detail::catalogue_outgrown("sections", sections_.size());
        sections_[section_count_++] = {e.section, e.section_key, {&entries_[i], 1}};
    }
}

// The bytes the settings of a catalogue read, layout by layout: each
// setting's field mask in every byte its field spans. Made apart from the
// catalogue, as the programs that look at bytes (check, diff, set,
// velkan-json's compact document for its reserved bits) use it; the
// report's is made while compiling, as its catalogue is.
class ReadBytes {
public:
    constexpr explicit ReadBytes(const Catalogue& catalogue) noexcept {
        for (unsigned layout = 0; layout < kLayouts; ++layout) {
            ReadMask& mask = masks_[layout];
            for (const CatalogueEntry& e : catalogue.entries()) {
                if (!e.in_layout(layout)) continue;
                const Field field = e.setting->field;
                for (unsigned b = 0; b < field.byte_count(); ++b) mask[field.offset + b] |= field.mask();
            }
            // The SMART table is read entry by entry, every byte whole.
            for (unsigned b = 0; b < kSmartEntries * kSmartEntrySize; ++b)
                mask[kSmartTableOffset + b] = 0xFF;
            // A byte read in part is one that a field narrower than a byte
            // reads, so there are no more of them than settings.
            std::size_t& n = partly_read_count_[layout];
            for (std::size_t at = 0; at < kImageSize; ++at)
                if (mask[at] != 0 && mask[at] != 0xFF)
                    partly_read_[layout][n++] = static_cast<std::uint16_t>(at);
        }
    }
    ReadBytes(const ReadBytes&) = delete;
    ReadBytes& operator=(const ReadBytes&) = delete;

    // The bits of each byte of the image that the settings of the layout
    // (0, 1 or 2) read.
    constexpr const ReadMask& mask(unsigned layout) const noexcept { return masks_[layout]; }
    // The bytes where the layout may hold reserved bits: those its settings
    // read only in part, by offset.
    constexpr std::span<const std::uint16_t> partly_read(unsigned layout) const noexcept {
        return {partly_read_[layout].data(), partly_read_count_[layout]};
    }

private:
    std::array<ReadMask, kLayouts> masks_{};
    std::array<std::array<std::uint16_t, kCatalogueCapacity>, kLayouts> partly_read_{};
    std::array<std::size_t, kLayouts> partly_read_count_{};
};

// The catalogue of the report every program prints, that of the section
// decoders (write_sections), and the bytes its settings read, both made
// while compiling. They are defined beside the decoders
// (sections/catalogue.h); the layers above reach them through these
// declarations and the functions below, or there.
const Catalogue& report_catalogue() noexcept;
const ReadBytes& report_read_bytes() noexcept;

// The report's catalogue, as Catalogue gives it.
inline std::span<const CatalogueEntry> catalogue() noexcept { return report_catalogue().entries(); }
inline std::span<const CatalogueSection> catalogue_sections() noexcept {
    return report_catalogue().sections();
}
inline const CatalogueEntry* find_setting(std::string_view key) noexcept {
    return report_catalogue().find(key);
}
inline const CatalogueEntry& layout_setting() noexcept { return report_catalogue().layout_entry(); }
inline const ReadMask& layout_read_mask(unsigned layout) noexcept {
    return report_read_bytes().mask(layout);
}
inline std::span<const std::uint16_t> partly_read_bytes(unsigned layout) noexcept {
    return report_read_bytes().partly_read(layout);
}

// The layout whose settings the image's report prints.
inline unsigned image_layout(const CduImage& image) noexcept {
    return layout_of(read_field(image, layout_setting().setting->field));
}

// Stops the program, saying that a report printed this setting where the
// catalogue does not have it: no report the tables write does.
[[noreturn]] void not_in_catalogue_order(const Setting& setting) noexcept;

// Follows a report through catalogue() as the report is written: every
// report prints its settings in the catalogue's order, so each setting is
// found after the one before it, most often right after it.
class CataloguePlace {
public:
    // The position in catalogue() of the setting the report prints next. A
    // setting that is not there (one no table holds, or out of order) stops
    // the program with a message rather than being left out.
    std::size_t next(const Setting& setting) noexcept {
        const std::span<const CatalogueEntry> entries = catalogue();
        std::size_t at = next_;
        while (at < entries.size() && entries[at].setting != &setting) ++at;
        if (at == entries.size()) not_in_catalogue_order(setting);
        next_ = at + 1;
        return at;
    }
    // The position after the last setting found: where the next search begins.
    std::size_t position() const noexcept { return next_; }

private:
    std::size_t next_ = 0;
};

}  // namespace velkan
