/*
 * Turns a JSON report document into the assignments that would write its settings and SMART table.
 * Reader parses the text, checks the format version, then walks the sections and the SMART table,
 * rebuilding each entry as a "key=value" text for parse_assignment, so that the parser's rules
 * apply to documents too. Problems are collected as messages instead of being thrown to the
 * caller. The walk goes on after a bad entry, so a result can hold assignments and errors
 * together.
 */
#include "report/document_assignments.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "sections/sections.h"

namespace velkan {

namespace {

using json = nlohmann::json;

constexpr int kFormatVersion = 1;

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string without_tag(std::string_view what) {
    if (!what.empty() && what.front() == '[') {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// A whole number of 0 to limit (1.0 is none, nor is "1").
bool is_unsigned_up_to(const json& v, std::uint64_t limit) {
    // Unsigned numbers are compared as they are, because those of 2^63 and up would turn negative
    // as int64_t.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= limit;
    if (!v.is_number_integer()) return false;
    const std::int64_t n = v.get<std::int64_t>();
    return n >= 0 && static_cast<std::uint64_t>(n) <= limit;
}

class Reader {
public:
    explicit Reader(const AssignOptions& options) : options_(options) {
        if (!options.where.empty()) prefix_ = std::string(options.where) + ": ";
    }

    // Moves result_ out on every return, so a Reader serves for one document only.
    DocumentAssignments read(std::string_view text) {
        json document;
        try {
            document = json::parse(text.begin(), text.end());
        } catch (const json::exception& e) {
            error("not JSON: " + without_tag(e.what()));
            return std::move(result_);
        }
        if (!document.is_object() || !document.contains("format_version")) {
            error("not a velkan-json document (it has no format_version)");
            return std::move(result_);
        }
        const json& version = document["format_version"];
        // Compared as JSON values, so a version of another type, such as the string "1", is
        // refused here and does not throw.
        if (version != kFormatVersion) {
            error("format_version " + version.dump() + " is not supported; velkan-set reads " +
                  std::to_string(kFormatVersion));
            return std::move(result_);
        }
        // Both parts are optional. A document without "smart" leaves the SMART table out of the
        // assignments, whereas one with an empty attributes list assigns empty to all thirty
        // entries.
        if (document.contains("sections")) sections(document["sections"]);
        if (document.contains("smart")) smart(document["smart"]);
        return std::move(result_);
    }

private:
    void error(const std::string& message) { result_.errors.push_back(prefix_ + message); }

    void assign(const std::string& text) {
        // The parser is given the options itself, so its error is kept as it comes, without
        // prefix_.
        ParsedAssignment parsed = parse_assignment(text, options_);
        if (parsed.ok) result_.assignments.push_back(std::move(parsed.assignment));
        else result_.errors.push_back(std::move(parsed.error));
    }

    void sections(const json& list) {
        if (!list.is_array()) return error("sections is not a list");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "sections[" + std::to_string(i) + "]";
            const json& section = list[i];
            // The order of the tests matters: operator[] on a const object requires the member to
            // exist.
            if (!section.is_object() || !section.contains("settings") || !section["settings"].is_array()) {
                error(where + " has no list of settings");
                continue;
            }
            const json& settings = section["settings"];
            for (std::size_t j = 0; j < settings.size(); ++j)
                setting(settings[j], where + ".settings[" + std::to_string(j) + "]");
        }
    }

    // Accepts raw, value or both. They are the same 32 bits read as unsigned and as signed, so raw
    // 4294967295 agrees with value -1.
    void setting(const json& s, const std::string& where) {
        if (!s.is_object() || !s.contains("key") || !s["key"].is_string())
            return error(where + " has no key");
        const std::string key = s["key"].get<std::string>();
        const bool has_raw = s.contains("raw");
        const bool has_value = s.contains("value");
        if (has_raw && !is_unsigned_up_to(s["raw"], std::numeric_limits<std::uint32_t>::max()))
            return error(key + ": raw " + s["raw"].dump() + " is not a number of 0 to 4294967295");
        if (has_value &&
            !(s["value"].is_number_integer() &&
              s["value"].get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
              s["value"].get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()))
            return error(key + ": value " + s["value"].dump() + " is not a 32-bit number");
        if (!has_raw && !has_value) return error(key + " has neither raw nor value");

        std::uint32_t raw = 0;
        if (has_raw) raw = s["raw"].get<std::uint32_t>();
        else raw = static_cast<std::uint32_t>(s["value"].get<std::int32_t>());
        // An edit of one of them alone would otherwise be lost without a word.
        if (has_raw && has_value && static_cast<std::int32_t>(raw) != s["value"].get<std::int32_t>())
            return error(key + ": raw " + std::to_string(raw) + " and value " + s["value"].dump() +
                         " disagree; change both, or remove one");
        // A description is only checked, not assigned: it catches an edit of the text that left
        // the number alone, or the reverse. A null one is ignored, and an unknown key is left for
        // parse_assignment to judge.
        if (s.contains("description") && s["description"].is_string()) {
            const CatalogueEntry* entry = find_setting(key);
            const Description* d = entry != nullptr ? describe(entry->setting->descriptions, raw) : nullptr;
            if (entry != nullptr && (d == nullptr || d->text != s["description"].get<std::string>()))
                return error(key + ": description " + s["description"].dump() + " is not that of " +
                             std::to_string(raw) + "; change it too, or remove it");
        }
        assign(key + "=" + std::to_string(raw));
    }

    // Assigns the table as a whole: an entry for each valid attribute listed, then empty for every
    // index not listed.
    void smart(const json& table) {
        if (!table.is_object() || !table.contains("attributes") || !table["attributes"].is_array())
            return error("smart has no list of attributes");
        std::vector<bool> listed(kSmartEntries, false);
        const json& attributes = table["attributes"];
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const std::string where = "smart.attributes[" + std::to_string(i) + "]";
            const json& a = attributes[i];
            if (!a.is_object()) {
                error(where + " is not an object");
                continue;
            }
            // The index is checked before it is used to subscript listed below.
            if (!a.contains("index") || !is_unsigned_up_to(a["index"], kSmartEntries - 1)) {
                error(where + ": index must be 0 to " + std::to_string(kSmartEntries - 1));
                continue;
            }
            const unsigned index = a["index"].get<unsigned>();
            unsigned bytes[4] = {};
            bool ok = true;
            const char* names[4] = {"attribute", "internal_id", "threshold", "flag"};
            // Stops at the first bad member, so an entry adds one error at most here.
            for (int b = 0; b < 4; ++b) {
                if (!a.contains(names[b]) || !is_unsigned_up_to(a[names[b]], 0xFF)) {
                    error(where + ": " + names[b] + " must be 0 to 255");
                    ok = false;
                    break;
                }
                bytes[b] = a[names[b]].get<unsigned>();
            }
            // A refused entry stays unlisted, so the loop below still assigns it empty; the
            // recorded error is what tells this case from an entry the document left out.
            if (!ok) continue;
            listed[index] = true;
            char text[64];
            // Index 3 with the bytes 1, 2, 10 and 0 becomes "smart_03=0x01,0x02,10,0x00".
            std::snprintf(text, sizeof text, "smart_%02u=0x%02x,0x%02x,%u,0x%02x", index, bytes[0],
                          bytes[1], bytes[2], bytes[3]);
            assign(text);
        }
        for (unsigned index = 0; index < kSmartEntries; ++index) {
            if (listed[index]) continue;
            char text[32];
            std::snprintf(text, sizeof text, "smart_%02u=empty", index);
            assign(text);
        }
    }

    AssignOptions options_;
    std::string prefix_;
    DocumentAssignments result_;
};

}  // namespace

DocumentAssignments document_assignments(std::string_view json_text, const AssignOptions& options) {
    try {
        return Reader(options).read(json_text);
    } catch (const json::exception& e) {
        // A member of an unexpected type that the checks above let through.
        DocumentAssignments refused;
        // The Reader and all it had gathered are gone by now, so the result carries this one
        // error, and the prefix has to be built again.
        const std::string where = options.where.empty() ? "" : std::string(options.where) + ": ";
        refused.errors.push_back(where + "not a velkan-json document: " + without_tag(e.what()));
        return refused;
    }
}

}  // namespace velkan
