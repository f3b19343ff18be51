#pragma once

// Images compared one by one with a reference image, as velkan-diff
// --reference writes it. The output is made piece by piece, so that a long
// list of images needs no more memory than one comparison.

#include <cstddef>
#include <string>
#include <string_view>

#include "diff/compare.h"

namespace velkan {

class ReferenceComparison {
public:
    enum class Form { Text, Json };

    // The reference is kept by reference and must outlive the comparison.
    ReferenceComparison(Form form, std::string_view reference_path, const RecordedReport& reference,
                        std::size_t reference_bytes_read);

    // What opens the output (nothing for text).
    void begin(std::string& out) const;
    // Compares one image with the reference and appends what the output
    // says of it: as text, the two-image comparison of the reference with it,
    // nothing when they do not differ; as JSON, its element of "images".
    // Returns whether it differs.
    bool add(std::string_view path, const RecordedReport& report, std::size_t bytes_read,
             std::string& out);
    // What closes the output (nothing for text).
    void end(std::string& out) const;

    bool any() const noexcept { return any_; }

private:
    Form form_;
    std::string reference_path_;
    const RecordedReport& reference_;
    std::size_t reference_bytes_read_;
    Comparison comparison_;  // of the image last added; its memory is kept for the next
    std::size_t images_ = 0;
    bool any_ = false;
};

}  // namespace velkan
