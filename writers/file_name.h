#pragma once

// File names as the text outputs and messages show them. A name can hold any
// byte but NUL; printed raw, a control character reaches the terminal (an
// escape sequence), and a newline can forge a line of output. So, as `ls -b` does, control characters
// are written as C escapes (\n, \t, \e, ...), a backslash as \\, and every
// byte that is not part of valid UTF-8 (or is DEL) as \xHH. Printable text,
// UTF-8 included, is kept as it is. JSON documents keep the exact name.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace velkan {

// The most a name can grow: each byte becomes at most four ("\xHH").
inline constexpr std::size_t kShownNameGrowth = 4;

// Writes the name as shown at out, which has room for
// kShownNameGrowth * name.size() bytes; returns the end. Allocates nothing.
char* write_shown_name(char* out, std::string_view name) noexcept;

// Whether the name is shown as it is.
bool shows_as_is(std::string_view name) noexcept;

// Writes the name as shown to the stream.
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
    if (shows_as_is(name)) return std::string(name);
    std::string shown(kShownNameGrowth * name.size(), '\0');
    shown.resize(static_cast<std::size_t>(write_shown_name(shown.data(), name) - shown.data()));
    return shown;
}

}  // namespace velkan
