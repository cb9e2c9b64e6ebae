#pragma once
// The token codes of the packed-block bit stream (packed_block.h), named once for the coder,
// the decoder and the tests. Every field is written most significant bit first. The tokens
// (prefix in stream order, then its fields):
//   1     literal: literal-width bits, output (value + literal base) mod 256
//   01    gamma g; g == 2: repeat match, gamma m, copy m bytes from the last distance;
//         g >= 3: offset-width low bits, distance = ((g - 3) << width) | low, gamma m,
//         copy m + lengthBonus(distance) bytes
//   000   7 bits d, 2 bits l; d != 0: short match of l + 2 bytes at distance d;
//         d == 0, l == 0: end marker; d == 0, l != 0: new offset width in l + 3 bits
//   001   4 bits v; v == 1: one zero byte; v >= 2: one byte from distance v - 1;
//         v == 0: one bit s; s == 1: runs of 256 raw bytes, each followed by a
//         "another one" bit; s == 0: literal mode, bit w; w == 1: 8-bit literals, base 0;
//         w == 0: 7-bit literals, base in the next 8 bits

#include <cstdint>

namespace kelp {

// A token's leading bits: `count` bits of `bits`, most significant first.
struct TokenPrefix {
    uint32_t bits;
    unsigned count;
};

inline constexpr TokenPrefix PREFIX_LITERAL{0b1, 1};
inline constexpr TokenPrefix PREFIX_MATCH{0b01, 2};        // match or repeat match
inline constexpr TokenPrefix PREFIX_SHORT_MATCH{0b000, 3}; // short match or control
inline constexpr TokenPrefix PREFIX_FOUR_BIT{0b001, 3};    // zero byte, one-byte copy, escape

// A complete prefix code read one bit at a time: the first bit tells a literal from the rest,
// the second a match from the rest, the third a short match from a four-bit group. Each bit
// is the last bit of the prefix it selects.
static_assert(PREFIX_LITERAL.count == 1 && PREFIX_MATCH.count == 2 &&
              PREFIX_SHORT_MATCH.count == 3 && PREFIX_FOUR_BIT.count == 3);
static_assert(PREFIX_MATCH.bits >> 1 == (PREFIX_LITERAL.bits ^ 1u) &&
              PREFIX_SHORT_MATCH.bits >> 1 == (PREFIX_MATCH.bits ^ 1u) &&
              PREFIX_FOUR_BIT.bits == (PREFIX_SHORT_MATCH.bits ^ 1u));

// Literal mode: a literal's field width, and the base added to the field in the narrow mode.
inline constexpr unsigned LITERAL_WIDTH_WIDE = 8;
inline constexpr unsigned LITERAL_WIDTH_NARROW = 7;
inline constexpr unsigned LITERAL_BASE_BITS = 8;

// Match: the first gamma code says a repeat match or carries the distance's high part.
inline constexpr uint32_t GAMMA_REPEAT = 2;
inline constexpr uint32_t GAMMA_DISTANCE_BIAS = 3;

// Short match: distance 1..127 and length 2..5; distance 0 marks a control.
inline constexpr unsigned SHORT_DISTANCE_BITS = 7;
inline constexpr unsigned SHORT_LENGTH_BITS = 2;
inline constexpr uint32_t SHORT_LENGTH_BIAS = 2;
inline constexpr uint32_t SHORT_DISTANCE_LARGEST = (1u << SHORT_DISTANCE_BITS) - 1;
inline constexpr uint32_t SHORT_LENGTH_LARGEST = (1u << SHORT_LENGTH_BITS) - 1 + SHORT_LENGTH_BIAS;
inline constexpr uint32_t CONTROL_DISTANCE = 0;
inline constexpr uint32_t CONTROL_END = 0;
// An offset-width control's length field l is followed by the new width in l + this bits.
inline constexpr unsigned OFFSET_WIDTH_FORM_BIAS = 3;
// The form the compressor writes: the width in 4 bits.
inline constexpr uint32_t OFFSET_WIDTH_FORM_4 = 1;
inline constexpr unsigned OFFSET_WIDTH_FORM_4_BITS = OFFSET_WIDTH_FORM_4 + OFFSET_WIDTH_FORM_BIAS;

// Four-bit group: a zero byte, a one-byte copy from distance 1..14, or an escape.
inline constexpr unsigned FOUR_BIT_GROUP_BITS = 4;
inline constexpr uint32_t FOUR_BIT_ESCAPE = 0;
inline constexpr uint32_t FOUR_BIT_ZERO_BYTE = 1;
inline constexpr uint32_t FOUR_BIT_COPY_BIAS = 1; // value = distance + bias
inline constexpr uint32_t ONE_BYTE_COPY_LARGEST =
    (1u << FOUR_BIT_GROUP_BITS) - 1 - FOUR_BIT_COPY_BIAS;
// After the escape, one bit: literal blocks or a literal mode; a literal mode's own bit then
// picks the wide or the narrow form.
inline constexpr uint32_t ESCAPE_LITERAL_BLOCKS = 1;
inline constexpr uint32_t ESCAPE_LITERAL_MODE = 0;
inline constexpr uint32_t LITERAL_MODE_WIDE = 1;
inline constexpr uint32_t LITERAL_MODE_NARROW = 0;
inline constexpr uint32_t LITERAL_BLOCK_SIZE = 256; // raw 8-bit bytes per literal block
inline constexpr uint32_t LITERAL_BLOCK_MORE = 1;   // the bit after a block: another follows

// Decoder state at the start of every block, and the widest offset a block may ask for.
inline constexpr unsigned OFFSET_WIDTH_INITIAL = 8;
inline constexpr unsigned OFFSET_WIDTH_LARGEST = 31;
inline constexpr uint32_t LAST_DISTANCE_INITIAL = 1;

} // namespace kelp
