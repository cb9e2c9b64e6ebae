/*
 * Steps through the stream token by token without producing the output bytes: each token only
 * advances a bit position and an output position. The offset width and literal width carry over
 * from one token to the next, so a stream can only be read from its start. The walk ends at an end
 * marker, which sets complete, or at a read past the last whole word, which keeps the tokens
 * before it and leaves complete false.
 */
#pragma once
// Lists the tokens of a packed block with where each one starts in the output and where it
// ends in the bit stream, so the compressor tests can check what was written and when.

#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelp::test {

enum class TokenKind {
    LITERAL,
    ZERO_BYTE,
    ONE_BYTE_COPY,
    SHORT_MATCH,
    REPEAT_MATCH,
    MATCH,
    LITERAL_MODE,
    OFFSET_WIDTH,
    LITERAL_BLOCKS,
    END,
};

struct Token {
    TokenKind kind;
    uint64_t position; // output bytes before the token
    uint64_t bitEnd;   // stream bits up to the end of the token
    uint64_t value;    // distance of a copy, new offset width, literal width
    uint64_t length;   // bytes the token outputs
};

// A step of the compressor outputs bytes; the mode tokens do not.
inline bool outputsBytes(TokenKind kind) {
    return kind != TokenKind::LITERAL_MODE && kind != TokenKind::OFFSET_WIDTH &&
           kind != TokenKind::END;
}

struct Trace {
    std::vector<Token> tokens;
    bool complete = false; // ended with an end marker inside the block
};

inline Trace traceTokens(const std::vector<uint8_t>& block) {
    Trace trace;
    uint64_t bitPos = 0;
    // Only whole 32-bit words count, so one to three trailing bytes are ignored. A block shorter
    // than its header has 0 bits: the first read overruns and the trace stays empty.
    const uint64_t streamBits =
        block.size() < BLOCK_HEADER_SIZE ? 0 : (block.size() - BLOCK_HEADER_SIZE) / 4 * 32;
    bool overrun = false;
    auto bits = [&](unsigned count) {
        uint64_t value = 0;
        for (unsigned n = 0; n < count; ++n, ++bitPos) {
            // A read past the end gives 0 and sets the flag, so a loop that waits for a certain
            // bit must test the flag as well.
            if (bitPos >= streamBits) {
                overrun = true;
                return uint64_t{0};
            }
            // Bits come from the top of each little-endian word: bit 37 is in the second word, at
            // shift 31 - 5 = 26.
            const uint32_t word = loadLe32(block.data() + BLOCK_HEADER_SIZE + bitPos / 32 * 4);
            value = (value << 1) | ((word >> (31 - bitPos % 32)) & 1u);
        }
        return value;
    };
    // Data bits alternate with continue bits below an implied leading 1: the bits 1 1 0 0 give v =
    // 3, go on, give 6 and stop. The smallest result is 2.
    auto gamma = [&] {
        uint64_t v = 1;
        do {
            v = 2 * v + bits(1);
        } while (bits(1) != 0 && !overrun && v < (uint64_t{1} << 40));
        return v;
    };
    // A damaged block can code a distance above 32 bits; clamping keeps it large, where a plain
    // cast could wrap it to a small one.
    auto bonus = [](uint64_t d) -> uint64_t {
        return lengthBonus(
            static_cast<uint32_t>(std::min<uint64_t>(d, std::numeric_limits<uint32_t>::max())));
    };

    uint64_t position = 0;
    uint64_t offsetWidth = OFFSET_WIDTH_INITIAL;
    uint64_t literalWidth = LITERAL_WIDTH_WIDE;
    while (!overrun) {
        // Stays an END token unless a branch replaces it; only the control distance with
        // CONTROL_END leaves it so.
        Token token{TokenKind::END, position, 0, 0, 0};
        if (bits(1) == PREFIX_LITERAL.bits) {
            token = {TokenKind::LITERAL, position, 0, bits(static_cast<unsigned>(literalWidth)), 1};
        } else if (bits(1) == (PREFIX_MATCH.bits & 1u)) {
            const uint64_t g = gamma();
            if (g == GAMMA_REPEAT) {
                token = {TokenKind::REPEAT_MATCH, position, 0, 0, gamma()};
            } else {
                const uint64_t d = ((g - GAMMA_DISTANCE_BIAS) << offsetWidth) |
                                   bits(static_cast<unsigned>(offsetWidth));
                token = {TokenKind::MATCH, position, 0, d, gamma() + bonus(d)};
            }
        } else if (bits(1) == (PREFIX_SHORT_MATCH.bits & 1u)) {
            const uint64_t d = bits(SHORT_DISTANCE_BITS);
            const uint64_t l = bits(SHORT_LENGTH_BITS);
            if (d != CONTROL_DISTANCE) {
                token = {TokenKind::SHORT_MATCH, position, 0, d, l + SHORT_LENGTH_BIAS};
            } else if (l != CONTROL_END) {
                // The length field selects the form here: it tells in how many bits the new width
                // is written.
                offsetWidth = bits(static_cast<unsigned>(l + OFFSET_WIDTH_FORM_BIAS));
                token = {TokenKind::OFFSET_WIDTH, position, 0, offsetWidth, 0};
            }
        } else {
            const uint64_t v = bits(FOUR_BIT_GROUP_BITS);
            if (v == FOUR_BIT_ZERO_BYTE) {
                token = {TokenKind::ZERO_BYTE, position, 0, 0, 1};
            } else if (v != FOUR_BIT_ESCAPE) {
                token = {TokenKind::ONE_BYTE_COPY, position, 0, v - FOUR_BIT_COPY_BIAS, 1};
            } else if (bits(1) == ESCAPE_LITERAL_BLOCKS) {
                uint64_t count = 0;
                do {
                    bits(8 * LITERAL_BLOCK_SIZE);
                    count += LITERAL_BLOCK_SIZE;
                } while (bits(1) == LITERAL_BLOCK_MORE && !overrun);
                token = {TokenKind::LITERAL_BLOCKS, position, 0, 0, count};
            } else {
                literalWidth =
                    bits(1) == LITERAL_MODE_WIDE ? LITERAL_WIDTH_WIDE : LITERAL_WIDTH_NARROW;
                // The base is read only to keep the bit position right; a LITERAL token's value is
                // the raw field without it.
                if (literalWidth == LITERAL_WIDTH_NARROW) bits(LITERAL_BASE_BITS);
                token = {TokenKind::LITERAL_MODE, position, 0, literalWidth, 0};
            }
        }
        // Missing bits read as 0 and could pass for a real token, so the one cut off is dropped
        // before it is recorded.
        if (overrun) break;
        token.bitEnd = bitPos;
        position += token.length;
        trace.tokens.push_back(token);
        if (token.kind == TokenKind::END) {
            trace.complete = true;
            break;
        }
    }
    return trace;
}

} // namespace kelp::test
