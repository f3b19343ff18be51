#include "writers/text.h"

#include <bit>
#include <charconv>

namespace velkan {

namespace {

// The decimal digits of a pair of digits, for each of 0 to 99.
struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (unsigned v = 0; v < 100; ++v) {
            text[2 * v] = static_cast<char>('0' + v / 10);
            text[2 * v + 1] = static_cast<char>('0' + v % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

constexpr std::uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

// How many decimal digits v has: from its bit width, as 1233 / 4096 is a
// little more than log10(2), corrected by one comparison.
constexpr unsigned decimal_digits(std::uint32_t v) noexcept {
    v |= 1;  // the same count, and 0 has a digit too
    const unsigned t = static_cast<unsigned>(std::bit_width(v)) * 1233 >> 12;
    return t + 1 - (v < kPowersOfTen[t]);
}
static_assert([] {
    for (unsigned t = 1; t < 10; ++t)
        if (decimal_digits(kPowersOfTen[t] - 1) != t || decimal_digits(kPowersOfTen[t]) != t + 1) return false;
    return decimal_digits(0) == 1 && decimal_digits(UINT32_MAX) == 10;
}());

// The digits of a 32-bit number (a setting's word, at most ten digits), all
// made two at a time with no loop, and the ones that count copied as one
// block of 16 bytes: the room at p runs that far on.
char* put_word(char* p, std::uint32_t v) noexcept {
    char digits[32];
    const auto pair = [&](unsigned at, std::uint32_t two) {
        std::memcpy(digits + at, kDigitPairs.text + 2 * two, 2);
    };
    const std::uint32_t low = v % 100000000, middle = low / 10000, last = low % 10000;
    pair(0, v / 100000000);
    pair(2, middle / 100);
    pair(4, middle % 100);
    pair(6, last / 100);
    pair(8, last % 100);
    const unsigned n = decimal_digits(v);
    std::memcpy(p, digits + 10 - n, 16);
    return p + n;
}

}  // namespace

char* detail::put_large_decimal(char* p, std::int64_t value) noexcept {
    const auto as_unsigned = static_cast<std::uint64_t>(value);
    const std::uint64_t magnitude = value < 0 ? 0 - as_unsigned : as_unsigned;
    if (magnitude > UINT32_MAX) return std::to_chars(p, p + kDecimalRoom, value).ptr;
    if (value < 0) *p++ = '-';
    return put_word(p, static_cast<std::uint32_t>(magnitude));
}

}  // namespace velkan
