#include "transforms/block_compressor.h"

#include "transforms/packed_block.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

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
//
// The output is exactly that of the plain coder (kept in tests/transforms as the reference:
// a ring of w + 1 doubly linked nodes, one chain per two-byte key, every chain position
// compared with memcmp). This one gets there faster by walking shorter chains that provably
// hold every position the plain walk would act on, in the same order; see search().

namespace kelp {
namespace {

constexpr uint32_t WINDOW_LARGEST = 0x0FFFFFFEu;
constexpr uint32_t WINDOW_SMALLEST = 1024;
constexpr uint32_t MODE_SAMPLE = 1024;     // bytes per literal-mode evaluation
constexpr uint32_t PROGRESS_STEPS = 96;    // steps between progress reports
constexpr uint32_t WIDE_REACH = 0xC000u;   // beyond this reach, offsets get 9 low bits
constexpr uint32_t WIDER_REACH = 0x10000u; // and beyond this one, 10
constexpr uint32_t HELD_BONUS = 3;         // gain adjustment of the one-step lookahead
constexpr uint32_t RUN_STOP_LENGTH = 64;   // a distance-1 match longer than this ends a search
// Positions a search walks on chain 0 before it builds a longer chain that is not up to date.
// Short walks are cheaper than building a chain for them, and on data that rarely repeats
// the walks stay short, so the longer chains are never built.
constexpr uint32_t KEY_CHAIN_STEPS = 8;
// A longer chain is kept up to date at every position for this many positions after a search
// last used it; after that it is built again only when a search needs it.
constexpr uint32_t CHAIN_KEEP = 4096;
// The result is a signed 32-bit size and may exceed the input by 8 bytes.
constexpr uint32_t LENGTH_LARGEST = static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - 8;

// Prefix lengths of the chains: chain k links every position to the previous one whose first
// PREFIX[k] bytes hash alike. Chain 0 is the two-byte key chain of the plain coder.
constexpr unsigned CHAIN_COUNT = 9;
constexpr uint32_t PREFIX[CHAIN_COUNT] = {2, 3, 4, 5, 6, 7, 8, 12, 24};
constexpr uint32_t PREFIX_LONGEST = PREFIX[CHAIN_COUNT - 1];

// The longest chain whose prefix is at most n.
constexpr std::array<uint8_t, PREFIX_LONGEST + 1> makeChainFor() {
    std::array<uint8_t, PREFIX_LONGEST + 1> table{};
    for (uint32_t n = 0; n <= PREFIX_LONGEST; ++n) {
        for (unsigned chain = 0; chain < CHAIN_COUNT; ++chain) {
            if (PREFIX[chain] <= n) table[n] = static_cast<uint8_t>(chain);
        }
    }
    return table;
}
constexpr std::array<uint8_t, PREFIX_LONGEST + 1> CHAIN_FOR = makeChainFor();
constexpr unsigned HEAD_BITS_LARGEST = 16; // 65,536 heads: chain 0 is then exact per key
constexpr unsigned HEAD_BITS_SMALLEST = 8;

PackProgressCallback storedProgress = nullptr;

// packBlock's working memory. The areas of the last call are kept per thread for the next
// one: packing many files one after another would otherwise ask the system for fresh pages
// (and fault them in) for every file. The compressor clears the heads it uses and reads no
// link it has not written, so the areas need not be zeroed.
class SpareAreas {
  public:
    SpareAreas() = default;
    SpareAreas(const SpareAreas&) = delete;
    SpareAreas& operator=(const SpareAreas&) = delete;
    ~SpareAreas() {
        for (Area& area : areas_)
            std::free(area.raw);
    }

    void* take(size_t size) {
        Area* fit = nullptr;
        for (Area& area : areas_) {
            if (area.raw != nullptr && area.size >= size && (!fit || area.size < fit->size))
                fit = &area;
        }
        if (fit != nullptr) return std::exchange(*fit, Area{}).raw + HEADER;
        if (size > SIZE_MAX - HEADER) return nullptr;
        auto* raw = static_cast<uint8_t*>(std::malloc(size + HEADER));
        if (raw == nullptr) return nullptr;
        std::memcpy(raw, &size, sizeof size);
        return raw + HEADER;
    }

