#include "tests/transforms/reference_decoder.h"

#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include <cstring>
#include <limits>

// The straightforward decoder, kept as the reference for the fast one in
// transforms/packed_block.cpp: 32-bit words read bit by bit, copies byte by byte. The token
// layout is in transforms/packed_block_codes.h.

namespace kelp::reference {
namespace {

// Reads the stream most significant bit first from each little-endian word. Past the last
// whole word it answers zero bits and remembers the overrun; the decoder checks that before
// acting on a token.
class BitReader {
  public:
    BitReader(const uint8_t* block, size_t blockLength)
        : block_(block), next_(BLOCK_HEADER_SIZE), end_(blockLength) {}

    bool overrun() const { return overrun_; }

    uint32_t bit() { return bits(1); }

    // count is 1..31.
    uint32_t bits(unsigned count) {
        uint32_t value = 0;
        while (count > 0) {
            if (left_ == 0 && !loadWord()) return 0;
            const unsigned take = count < left_ ? count : left_;
            left_ -= take;
            count -= take;
            const uint32_t mask = static_cast<uint32_t>((uint64_t{1} << take) - 1);
            value = (value << take) | ((word_ >> left_) & mask);
        }
        return value;
    }

    // A gamma-coded integer; nothing when it does not fit 32 bits, which no sound block
    // needs since every length and distance is below 2^32.
    bool gamma(uint32_t& value) {
        uint64_t v = 1;
        do {
            v = 2 * v + bit();
            if (v > std::numeric_limits<uint32_t>::max()) return false;
        } while (bit() != 0);
        value = static_cast<uint32_t>(v);
        return !overrun_;
    }

  private:
    bool loadWord() {
        if (end_ - next_ < 4) {
            overrun_ = true;
            return false;
        }
        word_ = loadLe32(block_ + next_);
        next_ += 4;
        left_ = 32;
        return true;
    }

    const uint8_t* block_;
    size_t next_;
    size_t end_; // next_ <= end_ always
    uint32_t word_ = 0;
    unsigned left_ = 0;
    bool overrun_ = false;
};

// Holds the output and refuses every write that would break the block's limits.
class Output {
  public:
    Output(uint8_t* destination, uint32_t unpackedSize)
        : destination_(destination), limit_(unpackedSize) {}

    size_t size() const { return size_; }

    bool put(uint8_t byte) {
        if (size_ >= limit_) return false;
        destination_[size_++] = byte;
        return true;
    }

    // Byte by byte from low to high addresses, so a distance below the length repeats.
    bool copy(uint64_t distance, uint64_t length) {
        if (distance == 0 || distance > size_ || length > limit_ - size_) return false;
        for (uint64_t n = 0; n < length; ++n, ++size_) {
            destination_[size_] = destination_[size_ - distance];
        }
        return true;
    }

