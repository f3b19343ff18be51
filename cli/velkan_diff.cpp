// velkan-diff: the settings whose values differ between two CDU images.

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "cli/companion.h"
#include "report/recorded_report.h"
#include "sections/sections.h"

namespace {

constexpr const char* kProgram = "velkan-diff";
constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

using velkan::RecordedSetting;
using velkan::SmartAttribute;

using Key = std::tuple<std::string_view, std::string_view, std::string_view>;

Key key_of(const RecordedSetting& s) { return {s.section, s.group, s.setting->label}; }

// "[Section / Group] Label"
std::string place(const RecordedSetting& s) {
    std::string out = "[";
    out.append(s.section);
    if (!s.group.empty()) out.append(" / ").append(s.group);
    return out.append("] ").append(s.setting->label);
}

// The value as the report shows it, with its description in parentheses.
std::string shown(const RecordedSetting& s) {
    std::string out = std::to_string(s.value);
    if (s.description != nullptr) out.append(" (").append(s.description->text).append(")");
    return out;
}

std::string shown(const std::optional<SmartAttribute>& a) {
    if (!a) return "empty";
    char text[32];
    std::snprintf(text, sizeof text, "0x%02x 0x%02x %u 0x%02x", a->attribute, a->internal_id,
                  a->threshold, a->flag);
    return text;
}

// The settings of both reports in report order. Settings only B has (another
// power-management layout) follow the last setting of the same section that
// both have, or else come just before the next setting both have.
std::string compare_settings(const velkan::RecordedReport& a, const velkan::RecordedReport& b) {
    std::map<Key, std::size_t> in_b;
    for (std::size_t i = 0; i < b.settings.size(); ++i) in_b.emplace(key_of(b.settings[i]), i);
    std::set<Key> in_a;
    for (const RecordedSetting& s : a.settings) in_a.insert(key_of(s));

    std::string out;
    std::size_t next_b = 0;
    const auto only_in = [&](const char* side, const RecordedSetting& s) {
        out.append(place(s)).append(": only in ").append(side).append(": ").append(shown(s));
        out.push_back('\n');
    };
    const auto only_b_while = [&](auto more) {
        for (; next_b < b.settings.size() && more(); ++next_b) only_in("B", b.settings[next_b]);
    };
    for (const RecordedSetting& s : a.settings) {
        const auto match = in_b.find(key_of(s));
        if (match == in_b.end() || match->second < next_b) {
            only_in("A", s);
            continue;
        }
        only_b_while([&] { return next_b < match->second; });
        const RecordedSetting& t = b.settings[next_b++];
        if (s.value != t.value) out.append(place(s)).append(": ").append(shown(s)).append(" -> ")
                                    .append(shown(t)).push_back('\n');
        only_b_while([&] {
            const RecordedSetting& u = b.settings[next_b];
            return u.section == s.section && in_a.count(key_of(u)) == 0;
        });
    }
    only_b_while([] { return true; });
    return out;
}

std::string compare_smart(const velkan::RecordedReport& a, const velkan::RecordedReport& b) {
    std::optional<SmartAttribute> entries[2][30];
    for (const SmartAttribute& e : a.smart) entries[0][e.index] = e;
    for (const SmartAttribute& e : b.smart) entries[1][e.index] = e;
    std::string out;
    for (int i = 0; i < 30; ++i) {
        const std::string from = shown(entries[0][i]);
        const std::string to = shown(entries[1][i]);
        if (from == to) continue;
        char index[8];
        std::snprintf(index, sizeof index, "%02d", i);
        out.append("[SMART] ").append(index).append(": ").append(from).append(" -> ").append(to);
        out.push_back('\n');
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE_A IMAGE_B   (- for standard input)\n", kProgram);
        return kTrouble;
    }
    if (velkan::is_stdin(argv[1]) && velkan::is_stdin(argv[2])) {
        std::fprintf(stderr, "%s: standard input can be only one of the images\n", kProgram);
        return kTrouble;
    }

    velkan::RecordedReport reports[2];
    for (int i = 0; i < 2; ++i) {
        velkan::CduImage image;
        const velkan::LoadResult loaded = velkan::load_argument(argv[1 + i], image);
        if (!loaded.opened) {
            velkan::report_open_error(kProgram, argv[1 + i], loaded);
            return kTrouble;
        }
        velkan::write_report(image, reports[i]);
    }

    const std::string differences =
        compare_settings(reports[0], reports[1]) + compare_smart(reports[0], reports[1]);
    if (!velkan::write_stdout(kProgram, differences)) return kTrouble;
    return differences.empty() ? kSame : kDifferent;
}
