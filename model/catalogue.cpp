#include "model/catalogue.h"

#include <array>
#include <cstdio>
#include <cstdlib>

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

struct Catalogue {
    std::array<CatalogueEntry, kCatalogueCapacity> entries{};
    std::size_t count = 0;
    std::array<CatalogueSection, kCatalogueSectionCapacity> sections{};
    std::size_t section_count = 0;

    Catalogue() noexcept;

    // Enters the setting of `layout` that its report prints after the entry
    // before `at` (every setting it printed before is there already): marks
    // it when it is there, else puts it at `at`. Returns the position after it.
    std::size_t enter(std::size_t at, const CatalogueEntry& entry, unsigned layout) noexcept {
        const auto bit = static_cast<std::uint8_t>(1u << layout);
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].setting != entry.setting) continue;
            // Before the setting this layout printed before it: the layouts
            // would disagree on the order.
            if (i < at) out_of_order(entry.setting->key);
            entries[i].layouts |= bit;
            return i + 1;
        }
        if (count == entries.size()) outgrown("settings", entries.size());
        for (std::size_t i = count; i > at; --i) entries[i] = entries[i - 1];
        entries[at] = entry;
        entries[at].layouts = bit;
        ++count;
        return at + 1;
    }

    void find_sections() noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            const CatalogueEntry& e = entries[i];
            if (section_count > 0 && sections[section_count - 1].key == e.section_key) {
                const std::span<const CatalogueEntry> run = sections[section_count - 1].entries;
                sections[section_count - 1].entries = {run.data(), run.size() + 1};
                continue;
            }
            for (std::size_t s = 0; s < section_count; ++s)
                if (sections[s].key == e.section_key) apart(e.section_key);
            if (section_count == sections.size()) outgrown("sections", sections.size());
            sections[section_count++] = {e.section, e.section_key, {&entries[i], 1}};
        }
    }
};

// Enters the settings one layout's report prints, in its order.
class Collector final : public ReportStream {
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

Catalogue::Catalogue() noexcept {
    // Layout 1 first, then the settings of layout 2 and layout 0 that it
    // lacks, each right after the setting its own report prints before it.
    for (const unsigned layout : {1u, 2u, 0u}) {
        CduImage image{};
        image[kPmVersionField.offset] = static_cast<std::uint8_t>(layout);
        Collector collector(*this, layout);
        write_report(image, collector);
    }
    find_sections();
}

const Catalogue& the_catalogue() noexcept {
    static const Catalogue catalogue;
    return catalogue;
}

}  // namespace

std::size_t CataloguePlace::next(const Setting& setting) noexcept {
    const std::span<const CatalogueEntry> entries = catalogue();
    std::size_t at = next_;
    while (at < entries.size() && entries[at].setting != &setting) ++at;
    if (at == entries.size()) not_in_catalogue_order(setting);
    next_ = at + 1;
    return at;
}

void not_in_catalogue_order(const Setting& setting) noexcept {
    std::fprintf(stderr,
                 "velkan: a report printed %.*s where the setting catalogue does not have it\n",
                 static_cast<int>(setting.key.size()), setting.key.data());
    std::abort();
}

std::span<const CatalogueEntry> catalogue() noexcept {
    const Catalogue& c = the_catalogue();
    return {c.entries.data(), c.count};
}

std::span<const CatalogueSection> catalogue_sections() noexcept {
    const Catalogue& c = the_catalogue();
    return {c.sections.data(), c.section_count};
}

const CatalogueEntry* find_setting(std::string_view key) noexcept {
    for (const CatalogueEntry& entry : catalogue())
        if (entry.setting->key == key) return &entry;
    return nullptr;
}

const CatalogueEntry& layout_setting() noexcept {
    static const CatalogueEntry& entry = *find_setting("power_management_version");
    return entry;
}

unsigned image_layout(const CduImage& image) noexcept {
    return layout_of(read_field(image, layout_setting().setting->field));
}

ReadMask read_mask(unsigned layout) noexcept {
    ReadMask mask{};
    for (const CatalogueEntry& e : catalogue()) {
        if (!e.in_layout(layout)) continue;
        const FieldBytes f = field_bytes(e.setting->field);
        for (unsigned i = 0; i < f.size; ++i) mask[e.setting->field.offset + i] |= f.mask;
    }
    // The SMART table is read entry by entry, every byte whole.
    for (unsigned i = 0; i < kSmartEntries * kSmartEntrySize; ++i)
        mask[kSmartTableOffset + i] = 0xFF;
    return mask;
}

const ReadMask& layout_read_mask(unsigned layout) noexcept {
    static const ReadMask masks[kLayouts] = {read_mask(0), read_mask(1), read_mask(2)};
    return masks[layout];
}

}  // namespace velkan
