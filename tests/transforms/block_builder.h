#pragma once
// Builds packed blocks token by token, so the decoder tests can use every token kind,
// including those the compressor never writes, and damage blocks on purpose.

#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelp::test {

class BlockBuilder {
  public:
    // The low `count` bits of value, most significant first.
    BlockBuilder& bits(uint64_t value, unsigned count) {
        for (unsigned n = count; n > 0; --n)
            bits_.push_back(((value >> (n - 1)) & 1u) != 0);
        return *this;
    }

    BlockBuilder& gamma(uint64_t value) {
        int top = 63;
        while (((value >> top) & 1u) == 0)
            --top;
        for (int bit = top - 1; bit >= 0; --bit) {
            bits((value >> bit) & 1u, 1);
            bits(bit > 0 ? 1 : 0, 1);
        }
        return *this;
    }

    BlockBuilder& prefix(TokenPrefix prefix) { return bits(prefix.bits, prefix.count); }

    BlockBuilder& literal(uint32_t field, unsigned width) {
        return prefix(PREFIX_LITERAL).bits(field, width);
    }
    BlockBuilder& escape() {
        return prefix(PREFIX_FOUR_BIT).bits(FOUR_BIT_ESCAPE, FOUR_BIT_GROUP_BITS);
    }
    BlockBuilder& literalMode8() {
        return escape().bits(ESCAPE_LITERAL_MODE, 1).bits(LITERAL_MODE_WIDE, 1);
    }
    BlockBuilder& literalMode7(uint8_t base) {
        return escape()
            .bits(ESCAPE_LITERAL_MODE, 1)
            .bits(LITERAL_MODE_NARROW, 1)
            .bits(base, LITERAL_BASE_BITS);
    }
    BlockBuilder& zeroByte() {
        return prefix(PREFIX_FOUR_BIT).bits(FOUR_BIT_ZERO_BYTE, FOUR_BIT_GROUP_BITS);
    }
    BlockBuilder& oneByteCopy(uint32_t distance) {
        return prefix(PREFIX_FOUR_BIT).bits(distance + FOUR_BIT_COPY_BIAS, FOUR_BIT_GROUP_BITS);
    }
    BlockBuilder& shortMatch(uint32_t distance, uint32_t length) {
        return prefix(PREFIX_SHORT_MATCH)
            .bits(distance, SHORT_DISTANCE_BITS)
            .bits(length - SHORT_LENGTH_BIAS, SHORT_LENGTH_BITS);
    }
    BlockBuilder& repeatMatch(uint32_t length) {
        return prefix(PREFIX_MATCH).gamma(GAMMA_REPEAT).gamma(length);
    }
    // A new-distance match with its fields given as they stand in the stream.
    BlockBuilder& rawMatch(uint64_t g, uint32_t low, unsigned offsetWidth, uint64_t m) {
        return prefix(PREFIX_MATCH).gamma(g).bits(low, offsetWidth).gamma(m);
    }
    BlockBuilder& match(uint32_t distance, uint32_t codedLength, unsigned offsetWidth) {
        return rawMatch((distance >> offsetWidth) + GAMMA_DISTANCE_BIAS,
                        distance & ((1u << offsetWidth) - 1), offsetWidth, codedLength);
    }
    // formBits 4, 5 or 6: the 2-bit selector is formBits - 3.
    BlockBuilder& offsetWidth(unsigned formBits, uint32_t width) {
        return control(formBits - OFFSET_WIDTH_FORM_BIAS).bits(width, formBits);
    }
    // A short-match token with distance 0: the end marker or an offset-width token's start.
    BlockBuilder& control(uint32_t lengthField) {
        return prefix(PREFIX_SHORT_MATCH)
            .bits(CONTROL_DISTANCE, SHORT_DISTANCE_BITS)
            .bits(lengthField, SHORT_LENGTH_BITS);
    }
    // A run of literal blocks; bytes.size() is a multiple of LITERAL_BLOCK_SIZE.
    BlockBuilder& literalBlocks(const std::vector<uint8_t>& bytes) {
        escape().bits(ESCAPE_LITERAL_BLOCKS, 1);
        for (size_t n = 0; n < bytes.size(); ++n) {
            bits(bytes[n], 8);
            if (n % LITERAL_BLOCK_SIZE == LITERAL_BLOCK_SIZE - 1) {
                bits(n + 1 < bytes.size() ? LITERAL_BLOCK_MORE : LITERAL_BLOCK_MORE ^ 1u, 1);
            }
        }
        return *this;
    }
    BlockBuilder& end() { return control(CONTROL_END); }

    std::string bitString() const {
        std::string text;
        for (bool bit : bits_)
            text += bit ? '1' : '0';
        return text;
    }
    size_t bitCount() const { return bits_.size(); }

    // Header, then the stream in little-endian words filled from bit 31 down, zero-filled.
    std::vector<uint8_t> block(uint32_t unpackedSize, uint32_t checksum = 0) const {
        std::vector<uint8_t> out = {BLOCK_MAGIC_0, BLOCK_MAGIC_1};
        appendLe32(out, unpackedSize);
        appendLe32(out, checksum);
        for (size_t start = 0; start < bits_.size(); start += 32) {
            uint32_t word = 0;
            for (size_t n = 0; n < 32; ++n) {
                const bool bit = start + n < bits_.size() && bits_[start + n];
                word = (word << 1) | (bit ? 1u : 0u);
            }
            appendLe32(out, word);
        }
        return out;
    }

  private:
    std::vector<bool> bits_;
};

} // namespace kelp::test
