#pragma once

// Reading a settings text (writers/settings_text.h), as velkan-set
// --from-file does: '#' starts a comment (at the start of a line, or after
// a blank), blank lines are skipped, and every other line is an
// assignment as velkan-set takes it on its command line, its messages
// naming the file and the line ("drive.txt: line 12: ..."). Besides the
// settings' and SMART entries' KEY=VALUE, two keys are about the image's
// bytes themselves, on the command line as in a file:
//   - length=N: the image must be N bytes long; it is refused otherwise;
//   - unread_OFFSET=HEX: the bytes from OFFSET on, two hexadecimal digits
//     each, give the bits of each byte that no setting of the image's
//     layout reads (its layout after the assignments): those bits are
//     written, the others kept. A bit a setting reads must be 0 in it.
// Applied onto zeros of the length, the text of an image gives that image
// byte for byte.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "set/assign.h"

namespace velkan {

// The largest settings file read: the text of the largest image file
// velkan-set takes (1 MiB, every byte unread and not 0) is about 3 MiB.
inline constexpr std::size_t kMaxSettingsFileSize = std::size_t{8} << 20;
inline constexpr std::string_view kMaxSettingsFileSizeText = "8 MiB";

// A line that is about the image's bytes, as written and where it came
// from (empty for the command line).
struct ImageLine {
    std::string text;
    std::string where;
    std::size_t offset = 0;             // unread: the first byte
    std::vector<std::uint8_t> bytes;    // unread: the bits given, from offset on
    std::uint64_t length = 0;           // length=N
    bool is_length = false;

    // "where: text", or the text alone.
    std::string name() const;
};

struct SettingsFile {
    std::vector<Assignment> assignments;  // the settings and SMART entries, in the order of the lines
    std::vector<ImageLine> image_lines;   // length and unread lines
    std::vector<std::string> errors;      // when not empty, the file is refused
};

// Reads the text of a settings file named name (for messages). Its
// messages are the first kMostMessages and then one that counts the rest
// ("drive.txt: and 2097052 more messages", set/messages.h), so that a file
// every line of which is wrong is refused within a few times its size.
SettingsFile read_settings_file(std::string_view text, std::string_view name);

// Whether the assignment's key is length or unread_ (anything else is a
// setting's or a SMART entry's); if it is, reads it into lines, or its
// error into errors. where is as a parsed assignment's.
bool read_image_line(std::string_view text, std::string_view where, std::vector<ImageLine>& lines,
                     std::vector<std::string>& errors);

// Applies the image lines to the image (a file's bytes, of any length)
// after the assignments have been: each length line must be the image's
// length, and each unread line's bits are written, those of the lines
// given after the file's (the command line's) overriding the file's where
// they write the same byte. Refused, with a message each, and the image
// left as it was: a length that is not the image's; an unread bit given
// where a setting of the image's layout reads the bit; a byte past the end
// of the image that is not 0; two lines of one source that give a byte
// different bits. Returns the messages, at most kMostMessages of them and
// then one that counts the rest (set/messages.h); empty when the image was
// written.
std::vector<std::string> apply_image_lines(std::vector<std::uint8_t>& image, std::span<const ImageLine> from_file,
                                           std::span<const ImageLine> given);

// The unread line that writes the byte, the last one given or else the
// last of the file's, or nullptr: what makes reserved bits found there.
const ImageLine* unread_line_writing(std::span<const ImageLine> from_file, std::span<const ImageLine> given,
                                     std::size_t offset) noexcept;

}  // namespace velkan