  private:
    uint8_t* destination_;
    size_t limit_;
    size_t size_ = 0;
};

constexpr unsigned LITERAL_WIDTH_UNSET = 0;

// The one decoder body. The unbounded form passes the largest block length, so its stream
// end is never reached; everything else is checked the same way for both forms.
int32_t expand(const uint8_t* block, size_t blockLength, uint8_t* destination,
               const BlockHeader& header) {
    BitReader in(block, blockLength);
    Output out(destination, header.unpackedSize);
    unsigned literalWidth = LITERAL_WIDTH_UNSET;
    uint32_t literalBase = 0;
    unsigned offsetWidth = OFFSET_WIDTH_INITIAL;
    uint32_t lastDistance = LAST_DISTANCE_INITIAL;

    for (;;) {
        // The prefixes, told apart one bit at a time (packed_block_codes.h).
        if (in.bit() == PREFIX_LITERAL.bits) {
            // Every block sets the literal mode before its first literal.
            if (literalWidth == LITERAL_WIDTH_UNSET) return 0;
            const uint32_t value = in.bits(literalWidth);
            if (in.overrun() || !out.put(static_cast<uint8_t>(value + literalBase))) return 0;
        } else if (in.bit() == (PREFIX_MATCH.bits & 1u)) {
            uint32_t g = 0;
            uint32_t m = 0;
            if (!in.gamma(g)) return 0;
            if (g == GAMMA_REPEAT) {
                if (!in.gamma(m) || !out.copy(lastDistance, m)) return 0;
            } else {
                const uint64_t distance =
                    (uint64_t{g - GAMMA_DISTANCE_BIAS} << offsetWidth) | in.bits(offsetWidth);
                if (!in.gamma(m) || distance > std::numeric_limits<uint32_t>::max()) return 0;
                const uint32_t d = static_cast<uint32_t>(distance);
                if (!out.copy(d, uint64_t{m} + lengthBonus(d))) return 0;
                lastDistance = d;
            }
        } else if (in.bit() == (PREFIX_SHORT_MATCH.bits & 1u)) {
            const uint32_t d = in.bits(SHORT_DISTANCE_BITS);
            const uint32_t l = in.bits(SHORT_LENGTH_BITS);
            if (in.overrun()) return 0;
            if (d != CONTROL_DISTANCE) {
                if (!out.copy(d, l + SHORT_LENGTH_BIAS)) return 0;
                lastDistance = d;
            } else if (l == CONTROL_END) {
                break; // end marker
            } else {
                offsetWidth = in.bits(l + OFFSET_WIDTH_FORM_BIAS);
                if (in.overrun() || offsetWidth == 0 || offsetWidth > OFFSET_WIDTH_LARGEST) {
                    return 0;
                }
            }
        } else { // four-bit group
            const uint32_t v = in.bits(FOUR_BIT_GROUP_BITS);
            if (in.overrun()) return 0;
            if (v == FOUR_BIT_ZERO_BYTE) {
                if (!out.put(0)) return 0;
            } else if (v != FOUR_BIT_ESCAPE) {
                if (!out.copy(v - FOUR_BIT_COPY_BIAS, 1)) return 0;
            } else if (in.bit() == ESCAPE_LITERAL_BLOCKS) { // raw bytes, no literal base
                do {
                    for (uint32_t n = 0; n < LITERAL_BLOCK_SIZE; ++n) {
                        const uint32_t byte = in.bits(8);
                        if (in.overrun() || !out.put(static_cast<uint8_t>(byte))) return 0;
                    }
                } while (in.bit() == LITERAL_BLOCK_MORE);
                if (in.overrun()) return 0;
            } else if (in.bit() == LITERAL_MODE_WIDE) {
                if (in.overrun()) return 0;
                literalWidth = LITERAL_WIDTH_WIDE;
                literalBase = 0;
            } else {
                literalBase = in.bits(LITERAL_BASE_BITS);
                if (in.overrun()) return 0;
                literalWidth = LITERAL_WIDTH_NARROW;
            }
        }
    }

    if (header.checksum != 0 &&
        blockChecksum(destination, header.unpackedSize) != header.checksum) {
        return 0;
    }
    if (out.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
    return static_cast<int32_t>(out.size());
}

} // namespace

int32_t unpackBlock(const uint8_t* block, uint8_t* destination) {
    if (block == nullptr || destination == nullptr) return 0;
    const std::optional<BlockHeader> header = readBlockHeader(block, BLOCK_HEADER_SIZE);
    if (!header) return 0;
    return expand(block, std::numeric_limits<size_t>::max(), destination, *header);
}

int32_t unpackBlockBounded(const uint8_t* block, size_t blockLength, uint8_t* destination,
                           size_t capacity) {
    if (block == nullptr || destination == nullptr) return 0;
    const std::optional<BlockHeader> header = readBlockHeader(block, blockLength);
    if (!header || header->unpackedSize > capacity) return 0;
    return expand(block, blockLength, destination, *header);
}

} // namespace kelp::reference
