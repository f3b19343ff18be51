#pragma once

// File names as the text outputs and messages show them. A name can hold any
// byte but NUL; printed raw, a control character reaches the terminal (an
// escape sequence), and a newline can forge a line of output. So, as `ls -b`
// does, control characters are written as C escapes (\n, \t, \e, ...), a
// backslash as \\, and every byte that is not part of a printable character
// as \xHH: a byte that is not part of valid UTF-8, DEL, and the bytes of a
// C1 control character (U+0080 to U+009F, such as U+009B, which terminals
// take for the CSI of an escape sequence: "\xc2\x9b"). Printable text, UTF-8
// included, is kept as it is. JSON documents keep the exact name.
//
// Every program shows a name through write_shown_part() below, so a name is
// shown the same way wherever it appears, whatever its length.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace velkan {

// The most a name can grow: each byte becomes at most four ("\xHH").
inline constexpr std::size_t kShownNameGrowth = 4;

// What write_shown_part() wrote: the end of the text, and how many bytes of
// the name it shows.
struct ShownPart {
    char* end;
    std::size_t shown;
};

// Writes the name as shown at out, which has room for room bytes, from the
// name's start on: a whole character or escape at a time, as many as the
// room holds (all of the name when room is kShownNameGrowth * name.size()).
// The rest of the name, shown in turn, goes on exactly as the whole name is
// shown: each part ends between two of the characters and escaped bytes
// that the whole name is shown as. Room of kShownNameGrowth bytes or more
// always takes a part of a name that is not empty. Allocates nothing.
ShownPart write_shown_part(char* out, std::size_t room, std::string_view name) noexcept;

// Writes the whole name as shown at out, which has room for
// kShownNameGrowth * name.size() bytes; returns the end.
inline char* write_shown_name(char* out, std::string_view name) noexcept {
    return write_shown_part(out, kShownNameGrowth * name.size(), name).end;
}

// Whether the name is shown as it is.
bool shows_as_is(std::string_view name) noexcept;

// Writes the name as shown to the stream, in parts of a fixed size.
void print_shown_name(std::FILE* out, std::string_view name) noexcept;

// Appends the name as shown to the string. Inline, as shown_name is, so
// that a program that only prints names links no string code.
inline void append_shown_name(std::string& out, std::string_view name) {
    if (shows_as_is(name)) {
        out.append(name);
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + kShownNameGrowth * name.size());
    const char* end = write_shown_name(out.data() + at, name);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// The name as shown.
inline std::string shown_name(std::string_view name) {
    std::string shown;
    append_shown_name(shown, name);
    return shown;
}

}  // namespace velkan
