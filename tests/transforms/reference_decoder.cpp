#include "tests/transforms/reference_decoder.h"

#include "transforms/packed_block.h"

#include <cstring>
#include <limits>

// Token layout of the bit stream (prefix in stream order, then its fields):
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

// The straightforward decoder, kept as the reference for the fast one in
// transforms/packed_block.cpp: 32-bit words read bit by bit, copies byte by byte.

namespace kelp::reference {
namespace {

uint32_t loadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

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
constexpr uint32_t LITERAL_BLOCK_SIZE = 256;

// The one decoder body. The unbounded form passes the largest block length, so its stream
// end is never reached; everything else is checked the same way for both forms.
int32_t expand(const uint8_t* block, size_t blockLength, uint8_t* destination,
               const BlockHeader& header) {
    BitReader in(block, blockLength);
    Output out(destination, header.unpackedSize);
    unsigned literalWidth = LITERAL_WIDTH_UNSET;
    uint32_t literalBase = 0;
    unsigned offsetWidth = 8;
    uint32_t lastDistance = 1;

    for (;;) {
        if (in.bit() != 0) { // literal
            // Every block sets the literal mode before its first literal.
            if (literalWidth == LITERAL_WIDTH_UNSET) return 0;
            const uint32_t value = in.bits(literalWidth);
            if (in.overrun() || !out.put(static_cast<uint8_t>(value + literalBase))) return 0;
        } else if (in.bit() != 0) { // match or repeat match
            uint32_t g = 0;
            uint32_t m = 0;
            if (!in.gamma(g)) return 0;
            if (g == 2) {
                if (!in.gamma(m) || !out.copy(lastDistance, m)) return 0;
            } else {
                const uint64_t distance = (uint64_t{g - 3} << offsetWidth) | in.bits(offsetWidth);
                if (!in.gamma(m) || distance > std::numeric_limits<uint32_t>::max()) return 0;
                const uint32_t d = static_cast<uint32_t>(distance);
                if (!out.copy(d, uint64_t{m} + lengthBonus(d))) return 0;
                lastDistance = d;
            }
        } else if (in.bit() == 0) { // short match or control
            const uint32_t d = in.bits(7);
            const uint32_t l = in.bits(2);
            if (in.overrun()) return 0;
            if (d != 0) {
                if (!out.copy(d, l + 2)) return 0;
                lastDistance = d;
            } else if (l == 0) {
                break; // end marker
            } else {
                offsetWidth = in.bits(l + 3);
                if (in.overrun() || offsetWidth == 0 || offsetWidth > 31) return 0;
            }
        } else { // four-bit group
            const uint32_t v = in.bits(4);
            if (in.overrun()) return 0;
            if (v == 1) {
                if (!out.put(0)) return 0;
            } else if (v >= 2) {
                if (!out.copy(v - 1, 1)) return 0;
            } else if (in.bit() != 0) { // literal blocks: raw bytes, no literal base
                do {
                    for (uint32_t n = 0; n < LITERAL_BLOCK_SIZE; ++n) {
                        const uint32_t byte = in.bits(8);
                        if (in.overrun() || !out.put(static_cast<uint8_t>(byte))) return 0;
                    }
                } while (in.bit() != 0);
                if (in.overrun()) return 0;
            } else if (in.bit() != 0) { // literal mode: 8-bit
                if (in.overrun()) return 0;
                literalWidth = 8;
                literalBase = 0;
            } else { // literal mode: 7-bit with a base
                literalBase = in.bits(8);
                if (in.overrun()) return 0;
                literalWidth = 7;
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
