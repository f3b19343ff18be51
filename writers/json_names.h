#pragma once

// The member names of every JSON document the programs write, for the
// writer's key() and for the readers that look members up, so that a name
// is spelled in one place; and the version of each document's shape, which
// changes only when a member is removed or renamed.

namespace velkan {

// velkan-json's document.
inline constexpr int kJsonFormatVersion = 1;
// velkan-diff's and velkan-check's documents.
inline constexpr int kComparisonFormatVersion = 2;

namespace json_names {

// The head of a document.
inline constexpr char kFormatVersion[] = "format_version";
inline constexpr char kFile[] = "file";
inline constexpr char kBytesRead[] = "bytes_read";
inline constexpr char kMessages[] = "messages";

// velkan-json: the sections and their settings.
inline constexpr char kSections[] = "sections";
inline constexpr char kTitle[] = "title";
inline constexpr char kKey[] = "key";
inline constexpr char kSettings[] = "settings";
inline constexpr char kLabel[] = "label";
inline constexpr char kKind[] = "kind";
inline constexpr char kGroup[] = "group";
inline constexpr char kOffset[] = "offset";
inline constexpr char kLowBit[] = "low_bit";
inline constexpr char kHighBit[] = "high_bit";
inline constexpr char kValue[] = "value";
inline constexpr char kRaw[] = "raw";
inline constexpr char kDescription[] = "description";
// The values of "kind".
inline constexpr char kNumeric[] = "numeric";
inline constexpr char kEnumerated[] = "enumerated";

// velkan-json's compact document: the layout, the settings by key, the
// reserved bits set (the offset and "bits"); and "smart", "settings".
inline constexpr char kLayout[] = "layout";
inline constexpr char kBits[] = "bits";

// The SMART table, and an entry's members (also in velkan-diff's documents).
inline constexpr char kSmart[] = "smart";
inline constexpr char kDefault[] = "default";
inline constexpr char kAttributes[] = "attributes";
inline constexpr char kIndex[] = "index";
inline constexpr char kAttribute[] = "attribute";
inline constexpr char kInternalId[] = "internal_id";
inline constexpr char kThreshold[] = "threshold";
inline constexpr char kFlag[] = "flag";

// velkan-diff: two images compared, many tallied, many against a reference.
inline constexpr char kA[] = "a";
inline constexpr char kB[] = "b";
inline constexpr char kDifferences[] = "differences";
inline constexpr char kSection[] = "section";
inline constexpr char kSectionKey[] = "section_key";
inline constexpr char kImages[] = "images";
inline constexpr char kReference[] = "reference";
inline constexpr char kValues[] = "values";
inline constexpr char kCount[] = "count";
inline constexpr char kOtherValues[] = "other_values";
inline constexpr char kReserved[] = "reserved";
inline constexpr char kUnread[] = "unread";
inline constexpr char kFirst[] = "first";
inline constexpr char kLast[] = "last";
// velkan-diff of two directories.
inline constexpr char kDirectory[] = "directory";
inline constexpr char kPairs[] = "pairs";
inline constexpr char kName[] = "name";
inline constexpr char kOnlyInA[] = "only_in_a";
inline constexpr char kOnlyInB[] = "only_in_b";

// velkan-check: the images checked and their findings.
inline constexpr char kLength[] = "length";
inline constexpr char kFindings[] = "findings";
inline constexpr char kSectionTitle[] = "section_title";
inline constexpr char kMessage[] = "message";

}  // namespace json_names
}  // namespace velkan