    void give(void* block) {
        Area given{static_cast<uint8_t*>(block) - HEADER, 0};
        std::memcpy(&given.size, given.raw, sizeof given.size);
        // Keep the largest areas; the smallest one makes room.
        Area* smallest = &areas_[0];
        for (Area& area : areas_) {
            if (area.raw == nullptr || area.size < smallest->size) smallest = &area;
            if (area.raw == nullptr) break;
        }
        if (smallest->raw != nullptr && smallest->size >= given.size) {
            std::free(given.raw);
            return;
        }
        std::free(smallest->raw);
        *smallest = given;
    }

  private:
    static constexpr size_t HEADER = 64; // holds the size; keeps the area aligned
    struct Area {
        uint8_t* raw = nullptr;
        size_t size = 0;
    };
    std::array<Area, 3> areas_; // compressBlock asks for three areas
};
thread_local SpareAreas spareAreas;

void* heapAllocate(size_t size) {
    return spareAreas.take(size);
}
void heapRelease(void* block) {
    spareAreas.give(block);
}

void storeLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

uint64_t load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

uint32_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

uint32_t floorLog2(uint32_t value) {
    return static_cast<uint32_t>(std::bit_width(value)) - 1; // value >= 1
}

// The number of equal leading bytes at a and b, at most `cap`.
uint32_t commonPrefix(const uint8_t* a, const uint8_t* b, uint32_t cap) {
    uint32_t n = 0;
    while (n + 8 <= cap) {
        const uint64_t difference = load64(a + n) ^ load64(b + n);
        if (difference != 0) {
            // The first differing byte in memory order, on either byte order.
            const int bits = std::endian::native == std::endian::little
                                 ? std::countr_zero(difference)
                                 : std::countl_zero(difference);
            return n + static_cast<uint32_t>(bits) / 8;
        }
        n += 8;
    }
    while (n < cap && a[n] == b[n])
        ++n;
    return n;
}

// One area of working memory, handed back through the release callback when it goes.
class WorkingArea {
  public:
    WorkingArea(AllocateCallback allocate, ReleaseCallback release, size_t size)
        : block_(allocate(size)), release_(release) {}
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
        const unsigned bits = floorLog2(value);
        // Interleave the value bits with continue bits: 1 after every bit but the last.
        uint64_t code = 0;
        for (unsigned bit = bits; bit-- > 0;)
            code = (code << 2) | (uint64_t{(value >> bit) & 1u} << 1) | (bit > 0 ? 1u : 0u);
        const unsigned count = 2 * bits;
        if (count > 32) put(static_cast<uint32_t>(code >> 32), count - 32);
        put(static_cast<uint32_t>(code), count > 32 ? 32 : count);
    }

    // Zero bits up to the next word boundary; nothing when the last word is complete.
    void finish() {
        if (filled_ > 0) put(0, 32 - filled_);
    }

  private:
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

struct Candidate {
    uint32_t distance = 0;
    uint32_t length = 0;
    uint32_t gain = 0;
};

// Where the chains live: heads (position + 1 of the newest member, 0 none) and links
// (position + 1 of the next older member), one ring slot per position.
//
// Chain 0 is kept up to date at every position. A longer chain is built when a search needs
// it, from where it stopped or from the bottom of that search's window, whichever is later,
// and then kept up to date while searches keep using it. On data that rarely repeats most of
// them are never built at all, and their heads are never even cleared. A link is read only
// for a position that was inserted, so the rings need no clearing.
struct Chains {
    uint32_t* heads;              // CHAIN_COUNT tables of headCount entries
    uint32_t* links[CHAIN_COUNT]; // one ring of ringSize entries per chain
    unsigned headBits;            // headCount = 1 << headBits
    uint32_t ringMask;            // ringSize - 1; ringSize is a power of two >= the window
    uint16_t live;                // chains inserted into at every position; bit 0 always set
    uint32_t built[CHAIN_COUNT];  // not live: inserted up to here, from its last build's window on
    uint32_t keepUntil[CHAIN_COUNT]; // a live chain stays live until about this position
    bool cleared[CHAIN_COUNT];       // a longer chain's heads have been zeroed
};

class Compressor {
  public:
    Compressor(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t window,
               const Chains& chains, PackProgressCallback progress)
        : source_(source), length_(length), window_(window), chains_(chains), progress_(progress),
          out_(destination, size_t{length} + 8) {}

