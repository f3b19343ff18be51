#pragma once

#include <cstdint>

#include "model/cdu_image.h"

namespace velkan {

// Where a setting's value lies in the image: a run of bits inside one byte,
// or a whole 32-bit little-endian word. Bit 0 is the least significant bit.
struct Field {
    std::uint16_t offset;
    std::uint8_t low_bit;
    std::uint8_t bit_count;

    // The highest bit of the field, counted from bit 0 of the byte at
    // offset; a 32-bit word spans bits 0-31 of four bytes.
    constexpr unsigned high_bit() const noexcept { return low_bit + bit_count - 1u; }

    // How many bytes the field spans, from offset on: 1, or 4 for a word.
    constexpr unsigned byte_count() const noexcept { return bit_count == 32 ? 4u : 1u; }
    // The field's value bits moved down to bit 0: bits 4-5 are 0x03, a
    // word's are 0xFFFFFFFF.
    constexpr std::uint32_t value_mask() const noexcept {
        return bit_count == 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1u;
    }
    // The bits the field reads in its byte, or in each byte of a word (all
    // eight): bits 4-5 are 0x30.
    constexpr std::uint8_t mask() const noexcept {
        if (bit_count == 32) return 0xFF;
        return static_cast<std::uint8_t>(value_mask() << low_bit);
    }
};

namespace detail {
// Not constexpr on purpose: reaching it while building a constant table makes
// that table ill-formed, so a misplaced field, or a label or description too
// long for its line, is a compile error.
void invalid_table_entry();
}  // namespace detail

constexpr Field make_field(unsigned offset, unsigned low_bit, unsigned bit_count) {
    const bool in_byte = bit_count >= 1 && low_bit + bit_count <= 8;
    const bool word = low_bit == 0 && bit_count == 32;
    const Field field{static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(low_bit),
                      static_cast<std::uint8_t>(bit_count)};
    if (!(in_byte || word) || offset + field.byte_count() > kImageSize) detail::invalid_table_entry();
    return field;
}

// Bits low..high of the byte at offset, as in "bits 4-5".
constexpr Field bits(unsigned offset, unsigned low, unsigned high) {
    return make_field(offset, low, high + 1 - low);
}
constexpr Field bit(unsigned offset, unsigned which) { return make_field(offset, which, 1); }
constexpr Field whole_byte(unsigned offset) { return make_field(offset, 0, 8); }
constexpr Field word32(unsigned offset) { return make_field(offset, 0, 32); }

// The little-endian 32-bit word at offset at.
constexpr std::uint32_t read_word(const CduImage& image, std::size_t at) noexcept {
    return std::uint32_t{image[at]} | std::uint32_t{image[at + 1]} << 8 |
           std::uint32_t{image[at + 2]} << 16 | std::uint32_t{image[at + 3]} << 24;
}

// The field's bits read as an unsigned number.
constexpr std::uint32_t read_field(const CduImage& image, Field field) noexcept {
    if (field.bit_count == 32) return read_word(image, field.offset);
    return (image[field.offset] >> field.low_bit) & field.value_mask();
}

// Writes raw's low bits into the field, keeping the other bits of its byte;
// a 32-bit word is written whole, little-endian.
constexpr void write_field(std::uint8_t* image, Field field, std::uint32_t raw) noexcept {
    if (field.bit_count == 32) {
        for (unsigned i = 0; i < 4; ++i) image[field.offset + i] = static_cast<std::uint8_t>(raw >> (8 * i));
        return;
    }
    const std::uint8_t mask = field.mask();
    image[field.offset] = static_cast<std::uint8_t>((image[field.offset] & ~mask) | ((raw << field.low_bit) & mask));
}

// Every value is reported as a signed 32-bit number: fields narrower than 32
// bits are always non-negative, a full word with its top bit set is negative.
constexpr std::int32_t reported_value(std::uint32_t raw) noexcept {
    return static_cast<std::int32_t>(raw);
}

}  // namespace velkan
