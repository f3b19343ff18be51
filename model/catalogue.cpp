#include "model/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/report.h"

namespace velkan {

namespace {

// Stops the program: the tables no longer fit the room the catalogue has.
[[noreturn]] void outgrown(const char* what, std::size_t capacity) noexcept {
    std::fprintf(stderr, "velkan: the setting catalogue has room for %zu %s; the tables hold more\n",
                 capacity, what);
    std::abort();
}

// Stops the program: two layouts print settings in different orders.
[[noreturn]] void out_of_order(std::string_view key) noexcept {
    std::fprintf(stderr, "velkan: the layouts print %.*s in different places\n",
                 static_cast<int>(key.size()), key.data());
    std::abort();
}

// Stops the program: a section's settings do not stand together.
[[noreturn]] void apart(std::string_view section_key) noexcept {
    std::fprintf(stderr, "velkan: the settings of section %.*s do not stand together\n",
                 static_cast<int>(section_key.size()), section_key.data());
    std::abort();
}

// Stops the program: the decoder prints no layout setting.
[[noreturn]] void no_layout_setting() noexcept {
    std::fprintf(stderr, "velkan: the setting catalogue has no power_management_version\n");
    std::abort();
}

}  // namespace

// Enters the settings one layout's report prints, in its order.
class Catalogue::Collector final : public ReportStream {
public:
    Collector(Catalogue& catalogue, unsigned layout) noexcept
        : catalogue_(catalogue), layout_(layout) {}

    void heading(const Heading& heading) override {
        if (heading.level == HeadingLevel::Section) {
            section_ = heading.title();
            section_key_ = heading.key;
            group_ = group_key_ = {};
        } else {
            group_ = heading.name();
            group_key_ = heading.key;
        }
    }
    void numeric_line(const Setting& setting, unsigned, std::int32_t) override { add(setting); }
    void enumerated_line(const Setting& setting, unsigned, std::int32_t,
                         const Description*) override {
        add(setting);
    }
    void smart_attributes(std::span<const SmartAttribute>) override {}

private:
    void add(const Setting& setting) noexcept {
        next_ = catalogue_.enter(next_, {&setting, section_, section_key_, group_, group_key_, 0},
                                 layout_);
    }

    Catalogue& catalogue_;
    unsigned layout_;
    std::size_t next_ = 0;  // where a setting the catalogue lacks goes
    std::string_view section_, section_key_, group_, group_key_;
};

Catalogue::Catalogue(ReportDecoder decoder) noexcept {
    // Layout 1 first, then the settings of layout 2 and layout 0 that it
    // lacks, each right after the setting its own report prints before it.
    for (const unsigned layout : {1u, 2u, 0u}) {
        CduImage image{};
        image[kPmVersionField.offset] = static_cast<std::uint8_t>(layout);
        Collector collector(*this, layout);
        decoder(image, collector);
    }
    find_sections();
    layout_entry_ = find("power_management_version");
    if (layout_entry_ == nullptr) no_layout_setting();
}

// Enters the setting of `layout` that its report prints after the entry
// before `at` (every setting it printed before is there already): marks it
// when it is there, else puts it at `at`. Returns the position after it.
std::size_t Catalogue::enter(std::size_t at, const CatalogueEntry& entry, unsigned layout) noexcept {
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
        if (entries_[i].setting == entry.setting) out_of_order(entry.setting->key);
    if (count_ == entries_.size()) outgrown("settings", entries_.size());
    for (std::size_t i = count_; i > at; --i) entries_[i] = entries_[i - 1];
    entries_[at] = entry;
    entries_[at].layouts = bit;
    ++count_;
    return at + 1;
}

void Catalogue::find_sections() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        const CatalogueEntry& e = entries_[i];
        if (section_count_ > 0 && sections_[section_count_ - 1].key == e.section_key) {
            const std::span<const CatalogueEntry> run = sections_[section_count_ - 1].entries;
            sections_[section_count_ - 1].entries = {run.data(), run.size() + 1};
            continue;
        }
        for (std::size_t s = 0; s < section_count_; ++s)
            if (sections_[s].key == e.section_key) apart(e.section_key);
        if (section_count_ == sections_.size()) outgrown("sections", sections_.size());
        sections_[section_count_++] = {e.section, e.section_key, {&entries_[i], 1}};
    }
}

ReadBytes::ReadBytes(const Catalogue& catalogue) noexcept {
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
        // Eight bytes at a time: most of the image is read by no setting,
        // or whole, and a run of eight such bytes is passed at once.
        std::size_t& n = partly_read_count_[layout];
        static_assert(kImageSize % 8 == 0);
        for (std::size_t word = 0; word < kImageSize; word += 8) {
            std::uint64_t bits;
            std::memcpy(&bits, mask.data() + word, sizeof bits);
            if (bits == 0 || bits == ~std::uint64_t{0}) continue;
            for (std::size_t at = word; at < word + 8; ++at)
                if (mask[at] != 0 && mask[at] != 0xFF)
                    partly_read_[layout][n++] = static_cast<std::uint16_t>(at);
        }
    }
}

const CatalogueEntry* Catalogue::find(std::string_view key) const noexcept {
    for (const CatalogueEntry& entry : entries())
        if (entry.setting->key == key) return &entry;
    return nullptr;
}

void not_in_catalogue_order(const Setting& setting) noexcept {
    std::fprintf(stderr,
                 "velkan: a report printed %.*s where the setting catalogue does not have it\n",
                 static_cast<int>(setting.key.size()), setting.key.data());
    std::abort();
}

}  // namespace velkan
