#include "diff/reference.h"

#include "check/check.h"
#include "diff/diff_text.h"
#include "writers/json_text.h"

namespace velkan {

ReferenceComparison::ReferenceComparison(Form form, std::string_view reference_path,
                                         const RecordedReport& reference,
                                         std::size_t reference_bytes_read)
    : form_(form),
      reference_path_(reference_path),
      reference_(reference),
      reference_bytes_read_(reference_bytes_read) {}

// {"format_version": 2,
//  "reference": {"file": "a.bin", "bytes_read": 3584},
//  "images": [
//   {"file": "b.bin", "bytes_read": 3584,
//    "differences": [
//     {...}
//    ],
//    "smart": []},
//   ...
//  ]}
void ReferenceComparison::begin(std::string& out) const {
    if (form_ == Form::Text) return;
    out.append("{\"format_version\": ");
    append_json_number(out, kFindingsFormatVersion);
    out.append(",\n \"reference\": ");
    append_file_json(out, reference_path_, reference_bytes_read_);
    out.append(",\n \"images\": [");
}

bool ReferenceComparison::add(std::string_view path, const RecordedReport& report,
                              std::size_t bytes_read, std::string& out) {
    Comparison& c = comparison_;
    compare({reference_, reference_bytes_read_}, {report, bytes_read}, c);
    const bool differs = c.any();
    any_ |= differs;
    if (form_ == Form::Text) {
        append_comparison_text(out, c, reference_path_, path);
    } else {
        out.append(images_ == 0 ? "\n  " : ",\n  ");
        append_file_json(out, path, bytes_read);
        out.pop_back();  // the object goes on with the differences
        out.append(",\n   ");
        append_differences_json(out, c, "   ");
        out.push_back('}');
    }
    ++images_;
    return differs;
}

void ReferenceComparison::end(std::string& out) const {
    if (form_ == Form::Text) return;
    out.append(images_ == 0 ? "]}\n" : "\n ]}\n");
}

}  // namespace velkan
