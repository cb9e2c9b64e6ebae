#pragma once
// What each token of the packed-block stream costs in bits, for the optimal parser's search
// and for the tests that hold it to the bits the token writer emits. Every cost here is
// exact: the parser's optimum is only as good as these numbers.

#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include <bit>
#include <cstdint>

namespace kelp::bits {

// Bits of the gamma code of v (v >= 2): each value bit after the leading 1, and a continue
// bit after each.
constexpr uint32_t gamma(uint32_t v) {
    return 2 * (static_cast<uint32_t>(std::bit_width(v)) - 1);
}

constexpr uint32_t literal(unsigned literalWidth) {
    return PREFIX_LITERAL.count + literalWidth;
}

// The zero-byte token and the one-byte copy share the four-bit group.
constexpr uint32_t FOUR_BIT_TOKEN = PREFIX_FOUR_BIT.count + FOUR_BIT_GROUP_BITS;
constexpr uint32_t ZERO_BYTE = FOUR_BIT_TOKEN;
constexpr uint32_t ONE_BYTE_COPY = FOUR_BIT_TOKEN;

constexpr uint32_t SHORT_MATCH = PREFIX_SHORT_MATCH.count + SHORT_DISTANCE_BITS + SHORT_LENGTH_BITS;
constexpr uint32_t END_MARKER = SHORT_MATCH;

constexpr uint32_t repeatMatch(uint32_t length) {
    return PREFIX_MATCH.count + gamma(GAMMA_REPEAT) + gamma(length);
}

// A match at a new distance of `length` bytes, the distance's bonus included; the coded
// length (length - bonus) must be 2 or more.
constexpr uint32_t match(uint32_t distance, uint32_t length, unsigned offsetWidth) {
    return PREFIX_MATCH.count + gamma((distance >> offsetWidth) + GAMMA_DISTANCE_BIAS) +
           offsetWidth + gamma(length - lengthBonus(distance));
}

// The shortest new-distance match the format can code at this distance.
constexpr uint32_t shortestMatch(uint32_t distance) {
    return lengthBonus(distance) + 2;
}

constexpr uint32_t literalMode(unsigned literalWidth) {
    return FOUR_BIT_TOKEN + 2 + (literalWidth == LITERAL_WIDTH_WIDE ? 0 : LITERAL_BASE_BITS);
}

// The offset-width token in the narrowest of its three forms (4, 5 or 6 bits of width).
constexpr unsigned offsetWidthForm(unsigned width) {
    return width < 16 ? 1 : width < 32 ? 2 : 3;
}
constexpr uint32_t offsetWidth(unsigned width) {
    return SHORT_MATCH + offsetWidthForm(width) + OFFSET_WIDTH_FORM_BIAS;
}

// A run of literal blocks: the escape once, then per block its bytes and the bit after it.
constexpr uint32_t LITERAL_BLOCK_RUN_START = FOUR_BIT_TOKEN + 1;
constexpr uint32_t LITERAL_BLOCK = 8 * LITERAL_BLOCK_SIZE + 1;

} // namespace kelp::bits
