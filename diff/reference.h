#pragma once

// Images compared one by one with a reference image, as velkan-diff
// --reference writes it. The output is made piece by piece, so that a long
// list of images needs no more memory than one comparison.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diff/compare.h"
#include "diff/diff_text.h"
#include "model/report.h"

namespace velkan {

class ReferenceComparison {
public:
    enum class Form { Text, Json };

    ReferenceComparison(Form form, std::string_view reference_path, const CduImage& reference,
                        std::size_t reference_bytes_read);
    ReferenceComparison(const ReferenceComparison&) = delete;
    ReferenceComparison& operator=(const ReferenceComparison&) = delete;

    // What opens the output (nothing for text).
    void begin(std::string& out) const;
    // Compares one image with the reference and appends what the output
    // says of it: as text, the two-image comparison of the reference with it
    // (comparison_text), nothing when they do not differ; as JSON, its
    // element of "images". Returns whether it differs.
    bool add(std::string_view path, const CduImage& image, std::size_t bytes_read,
             std::string& out);
    // What closes the output (nothing for text).
    void end(std::string& out) const;

    bool any() const noexcept { return any_; }

private:
    // The text form, made straight from the image's fields through the
    // catalogue: a setting whose raw bits equal the reference's costs one
    // comparison, and only what differs is described and written.
    bool add_text(std::string_view path, const CduImage& image, std::size_t bytes_read,
                  std::string& out);

    // The reference's side of one setting of the catalogue, made once: its
    // raw bits, the start of the line of a changed value ("[Section] Label:
    // 1 (500ms) -> ") and the whole line of a value only the reference has.
    struct ReferenceSetting {
        bool printed = false;
        std::uint32_t raw = 0;
        std::string changed_from;
        std::string only_here;
    };

    Form form_;
    std::string reference_path_;
    RecordedReport reference_;
    std::size_t reference_bytes_read_;
    std::vector<ReferenceSetting> settings_;  // one for one with catalogue()
    // Each SMART entry's key and the start of its line.
    std::array<std::uint32_t, kSmartEntries> smart_keys_{};
    std::array<std::string, kSmartEntries> smart_from_;
    ValueTexts value_texts_;
    RecordedReport report_;   // of the image being compared, for the JSON form
    Comparison comparison_;   // the same; their memory is kept for the next image
    std::size_t images_ = 0;
    bool any_ = false;
};

}  // namespace velkan
