#include "tests/transforms/reference_compressor.h"

#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// The straightforward block compressor, kept as the reference that the fast one in
// transforms/block_compressor.cpp must match byte for byte. Do not optimise it: its worth is
// that it reads like the description of the coder, one rule per function.
//
// How a call runs:
//  - setup: clamp the window (at most 0x0FFFFFFE, at least 1024, at most the input), pick the
//    literal mode from the first 1024 bytes, write the header and a literal-mode token, code
//    byte 0 as a zero byte or a literal;
//  - per step at p: every 1024 coded bytes re-pick the literal mode; near the end (limit 3 or
//    less) code single bytes; otherwise widen the offsets once the reach passes 49152, take
//    the candidate held from p - 1 (+3 gain) or search at p, search at p + 1 (-3 gain), and
//    either code byte p and hold the p + 1 candidate or emit the candidate at p;
//  - after each step: progress every 96 steps, give up once the output exceeds the input;
//  - finish: last progress call, end marker, zero fill of a partial last word.
// The dictionary chains every position under its two-byte key in a ring of w + 1 nodes, so
// it always holds the w newest positions.

namespace kelp::reference {
namespace {

constexpr uint32_t WINDOW_LARGEST = 0x0FFFFFFEu;
constexpr uint32_t WINDOW_SMALLEST = 1024;
constexpr uint32_t KEY_COUNT = 65536;
constexpr uint32_t MODE_SAMPLE = 1024;     // bytes per literal-mode evaluation
constexpr uint32_t PROGRESS_STEPS = 96;    // steps between progress reports
constexpr uint32_t WIDE_REACH = 0xC000u;   // beyond this reach, offsets get 9 low bits
constexpr uint32_t WIDER_REACH = 0x10000u; // and beyond this one, 10
constexpr uint32_t HELD_BONUS = 3;         // gain adjustment of the one-step lookahead
constexpr uint32_t RUN_STOP_LENGTH = 64;   // a distance-1 match longer than this ends a search
// The result is a signed 32-bit size and may exceed the input by 8 bytes.
constexpr uint32_t LENGTH_LARGEST = static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - 8;

void* heapAllocate(size_t size) {
    return std::calloc(size, 1);
}
void heapRelease(void* block) {
    std::free(block);
}

uint32_t floorLog2(uint32_t value) {
    uint32_t log = 0;
    while (value > 1) {
        value >>= 1;
        ++log;
    }
    return log;
}

// One area of working memory, handed back through the release callback when it goes.
class WorkingArea {
  public:
    WorkingArea(AllocateCallback allocate, ReleaseCallback release, size_t size)
        : block_(allocate(size)), release_(release) {
        if (block_ != nullptr) std::memset(block_, 0, size);
    }
    ~WorkingArea() {
        if (block_ != nullptr) release_(block_);
    }
    WorkingArea(const WorkingArea&) = delete;
    WorkingArea& operator=(const WorkingArea&) = delete;

    template <typename T> T* as() const { return static_cast<T*>(block_); }
    bool obtained() const { return block_ != nullptr; }

  private:
    void* block_;
    ReleaseCallback release_;
};

// Fills 32-bit words from bit 31 down and stores each full word little-endian. A word that
// would end past the capacity is not written; the writer then reports failure.
class BitWriter {
  public:
    BitWriter(uint8_t* destination, size_t capacity)
        : destination_(destination), capacity_(capacity) {}

    bool failed() const { return failed_; }
    // Header plus every complete word.
    size_t produced() const { return size_; }

