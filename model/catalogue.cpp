#include "model/catalogue.h"

#include <array>

#include "model/report.h"

namespace velkan {

namespace {

// The largest number of distinct settings the report has over all layouts.
constexpr std::size_t kMaxSettings = 128;

// Collects the settings a report prints, without writing anything.
class Collector final : public ReportStream {
public:
    Collector(std::array<CatalogueEntry, kMaxSettings>& entries, std::size_t& count,
              unsigned layout) noexcept
        : entries_(entries), count_(count), layout_(layout) {}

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
        const auto bit = static_cast<std::uint8_t>(1u << layout_);
        for (std::size_t i = 0; i < count_; ++i) {
            if (entries_[i].setting == &setting) {
                entries_[i].layouts |= bit;
                return;
            }
        }
        if (count_ == entries_.size()) return;  // cannot happen: the tables are fixed
        entries_[count_++] = {&setting, section_, section_key_, group_, group_key_, bit};
    }

    std::array<CatalogueEntry, kMaxSettings>& entries_;
    std::size_t& count_;
    unsigned layout_;
    std::string_view section_, section_key_, group_, group_key_;
};

struct Catalogue {
    std::array<CatalogueEntry, kMaxSettings> entries{};
    std::size_t count = 0;

    Catalogue() noexcept {
        // Layout 1 first, so that the list keeps its report order; layout 2
        // adds its own block, and layout 0 only marks what it prints.
        for (const unsigned layout : {1u, 2u, 0u}) {
            CduImage image{};
            image[kPmVersionField.offset] = static_cast<std::uint8_t>(layout);
            Collector collector(entries, count, layout);
            write_report(image, collector);
        }
    }
};

const Catalogue& the_catalogue() noexcept {
    static const Catalogue catalogue;
    return catalogue;
}

}  // namespace

std::span<const CatalogueEntry> catalogue() noexcept {
    const Catalogue& c = the_catalogue();
    return {c.entries.data(), c.count};
}

const CatalogueEntry* find_setting(std::string_view key) noexcept {
    for (const CatalogueEntry& entry : catalogue())
        if (entry.setting->key == key) return &entry;
    return nullptr;
}

const CatalogueEntry& layout_setting() noexcept { return *find_setting("power_management_version"); }

}  // namespace velkan