    int32_t run(uint32_t checksum);

  private:
    uint32_t reachAt(uint32_t p) const { return p < window_ ? p : window_; }
    void retireChains(uint32_t q);
    template <size_t... CHAIN> void insertChains(uint32_t q, std::index_sequence<CHAIN...>);
    template <unsigned CHAIN> void buildChain(uint32_t from, uint32_t end);
    template <size_t... CHAIN>
    void buildChains(unsigned chain, uint32_t from, uint32_t end, std::index_sequence<CHAIN...>);
    uint32_t older(unsigned chain, uint32_t c) const {
        return chains_.links[chain][c & chains_.ringMask];
    }

    uint32_t* headsOf(unsigned chain) const {
        return chains_.heads + (size_t{chain} << chains_.headBits);
    }
    void insert(uint32_t q);
    void build(unsigned chain, uint32_t q);
    Candidate search(uint32_t q, uint32_t limit);
    uint32_t gainOf(uint32_t distance, uint32_t length) const;
    uint32_t gainBound(uint32_t length, uint32_t nearest) const;
    bool chooseLiteralMode(uint32_t from, uint32_t count);
    bool canCodeLiteral(uint8_t byte) const;
    void emitLiteralMode();
    void emitOffsetWidth();
    void emitZeroByte();
    void emitLiteral(uint8_t byte);
    void codeByte(uint32_t p);
    uint32_t nearestCopy(uint32_t p, uint8_t byte) const;
    void emitCandidate(const Candidate& candidate);
    uint32_t codeStep(uint32_t p, uint32_t limit);

    const uint8_t* source_;
    uint32_t length_;
    uint32_t window_;
    Chains chains_;
    PackProgressCallback progress_;
    BitWriter out_;