    void writeHeader(uint32_t unpackedSize, uint32_t checksum) {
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

    void put(TokenPrefix prefix) { put(prefix.bits, prefix.count); }

    // The low `count` bits of value (count 1..32), most significant first.
    void put(uint32_t value, unsigned count) {
        while (count > 0) {
            const unsigned take = count < 32 - filled_ ? count : 32 - filled_;
            count -= take;
            const uint64_t mask = (uint64_t{1} << take) - 1;
            pending_ = (pending_ << take) | ((value >> count) & mask);
            filled_ += take;
            if (filled_ == 32) flushWord();
        }
    }

    // Every bit of value after its leading 1, each followed by a continue bit. value >= 2.
    void putGamma(uint32_t value) {
        for (int bit = static_cast<int>(floorLog2(value)) - 1; bit >= 0; --bit) {
            put((value >> bit) & 1u, 1);
            put(bit > 0 ? 1u : 0u, 1);
        }
    }

    // Zero bits up to the next word boundary; nothing when the last word is complete.
    void finish() {
        if (filled_ > 0) put(0, 32 - filled_);
    }

  private:
    void flushWord() {
        if (failed_ || capacity_ - size_ < 4) {
            failed_ = true;
        } else {
            storeLe32(destination_ + size_, static_cast<uint32_t>(pending_));
            size_ += 4;
        }
        pending_ = 0;
        filled_ = 0;
    }

    uint8_t* destination_;
    size_t capacity_;
    size_t size_ = 0;
    uint64_t pending_ = 0;
    unsigned filled_ = 0;
    bool failed_ = false;
};

// A node of the dictionary ring. References are ring index + 1; 0 is none, so zero-filled
// memory is an empty dictionary.
struct Node {
    uint32_t position;
    uint32_t newer;
    uint32_t older;
    uint32_t key;
};

constexpr uint32_t NONE = 0;

struct Candidate {
    uint32_t distance = 0;
    uint32_t length = 0;
    uint32_t gain = 0;
};

class Compressor {
  public:
    Compressor(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t window,
               uint32_t* heads, Node* ring, uint8_t* inUse, PackProgressCallback progress)
        : source_(source), length_(length), window_(window), heads_(heads), ring_(ring),
          inUse_(inUse), progress_(progress), out_(destination, size_t{length} + 8) {}

    int32_t run(uint32_t checksum);

  private:
    uint32_t keyAt(uint32_t q) const { return source_[q] + 256u * source_[q + 1]; }
    uint32_t reachAt(uint32_t p) const { return p < window_ ? p : window_; }

    void insert(uint32_t q);
    Candidate search(uint32_t q, uint32_t limit) const;
    uint32_t matchLength(uint32_t c, uint32_t q, uint32_t threshold, uint32_t limit) const;
    uint32_t gainOf(uint32_t distance, uint32_t length) const;
    bool chooseLiteralMode(uint32_t from, uint32_t count);
    bool canCodeLiteral(uint8_t byte) const;
    void emitLiteralMode();
    void emitOffsetWidth();
    void emitZeroByte();
    void emitLiteral(uint8_t byte);
    void codeByte(uint32_t p);
    void emitCandidate(const Candidate& candidate);
    uint32_t codeStep(uint32_t p, uint32_t limit);

    const uint8_t* source_;
    uint32_t length_;
    uint32_t window_;
    uint32_t* heads_;
    Node* ring_;
    uint8_t* inUse_;
    PackProgressCallback progress_;
    BitWriter out_;

