#pragma once
// Lists the tokens of a packed block with where each one starts in the output and where it
// ends in the bit stream, so the compressor tests can check what was written and when.

#include <cstdint>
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
    const uint64_t streamBits = block.size() < 10 ? 0 : (block.size() - 10) / 4 * 32;
    bool overrun = false;
    auto bits = [&](unsigned count) {
        uint64_t value = 0;
        for (unsigned n = 0; n < count; ++n, ++bitPos) {
            if (bitPos >= streamBits) {
                overrun = true;
                return uint64_t{0};
            }
            const size_t at = 10 + bitPos / 32 * 4;
            const uint32_t word = block[at] | block[at + 1] << 8 | block[at + 2] << 16 |
                                  static_cast<uint32_t>(block[at + 3]) << 24;
            value = (value << 1) | ((word >> (31 - bitPos % 32)) & 1u);
        }
        return value;
    };
    auto gamma = [&] {
        uint64_t v = 1;
        do {
            v = 2 * v + bits(1);
        } while (bits(1) != 0 && !overrun && v < (uint64_t{1} << 40));
        return v;
    };
    auto bonus = [](uint64_t d) -> uint64_t {
        return d < 0x80 ? 4 : d < 0x27F ? 0 : d < 0x37FF ? 1 : d < 0x10000 ? 2 : 3;
    };

    uint64_t position = 0;
    uint64_t offsetWidth = 8;
    uint64_t literalWidth = 8;
    while (!overrun) {
        Token token{TokenKind::END, position, 0, 0, 0};
        if (bits(1) != 0) {
            token = {TokenKind::LITERAL, position, 0, bits(literalWidth), 1};
        } else if (bits(1) != 0) {
            const uint64_t g = gamma();
            if (g == 2) {
                token = {TokenKind::REPEAT_MATCH, position, 0, 0, gamma()};
            } else {
                const uint64_t d = ((g - 3) << offsetWidth) | bits(offsetWidth);
                token = {TokenKind::MATCH, position, 0, d, gamma() + bonus(d)};
            }
        } else if (bits(1) == 0) {
            const uint64_t d = bits(7);
            const uint64_t l = bits(2);
            if (d != 0) {
                token = {TokenKind::SHORT_MATCH, position, 0, d, l + 2};
            } else if (l != 0) {
                offsetWidth = bits(static_cast<unsigned>(l + 3));
                token = {TokenKind::OFFSET_WIDTH, position, 0, offsetWidth, 0};
            }
        } else {
            const uint64_t v = bits(4);
            if (v == 1) {
                token = {TokenKind::ZERO_BYTE, position, 0, 0, 1};
            } else if (v >= 2) {
                token = {TokenKind::ONE_BYTE_COPY, position, 0, v - 1, 1};
            } else if (bits(1) != 0) {
                uint64_t count = 0;
                do {
                    bits(8 * 256);
                    count += 256;
                } while (bits(1) != 0 && !overrun);
                token = {TokenKind::LITERAL_BLOCKS, position, 0, 0, count};
            } else {
                literalWidth = bits(1) != 0 ? 8 : 7;
                if (literalWidth == 7) bits(8);
                token = {TokenKind::LITERAL_MODE, position, 0, literalWidth, 0};
            }
        }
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