    unsigned literalWidth_ = 8;
    uint32_t literalBase_ = 0;
    unsigned offsetWidth_ = 8;
    uint32_t lastDistance_ = 1;
    bool holding_ = false; // a lookahead candidate is held for the next position
    Candidate held_;
};

// The first 8 bytes at p as one number, first byte lowest, on either byte order; bytes past
// `available` count as 0.
uint64_t loadPrefix(const uint8_t* p, uint32_t available) {
    if (available >= 8 && std::endian::native == std::endian::little) return load64(p);
    uint8_t bytes[8] = {};
    std::memcpy(bytes, p, available < 8 ? available : 8);
    uint64_t value = 0;
    for (int n = 7; n >= 0; --n)
        value = value << 8 | bytes[n];
    return value;
}

// Chain 0 with 65,536 heads is the exact two-byte key; the others hash their prefix. Any
// function of the prefix's bytes does: the hash only decides which superset is walked.
// `prefix` holds the first 8 bytes at p (loadPrefix). The chain is a template argument so
// that each chain's form is picked when compiling.
template <unsigned CHAIN> uint32_t hashOf(const uint8_t* p, uint64_t prefix, unsigned headBits) {
    constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
    constexpr uint32_t SIZE = PREFIX[CHAIN];
    const unsigned shift = 64 - headBits;
    if constexpr (SIZE <= 8) {
        if (SIZE == 2 && headBits == 16) return static_cast<uint32_t>(prefix & 0xFFFFu);
        const uint64_t kept = prefix << (64 - 8 * SIZE);
        return static_cast<uint32_t>((kept * MULTIPLIER) >> shift);
    } else {
        // Its first and last 8 bytes: overlapping below 16 bytes, leaving a gap above.
        const uint64_t h = (load64(p) * MULTIPLIER) ^ load64(p + SIZE - 8);
        return static_cast<uint32_t>((h * MULTIPLIER) >> shift);
    }
}

// Makes q the newest member of chain k. Values are passed in, not read from the chains:
// a store into the heads or links could otherwise be taken to change them.
template <unsigned CHAIN>
void link(uint32_t q, const uint8_t* p, uint64_t prefix, uint32_t* heads, uint32_t* links,
          unsigned headBits, uint32_t ringMask) {
    uint32_t& head = heads[(size_t{CHAIN} << headBits) + hashOf<CHAIN>(p, prefix, headBits)];
    links[q & ringMask] = head;
    head = q + 1;
}

template <size_t... CHAIN>
void Compressor::insertChains(uint32_t q, std::index_sequence<CHAIN...>) {
    const uint32_t available = length_ - q;
    const uint8_t* const p = source_ + q;
    const uint64_t prefix = loadPrefix(p, available);
    const unsigned live = chains_.live;
    const unsigned headBits = chains_.headBits;
    const uint32_t ringMask = chains_.ringMask;
    uint32_t* const heads = chains_.heads;
    const auto one = [&]<unsigned K>() {
        if ((live >> K & 1u) == 0 || PREFIX[K] > available) return;
        link<K>(q, p, prefix, heads, chains_.links[K], headBits, ringMask);
    };
    (one.template operator()<CHAIN>(), ...);
}

// Makes q the newest member of every live chain whose prefix fits in the input. The window
// is kept by the walk (it stops below q - w + 1), so nothing is retired here.
void Compressor::insert(uint32_t q) {
    // A key needs the byte after q; such positions are never searched.
    if (q + 1 >= length_) return;
    // Checked now and then: a chain kept a little longer costs little.
    if ((q & 0xFFu) == 0 && chains_.live != 1) retireChains(q);
    insertChains(q, std::make_index_sequence<CHAIN_COUNT>());
}

// Chains no search has used for a while stop being inserted into; they are built again from
// here when needed.
void Compressor::retireChains(uint32_t q) {
    for (unsigned chain = 1; chain < CHAIN_COUNT; ++chain) {
        if ((chains_.live >> chain & 1u) != 0 && q >= chains_.keepUntil[chain]) {
            chains_.live = static_cast<uint16_t>(chains_.live & ~(1u << chain));
            chains_.built[chain] = q;
        }
    }
}

template <unsigned CHAIN> void Compressor::buildChain(uint32_t from, uint32_t end) {
    const unsigned headBits = chains_.headBits;
    const uint32_t ringMask = chains_.ringMask;
    uint32_t* const heads = chains_.heads;
    uint32_t* const links = chains_.links[CHAIN];
    for (uint32_t r = from; r < end; ++r) {
        const uint8_t* const p = source_ + r;
        link<CHAIN>(r, p, loadPrefix(p, length_ - r), heads, links, headBits, ringMask);
    }
}

template <size_t... CHAIN>
void Compressor::buildChains(unsigned chain, uint32_t from, uint32_t end,
                             std::index_sequence<CHAIN...>) {
    ((chain == CHAIN ? buildChain<CHAIN>(from, end) : void()), ...);
}

// Brings chain k (k >= 1) up to q for a search at q: every position from the bottom of that
// search's window up to q whose prefix fits in the input becomes a member, in order. Members
// left out below the window are never reached: the walk stops at the window, and a link from
// inside it to anything older only ends the walk there, as the full chain's link would.
void Compressor::build(unsigned chain, uint32_t q) {
    if (!chains_.cleared[chain]) {
        std::memset(headsOf(chain), 0, (size_t{1} << chains_.headBits) * sizeof(uint32_t));
        chains_.cleared[chain] = true;
    }
    const uint32_t lowest = q + 1 > window_ ? q + 1 - window_ : 0;
    const uint32_t from = chains_.built[chain] > lowest ? chains_.built[chain] : lowest;
    // The prefix must fit: positions from length - PREFIX[chain] + 1 on are no members.
    const uint32_t fitting = length_ >= PREFIX[chain] ? length_ - PREFIX[chain] + 1 : 0;
    const uint32_t end = fitting < q + 1 ? fitting : q + 1;
    buildChains(chain, from, end, std::make_index_sequence<CHAIN_COUNT>());
    chains_.live = static_cast<uint16_t>(chains_.live | 1u << chain);
}

// Value of a candidate in bits saved over literals, or 0 when it does not pay.
uint32_t Compressor::gainOf(uint32_t distance, uint32_t length) const {
    uint32_t cost = 0;
    if (distance != lastDistance_ && distance <= 127 && length <= 5) {
        cost = 9;
    } else if (distance == lastDistance_) {
        cost = 2 * floorLog2(length) - 1;
    } else {
        const uint32_t bonus = lengthBonus(distance);
        if (length < bonus + 2) return 0;
        cost = 10 + 2 * floorLog2((distance >> offsetWidth_) + 3) + 2 * floorLog2(length - bonus);
    }
    const uint32_t value = 8 * length + 1;
    return value <= cost ? 0 : value - cost;
}

// The best gain any new-distance candidate of `length` bytes at a distance of `nearest` or
// more could have: the cost estimate of gainOf() with each term at its smallest.
uint32_t Compressor::gainBound(uint32_t length, uint32_t nearest) const {
    uint32_t cost = 9;
    if (nearest > 127 || length > 5) {
        // The length bonus is 4 below distance 128 and at most 3 from there on.
        const uint32_t bonus = nearest <= 127 ? 4 : 3;
        const uint32_t coded = length >= bonus + 2 ? length - bonus : 2;
        cost = 10 + 2 * floorLog2((nearest >> offsetWidth_) + 3) + 2 * floorLog2(coded);
    }
    const uint32_t value = 8 * length + 1;
    return value <= cost ? 0 : value - cost;
}

// The search of the plain coder, and why this one finds the same candidate.
//
// The plain walk at q with limit L visits the positions before q in the window that share
// q's two-byte key, newest first, with a threshold t starting at 2. A position c
// "qualifies" when its first t bytes agree with q's; only qualifying positions have any
// effect: each one sets t to its length and may become the best (strictly greater gain,
// ties keep the nearer one), and accepting a distance-1 candidate longer than 64 ends the
// walk. Non-qualifying positions are skipped without a trace. So the result is fixed by the
// qualifying positions in walk order and what each does.
//
// 1. Window: the plain ring holds exactly the w newest inserted positions, and every
//    position up to q is inserted, in order, before a search at q. So the plain chain is
//    "positions c in [q - w + 1, q - 1] with q's key, descending". Here every chain is linked
//    through a ring of ringSize >= w slots indexed by position, and the walk stops at the
//    first position below q - w + 1: positions strictly decrease along a chain, and a slot
//    is only overwritten by a position ringSize later, so every link read inside the window
//    is the one written for that position.
// 2. Length: with l = the common prefix of c and q capped at L, the plain rule (from t, add
//    4 while below L - 4 and the next 4 bytes agree; after a 4-byte mismatch go byte by
//    byte while below L) gives: t when L < 4 or t + 4 >= L; otherwise, with
//    s = ceil((L - 4 - t) / 4) steps allowed by the limit, t + 4s if l >= t + 4s, else l
//    (the byte-by-byte stretch stops at the first mismatch, which lies below L). So a
//    qualifying position's length is a function of (t, l, L) alone, and c qualifies exactly
//    when l >= t. lengthFrom() computes it; every length stays below L, so t < L always.
// 3. Cheap rejection: c cannot qualify unless byte t - 1 agrees (and, for t >= 4, the four
//    bytes ending there); checking those first only skips positions the plain walk skips.
// 4. Longer chains: chain k links each position to the previous one whose first PREFIX[k]
//    bytes hash alike, and q is a member of each chain it is searched on (PREFIX[k] <= L
//    fits in the input at q). The walk keeps, per chain, a cursor on the newest member of
//    q's chain below the current position. From a position c it may move to the next member
//    of any chain k with PREFIX[k] <= t: a position it passes over has a different first
//    PREFIX[k] bytes, so l < t and the plain walk skips it too. Hash collisions only add
//    positions, which 3 and l >= t reject exactly as the plain walk would. Which of the
//    allowed chains it moves on changes only the speed; chain 0 is always allowed.
// 5. One byte further: a position with l == t exactly gets length t (by 2), so it leaves t
//    unchanged, and it changes the best only if its gain beats the best's. When no
//    new-distance candidate of length t at any distance beyond c can beat it (gainBound),
//    such positions have no effect unless they lie at the last distance, whose cost is far
//    lower. Then the walk may use a chain with PREFIX[k] <= t + 1, provided it visits the
//    position at the last distance itself when that one would be passed over. The bound
//    holds for the whole stretch, since the best only improves and t stays.
// 6. Chain 0 with 65,536 heads is the plain key chain; with fewer heads (small windows, to
//    keep the set-up cheap) it is a superset handled as in 4, since t starts at 2.
// The gain, the acceptance test and the early stop are the plain coder's, evaluated for the
// same effective positions in the same order with the same state, so the best is the same.
uint32_t lengthFrom(uint32_t threshold, uint32_t prefix, uint32_t limit) {
    if (limit < 4 || threshold + 4 >= limit) return threshold;
    const uint32_t steps = (limit - 4 - threshold + 3) / 4;
    const uint32_t stepped = threshold + 4 * steps;
    return prefix >= stepped ? stepped : prefix;
}

Candidate Compressor::search(uint32_t q, uint32_t limit) {
    Candidate best;
    const uint32_t lowest = q + 1 > window_ ? q + 1 - window_ : 0;
    // The newest member of q's chain 0 below q; on data that rarely repeats often none.
    const uint32_t first = older(0, q);
    if (first == 0 || first - 1 < lowest) return best;

    uint32_t threshold = 2;
    const uint8_t* const here = source_ + q;
    // Cursors hold position + 1 (0: none); every chain starts at q, its newest member. A
    // cursor is set when its chain is first moved on.
    uint32_t cursor[CHAIN_COUNT];
    cursor[0] = first;
    unsigned started = 1;
    // The newest member of chain k below `above`, + 1; 0 when there is none.
    const auto below = [&](unsigned chain, uint32_t above) {
        uint32_t ref = cursor[chain];
        if ((started >> chain & 1u) == 0) {
            started |= 1u << chain;
            ref = q + 1;
        }
        while (ref != 0 && ref - 1 >= above)
            ref = older(chain, ref - 1);
        cursor[chain] = ref;
        return ref;
    };
    const uint32_t repeatAt = lastDistance_ <= q ? q - lastDistance_ : q; // q: none
    uint32_t steps = 0;

    for (uint32_t ref = first; ref != 0 && ref - 1 >= lowest;) {
        const uint32_t c = ref - 1;
        const uint8_t* const there = source_ + c;
        const bool mayQualify = threshold >= 4
                                    ? load32(there + threshold - 4) == load32(here + threshold - 4)
                                    : there[threshold - 1] == here[threshold - 1];
        if (mayQualify) {
            const uint32_t prefix = commonPrefix(there, here, limit);
            if (prefix >= threshold) {
                const uint32_t length = lengthFrom(threshold, prefix, limit);
                threshold = length; // later positions must agree at least this far
                const uint32_t distance = q - c;
                const uint32_t gain = gainOf(distance, length);
                if (gain > best.gain) {
                    best = {distance, length, gain};
                    if (distance == 1 && length > RUN_STOP_LENGTH) break;
                }
            }
        }
        uint32_t wanted = threshold;
        if (gainBound(threshold, q - c + 1) <= best.gain) ++wanted;
        unsigned chain = CHAIN_FOR[wanted < PREFIX_LONGEST ? wanted : PREFIX_LONGEST];
        if (chain != 0 && (chains_.live >> chain & 1u) == 0) {
            if (++steps <= KEY_CHAIN_STEPS) {
                chain = 0;
            } else {
                build(chain, q);
            }
        }
        ref = below(chain, c);
        if (PREFIX[chain] > threshold && repeatAt < c && repeatAt + 1 > ref) ref = repeatAt + 1;
    }
    // The longer chains this walk moved on stay live a while longer.
    for (started &= ~1u; started != 0; started &= started - 1)
        chains_.keepUntil[std::countr_zero(started)] = q + CHAIN_KEEP;
    return best;
}

bool Compressor::canCodeLiteral(uint8_t byte) const {
    return literalWidth_ == 8 || static_cast<uint8_t>(byte - literalBase_) <= 127;
}

// Picks the literal mode for the next `count` bytes; answers whether it changed.
bool Compressor::chooseLiteralMode(uint32_t from, uint32_t count) {
    uint8_t lo = source_[from];
    uint8_t hi = source_[from];
    for (uint32_t n = from; n < from + count; ++n) {
        if (source_[n] < lo) lo = source_[n];
        if (source_[n] > hi) hi = source_[n];
    }
    unsigned width = 8;
    uint32_t base = 0;
    if (hi == lo && canCodeLiteral(lo)) {
        width = literalWidth_;
        base = literalBase_;
    } else if (hi - lo <= 127) {
        width = 7;
        base = lo;
    }
    const bool changed = width != literalWidth_ || base != literalBase_;
    literalWidth_ = width;
    literalBase_ = base;
    return changed;
}

void Compressor::emitLiteralMode() {
    out_.put(0b001, 3);
    out_.put(0, 4);
    out_.put(0, 1);
    if (literalWidth_ == 8) {
        out_.put(1, 1);
    } else {
        out_.put(0, 1);
        out_.put(literalBase_, 8);
    }
}

void Compressor::emitOffsetWidth() {
    out_.put(0b000, 3);
    out_.put(0, 7);
    out_.put(1, 2); // the 4-bit form
    out_.put(offsetWidth_, 4);
}

void Compressor::emitZeroByte() {
    out_.put(0b001, 3);
    out_.put(1, 4);
}

void Compressor::emitLiteral(uint8_t byte) {
    out_.put(1, 1);
    out_.put(static_cast<uint8_t>(byte - literalBase_), literalWidth_);
}

// One byte: a zero-byte token, a one-byte copy from up to 14 bytes back, or a literal.
void Compressor::codeByte(uint32_t p) {
    const uint8_t byte = source_[p];
    if (byte == 0) {
        emitZeroByte();
        return;
    }
    const uint32_t d = nearestCopy(p, byte);
    if (d != 0) {
        out_.put(0b001, 3);
        out_.put(d + 1, 4);
        return;
    }
    emitLiteral(byte);
}

// The smallest distance from 1 to 14 (within reach) at which `byte` occurs before p; 0 none.
uint32_t Compressor::nearestCopy(uint32_t p, uint8_t byte) const {
    const uint32_t reach = reachAt(p);
    if (std::endian::native == std::endian::little && reach >= 16) {
        // The 16 bytes before p as two words, nearest byte highest; a byte equal to `byte`
        // becomes 0x80 in `equal`, every other one 0.
        const uint64_t ones = 0x0101010101010101ull;
        const auto equal = [&](uint64_t word) {
            const uint64_t x = word ^ (ones * byte);
            return ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & (ones << 7);
        };
        const uint64_t near = equal(load64(source_ + p - 8)); // distances 8 (low) .. 1
        if (near != 0) return 8 - (63 - std::countl_zero(near)) / 8;
        const uint64_t far = equal(load64(source_ + p - 16)) & ~uint64_t{0x8080}; // 14 .. 9
        if (far != 0) return 16 - (63 - std::countl_zero(far)) / 8;
        return 0;
    }
    const uint32_t lookBack = reach < 14 ? reach : 14;
    for (uint32_t d = 1; d <= lookBack; ++d) {
        if (source_[p - d] == byte) return d;
    }
    return 0;
}

void Compressor::emitCandidate(const Candidate& candidate) {
    const uint32_t d = candidate.distance;
    const uint32_t n = candidate.length;
    if (d == lastDistance_) { // repeat match
        out_.put(0b01, 2);
        out_.putGamma(2);
        out_.putGamma(n);
        return;
    }
    if (d <= 127 && n <= 5) { // short match
        out_.put(0b000, 3);
        out_.put(d, 7);
        out_.put(n - 2, 2);
    } else {
        out_.put(0b01, 2);
        out_.putGamma((d >> offsetWidth_) + 3);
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
    out_.put(0, 3 + 7 + 2); // end marker
    out_.finish();
    if (out_.failed()) return 0;
    return static_cast<int32_t>(out_.produced());
}

} // namespace

uint32_t windowSizeForLevel(int32_t level) {
    switch (level) {
    case 0:
        return 1024;
    case 1:
        return 204; // raised to the 1024 minimum by the compressor
    case 2:
        return 4096;
    case 3:
        return 8192;
    case 4:
        return 16384;
    case 5:
        return 32768;
    case 6:
        return 40960;
    case 7:
        return 57344;
    default:
        return 65536;
    }
}

void setPackProgressCallback(PackProgressCallback callback) {
    storedProgress = callback;
}

int32_t packBlock(const uint8_t* source, uint8_t* destination, uint32_t length, int32_t level) {
    return packBlock(source, destination, length, level, storedProgress);
}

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

