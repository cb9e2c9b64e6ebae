#include "transforms/packed_block.h"

#include "transforms/block_stream.h"

#include "transforms/little_endian.h"
#include "transforms/packed_block_codes.h"
#include "transforms/packed_block_watch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace kelp {
namespace {

// The gamma codes of up to six value bits (12 stream bits), by the next 12 bits of the
// stream: the value and the bits it takes, or 0 bits when the code is longer. Six bits take
// the high part of nearly every distance below 2^16 at the compressor's offset width, in
// 8 KiB.
inline constexpr unsigned SHORT_GAMMA_BITS = 12;
struct GammaEntry {
    uint8_t value;
    uint8_t used;
};
struct ShortGammaTable {
    GammaEntry entries[1u << SHORT_GAMMA_BITS];
};
constexpr ShortGammaTable makeShortGammaTable() {
    ShortGammaTable table{};
    for (unsigned next = 0; next < (1u << SHORT_GAMMA_BITS); ++next) {
        unsigned v = 1;
        for (unsigned pair = 0; pair < SHORT_GAMMA_BITS / 2; ++pair) {
            const unsigned bits = (next >> (SHORT_GAMMA_BITS - 2 - 2 * pair)) & 3u;
            v = 2 * v + (bits >> 1);
            if ((bits & 1u) == 0) {
                table.entries[next] = {static_cast<uint8_t>(v), static_cast<uint8_t>(2 * pair + 2)};
                break;
            }
        }
    }
    return table;
}
constexpr ShortGammaTable SHORT_GAMMA = makeShortGammaTable();

// The tokens that output one to five bytes from a distance below 128 (short matches, one-byte
// copies and zero bytes), by the 12 bits that follow a first bit of 0: the bits the token
// takes (0: another token), its length and its distance (0: a zero byte).
struct SmallToken {
    uint8_t used;
    uint8_t length;
    uint8_t distance;
};
// lengthBonus without a branch, for the decoder's inner loop.
constexpr uint32_t matchBonus(uint32_t distance) {
    return 4 * uint32_t{distance < 0x80u} + uint32_t{distance >= 0x27Fu} +
           uint32_t{distance >= 0x37FFu} + uint32_t{distance >= 0x10000u};
}
static_assert([] {
    for (uint32_t edge : {0x80u, 0x27Fu, 0x37FFu, 0x10000u})
        for (uint32_t d = edge - 2; d <= edge + 1; ++d)
            if (matchBonus(d) != lengthBonus(d)) return false;
    return matchBonus(1) == lengthBonus(1) && matchBonus(0xFFFFFFFFu) == lengthBonus(0xFFFFFFFFu);
}());

inline constexpr unsigned SMALL_TOKEN_BITS = PREFIX_SHORT_MATCH.count + SHORT_DISTANCE_BITS +
                                             SHORT_LENGTH_BITS; // the longest: a short match
struct SmallTokenTable {
    SmallToken entries[1u << (SMALL_TOKEN_BITS - 1)];
};
constexpr SmallTokenTable makeSmallTokenTable() {
    SmallTokenTable table{};
    constexpr unsigned rest = SMALL_TOKEN_BITS - PREFIX_SHORT_MATCH.count;
    for (unsigned next = 0; next < (1u << (SMALL_TOKEN_BITS - 1)); ++next) {
        const unsigned prefix = next >> rest; // the second and third bits
        const unsigned fields = next & ((1u << rest) - 1);
        if (prefix == PREFIX_SHORT_MATCH.bits) {
            const unsigned d = fields >> SHORT_LENGTH_BITS;
            const unsigned l = fields & ((1u << SHORT_LENGTH_BITS) - 1);
            if (d != CONTROL_DISTANCE) {
                table.entries[next] = {static_cast<uint8_t>(SMALL_TOKEN_BITS),
                                       static_cast<uint8_t>(l + SHORT_LENGTH_BIAS),
                                       static_cast<uint8_t>(d)};
            }
        } else if (prefix == PREFIX_FOUR_BIT.bits) {
            const unsigned v = fields >> (rest - FOUR_BIT_GROUP_BITS);
            constexpr auto used = static_cast<uint8_t>(PREFIX_FOUR_BIT.count + FOUR_BIT_GROUP_BITS);
            if (v == FOUR_BIT_ZERO_BYTE) {
                table.entries[next] = {used, 1, 0};
            } else if (v != FOUR_BIT_ESCAPE) {
                table.entries[next] = {used, 1, static_cast<uint8_t>(v - FOUR_BIT_COPY_BIAS)};
            }
        }
    }
    return table;
}
constexpr SmallTokenTable SMALL_TOKENS = makeSmallTokenTable();

// Reads the stream most significant bit first from each little-endian word, through a
// 64-bit buffer whose unread bits sit at the top. A word is loaded only when the bits in
// hand run short, so the trusting form never reads a word the stream does not reach. Past
// the last whole word it answers zero bits and remembers the overrun; the decoder checks
// that before acting on a token.
class BitReader {
  public:
    BitReader(const uint8_t* block, size_t blockLength)
        : next_(block + BLOCK_HEADER_SIZE), wordsLeft_((blockLength - BLOCK_HEADER_SIZE) / 4) {}

