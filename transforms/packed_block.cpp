#include "transforms/packed_block.h"

#include "transforms/little_endian.h"
#include "transforms/packed_block_codes.h"

#include <cstring>
#include <limits>

namespace kelp {
namespace {

// Reads the stream most significant bit first from each little-endian word, through a
// 64-bit buffer whose unread bits sit at the top. A word is loaded only when the bits in
// hand run short, so the trusting form never reads a word the stream does not reach. Past
// the last whole word it answers zero bits and remembers the overrun; the decoder checks
// that before acting on a token.
class BitReader {
  public:
    BitReader(const uint8_t* block, size_t blockLength)
        : next_(block + BLOCK_HEADER_SIZE), wordsLeft_((blockLength - BLOCK_HEADER_SIZE) / 4) {}

    bool overrun() const { return overrun_; }

    uint32_t bit() { return bits(1); }

    // count is 1..32.
    uint32_t bits(unsigned count) {
        if (count_ < count) refill();
        const auto value = static_cast<uint32_t>(buffer_ >> (64 - count));
        if (count_ < count) { // the stream ended: what is left, then zero bits
            overrun_ = true;
            buffer_ = 0;
            count_ = 0;
            return value;
        }
        buffer_ <<= count;
        count_ -= count;
        return value;
    }

    // A gamma-coded integer; nothing when it does not fit 32 bits, which no sound block
    // needs since every length and distance is below 2^32. Takes a value bit and its
    // continue bit together.
    bool gamma(uint32_t& value) {
        uint64_t v = 1;
        uint32_t pair = 0;
        do {
            pair = bits(2);
            v = 2 * v + (pair >> 1);
            if (v > std::numeric_limits<uint32_t>::max()) return false;
        } while ((pair & 1u) != 0);
        value = static_cast<uint32_t>(v);
        return !overrun_;
    }

  private:
    // Called with fewer than 32 bits in hand, so one word always fits.
    void refill() {
        if (wordsLeft_ == 0) return;
        buffer_ |= uint64_t{loadLe32(next_)} << (32 - count_);
        count_ += 32;
        next_ += 4;
        --wordsLeft_;
    }

    const uint8_t* next_;
    size_t wordsLeft_;
    uint64_t buffer_ = 0; // unread bits from bit 63 down; the rest are zero
    unsigned count_ = 0;
    bool overrun_ = false;
};

// Holds the output and refuses every write that would break the block's limits. It writes
// nothing past the bytes it has produced, so a stream that ends early leaves the rest of
// the destination (which the checksum covers) as the caller left it.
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

    // The copy rule reads earlier output byte by byte from low to high addresses, so a
    // distance below the length repeats the last `distance` bytes. Copying whole chunks
    // that never overlap their source gives the same bytes: the output is periodic with
    // the distance, and each chunk (d, 2d, 4d, ... bytes) starts a whole number of periods
    // after the copy's start.
    bool copy(uint64_t distance, uint64_t length) {
        if (distance == 0 || distance > size_ || length > limit_ - size_) return false;
        uint8_t* const to = destination_ + size_;
        const uint8_t* const from = to - distance;
        const auto count = static_cast<size_t>(length);
        size_ += count;
        if (distance >= length) {
            if (count <= 16 && distance >= 8) {
                size_t n = 0;
                for (; n + 8 <= count; n += 8)
                    std::memcpy(to + n, from + n, 8);
                for (; n < count; ++n)
                    to[n] = from[n];
            } else {
                std::memcpy(to, from, count);
            }
            return true;
        }
        if (distance == 1) {
            std::memset(to, *from, count);
            return true;
        }
        size_t done = 0;
        size_t chunk = static_cast<size_t>(distance);
        while (done < count) {
            const size_t n = chunk < count - done ? chunk : count - done;
            std::memcpy(to + done, from, n);
            done += n;
            chunk = done + static_cast<size_t>(distance);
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
            const uint32_t dl = in.bits(SHORT_DISTANCE_BITS + SHORT_LENGTH_BITS);
            const uint32_t d = dl >> SHORT_LENGTH_BITS;
            const uint32_t l = dl & ((1u << SHORT_LENGTH_BITS) - 1);
            if (in.overrun()) return 0;
            if (d != CONTROL_DISTANCE) {
                if (!out.copy(d, l + SHORT_LENGTH_BIAS)) return 0;
                lastDistance = d;
            } else if (l == CONTROL_END) {
                break;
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
                    for (uint32_t n = 0; n < LITERAL_BLOCK_SIZE; n += 4) {
                        const uint32_t word = in.bits(32);
                        if (in.overrun()) return 0;
                        for (int shift = 24; shift >= 0; shift -= 8) {
                            if (!out.put(static_cast<uint8_t>(word >> shift))) return 0;
                        }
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

uint32_t blockChecksum(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 4) return 0;
    uint32_t e = 0;
    auto mix = [&e](uint32_t w) {
        e += w;
        e ^= ((w << 1) | (w >> 31)) + 1u;
    };
    for (size_t offset = 0; offset + 4 <= length; offset += 4)
        mix(loadLe32(data + offset));
    // A tail shorter than a word is taken as the last whole word of the buffer.
    if (length % 4 != 0) mix(loadLe32(data + length - 4));
    return e;
}

std::optional<BlockHeader> readBlockHeader(const uint8_t* block, size_t length) {
    if (block == nullptr || length < BLOCK_HEADER_SIZE) return std::nullopt;
    if (block[0] != BLOCK_MAGIC_0 || block[1] != BLOCK_MAGIC_1) return std::nullopt;
    return BlockHeader{loadLe32(block + 2), loadLe32(block + 6)};
}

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

} // namespace kelp