    // Heads scale with the window so that small inputs need little set-up.
    const size_t ringSize = std::bit_ceil(size_t{window});
    unsigned headBits = static_cast<unsigned>(std::bit_width(ringSize)) - 1; // one per slot
    if (headBits > HEAD_BITS_LARGEST) headBits = HEAD_BITS_LARGEST;
    if (headBits < HEAD_BITS_SMALLEST) headBits = HEAD_BITS_SMALLEST;

    // Three areas, as the plain coder asks for: heads, links, and the longer chains' links.
    const WorkingArea heads(allocate, release,
                            CHAIN_COUNT * (size_t{1} << headBits) * sizeof(uint32_t));
    if (!heads.obtained()) return 0;
    const WorkingArea keyLinks(allocate, release, ringSize * sizeof(uint32_t));
    if (!keyLinks.obtained()) return 0;
    const WorkingArea prefixLinks(allocate, release,
                                  (CHAIN_COUNT - 1) * ringSize * sizeof(uint32_t));
    if (!prefixLinks.obtained()) return 0;

    Chains chains{};
    chains.heads = heads.as<uint32_t>();
    chains.links[0] = keyLinks.as<uint32_t>();
    for (unsigned chain = 1; chain < CHAIN_COUNT; ++chain)
        chains.links[chain] = prefixLinks.as<uint32_t>() + (chain - 1) * ringSize;
    chains.headBits = headBits;
    chains.ringMask = static_cast<uint32_t>(ringSize - 1);
    // Chain 0 is inserted into at every position, from the start.
    std::memset(chains.heads, 0, (size_t{1} << headBits) * sizeof(uint32_t));
    chains.live = 1;

    const uint32_t checksum = noChecksum == 1 ? 0 : blockChecksum(source, length);
    Compressor compressor(source, length, destination, window, chains, progress);
    return compressor.run(checksum);
}

} // namespace kelp
