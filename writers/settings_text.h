#pragma once

// The settings text of an image file: the whole file as lines a person can
// read, review and edit, and that velkan-set --from-file reads back
// (set/settings_file.h), so that the file can be kept in version control
// as text and made again from it byte for byte. velkan-json --settings
// writes it; git shows it as an image's diff (a textconv driver).
//
//   # CDU image settings (velkan-set --from-file reads them)
//   length=3584
//
//   # Led Settings
//   activity_led_polarity=Inverted                # Activity LED Polarity
//   ...
//   # SMART attributes: attribute, internal id, threshold, flag
//   smart_00=0x05,0x01,10,0x33
//   smart_01=empty
//   ...
//   # Bits that no setting of this layout reads, in hex from the byte named
//   unread_1536=00000000000000cc
//
// The lines, in this order:
//   - length=N: the file's length in bytes;
//   - each setting of the image's power-management layout, in report
//     order, as KEY=VALUE in the form velkan-set takes on its command line:
//     the value's description where it has one that names it alone, else
//     its number (with raw: where a description reads as that number, and
//     always for a setting whose values are quantities), so
//     that the assignment pasted as an argument does the same; the label
//     follows as a comment, after at least two blanks. Each section (and
//     group) is headed by a comment line with its title;
//   - the thirty SMART entries, smart_00 to smart_29, each as its four
//     bytes (0xf1,0x0c,0,0x32) or empty;
//   - every bit that no setting of the image's layout reads, and every byte
//     past the 3584 of an image, sixteen bytes a line from a multiple of 16:
//     unread_OFFSET=HEX, two hexadecimal digits a byte from the byte at
//     OFFSET (decimal, at least four digits) on, the bits settings read
//     written as 0. A line stops at the last byte with an unread bit set,
//     and a line of only zeros is left out: runs of zero bytes take no
//     lines. Bytes that only another layout's settings read are unread in
//     this one, so an image keeps them whatever its layout.
// Nothing comes from the file's name or path: the same bytes always give
// the same text.
//
// Allocates nothing and needs nothing from the C++ runtime library.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/cdu_image.h"
#include "model/setting.h"
#include "writers/output_buffer.h"

namespace velkan {

inline constexpr std::string_view kLengthKey = "length";
inline constexpr std::string_view kUnreadPrefix = "unread_";
// The bytes an unread line holds at most, from an offset that is a multiple of it.
inline constexpr std::size_t kUnreadRow = 16;

// The most a value takes: a description, or "raw:" and a number.
inline constexpr std::size_t kMaxSettingValue = kMaxDescription > 24 ? kMaxDescription : 24;

// Writes the value of the setting whose field holds raw as an assignment
// takes it (see above) at p, which has room for kMaxSettingValue bytes;
// returns the end.
char* put_setting_value(char* p, const Setting& setting, std::uint32_t raw) noexcept;

// Writes the settings text of a file of `length` bytes: image holds its
// first bytes (zeros past its end) and tail the bytes past the 3584 of an
// image (length - 3584 of them; none for a shorter file).
void write_settings_text(OutputBuffer& out, const CduImage& image, std::size_t length,
                         std::span<const std::uint8_t> tail) noexcept;

}  // namespace velkan
