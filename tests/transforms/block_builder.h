#pragma once
// Builds packed blocks token by token, so the decoder tests can use every token kind,
// including those the compressor never writes, and damage blocks on purpose.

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

    BlockBuilder& literal(uint32_t field, unsigned width) { return bits(1, 1).bits(field, width); }
    BlockBuilder& literalMode8() { return bits(0b001, 3).bits(0, 4).bits(0, 1).bits(1, 1); }
    BlockBuilder& literalMode7(uint8_t base) {
        return bits(0b001, 3).bits(0, 4).bits(0, 1).bits(0, 1).bits(base, 8);
    }
    BlockBuilder& zeroByte() { return bits(0b001, 3).bits(1, 4); }
    BlockBuilder& oneByteCopy(uint32_t distance) { return bits(0b001, 3).bits(distance + 1, 4); }
    BlockBuilder& shortMatch(uint32_t distance, uint32_t length) {
        return bits(0b000, 3).bits(distance, 7).bits(length - 2, 2);
    }
    BlockBuilder& repeatMatch(uint32_t length) { return bits(0b01, 2).gamma(2).gamma(length); }
    // A new-distance match with its fields given as they stand in the stream.
    BlockBuilder& rawMatch(uint64_t g, uint32_t low, unsigned offsetWidth, uint64_t m) {
        return bits(0b01, 2).gamma(g).bits(low, offsetWidth).gamma(m);
    }
    BlockBuilder& match(uint32_t distance, uint32_t codedLength, unsigned offsetWidth) {
        return rawMatch((distance >> offsetWidth) + 3, distance & ((1u << offsetWidth) - 1),
                        offsetWidth, codedLength);
    }
    // formBits 4, 5 or 6: the 2-bit selector is formBits - 3.
    BlockBuilder& offsetWidth(unsigned formBits, uint32_t width) {
        return bits(0b000, 3).bits(0, 7).bits(formBits - 3, 2).bits(width, formBits);
    }
    // A run of literal blocks; bytes.size() is a multiple of 256.
    BlockBuilder& literalBlocks(const std::vector<uint8_t>& bytes) {
        bits(0b001, 3).bits(0, 4).bits(1, 1);
        for (size_t n = 0; n < bytes.size(); ++n) {
            bits(bytes[n], 8);
            if (n % 256 == 255) bits(n + 1 < bytes.size() ? 1 : 0, 1);
        }
        return *this;
    }
    BlockBuilder& end() { return bits(0, 12); }

    std::string bitString() const {
        std::string text;
        for (bool bit : bits_)
            text += bit ? '1' : '0';
        return text;
    }
    size_t bitCount() const { return bits_.size(); }

    // Header, then the stream in little-endian words filled from bit 31 down, zero-filled.
    std::vector<uint8_t> block(uint32_t unpackedSize, uint32_t checksum = 0) const {
        std::vector<uint8_t> out = {0x51, 0x4D};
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
    static void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    }

    std::vector<bool> bits_;
};

} // namespace kelp::test
