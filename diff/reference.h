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
    ReferenceComparison(std::string_view reference_path, const CduImage& reference,
                        std::size_t reference_bytes_read,
                        UnreadBytes unread = UnreadBytes::Ignored);
    ReferenceComparison(const ReferenceComparison&) = delete;
    ReferenceComparison& operator=(const ReferenceComparison&) = delete;

    // As text: compares one image with the reference and appends the
    // two-image comparison of the reference with it (comparison_text),
    // nothing when they do not differ. Returns whether it differs.
    bool add(std::string_view path, const CduImage& image, std::size_t bytes_read,
             std::string& out);

    // As JSON: the document opens, then each image is compared and written
    // as its element of "images" (returning whether it differs), then the
    // document closes.
    void begin(JsonWriter& out) const;
    bool add(std::string_view path, const CduImage& image, std::size_t bytes_read,
             JsonWriter& out);
    void end(JsonWriter& out) const;

    // Whether any image added differs from the reference.
    bool any() const noexcept { return any_; }

private:
    // The reference's side of one setting of the catalogue, made once: its
    // raw bits, the start of the line of a changed value ("[Section] Label:
    // 1 (500ms) -> ") and the whole line of a value only the reference has.
    struct ReferenceSetting {
        bool printed = false;
        std::uint32_t raw = 0;
        std::string changed_from;
        std::string only_here;
    };

    std::string reference_path_;
    std::string reference_header_;  // "--- REF\n", the name shown as text shows it
    CduImage reference_image_;
    UnreadBytes unread_;
    RecordedReport reference_;
    std::size_t reference_bytes_read_;
    std::vector<ReferenceSetting> settings_;  // one for one with catalogue()
    // Each SMART entry's key and the start of its line.
    std::array<std::uint32_t, kSmartEntries> smart_keys_{};
    std::array<std::string, kSmartEntries> smart_from_;
    ValueTexts value_texts_;
    RecordedReport report_;   // of the image being compared, for the JSON form
    Comparison comparison_;   // the same; their memory is kept for the next image
    bool any_ = false;
};

}  // namespace velkan
