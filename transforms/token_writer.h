#pragma once
// Writes a packed block token by token: the header, then the bit stream in 32-bit words
// filled from bit 31 down, each stored little-endian. It writes the tokens it is told to;
// which token codes a byte or a match is the compressor's choice.

#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelp {

// A word that would end past the capacity is not written; the writer then reports failure
// and writes nothing more.
class TokenWriter {
  public:
    TokenWriter(uint8_t* destination, size_t capacity)
        : destination_(destination), capacity_(capacity) {}

    bool failed() const { return failed_; }
    // Header plus every complete word.
    size_t produced() const { return size_; }

    void header(uint32_t unpackedSize, uint32_t checksum) {
        if (capacity_ < BLOCK_HEADER_SIZE) {
            failed_ = true;
            return;
        }
        destination_[0] = BLOCK_MAGIC_0;
        destination_[1] = BLOCK_MAGIC_1;
        storeLe32(destination_ + 2, unpackedSize);
        storeLe32(destination_ + 6, checksum);
        size_ = BLOCK_HEADER_SIZE;
    }

    // `field` is the byte less the literal base, in `width` bits.
    void literal(uint32_t field, unsigned width) {
        // The prefix and the field as one put: on data that does not pack, most tokens.
        put(PREFIX_LITERAL.bits << width | (field & ((1u << width) - 1)),
            PREFIX_LITERAL.count + width);
    }

    void zeroByte() {
        put(PREFIX_FOUR_BIT);
        put(FOUR_BIT_ZERO_BYTE, FOUR_BIT_GROUP_BITS);
    }

    // distance 1..ONE_BYTE_COPY_LARGEST.
    void oneByteCopy(uint32_t distance) {
        put(PREFIX_FOUR_BIT);
        put(distance + FOUR_BIT_COPY_BIAS, FOUR_BIT_GROUP_BITS);
    }

    // distance 1..SHORT_DISTANCE_LARGEST, length SHORT_LENGTH_BIAS..SHORT_LENGTH_LARGEST.
    void shortMatch(uint32_t distance, uint32_t length) {
        put(PREFIX_SHORT_MATCH);
        put(distance, SHORT_DISTANCE_BITS);
        put(length - SHORT_LENGTH_BIAS, SHORT_LENGTH_BITS);
    }

    void repeatMatch(uint32_t length) {
        put(PREFIX_MATCH);
        putGamma(GAMMA_REPEAT);
        putGamma(length);
    }

    // A match at a new distance; length includes the distance's length bonus.
    void match(uint32_t distance, uint32_t length, unsigned offsetWidth) {
        put(PREFIX_MATCH);
        putGamma((distance >> offsetWidth) + GAMMA_DISTANCE_BIAS);
        put(distance & ((1u << offsetWidth) - 1), offsetWidth);
        putGamma(length - lengthBonus(distance));
    }

    // width LITERAL_WIDTH_WIDE (base 0) or LITERAL_WIDTH_NARROW with its base.
    void literalMode(unsigned width, uint32_t base) {
        put(PREFIX_FOUR_BIT);
        put(FOUR_BIT_ESCAPE, FOUR_BIT_GROUP_BITS);
        put(ESCAPE_LITERAL_MODE, 1);
        if (width == LITERAL_WIDTH_WIDE) {
            put(LITERAL_MODE_WIDE, 1);
        } else {
            put(LITERAL_MODE_NARROW, 1);
            put(base, LITERAL_BASE_BITS);
        }
    }

    // In the 4-bit form below 16 (the only one the levels write), else the 5-bit form.
    void offsetWidth(unsigned width) {
        const uint32_t form = width < 16 ? OFFSET_WIDTH_FORM_4 : OFFSET_WIDTH_FORM_4 + 1;
        put(PREFIX_SHORT_MATCH);
        put(CONTROL_DISTANCE, SHORT_DISTANCE_BITS);
        put(form, SHORT_LENGTH_BITS);
        put(width, form + OFFSET_WIDTH_FORM_BIAS);
    }

    // `count` literal blocks (count >= 1) of LITERAL_BLOCK_SIZE bytes each, as one run.
    void literalBlocks(const uint8_t* bytes, uint32_t count) {
        put(PREFIX_FOUR_BIT);
        put(FOUR_BIT_ESCAPE, FOUR_BIT_GROUP_BITS);
        put(ESCAPE_LITERAL_BLOCKS, 1);
        for (uint32_t block = 0; block < count; ++block) {
            for (uint32_t n = 0; n < LITERAL_BLOCK_SIZE; n += 4)
                put(uint32_t{bytes[n]} << 24 | uint32_t{bytes[n + 1]} << 16 |
                        uint32_t{bytes[n + 2]} << 8 | bytes[n + 3],
                    32);
            bytes += LITERAL_BLOCK_SIZE;
            put(block + 1 < count ? LITERAL_BLOCK_MORE : 0, 1);
        }
    }

    // The end marker, then zero bits up to the next word boundary.
    void end() {
        put(PREFIX_SHORT_MATCH);
        put(CONTROL_DISTANCE, SHORT_DISTANCE_BITS);
        put(CONTROL_END, SHORT_LENGTH_BITS);
        if (filled_ > 0) put(0, 32 - filled_);
    }

  private:
    void put(TokenPrefix prefix) { put(prefix.bits, prefix.count); }

    // The low `count` bits of value (count 1..32), most significant first.
    void put(uint32_t value, unsigned count) {
        const uint64_t mask = (uint64_t{1} << count) - 1;
        pending_ = (pending_ << count) | (value & mask);
        filled_ += count;
        if (filled_ >= 32) {
            filled_ -= 32;
            flushWord(static_cast<uint32_t>(pending_ >> filled_));
        }
    }

    // Every bit of value after its leading 1, each followed by a continue bit. value >= 2.
    void putGamma(uint32_t value) {
        const auto bits = static_cast<unsigned>(std::bit_width(value)) - 1;
        // Interleave the value bits with continue bits: 1 after every bit but the last.
        uint64_t code = 0;
        for (unsigned bit = bits; bit-- > 0;)
            code = (code << 2) | (uint64_t{(value >> bit) & 1u} << 1) | (bit > 0 ? 1u : 0u);
        const unsigned count = 2 * bits;
        if (count > 32) put(static_cast<uint32_t>(code >> 32), count - 32);
        put(static_cast<uint32_t>(code), count > 32 ? 32 : count);
    }

    void flushWord(uint32_t word) {
        if (failed_ || capacity_ - size_ < 4) {
            failed_ = true;
        } else {
            storeLe32(destination_ + size_, word);
            size_ += 4;
        }
    }

    uint8_t* destination_;
    size_t capacity_;
    size_t size_ = 0;
    uint64_t pending_ = 0; // the low filled_ bits are pending
    unsigned filled_ = 0;
    bool failed_ = false;
};

} // namespace kelp