    // The streaming form: words of the block held in a buffer that the stream refills.
    struct Words {};
    BitReader(Words, const uint8_t* words, size_t wordCount) : next_(words), wordsLeft_(wordCount) {}

    bool overrun() const { return overrun_; }
    size_t wordsLeft() const { return wordsLeft_; }
    const uint8_t* position() const { return next_; }
    // The unread words moved to `next` with more after them: the bits in hand stay.
    void rebase(const uint8_t* next, size_t wordsLeft) {
        next_ = next;
        wordsLeft_ = wordsLeft;
    }

    [[gnu::always_inline]] uint32_t bit() { return bits(1); }

    // count is 1..32.
    [[gnu::always_inline]] uint32_t bits(unsigned count) {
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

    // The next `count` bits (1..32) without taking them; zero bits past the stream's end.
    // Loads a word only when fewer are in hand, as bits() would.
    [[gnu::always_inline]] uint32_t peek(unsigned count) {
        if (count_ < count) refill();
        return static_cast<uint32_t>(buffer_ >> (64 - count));
    }

    bool has(unsigned count) const { return count_ >= count; }

    // While this holds, a token's reads stay inside the stream whatever its bits, without
    // the checks: the longest token (a match of two 66-bit gamma codes and a 31-bit offset)
    // with its refills takes at most 6 words.
    bool roomy() const { return wordsLeft_ >= ROOMY_WORDS; }

    // At least 32 bits in hand, without a branch; roomy() only. The next two words fill the
    // buffer, and the first is counted when fewer than 32 bits were in hand. The bits past
    // the count are then the stream's own rather than zero, which every read allows for:
    // refill() ors in the same bits again, and before the last word is counted nothing
    // past the count comes from this.
    [[gnu::always_inline]] void refillRoomy() {
        buffer_ |= std::rotl(loadLe64(next_), 32) >> count_;
        const unsigned take = count_ < 32;
        next_ += 4 * take;
        wordsLeft_ -= take;
        count_ += 32 * take;
    }

    // The next `count` bits (1..32), known to be in hand, not taken.
    uint32_t look(unsigned count) const { return static_cast<uint32_t>(buffer_ >> (64 - count)); }

    // The next `count` bits (1..32), known to be in hand, taken.
    [[gnu::always_inline]] uint32_t take(unsigned count) {
        const auto value = static_cast<uint32_t>(buffer_ >> (64 - count));
        buffer_ <<= count;
        count_ -= count;
        return value;
    }

    // Takes `count` bits (0..63) known to be in hand.
    [[gnu::always_inline]] void skip(unsigned count) {
        buffer_ <<= count;
        count_ -= count;
    }

    // A gamma-coded integer; nothing when it does not fit 32 bits, which no sound block
    // needs since every length and distance is below 2^32. The continue bits sit at every
    // second place from bit 62 down, so the first zero among them ends the code: one count of
    // leading zeros finds it, and the value bits between them are gathered in a few shifts.
    // Codes longer than the bits in hand take them pair by pair (rare: a refill leaves more
    // than 32 bits in hand, so only values of 2^16 and more can need it).
    // Inlined at every optimisation level: a call would move the reader out of registers.
    [[gnu::always_inline]] bool gamma(uint32_t& value) {
        if (count_ >= SHORT_GAMMA_BITS) { // most codes are short: one look-up
            const GammaEntry entry = SHORT_GAMMA.entries[buffer_ >> (64 - SHORT_GAMMA_BITS)];
            if (entry.used != 0) {
                value = entry.value;
                buffer_ <<= entry.used;
                count_ -= entry.used;
                return !overrun_;
            }
        }
        unsigned used = gammaLength();
        if (used > count_ && count_ < 32) {
            refill(); // the code runs past the bits in hand, so the stream reaches the next word
            used = gammaLength();
        }
        if (used > count_) return gammaByPairs(value);
        const unsigned pairs = used / 2;
        if (pairs >= 32) return false; // 2^32 or more
        uint64_t x = (buffer_ >> (64 - used) >> 1) & 0x5555555555555555u;
        x = (x | (x >> 1)) & 0x3333333333333333u;
        x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Fu;
        x = (x | (x >> 4)) & 0x00FF00FF00FF00FFu;
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFu;
        x = (x | (x >> 16)) & 0x00000000FFFFFFFFu;
        value = static_cast<uint32_t>((uint64_t{1} << pairs) | x);
        buffer_ <<= used; // used < 64 here
        count_ -= used;
        return !overrun_;
    }

    static constexpr size_t ROOMY_WORDS = 8;

  private:
    // Bits up to and including the first zero continue bit in the buffer; 65 when there is
    // none (more than the buffer holds). Bits past count_ are zero, so a code cut short by
    // the bits in hand seems to end there: the caller compares with count_.
    [[gnu::always_inline]] unsigned gammaLength() const {
        const uint64_t ends = ~buffer_ & 0x5555555555555555u;
        return ends == 0 ? 65 : static_cast<unsigned>(std::countl_zero(ends)) + 1;
    }

    // Takes a value bit and its continue bit together.
    [[gnu::always_inline]] bool gammaByPairs(uint32_t& value) {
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

    // Called with at most 32 bits in hand, so one word always fits.
    [[gnu::always_inline]] void refill() {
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
// The streaming form writes into the stream's buffer, which holds only the last bytes of
// the output: a copy that reaches past them, or runs past the buffer's end, goes to
// copyAcross (defined with StreamState).
template <bool STREAMING = false> class Output {
  public:
    Output(uint8_t* destination, uint32_t unpackedSize)
        : destination_(destination), limit_(unpackedSize) {}
    Output(StreamState& stream);

    size_t size() const { return size_; }
    size_t room() const { return limit_ - size_; }

    // A byte where room() is known to be there.
    void putRoomy(uint8_t byte) { destination_[size_++] = byte; }

    [[gnu::always_inline]] bool put(uint8_t byte) {
        if (size_ >= limit_) return false;
        destination_[size_++] = byte;
        return true;
    }

    // The copy rule reads earlier output byte by byte from low to high addresses, so a
    // distance below the length repeats the last `distance` bytes. Copying whole chunks
    // that never overlap their source gives the same bytes: the output is periodic with
    // the distance, and each chunk (d, 2d, 4d, ... bytes) starts a whole number of periods
    // after the copy's start.
    // Inlined at every optimisation level: a call would move the output out of registers.
    [[gnu::always_inline]] bool copy(uint64_t distance, uint64_t length) {
        if (distance == 0 || distance > size_ || length > limit_ - size_ ||
            (STREAMING && distance > reach_)) {
            if constexpr (STREAMING) return copyAcross(distance, length);
            return false;
        }
        return copyHeld(distance, length);
    }

    // The rest of a copy that the buffer's end cut short.
    bool resumeCopy();

  private:
    bool copyAcross(uint64_t distance, uint64_t length);

    // A copy known to lie inside the bytes held and the room left.
    [[gnu::always_inline]] bool copyHeld(uint64_t distance, uint64_t length) {
        uint8_t* const to = destination_ + size_;
        const uint8_t* const from = to - distance;
        const auto count = static_cast<size_t>(length);
        size_ += count;
        if (count <= 8 && distance >= count && limit_ - (size_ - count) >= 8) {
            merge8(to, from, count);
            return true;
        }
        if (distance >= 8) {
            // Chunks of 8 bytes each read bytes at least 8 behind them, all written before
            // the chunk; the last chunk ends exactly at the copy's end, overlapping the one
            // before it, so nothing past the copy is written.
            if (count > 32 && distance >= count) {
                std::memcpy(to, from, count);
            } else if (count >= 8) {
                for (size_t n = 0; n + 8 < count; n += 8)
                    move<8>(to + n, from + n);
                move<8>(to + count - 8, from + count - 8);
            } else if (count >= 4) {
                move<4>(to, from);
                move<4>(to + count - 4, from + count - 4);
            } else if (count >= 2) {
                move<2>(to, from);
                move<2>(to + count - 2, from + count - 2);
            } else {
                to[0] = from[0];
            }
            return true;
        }
        if (count <= 16) {
            for (size_t n = 0; n < count; ++n)
                to[n] = from[n];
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

  public:
    // A copy of 1..5 bytes from a distance of 1..127, or with distance 0 one zero byte.
    [[gnu::always_inline]] bool copySmall(uint32_t distance, uint32_t length) {
        if (distance == 0) return put(0);
        if (distance > size_ || length > limit_ - size_) return false;
        uint8_t* const to = destination_ + size_;
        const uint8_t* const from = to - distance;
        if (distance >= length && limit_ - size_ >= 8) {
            merge8(to, from, length);
        } else {
            for (size_t n = 0; n < length; ++n)
                to[n] = from[n];
        }
        size_ += length;
        return true;
    }

  private:
    // Copies `count` (1..8) bytes from at least `count` bytes back by rewriting eight, those
    // past the copy with what they held, so that the length costs no branch. The eight bytes
    // must lie inside the output's limit.
    [[gnu::always_inline]] static void merge8(uint8_t* to, const uint8_t* from, size_t count) {
        uint64_t source = 0;
        uint64_t kept = 0;
        std::memcpy(&source, from, 8);
        std::memcpy(&kept, to, 8);
        // The bits of the first `count` bytes of a word as stored in memory.
        const uint64_t mask = std::endian::native == std::endian::little
                                  ? ~uint64_t{0} >> (64 - 8 * count)
                                  : ~uint64_t{0} << (64 - 8 * count);
        const uint64_t merged = (source & mask) | (kept & ~mask);
        std::memcpy(to, &merged, 8);
    }

    // One load, then one store: the source may overlap the bytes stored.
    template <size_t N> static void move(uint8_t* to, const uint8_t* from) {
        uint8_t chunk[N];
        std::memcpy(chunk, from, N);
        std::memcpy(to, chunk, N);
    }

    uint8_t* destination_;
    size_t limit_;
    size_t size_ = 0;
    // Streaming only: the distance the buffer is known to hold, and its state.
    size_t reach_ = 0;
    StreamState* stream_ = nullptr;
};

} // namespace

// What a streaming expansion keeps between pieces: the decoder's state, the buffer that
// holds the last `reach` bytes of the output and room for the next chunk, and the input
// buffer that holds the next words of the block.
struct StreamState {
    BitReader in{BitReader::Words{}, nullptr, 0};
    unsigned literalWidth = 0;
    uint32_t literalBase = 0;
    unsigned offsetWidth = OFFSET_WIDTH_INITIAL;
    uint32_t lastDistance = LAST_DISTANCE_INITIAL;
    // A copy cut short by the buffer's end, or stopped to grow the buffer.
    uint64_t pendingDistance = 0;
    uint64_t pendingLength = 0;
    bool pendingLiteralBlocks = false;
    bool ended = false;

    uint8_t* buffer = nullptr;
    size_t size = 0;     // bytes in the buffer: the last ones of the output
    size_t capacity = 0; // soft + STREAM_SLACK, or the whole output
    size_t soft = 0;     // a piece ends once the buffer holds this much
    size_t reach = 0;    // the distance every later copy may take
    uint64_t before = 0; // output bytes dropped from the buffer's front
    uint64_t unpackedSize = 0;
    // A copy reached beyond the buffer: grow it (the bytes are still held) or start again.
    uint64_t growTo = 0;
    uint64_t restartFor = 0;

    BlockStream::Input* input = nullptr;
    uint8_t* inBuffer = nullptr;
    size_t wordsUnread = 0; // words of the block not yet in inBuffer
    bool readFailed = false;
};

namespace {

// Room past the soft end for the token that crosses it: literals, a small copy's eight-byte
// write, a literal block of 256 bytes. Longer copies stop at the buffer's end and go on in
// the next piece.
constexpr size_t STREAM_SLACK = 1024;
// Before a token, the input holds this many words unless the block has no more: the longest
// token takes 6, a literal block 65.
constexpr size_t STREAM_INPUT_LOW = 80;
constexpr size_t STREAM_INPUT_BYTES = 64 * 1024;

// Moves the unread words to the input buffer's start and reads more of the block after them.
bool refillInput(StreamState& s, BitReader& in) {
    const size_t kept = in.wordsLeft() * 4;
    std::memmove(s.inBuffer, in.position(), kept);
    const size_t words = std::min((STREAM_INPUT_BYTES - kept) / 4, s.wordsUnread);
    if (!s.input->read(s.inBuffer + kept, words * 4)) {
        s.readFailed = true;
        return false;
    }
    s.wordsUnread -= words;
    in.rebase(s.inBuffer, in.wordsLeft() + words);
    return true;
}

template <> Output<true>::Output(StreamState& stream)
    : destination_(stream.buffer),
      limit_(std::min<uint64_t>(stream.capacity, stream.unpackedSize - stream.before)),
      size_(stream.size), reach_(stream.reach), stream_(&stream) {}

// A copy that the fast checks refused: damaged as the whole-block decoder finds it, or one
// that reaches past the bytes held or runs past the buffer's end.
template <> bool Output<true>::copyAcross(uint64_t distance, uint64_t length) {
    StreamState& s = *stream_;
    const uint64_t produced = s.before + size_;
    if (distance == 0 || distance > produced || length > s.unpackedSize - produced) return false;
    if (distance > size_ || distance > reach_) {
        if (distance <= size_) { // held still: the buffer grows, then the copy goes on
            s.growTo = distance;
            s.pendingDistance = distance;
            s.pendingLength = length;
            limit_ = size_; // nothing more in this piece
            return true;
        }
        s.restartFor = distance; // dropped already: expand again with a larger buffer
        return false;
    }
    const size_t room = limit_ - size_;
    s.pendingDistance = distance;
    s.pendingLength = length - room;
    return room == 0 || copyHeld(distance, room);
}

template <> bool Output<true>::resumeCopy() {
    StreamState& s = *stream_;
    const uint64_t distance = s.pendingDistance;
    const uint64_t length = s.pendingLength;
    s.pendingLength = 0;
    return copy(distance, length);
}

constexpr unsigned LITERAL_WIDTH_UNSET = 0;
// Output room for the unchecked literals and small copies: four literals, or a small copy's
// eight-byte write.
constexpr size_t ROOMY_OUTPUT = 16;

// The one decoder body. The unbounded form passes the largest block length, so its stream
// end is never reached; everything else is checked the same way for both forms. The watched
// form reports its progress and leaves the checksum to the watcher. Templates, so that each
// form pays only for what it does.
// The streaming form expands one piece into the stream's buffer and answers STREAM_PIECE
// (the buffer holds its soft size, or a copy waits), STREAM_END or 0; it leaves the checksum
// and the size's limit to its caller.
constexpr int32_t STREAM_PIECE = 1;
constexpr int32_t STREAM_END = 2;

template <bool STREAMING>
Output<STREAMING> makeOutput(uint8_t* destination, const BlockHeader& header, StreamState* s) {
    if constexpr (STREAMING)
        return Output<true>(*s);
    else
        return Output<false>(destination, header.unpackedSize);
}

template <bool WATCHED, bool BOUNDED = true, bool STREAMING = false>
int32_t expand(const uint8_t* block, size_t blockLength, uint8_t* destination,
               const BlockHeader& header, const UnpackWatch* watch = nullptr,
               StreamState* stream = nullptr) {
    BitReader in = STREAMING ? stream->in : BitReader(block, blockLength);
    Output<STREAMING> out = makeOutput<STREAMING>(destination, header, stream);
    unsigned literalWidth = STREAMING ? stream->literalWidth : LITERAL_WIDTH_UNSET;
    uint32_t literalBase = STREAMING ? stream->literalBase : 0;
    unsigned offsetWidth = STREAMING ? stream->offsetWidth : OFFSET_WIDTH_INITIAL;
    uint32_t lastDistance = STREAMING ? stream->lastDistance : LAST_DISTANCE_INITIAL;
    size_t nextReport = WATCHED ? watch->step : 0;

    // Streaming: runs of 256 raw bytes, stopping after a whole one when the piece is full.
    [[maybe_unused]] auto literalBlocks = [&]() {
        for (;;) {
            if (in.wordsLeft() < STREAM_INPUT_LOW && stream->wordsUnread != 0 &&
                !refillInput(*stream, in))
                return false;
            for (uint32_t n = 0; n < LITERAL_BLOCK_SIZE; n += 4) {
                const uint32_t word = in.bits(32);
                if (in.overrun()) return false;
                for (int shift = 24; shift >= 0; shift -= 8) {
                    if (!out.put(static_cast<uint8_t>(word >> shift))) return false;
                }
            }
            if (in.bit() != LITERAL_BLOCK_MORE) break;
            if (out.size() >= stream->soft) {
                stream->pendingLiteralBlocks = true;
                break;
            }
        }
        return !in.overrun();
    };
    if constexpr (STREAMING) {
        if (stream->pendingLength != 0) {
            if (!out.resumeCopy()) return 0;
        } else if (stream->pendingLiteralBlocks) {
            stream->pendingLiteralBlocks = false;
            if (!literalBlocks()) return 0;
        }
    }

    for (;;) {
        if constexpr (WATCHED) {
            // Every write lands at or after out.size(), so the bytes before it are final.
            if (out.size() >= nextReport) {
                if (!watch->report(watch->context, out.size())) return 0;
                nextReport = out.size() + watch->step;
            }
        }
        if constexpr (STREAMING) {
            if (out.size() >= stream->soft || stream->pendingLength != 0 ||
                stream->pendingLiteralBlocks) {
                stream->in = in;
                stream->literalWidth = literalWidth;
                stream->literalBase = literalBase;
                stream->offsetWidth = offsetWidth;
                stream->lastDistance = lastDistance;
                stream->size = out.size();
                return STREAM_PIECE;
            }
            if (in.wordsLeft() < STREAM_INPUT_LOW && stream->wordsUnread != 0 &&
                !refillInput(*stream, in))
                return 0;
        }
        // The common tokens while the stream and the output are far from their ends: the
        // stream needs no check, and literals and small copies none of the room left. The
        // rest, and everything near the ends, go through the checked step below.
        // The trusting form reads no word ahead, so it keeps to the checked step.
        while (BOUNDED && in.roomy() && out.room() >= ROOMY_OUTPUT &&
               (!WATCHED || out.size() < nextReport) &&
               (!STREAMING || out.size() < stream->soft)) {
            in.refillRoomy();
            const uint32_t next = in.look(SMALL_TOKEN_BITS);
            if ((next >> (SMALL_TOKEN_BITS - 1)) == PREFIX_LITERAL.bits) {
                if (literalWidth == LITERAL_WIDTH_UNSET) break;
                const unsigned used = PREFIX_LITERAL.count + literalWidth;
                const uint32_t mask = (1u << literalWidth) - 1;
                // At most four from the 32 bits in hand, inside ROOMY_OUTPUT.
                do {
                    out.putRoomy(static_cast<uint8_t>((in.take(used) & mask) + literalBase));
                } while (in.has(used) && in.look(PREFIX_LITERAL.count) == PREFIX_LITERAL.bits);
                continue;
            }
            const SmallToken small = SMALL_TOKENS.entries[next];
            if (small.used != 0) {
                in.skip(small.used);
                if (!out.copySmall(small.distance, small.length)) return 0;
                if (small.length >= SHORT_LENGTH_BIAS) lastDistance = small.distance;
                continue;
            }
            if ((next >> (SMALL_TOKEN_BITS - PREFIX_MATCH.count)) != PREFIX_MATCH.bits) break;
            in.skip(PREFIX_MATCH.count);
            uint32_t g = 0;
            uint32_t m = 0;
            if (!in.gamma(g)) return 0;
            if (g == GAMMA_REPEAT) {
                in.refillRoomy();
                if (!in.gamma(m) || !out.copy(lastDistance, m)) return 0;
                continue;
            }
            in.refillRoomy();
            const uint64_t distance =
                (uint64_t{g - GAMMA_DISTANCE_BIAS} << offsetWidth) | in.take(offsetWidth);
            in.refillRoomy();
            if (!in.gamma(m) || distance > std::numeric_limits<uint32_t>::max()) return 0;
            const uint32_t d = static_cast<uint32_t>(distance);
            if (!out.copy(d, uint64_t{m} + matchBonus(d))) return 0;
            lastDistance = d;
        }
        if constexpr (STREAMING) {
            // The piece is full, a copy waits, or the input needs words: back to the top.
            if (out.size() >= stream->soft || stream->pendingLength != 0 ||
                (in.wordsLeft() < STREAM_INPUT_LOW && stream->wordsUnread != 0))
                continue;
        }
        // The prefix is read with the token's fixed fields where they fit one read: the
        // three bits in front tell every token apart (packed_block_codes.h).
        // Twelve bits are in the stream after any token's start: those of the end marker, if
        // not of the token itself, so the look-ahead reads no word a sound block lacks.
        const uint32_t next = in.peek(SMALL_TOKEN_BITS);
        const uint32_t head = next >> (SMALL_TOKEN_BITS - PREFIX_SHORT_MATCH.count);
        if ((head >> 2) == PREFIX_LITERAL.bits) {
            // Every block sets the literal mode before its first literal.
            if (literalWidth == LITERAL_WIDTH_UNSET) return 0;
            const unsigned used = PREFIX_LITERAL.count + literalWidth;
            const uint32_t mask = (1u << literalWidth) - 1;
            // Literals come in runs: the next is taken here while it lies in the bits in hand.
            do {
                const uint32_t value = in.bits(used) & mask;
                if (in.overrun() || !out.put(static_cast<uint8_t>(value + literalBase))) return 0;
            } while (in.has(used) && in.peek(PREFIX_LITERAL.count) == PREFIX_LITERAL.bits);
        } else if (const SmallToken small =
                       SMALL_TOKENS.entries[next & ((1u << (SMALL_TOKEN_BITS - 1)) - 1)];
                   small.used != 0 && in.has(small.used)) {
            in.skip(small.used);
            if (!out.copySmall(small.distance, small.length)) return 0;
            // A short match sets the last distance; a one-byte copy and a zero byte do not.
            if (small.length >= SHORT_LENGTH_BIAS) lastDistance = small.distance;
        } else if ((head >> 1) == PREFIX_MATCH.bits) {
            in.skip(PREFIX_MATCH.count); // in hand: its 1 is no filler past the stream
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
                if (!out.copy(d, uint64_t{m} + matchBonus(d))) return 0;
                lastDistance = d;
            }
        } else if (head == PREFIX_SHORT_MATCH.bits) {
            const uint32_t dl =
                in.bits(PREFIX_SHORT_MATCH.count + SHORT_DISTANCE_BITS + SHORT_LENGTH_BITS) &
                ((1u << (SHORT_DISTANCE_BITS + SHORT_LENGTH_BITS)) - 1);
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
            const uint32_t v = in.bits(PREFIX_FOUR_BIT.count + FOUR_BIT_GROUP_BITS) &
                               ((1u << FOUR_BIT_GROUP_BITS) - 1);
            if (in.overrun()) return 0;
            if (v == FOUR_BIT_ZERO_BYTE) {
                if (!out.put(0)) return 0;
            } else if (v != FOUR_BIT_ESCAPE) {
                if (!out.copy(v - FOUR_BIT_COPY_BIAS, 1)) return 0;
            } else if (in.bit() == ESCAPE_LITERAL_BLOCKS) { // raw bytes, no literal base
                if constexpr (STREAMING) {
                    if (!literalBlocks()) return 0;
                    continue;
                }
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

    if constexpr (STREAMING) {
        stream->in = in;
        stream->size = out.size();
        stream->ended = true;
        return STREAM_END;
    }
    if (!WATCHED && header.checksum != 0 &&
        blockChecksum(destination, header.unpackedSize) != header.checksum) {
        return 0;
    }
    if (out.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
    return static_cast<int32_t>(out.size());
}

} // namespace

namespace {
inline uint32_t mixWord(uint32_t e, uint32_t w) {
    e += w;
    return e ^ (((w << 1) | (w >> 31)) + 1u);
}
} // namespace

void BlockChecksum::advance(const uint8_t* data, size_t available) {
    uint32_t e = e_;
    size_t offset = taken_;
    for (; offset + 4 <= available; offset += 4)
        e = mixWord(e, loadLe32(data + offset));
    e_ = e;
    taken_ = offset;
}

uint32_t BlockChecksum::finish(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 4) return 0;
    advance(data, length);
    // A tail shorter than a word is taken as the last whole word of the buffer.
    if (length % 4 != 0) e_ = mixWord(e_, loadLe32(data + length - 4));
    return e_;
}

uint32_t blockChecksum(const uint8_t* data, size_t length) {
    return BlockChecksum().finish(data, length);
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
    return expand<false, false>(block, std::numeric_limits<size_t>::max(), destination, *header);
}

int32_t unpackBlockBounded(const uint8_t* block, size_t blockLength, uint8_t* destination,
                           size_t capacity) {
    if (block == nullptr || destination == nullptr) return 0;
    const std::optional<BlockHeader> header = readBlockHeader(block, blockLength);
    if (!header || header->unpackedSize > capacity) return 0;
    return expand<false>(block, blockLength, destination, *header);
}

int32_t unpackBlockWatched(const uint8_t* block, size_t blockLength, uint8_t* destination,
                           size_t capacity, const UnpackWatch& watch) {
    if (block == nullptr || destination == nullptr || watch.report == nullptr || watch.step == 0)
        return 0;
    const std::optional<BlockHeader> header = readBlockHeader(block, blockLength);
    if (!header || header->unpackedSize > capacity) return 0;
    return expand<true>(block, blockLength, destination, *header, &watch);
}

// The streaming form of the same decoder body (expand with STREAMING), so that both read
// every block alike.

BlockStream::BlockStream(Input& input, uint64_t blockLength, size_t chunk, size_t firstWindow)
    : input_(input), blockLength_(blockLength), chunk_(std::max<size_t>(chunk, 1)),
      firstWindow_(std::max(firstWindow, SMALLEST_WINDOW)) {}

BlockStream::~BlockStream() = default;

size_t BlockStream::window() const {
    return state_ ? state_->reach : 0;
}

BlockStream::Step BlockStream::fail(Step step) {
    final_ = step;
    return step;
}

void BlockStream::Checksum::feed(const uint8_t* data, size_t length) {
    fed += length;
    if (carried != 0) {
        while (carried < 4 && length != 0) {
            carry[carried++] = *data++;
            --length;
        }
        if (carried < 4) return;
        e = mixWord(e, loadLe32(carry));
        carried = 0;
    }
    const size_t whole = length & ~size_t{3};
    uint32_t x = e;
    for (size_t n = 0; n < whole; n += 4)
        x = mixWord(x, loadLe32(data + n));
    e = x;
    carried = static_cast<unsigned>(length - whole);
    std::memcpy(carry, data + whole, carried);
}

// Sizes the buffer for a window of at least `window` bytes, keeping the bytes it holds or
// starting empty. A block whose whole output fits the room that window takes is held whole.
bool BlockStream::allocate(uint64_t window, bool keep) {
    StreamState& s = *state_;
    // A large window is moved to the buffer's front once per chunk: a chunk of a quarter of
    // it keeps that to four bytes moved per byte made.
    const uint64_t chunk = std::max<uint64_t>(chunk_, window / 4);
    uint64_t capacity = window + chunk + STREAM_SLACK;
    if ((!keep || s.before == 0) && s.unpackedSize <= capacity) {
        capacity = s.unpackedSize;
        s.soft = std::numeric_limits<size_t>::max();
        s.reach = static_cast<size_t>(s.unpackedSize);
    } else {
        s.soft = static_cast<size_t>(window + chunk);
        s.reach = static_cast<size_t>(window);
    }
    if (!keep && capacity == s.unpackedSize && destination_ != nullptr &&
        s.unpackedSize <= destinationCapacity_) {
        buffer_.reset();
        s.buffer = destination_;
        s.size = 0;
        s.before = 0;
        s.capacity = static_cast<size_t>(capacity);
        return true;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow)
                                          uint8_t[std::max<uint64_t>(capacity, 1)]);
    if (!buffer) return false;
    if (keep) {
        if (s.size != 0) std::memcpy(buffer.get(), s.buffer, s.size);
    } else {
        s.size = 0;
        s.before = 0;
    }
    s.capacity = static_cast<size_t>(capacity);
    buffer_ = std::move(buffer);
    s.buffer = buffer_.get();
    return true;
}

bool BlockStream::start() {
    uint8_t head[BLOCK_HEADER_SIZE];
    if (blockLength_ < BLOCK_HEADER_SIZE) return fail(Step::DAMAGED), false;
    if (!input_.read(head, sizeof head)) return fail(Step::READ_FAILED), false;
    if (!header_) {
        header_ = readBlockHeader(head, sizeof head);
        if (!header_) return fail(Step::DAMAGED), false;
    }
    const uint64_t window = state_ ? std::max<uint64_t>(std::bit_ceil(state_->restartFor),
                                                        2 * uint64_t{state_->reach})
                                   : firstWindow_;
    state_ = std::make_unique<StreamState>();
    StreamState& s = *state_;
    if (!inBuffer_) inBuffer_.reset(new (std::nothrow) uint8_t[STREAM_INPUT_BYTES]);
    if (!inBuffer_) return fail(Step::NO_MEMORY), false;
    s.unpackedSize = header_->unpackedSize;
    s.input = &input_;
    s.inBuffer = inBuffer_.get();
    s.wordsUnread = static_cast<size_t>((blockLength_ - BLOCK_HEADER_SIZE) / 4);
    s.in = BitReader(BitReader::Words{}, s.inBuffer, 0);
    checksum_ = Checksum{};
    if (!allocate(window, false)) return fail(Step::NO_MEMORY), false;
    return true;
}

BlockStream::Step BlockStream::begin() {
    if (final_) return *final_;
    if (!started_) {
        started_ = true;
        if (!start()) return *final_;
    }
    return Step::PIECE;
}

BlockStream::Step BlockStream::next(const uint8_t*& piece, size_t& size) {
    piece = nullptr;
    size = 0;
    if (const Step step = begin(); step != Step::PIECE) return step;
    for (;;) {
        StreamState& s = *state_;
        if (s.ended) {
            const BlockHeader& h = *header_;
            const uint64_t total = s.before + s.size;
            if (h.checksum != 0) {
                // As over a zero-filled destination of the expanded size: the bytes a block
                // that ends early never wrote count as zeros.
                const uint64_t length = h.unpackedSize;
                uint32_t e = 0;
                if (length >= 4) {
                    Checksum c = checksum_;
                    const uint64_t words = length / 4;
                    uint64_t done = c.fed / 4;
                    if (c.carried != 0 && done < words) {
                        std::memset(c.carry + c.carried, 0, 4 - c.carried);
                        c.e = mixWord(c.e, loadLe32(c.carry));
                        ++done;
                    }
                    // A zero word leaves e + 0, then flips its lowest bit.
                    if ((words - done) % 2 != 0) c.e ^= 1u;
                    if (length % 4 != 0) {
                        uint8_t last[4];
                        for (unsigned n = 0; n < 4; ++n) {
                            const uint64_t at = length - 4 + n;
                            last[n] = at < total ? s.buffer[at - s.before] : 0;
                        }
                        c.e = mixWord(c.e, loadLe32(last));
                    }
                    e = c.e;
                }
                if (e != h.checksum) return fail(Step::DAMAGED);
            }
            if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                return fail(Step::DAMAGED);
            return fail(Step::END);
        }
        if (s.size >= s.soft) { // keep the window, drop what is before it
            const size_t drop = s.size - s.reach;
            std::memmove(s.buffer, s.buffer + drop, s.reach);
            s.before += drop;
            s.size = s.reach;
        }
        const size_t from = s.size;
        s.growTo = 0;
        const int32_t result = expand<false, true, true>(nullptr, 0, nullptr, *header_, nullptr, &s);
        if (result == 0) {
            if (s.readFailed) return fail(Step::READ_FAILED);
            if (s.restartFor == 0) return fail(Step::DAMAGED);
            if (!input_.rewind()) return fail(Step::READ_FAILED);
            if (!start()) return *final_;
            continue;
        }
        checksum_.feed(s.buffer + from, s.size - from);
        if (s.growTo != 0 &&
            !allocate(std::max<uint64_t>(std::bit_ceil(s.growTo), 2 * uint64_t{s.reach}), true))
            return fail(Step::NO_MEMORY);
        const uint64_t end = s.before + s.size;
        if (end > handed_) { // after a new start, the bytes handed before are made again
            size = static_cast<size_t>(end - handed_);
            piece = s.buffer + s.size - size;
            handed_ = end;
            return Step::PIECE;
        }
    }
}

} // namespace kelp
