#pragma once

// One edit applied to each image of a list, as velkan-set --files-from
// makes it: every image edited on its own (edit.h), what comes of it, the
// lines said of it, each beginning with the image's name as file names are
// shown (writers/file_name.h), its JSON Lines document, and the count of
// the outcomes that closes a run. Reading, locking and replacing the files
// is the program's; what it found there is told to the image here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "set/edit.h"
#include "writers/json_writer.h"

namespace velkan {

enum class ListOutcome : std::uint8_t {
    Written,      // replaced, or written to the output directory
    Unchanged,    // the edit gives the image its own bytes: nothing written
    Refused,      // the edit is refused (an assignment, a new finding): nothing written
    Failed,       // the image could not be read, or its result not written
    WouldChange,  // a dry run: the image would change
};

// "written", "unchanged", "refused", "failed", "would change".
std::string_view outcome_name(ListOutcome outcome) noexcept;

// What is done to every image.
struct ListEditOptions {
    std::optional<std::string_view> document = std::nullopt;  // a velkan-json document's text
    std::string_view document_name = {};
    std::optional<std::string_view> settings_file = std::nullopt;  // a settings file's text
    std::string_view settings_file_name = {};
    std::span<const std::string_view> assignments = {};  // KEY=VALUE
    bool force = false;
    bool skip_absent = false;  // leave out a setting the image's layout does not have
    bool dry_run = false;      // show the changes, write nothing
    // An image the edit leaves as it was is written all the same (to an
    // output directory, which is to hold every image of the list).
    bool write_unchanged = false;
};

// One image of the list and what came of it.
struct ListedImage {
    std::string path;   // as named ("-" for standard input)
    std::string shown;  // as file names are shown: the head of every line said of it
    std::vector<std::uint8_t> before;  // its bytes as read
    Edit edit;                         // the edit, when it was read
    ListOutcome outcome = ListOutcome::Failed;
    bool not_durable = false;  // written, but its directory could not be synced
    // What is said of the image besides its edit's notes, findings and
    // refusals, in order: why it failed, or that its directory was not synced.
    std::vector<std::string> messages;

    // After the program tried to write it: failed with the message, or
    // written but its directory not synced, with the message.
    void failed(std::string message);
    void written_but(std::string message);
};

// The image at path, its bytes read, edited: refused, unchanged, would
// change (a dry run) or written, which the caller then does (and tells
// the image when it fails); so too an unchanged one with write_unchanged.
ListedImage edit_listed_image(std::string_view path, std::vector<std::uint8_t> bytes,
                              const ListEditOptions& options);

// An image that could not be locked or read, or is refused before it is
// read, with the message saying why.
ListedImage unread_image(std::string_view path, ListOutcome outcome, std::string message);

// The lines said of the image for standard error, each "NAME: MESSAGE\n":
// the edit's notes, each setting left out, its new findings and refusals,
// then the image's own messages; "NAME: no change; nothing written" (with
// write_unchanged "NAME: no change; written as it was") for an unchanged
// image unless quiet. A message that already names the image (a
// length refusal, a failure to replace it) is not named twice.
std::string listed_image_messages(const ListedImage& image, bool quiet, bool write_unchanged = false);

// The change lines of the image, each "NAME: [Section] Label: A -> B\n";
// empty when nothing changes.
std::string listed_image_changes(const ListedImage& image);

// The image's JSON Lines document, one line (see velkan-set(1) and
// schema/velkan-set.schema.json):
// {"format_version", "file", "outcome", "changes": [{"key", "old": {"raw",
//  "text"}, "new": ...}], "left_out": [...], "findings": [{"kind", "key",
//  "offset", "message"}], "messages": [...]}; a side that a setting does
// not have (a change of layout) is null.
void write_listed_image_json(JsonWriter& out, const ListedImage& image);
std::string listed_image_json(const ListedImage& image);

// The outcomes of a list counted.
struct ListTally {
    std::size_t written = 0;
    std::size_t unchanged = 0;
    std::size_t refused = 0;
    std::size_t failed = 0;
    std::size_t shown = 0;  // would change, in a dry run
    std::size_t not_durable = 0;

    void count(const ListedImage& image) noexcept;
    std::size_t images() const noexcept { return written + unchanged + refused + failed + shown; }

    // "1000 images: 890 written, 1 unchanged, 109 refused, 0 failed", with
    // "; 3 written but not synced" when any was (an unchanged image written
    // to an output directory among them); a dry run says "would
    // change" for written.
    std::string line(bool dry_run) const;

    // 0 when every image was written, unchanged or shown; 2 when any was
    // refused or failed (or trouble, as a list that could not be read, was
    // told); 3 when all were written but a directory could not be synced.
    int exit_status(bool trouble) const noexcept;
};

}  // namespace velkan