    uint32_t lastNode_ = 0; // ring index taken by the last insert
    bool anyInserted_ = false;
    unsigned literalWidth_ = LITERAL_WIDTH_WIDE;
    uint32_t literalBase_ = 0;
    unsigned offsetWidth_ = OFFSET_WIDTH_INITIAL;
    uint32_t lastDistance_ = LAST_DISTANCE_INITIAL;
    bool holding_ = false; // a lookahead candidate is held for the next position
    Candidate held_;
};

// Takes the ring node after the last one taken, makes it the newest of its key's chain, and
// retires the oldest position when the ring is full so the window holds the w newest.
void Compressor::insert(uint32_t q) {
    // A key needs the byte after q; such positions are never searched.
    if (q + 1 >= length_) return;
    const uint32_t ringSize = window_ + 1;
    const uint32_t index = anyInserted_ ? (lastNode_ + 1) % ringSize : 0;
    anyInserted_ = true;
    lastNode_ = index;

    const uint32_t key = keyAt(q);
    Node& node = ring_[index];
    node.position = q;
    node.key = key;
    node.newer = NONE;
    node.older = heads_[key];
    if (heads_[key] != NONE) ring_[heads_[key] - 1].newer = index + 1;
    heads_[key] = index + 1;
    inUse_[index] = 1;

    const uint32_t after = (index + 1) % ringSize;
    if (inUse_[after] != 0) {
        inUse_[after] = 0;
        Node& oldest = ring_[after];
        if (heads_[oldest.key] == after + 1) {
            heads_[oldest.key] = NONE;
        } else {
            ring_[oldest.newer - 1].older = NONE;
        }
    }
}

// Grows 4 bytes at a time while below limit - 4, then byte by byte once 4 bytes disagree.
uint32_t Compressor::matchLength(uint32_t c, uint32_t q, uint32_t threshold, uint32_t limit) const {
    uint32_t n = threshold;
    if (limit < 4) return n;
    while (n + 4 < limit) {
        if (std::memcmp(source_ + c + n, source_ + q + n, 4) == 0) {
            n += 4;
            continue;
        }
        while (n < limit && source_[c + n] == source_[q + n])
            ++n;
        break;
    }
    return n;
}

// Value of a candidate in bits saved over literals, or 0 when it does not pay.
uint32_t Compressor::gainOf(uint32_t distance, uint32_t length) const {
    uint32_t cost = 0;
    if (distance != lastDistance_ && distance <= SHORT_DISTANCE_LARGEST &&
        length <= SHORT_LENGTH_LARGEST) {
        cost = 9;
    } else if (distance == lastDistance_) {
        cost = 2 * floorLog2(length) - 1;
    } else {
        const uint32_t bonus = lengthBonus(distance);
        if (length < bonus + 2) return 0;
        cost = 10 + 2 * floorLog2((distance >> offsetWidth_) + GAMMA_DISTANCE_BIAS) +
               2 * floorLog2(length - bonus);
    }
    const uint32_t value = 8 * length + 1;
    return value <= cost ? 0 : value - cost;
}

Candidate Compressor::search(uint32_t q, uint32_t limit) const {
    Candidate best;
    uint32_t threshold = 2;
    for (uint32_t ref = heads_[keyAt(q)]; ref != NONE; ref = ring_[ref - 1].older) {
        const uint32_t c = ring_[ref - 1].position;
        if (c >= q) continue;
        if (std::memcmp(source_ + c, source_ + q, threshold) != 0) continue;
        const uint32_t length = matchLength(c, q, threshold, limit);
        threshold = length; // later positions must agree at least this far
        const uint32_t distance = q - c;
        const uint32_t gain = gainOf(distance, length);
        if (gain > best.gain) {
            best = {distance, length, gain};
            if (distance == 1 && length > RUN_STOP_LENGTH) break;
        }
    }
    return best;
}

bool Compressor::canCodeLiteral(uint8_t byte) const {
    return literalWidth_ == LITERAL_WIDTH_WIDE ||
           static_cast<uint8_t>(byte - literalBase_) < 1u << LITERAL_WIDTH_NARROW;
}

// Picks the literal mode for the next `count` bytes; answers whether it changed.
bool Compressor::chooseLiteralMode(uint32_t from, uint32_t count) {
    uint8_t lo = source_[from];
    uint8_t hi = source_[from];
    for (uint32_t n = from; n < from + count; ++n) {
        if (source_[n] < lo) lo = source_[n];
        if (source_[n] > hi) hi = source_[n];
    }
    unsigned width = LITERAL_WIDTH_WIDE;
    uint32_t base = 0;
    if (hi == lo && canCodeLiteral(lo)) {
        width = literalWidth_;
        base = literalBase_;
    } else if (hi - lo < 1 << LITERAL_WIDTH_NARROW) {
        width = LITERAL_WIDTH_NARROW;
        base = lo;
    }
    const bool changed = width != literalWidth_ || base != literalBase_;
    literalWidth_ = width;
    literalBase_ = base;
    return changed;
}

void Compressor::emitLiteralMode() {
    out_.put(PREFIX_FOUR_BIT);
    out_.put(FOUR_BIT_ESCAPE, FOUR_BIT_GROUP_BITS);
    out_.put(ESCAPE_LITERAL_MODE, 1);
    if (literalWidth_ == LITERAL_WIDTH_WIDE) {
        out_.put(LITERAL_MODE_WIDE, 1);
    } else {
        out_.put(LITERAL_MODE_NARROW, 1);
        out_.put(literalBase_, LITERAL_BASE_BITS);
    }
}

void Compressor::emitOffsetWidth() {
    out_.put(PREFIX_SHORT_MATCH);
    out_.put(CONTROL_DISTANCE, SHORT_DISTANCE_BITS);
    out_.put(OFFSET_WIDTH_FORM_4, SHORT_LENGTH_BITS);
    out_.put(offsetWidth_, OFFSET_WIDTH_FORM_4_BITS);
}

void Compressor::emitZeroByte() {
    out_.put(PREFIX_FOUR_BIT);
    out_.put(FOUR_BIT_ZERO_BYTE, FOUR_BIT_GROUP_BITS);
}

void Compressor::emitLiteral(uint8_t byte) {
    out_.put(PREFIX_LITERAL);
    out_.put(static_cast<uint8_t>(byte - literalBase_), literalWidth_);
}

// One byte: a zero-byte token, a one-byte copy from up to 14 bytes back, or a literal.
void Compressor::codeByte(uint32_t p) {
    const uint8_t byte = source_[p];
    if (byte == 0) {
        emitZeroByte();
        return;
    }
    const uint32_t reach = reachAt(p);
    const uint32_t lookBack = reach < ONE_BYTE_COPY_LARGEST ? reach : ONE_BYTE_COPY_LARGEST;
    for (uint32_t d = 1; d <= lookBack; ++d) {
        if (source_[p - d] == byte) {
            out_.put(PREFIX_FOUR_BIT);
            out_.put(d + FOUR_BIT_COPY_BIAS, FOUR_BIT_GROUP_BITS);
            return;
        }
    }
    emitLiteral(byte);
}

void Compressor::emitCandidate(const Candidate& candidate) {
    const uint32_t d = candidate.distance;
    const uint32_t n = candidate.length;
    if (d == lastDistance_) { // repeat match
        out_.put(PREFIX_MATCH);
        out_.putGamma(GAMMA_REPEAT);
        out_.putGamma(n);
        return;
    }
    if (d <= SHORT_DISTANCE_LARGEST && n <= SHORT_LENGTH_LARGEST) { // short match
        out_.put(PREFIX_SHORT_MATCH);
        out_.put(d, SHORT_DISTANCE_BITS);
        out_.put(n - SHORT_LENGTH_BIAS, SHORT_LENGTH_BITS);
    } else {
        out_.put(PREFIX_MATCH);
        out_.putGamma((d >> offsetWidth_) + GAMMA_DISTANCE_BIAS);
        out_.put(d & ((1u << offsetWidth_) - 1), offsetWidth_);
        out_.putGamma(n - lengthBonus(d));
    }
    lastDistance_ = d;
}

// One step with searches at p and p + 1; answers the bytes it coded.
uint32_t Compressor::codeStep(uint32_t p, uint32_t limit) {
    const uint32_t reach = reachAt(p);
    if (reach > WIDE_REACH) {
        const unsigned wanted = reach > WIDER_REACH ? 10 : 9;
        if (wanted != offsetWidth_) {
            offsetWidth_ = wanted;
            emitOffsetWidth();
        }
    }

    // A held candidate is taken even when it is empty: no new search at p then.
    Candidate current;
    if (holding_) {
        current = held_;
        current.gain += HELD_BONUS;
        holding_ = false;
    } else {
        current = search(p, limit);
    }
    insert(p + 1);
    Candidate next = search(p + 1, limit - 1);
    if (next.gain >= HELD_BONUS) next.gain -= HELD_BONUS;

    if ((next.length != 0 && next.gain > current.gain) || current.length == 0) {
        held_ = next;
        holding_ = true;
        codeByte(p);
        return 1;
    }
    emitCandidate(current);
    return current.length;
}

int32_t Compressor::run(uint32_t checksum) {
    const uint32_t firstSample = length_ < MODE_SAMPLE ? length_ : MODE_SAMPLE;
    chooseLiteralMode(0, firstSample);
    out_.writeHeader(length_, checksum);
    emitLiteralMode();

    // Byte 0 belongs to the setup: not a step, no progress count, no size check.
    insert(0);
    if (source_[0] == 0) {
        emitZeroByte();
    } else {
        emitLiteral(source_[0]);
    }
    insert(1);
    if (out_.failed()) return 0;

    uint32_t limit = window_ - 1;
    uint32_t modeCounter = 1;
    uint32_t stepsSinceReport = 0;

    for (uint32_t p = 1; p < length_;) {
        if (length_ - p < limit) limit = length_ - p;
        if (modeCounter >= MODE_SAMPLE) {
            modeCounter = 0;
            const uint32_t left = length_ - p;
            if (chooseLiteralMode(p, left < MODE_SAMPLE ? left : MODE_SAMPLE)) emitLiteralMode();
        }

        // Near the end there is nothing worth searching for.
        uint32_t step = 1;
        if (limit <= 3) {
            codeByte(p);
        } else {
            step = codeStep(p, limit);
        }
        if (out_.failed()) return 0;

        if (progress_ != nullptr && ++stepsSinceReport == PROGRESS_STEPS) {
            stepsSinceReport = 0;
            if (progress_(static_cast<int32_t>(p), static_cast<int32_t>(out_.produced())) == 0) {
                return 0;
            }
        }
        if (out_.produced() > length_) return 0; // packing does not pay

        modeCounter += step;
        for (uint32_t q = p + 2; q <= p + step; ++q)
            insert(q);
        p += step;
    }

    if (progress_ != nullptr) {
        progress_(static_cast<int32_t>(length_), static_cast<int32_t>(out_.produced()));
    }
    out_.put(PREFIX_SHORT_MATCH); // end marker
    out_.put(CONTROL_DISTANCE, SHORT_DISTANCE_BITS);
    out_.put(CONTROL_END, SHORT_LENGTH_BITS);
    out_.finish();
    if (out_.failed()) return 0;
    return static_cast<int32_t>(out_.produced());
}

} // namespace

int32_t packBlock(const uint8_t* source, uint8_t* destination, uint32_t length, int32_t level,
                  PackProgressCallback progress) {
    if (source == nullptr || destination == nullptr || length == 0) return 0;
    return compressBlock(source, length, destination, windowSizeForLevel(level), heapAllocate,
                         heapRelease, progress, 0);
}

int32_t compressBlock(const uint8_t* source, uint32_t length, uint8_t* destination,
                      uint32_t windowSize, AllocateCallback allocate, ReleaseCallback release,
                      PackProgressCallback progress, int32_t noChecksum) {
    if (source == nullptr || destination == nullptr || length == 0 || allocate == nullptr ||
        release == nullptr || length > LENGTH_LARGEST) {
        return 0;
    }
    uint32_t window = windowSize;
    if (window > WINDOW_LARGEST) window = WINDOW_LARGEST;
    if (window < WINDOW_SMALLEST) window = WINDOW_SMALLEST;
    if (window > length) window = length;

    const size_t ringSize = size_t{window} + 1;
    const WorkingArea heads(allocate, release, KEY_COUNT * sizeof(uint32_t));
    if (!heads.obtained()) return 0;
    const WorkingArea ring(allocate, release, ringSize * sizeof(Node));
    if (!ring.obtained()) return 0;
    const WorkingArea inUse(allocate, release, ringSize);
    if (!inUse.obtained()) return 0;

    const uint32_t checksum = noChecksum == 1 ? 0 : blockChecksum(source, length);
    Compressor compressor(source, length, destination, window, heads.as<uint32_t>(),
                          ring.as<Node>(), inUse.as<uint8_t>(), progress);
    return compressor.run(checksum);
}

} // namespace kelp::reference
