#include "model/catalogue.h"

#include <cstdio>
#include <cstdlib>

namespace velkan {

namespace detail {

void catalogue_outgrown(const char* what, std::size_t capacity) noexcept {
    std::fprintf(stderr, "velkan: the setting catalogue has room for %zu %s; the tables hold more\n",
                 capacity, what);
    std::abort();
}

void catalogue_out_of_order(std::string_view key) noexcept {
    std::fprintf(stderr, "velkan: the layouts print %.*s in different places\n",
                 static_cast<int>(key.size()), key.data());
    std::abort();
}

void catalogue_section_apart(std::string_view section_key) noexcept {
    std::fprintf(stderr, "velkan: the settings of section %.*s do not stand together\n",
                 static_cast<int>(section_key.size()), section_key.data());
    std::abort();
}

void catalogue_without_layout_setting() noexcept {
    std::fprintf(stderr, "velkan: the setting catalogue has no power_management_version\n");
    std::abort();
}

}  // namespace detail

void not_in_catalogue_order(const Setting& setting) noexcept {
    std::fprintf(stderr,
                 "velkan: a report printed %.*s where the setting catalogue does not have it\n",
                 static_cast<int>(setting.key.size()), setting.key.data());
    std::abort();
}

}  // namespace velkan
