#pragma once
// The compressor's match finder: chains of earlier positions under hashes of their first
// bytes, and the search that picks the candidate of best gain at a position. It answers the
// candidate the plain walk over one two-byte key chain would (see search() below).
//
// Working memory comes from the caller, in the areas that layoutFor() sizes. A link is read
// only for a position that was inserted and the heads a chain uses are cleared before its
// first use, so the areas need no clearing and may be kept from one call to the next.

#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kelp {

struct Candidate {
    uint32_t distance = 0;
    uint32_t length = 0;
    uint32_t gain = 0;
};

// The coder's state that a candidate's cost depends on.
struct CostState {
    uint32_t lastDistance;
    unsigned offsetWidth;
};

class MatchFinder {
  public:
    // Prefix lengths of the chains: chain k links every position to the previous one whose
    // first PREFIX[k] bytes hash alike. Chain 0 is the two-byte key chain of the plain coder.
    static constexpr unsigned CHAIN_COUNT = 9;
    static constexpr uint32_t PREFIX[CHAIN_COUNT] = {2, 3, 4, 5, 6, 7, 8, 12, 16};
    static constexpr uint32_t PREFIX_LONGEST = PREFIX[CHAIN_COUNT - 1];

    // The working memory for one window: heads, chain 0's links, the longer chains' links.
    static constexpr size_t AREA_COUNT = 3;
    struct Layout {
        unsigned headBits; // heads per chain = 1 << headBits
        uint32_t ringSize; // links per chain: a power of two >= the window
        std::array<size_t, AREA_COUNT> areaBytes;
    };
    // For a window of 1024 .. 0x0FFFFFFE bytes.
    static Layout layoutFor(uint32_t window);

    // `areas` holds the layout's areas, in its order, for as long as the finder lives.
    MatchFinder(const uint8_t* source, uint32_t length, uint32_t window, const Layout& layout,
                void* const (&areas)[AREA_COUNT]);

    // Makes q the newest position of its chains. Every position is inserted once, in
    // increasing order, before any search at it.
    void insert(uint32_t q) {
        // A key needs the byte after q; such positions are never searched.
        if (q + 1 >= length_) return;
        // Checked now and then: a chain kept a little longer costs little.
        if ((q & 0xFFu) == 0 && live_ != 1) retireChains(q);
        if (live_ == 1) {
            // Only chain 0: on data that rarely repeats, nearly every insert. Its hash reads
            // the first two bytes alone.
            const uint8_t* const p = source_ + q;
            link<0>(q, p, uint64_t{p[0]} | uint64_t{p[1]} << 8, heads_, links_[0], headBits_,
                    ringMask_);
            return;
        }
        insertChains(q, std::make_index_sequence<CHAIN_COUNT>());
    }

    // Inserts every position from `from` to `to` in order, as insert() on each would: the
    // positions a match covers, with the finder's members read once per stretch.
    void insertRange(uint32_t from, uint32_t to);

    // The best candidate at q no longer than `limit` (at least 3), of distance 1..window - 1;
    // all 0 when none pays.
    Candidate search(uint32_t q, uint32_t limit, const CostState& costs);

  private:
    // The search's walk, with the steps for a position that starts a run of qRun bytes or
    // without them, and with the road over the run ends or without it.
    template <bool RUNS, bool RUN_ENDS>
    Candidate walk(uint32_t q, uint32_t limit, const CostState& costs, uint32_t qRun);

  private:
    // A distance-1 match longer than this ends a search.
    static constexpr uint32_t RUN_STOP_LENGTH = 64;
    // A search whose position starts with a run of one byte this long or longer measures the
    // runs of the positions it meets (8.).
    static constexpr uint32_t RUN_AWARE_LENGTH = 16;
    // The run-end index holds the ends of runs this long or longer (9.): from 8 bytes on,
    // a run fills the prefix of chains the walk would use past it.
    static constexpr uint32_t RUN_END_LENGTH = 8;
    // Positions a search walks on chain 0 before it builds a longer chain that is not up to
    // date (or on its chain before it brings a run-end index far behind up to date). Short walks
    // are cheaper than building a chain for them, and on data that rarely repeats the walks stay
    // short, so the longer chains are never built.
    static constexpr uint32_t KEY_CHAIN_STEPS = 16;
    // A longer chain is kept up to date at every position for this many positions after a
    // search last used it; after that it is built again only when a search needs it. A
    // build goes back as far as the window, so a chain retired early was often built again
    // at the cost of up to a window of inserts.
    static constexpr uint32_t CHAIN_KEEP = 32768;
    // Only a walk that visited this many positions keeps the chains it moved on live: on
    // data that rarely repeats a walk of a step or two on a live chain would otherwise keep
    // it inserted into at every position for good, at a cost no walk wins back.
    static constexpr uint32_t KEEP_VISITS = 8;
    // 65,536 heads: chain 0 is then exact per key.
    static constexpr unsigned HEAD_BITS_LARGEST = 16;
    static constexpr unsigned HEAD_BITS_SMALLEST = 8;

    // CHAIN_FOR, computed by the compiler.
    static constexpr std::array<uint8_t, PREFIX_LONGEST + 1> makeChainFor() {
        std::array<uint8_t, PREFIX_LONGEST + 1> table{};
        for (uint32_t n = 0; n <= PREFIX_LONGEST; ++n) {
            for (unsigned chain = 0; chain < CHAIN_COUNT; ++chain) {
                if (PREFIX[chain] <= n) table[n] = static_cast<uint8_t>(chain);
            }
        }
        return table;
    }

    static uint32_t floorLog2(uint32_t value) {
        return static_cast<uint32_t>(std::bit_width(value)) - 1; // value >= 1
    }

    // The number of equal leading bytes at a and b, at most `cap`.
    static uint32_t commonPrefix(const uint8_t* a, const uint8_t* b, uint32_t cap) {
        uint32_t n = 0;
        while (n + 8 <= cap) {
            // Loaded little-endian, the first differing byte is the lowest differing one.
            const uint64_t difference = loadLe64(a + n) ^ loadLe64(b + n);
            if (difference != 0) return n + static_cast<uint32_t>(std::countr_zero(difference)) / 8;
            n += 8;
        }
        while (n < cap && a[n] == b[n])
            ++n;
        return n;
    }

    // Value of a candidate in bits saved over literals, or 0 when it does not pay.
    static uint32_t gainOf(const CostState& costs, uint32_t distance, uint32_t length) {
        uint32_t cost = 0;
        if (distance != costs.lastDistance && distance <= SHORT_DISTANCE_LARGEST &&
            length <= SHORT_LENGTH_LARGEST) {
            cost = 9;
        } else if (distance == costs.lastDistance) {
            cost = 2 * floorLog2(length) - 1;
        } else {
            const uint32_t bonus = lengthBonus(distance);
            if (length < bonus + 2) return 0;
            cost = 10 + 2 * floorLog2((distance >> costs.offsetWidth) + GAMMA_DISTANCE_BIAS) +
                   2 * floorLog2(length - bonus);
        }
        const uint32_t value = 8 * length + 1;
        return value <= cost ? 0 : value - cost;
    }

    // The best gain any new-distance candidate of `length` bytes at a distance of `nearest` or
    // more could have: the cost estimate of gainOf() with each term at its smallest.
    static uint32_t gainBound(const CostState& costs, uint32_t length, uint32_t nearest) {
        uint32_t cost = 9;
        if (nearest > SHORT_DISTANCE_LARGEST || length > SHORT_LENGTH_LARGEST) {
            // The length bonus is 4 below distance 128 and at most 3 from there on.
            const uint32_t bonus = nearest <= 127 ? 4 : 3;
            const uint32_t coded = length >= bonus + 2 ? length - bonus : 2;
            cost = 10 + 2 * floorLog2((nearest >> costs.offsetWidth) + GAMMA_DISTANCE_BIAS) +
                   2 * floorLog2(coded);
        }
        const uint32_t value = 8 * length + 1;
        return value <= cost ? 0 : value - cost;
    }

    // The longest chain whose prefix is at most n.
    static const std::array<uint8_t, PREFIX_LONGEST + 1> CHAIN_FOR;

    // The longest length a qualifying position can get at this threshold (see search()):
    // the threshold itself once the 4-byte steps would reach the limit.
    static uint32_t longestFrom(uint32_t threshold, uint32_t limit) {
        if (limit < 4 || threshold + 4 >= limit) return threshold;
        const uint32_t steps = (limit - 4 - threshold + 3) / 4;
        return threshold + 4 * steps;
    }

    // The length a qualifying position gets (see search()).
    static uint32_t lengthFrom(uint32_t threshold, uint32_t prefix, uint32_t limit) {
        const uint32_t longest = longestFrom(threshold, limit);
        return prefix >= longest ? longest : prefix;
    }

    // The first 8 bytes at p as one number, first byte lowest; bytes past `available` count
    // as 0.
    static uint64_t loadPrefix(const uint8_t* p, uint32_t available) {
        if (available >= 8) return loadLe64(p);
        uint8_t bytes[8] = {};
        std::memcpy(bytes, p, available);
        return loadLe64(bytes);
    }

    // Chain 0 with 65,536 heads is the exact two-byte key; the others hash their prefix. Any
    // function of the prefix's bytes does: the hash only decides which superset is walked.
    // `prefix` holds the first 8 bytes at p (loadPrefix). The chain is a template argument
    // so that each chain's form is picked when compiling.
    template <unsigned CHAIN>
    static uint32_t hashOf(const uint8_t* p, uint64_t prefix, unsigned headBits) {
        constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
        constexpr uint32_t SIZE = PREFIX[CHAIN];
        const unsigned shift = 64 - headBits;
        if constexpr (SIZE <= 8) {
            if (SIZE == 2 && headBits == 16) return static_cast<uint32_t>(prefix & 0xFFFFu);
            const uint64_t kept = prefix << (64 - 8 * SIZE);
            return static_cast<uint32_t>((kept * MULTIPLIER) >> shift);
        } else {
            // Its first and last 8 bytes: overlapping below 16 bytes, leaving a gap above.
            const uint64_t h = (loadLe64(p) * MULTIPLIER) ^ loadLe64(p + SIZE - 8);
            return static_cast<uint32_t>((h * MULTIPLIER) >> shift);
        }
    }

    // Makes q the newest member of chain k, whose heads are `heads`. Values are passed in,
    // not read from the members: a store into the heads or links could otherwise be taken to
    // change them.
    template <unsigned CHAIN>
    static void link(uint32_t q, const uint8_t* p, uint64_t prefix, uint32_t* heads,
                     uint32_t* links, unsigned headBits, uint32_t ringMask) {
        uint32_t& head = heads[hashOf<CHAIN>(p, prefix, headBits)];
        links[q & ringMask] = head;
        head = q + 1;
    }

    // With as many heads as ring slots per chain, 1 << BITS (every window of 129 bytes up
    // to 64 KiB),
    // chain k's heads and links lie at fixed offsets from the first chain's: one base each,
    // and the ring slot and the hashes' shifts are the same constants for every chain.
    static constexpr unsigned FIXED_BITS_SMALLEST = HEAD_BITS_SMALLEST;
    static constexpr unsigned FIXED_BITS_LARGEST = HEAD_BITS_LARGEST;

    // Calls body with the layout's bits as a compile-time constant; false when the layout
    // is not one of those.
    template <typename Body> [[gnu::always_inline]] bool withFixedBits(Body&& body) const {
        return withFixedBits<FIXED_BITS_LARGEST>(body); // the largest, most used, first
    }
    template <unsigned BITS, typename Body>
    [[gnu::always_inline]] bool withFixedBits(Body& body) const {
        if (fixedBits_ == BITS) {
            body(std::integral_constant<unsigned, BITS>());
            return true;
        }
        if constexpr (BITS > FIXED_BITS_SMALLEST) {
            return withFixedBits<BITS - 1>(body);
        } else {
            return false;
        }
    }

    // Makes q the newest member of the live chains (every chain when ALL) in that layout;
    // every prefix must fit. `keyLinks` is chain 0's ring, `prefixLinks` chain 1's.
    template <unsigned BITS, bool ALL, size_t... CHAIN>
    static void linkFixed(uint32_t q, const uint8_t* p, unsigned live, uint32_t* heads,
                          uint32_t* keyLinks, uint32_t* prefixLinks,
                          std::index_sequence<CHAIN...>) {
        const uint64_t prefix = loadLe64(p);
        const uint32_t slot = q & ((1u << BITS) - 1);
        const auto one = [&]<unsigned K>() __attribute__((always_inline)) {
            if (!ALL && (live >> K & 1u) == 0) return;
            uint32_t& head = heads[(size_t{K} << BITS) + hashOf<K>(p, prefix, BITS)];
            if constexpr (K == 0) {
                keyLinks[slot] = head;
            } else {
                prefixLinks[(size_t{K - 1} << BITS) + slot] = head;
            }
            head = q + 1;
        };
        (one.template operator()<CHAIN>(), ...);
    }

    // Makes q the newest member of every live chain whose prefix fits in the input. The
    // window is kept by the walk (it stops below q - w + 1), so nothing is retired here.
    template <size_t... CHAIN> void insertChains(uint32_t q, std::index_sequence<CHAIN...>) {
        const uint32_t available = length_ - q;
        const uint8_t* const p = source_ + q;
        const unsigned live = live_;
        // One insert at a time only in the largest layout: a choice among the others would
        // cost more than it saves.
        if (fixedBits_ == FIXED_BITS_LARGEST && available >= PREFIX_LONGEST) {
            if (live == (1u << CHAIN_COUNT) - 1) {
                linkFixed<FIXED_BITS_LARGEST, true>(q, p, live, heads_, links_[0], links_[1],
                                                    std::index_sequence<CHAIN...>());
            } else {
                linkFixed<FIXED_BITS_LARGEST, false>(q, p, live, heads_, links_[0], links_[1],
                                                     std::index_sequence<CHAIN...>());
            }
            return;
        }
        const uint64_t prefix = loadPrefix(p, available);
        const unsigned headBits = headBits_;
        const uint32_t ringMask = ringMask_;
        uint32_t* const* const heads = chainHeads_;
        if (available >= PREFIX_LONGEST) {
            // Every prefix fits: only the chains not live are left out, and on data that
            // repeats often none.
            if (live == (1u << CHAIN_COUNT) - 1) {
                (link<CHAIN>(q, p, prefix, heads[CHAIN], links_[CHAIN], headBits, ringMask), ...);
                return;
            }
            const auto inner = [&]<unsigned K>() {
                if ((live >> K & 1u) != 0)
                    link<K>(q, p, prefix, heads[K], links_[K], headBits, ringMask);
            };
            (inner.template operator()<CHAIN>(), ...);
            return;
        }
        const auto one = [&]<unsigned K>() {
            if ((live >> K & 1u) == 0 || PREFIX[K] > available) return;
            link<K>(q, p, prefix, heads[K], links_[K], headBits, ringMask);
        };
        (one.template operator()<CHAIN>(), ...);
    }

    // The number of leading bytes at p equal to `byte`, at most `cap`.
    static uint32_t runOf(const uint8_t* p, uint8_t byte, uint32_t cap) {
        const uint64_t pattern = 0x0101010101010101ull * byte;
        uint32_t n = 0;
        while (n + 8 <= cap) {
            const uint64_t difference = loadLe64(p + n) ^ pattern;
            if (difference != 0) return n + static_cast<uint32_t>(std::countr_zero(difference)) / 8;
            n += 8;
        }
        while (n < cap && p[n] == byte)
            ++n;
        return n;
    }

    // The number of bytes equal to `byte` right before p (at p - 1, p - 2, ...), at most `cap`.
    static uint32_t runBefore(const uint8_t* p, uint8_t byte, uint32_t cap) {
        const uint64_t pattern = 0x0101010101010101ull * byte;
        uint32_t n = 0;
        while (n + 8 <= cap) {
            // Loaded little-endian, the byte nearest p is the highest.
            const uint64_t difference = loadLe64(p - n - 8) ^ pattern;
            if (difference != 0) return n + static_cast<uint32_t>(std::countl_zero(difference)) / 8;
            n += 8;
        }
        while (n < cap && p[-1 - static_cast<int64_t>(n)] == byte)
            ++n;
        return n;
    }

    // Whether e ends a run of RUN_END_LENGTH or more equal bytes: the 8 bytes before e are
    // equal and e's differs.
    bool endsRun(uint32_t e) const {
        static_assert(RUN_END_LENGTH == 8);
        if (e < RUN_END_LENGTH) return false;
        const uint64_t before = loadLe64(source_ + e - 8);
        return before == std::rotr(before, 8) && source_[e] != source_[e - 1];
    }

    // The run-end head for a run of `byte` followed by `next`.
    uint32_t runEndKey(uint8_t byte, uint8_t next) const {
        const uint32_t key = uint32_t{byte} << 8 | next;
        if (headBits_ == 16) return key;
        return (key * 0x9E3779B1u) >> (32 - headBits_);
    }

    // Makes e the newest member of the run-end index when it ends a run.
    void linkRunEnd(uint32_t e) {
        if (!endsRun(e)) return;
        uint32_t& head = runEndHeads_[runEndKey(source_[e - 1], source_[e])];
        runEndLinks_[e & ringMask_] = head;
        head = e + 1;
    }

    // The best after the position at the last distance before q, when it is the only one
    // left that may change it (see search()).
    [[gnu::noinline]] Candidate lastChance(uint32_t q, uint32_t threshold, const CostState& costs,
                                           Candidate best) const {
        const uint32_t c = q - costs.lastDistance;
        if (commonPrefix(source_ + c, source_ + q, threshold) == threshold) {
            const uint32_t gain = gainOf(costs, costs.lastDistance, threshold);
            if (gain > best.gain) best = {costs.lastDistance, threshold, gain};
        }
        return best;
    }

    // What the plain walk does at the `count` positions after one of run `run` at distance
    // `distance` down a run of q's byte, each one further and one longer (11.): the threshold
    // becomes the last one's length if any of them qualifies, and the best is updated as the
    // positions would one by one.
    static void climb(uint32_t distance, uint32_t run, uint32_t count, uint32_t& threshold,
                      const CostState& costs, Candidate& best) {
        // Position j (1 .. count) has length run + j; those from `first` on qualify.
        const uint32_t first = threshold > run ? threshold - run : 1;
        if (first > count) return;
        const auto consider = [&](uint32_t j) {
            const uint32_t gain = gainOf(costs, distance + j, run + j);
            if (gain > best.gain) best = {distance + j, run + j, gain};
        };
        // The one at the last distance, if among them; 0 none.
        const uint32_t repeat =
            costs.lastDistance > distance + first - 1 && costs.lastDistance <= distance + count
                ? costs.lastDistance - distance
                : 0;
        if (repeat != 0) {
            if (repeat > first) consider(repeat - 1);
            consider(repeat);
        }
        if (count > repeat) consider(count);
        threshold = run + count;
    }

    template <unsigned CHAIN> void buildChain(uint32_t from, uint32_t end);
    template <size_t... CHAIN>
    void buildChains(unsigned chain, uint32_t from, uint32_t end, std::index_sequence<CHAIN...>);
    void build(unsigned chain, uint32_t q);
    void buildRunEnds(uint32_t q);
    void retireChains(uint32_t q);

    uint32_t older(unsigned chain, uint32_t c) const { return links_[chain][c & ringMask_]; }
    // The head of chain k under the hash of the prefix at p: its newest member so far with
    // that hash, + 1. The prefix must fit in the input.
    uint32_t headAt(unsigned chain, uint32_t p) const {
        return headAtChain(chain, p, std::make_index_sequence<CHAIN_COUNT>());
    }
    template <size_t... CHAIN>
    uint32_t headAtChain(unsigned chain, uint32_t p, std::index_sequence<CHAIN...>) const {
        const uint8_t* const at = source_ + p;
        const uint64_t prefix = loadPrefix(at, length_ - p);
        uint32_t head = 0;
        ((chain == CHAIN ? (head = chainHeads_[CHAIN][hashOf<CHAIN>(at, prefix, headBits_)]) : 0),
         ...);
        return head;
    }
    uint32_t* headsOf(unsigned chain) const { return chainHeads_[chain]; }

    const uint8_t* source_;
    uint32_t length_;
    uint32_t window_;
    // Heads (position + 1 of the newest member, 0 none) and links (position + 1 of the next
    // older member), one ring slot per position.
    //
    // Chain 0 is kept up to date at every position. A longer chain is built when a search
    // needs it, from where it stopped or from the bottom of that search's window, whichever
    // is later, and then kept up to date while searches keep using it. On data that rarely
    // repeats most of them are never built at all, and their heads are never even cleared.
    uint32_t* heads_;              // CHAIN_COUNT tables of 1 << headBits_ entries
    uint32_t* chainHeads_[CHAIN_COUNT]; // each chain's table: no shift per chain and insert
    uint32_t* links_[CHAIN_COUNT]; // one ring of ringMask_ + 1 entries per chain
    unsigned headBits_;
    uint32_t ringMask_;
    unsigned fixedBits_; // as many heads as ring slots per chain, 1 << this; else 0
    // Chains inserted into at every position; bit 0 always set.
    uint16_t live_ = 1;
    // A chain not live is inserted up to here, from its last build's window on.
    uint32_t built_[CHAIN_COUNT]{};
    // A live chain stays live until about this position.
    uint32_t keepUntil_[CHAIN_COUNT]{};
    // A longer chain's heads have been zeroed.
    bool cleared_[CHAIN_COUNT]{};
    // The run-end index (9.): under the key of (run byte, next byte), the positions e that end
    // a run of RUN_END_LENGTH or more, as position + 1, linked through a ring like the chains.
    // It holds them up to runEndsBuilt_, from the window of the search that last used it on.
    uint32_t* runEndHeads_;
    uint32_t* runEndLinks_;
    uint32_t runEndsBuilt_ = 0;
    bool runEndsCleared_ = false;
};

inline const std::array<uint8_t, MatchFinder::PREFIX_LONGEST + 1> MatchFinder::CHAIN_FOR =
    MatchFinder::makeChainFor();

inline MatchFinder::Layout MatchFinder::layoutFor(uint32_t window) {
    // Heads scale with the window so that small inputs need little set-up.
    const uint32_t ringSize = std::bit_ceil(window);
    unsigned headBits = static_cast<unsigned>(std::bit_width(ringSize)) - 1; // one per slot
    if (headBits > HEAD_BITS_LARGEST) headBits = HEAD_BITS_LARGEST;
    if (headBits < HEAD_BITS_SMALLEST) headBits = HEAD_BITS_SMALLEST;
    return {headBits,
            ringSize,
            {(CHAIN_COUNT + 1) * (size_t{1} << headBits) * sizeof(uint32_t),
             ringSize * sizeof(uint32_t), CHAIN_COUNT * size_t{ringSize} * sizeof(uint32_t)}};
}

inline MatchFinder::MatchFinder(const uint8_t* source, uint32_t length, uint32_t window,
                                const Layout& layout, void* const (&areas)[AREA_COUNT])
    : source_(source), length_(length), window_(window), heads_(static_cast<uint32_t*>(areas[0])),
      headBits_(layout.headBits), ringMask_(layout.ringSize - 1),
      fixedBits_(layout.ringSize == 1u << layout.headBits &&
                         layout.headBits >= FIXED_BITS_SMALLEST &&
                         layout.headBits <= FIXED_BITS_LARGEST
                     ? layout.headBits
                     : 0) {
    for (unsigned chain = 0; chain < CHAIN_COUNT; ++chain)
        chainHeads_[chain] = heads_ + (size_t{chain} << headBits_);
    links_[0] = static_cast<uint32_t*>(areas[1]);
    for (unsigned chain = 1; chain < CHAIN_COUNT; ++chain)
        links_[chain] = static_cast<uint32_t*>(areas[2]) + (chain - 1) * size_t{layout.ringSize};
    // The run-end index comes after the chains, in the same areas.
    runEndHeads_ = heads_ + (size_t{CHAIN_COUNT} << headBits_);
    runEndLinks_ = static_cast<uint32_t*>(areas[2]) + (CHAIN_COUNT - 1) * size_t{layout.ringSize};
    // Chain 0 is inserted into at every position, from the start.
    std::memset(heads_, 0, (size_t{1} << headBits_) * sizeof(uint32_t));
}

inline void MatchFinder::insertRange(uint32_t from, uint32_t to) {
    // A key needs the byte after q: positions from length - 1 on are never inserted.
    const uint32_t end = to < length_ - 1 ? to + 1 : length_ - 1;
    uint32_t q = from;
    while (q < end) {
        // The retire check of insert(), at the same positions.
        if ((q & 0xFFu) == 0 && live_ != 1) retireChains(q);
        const uint32_t next = (q | 0xFFu) + 1;
        const uint32_t stop = next < end ? next : end;
        if (live_ == 1) {
            uint32_t* const heads = heads_;
            uint32_t* const links = links_[0];
            const unsigned headBits = headBits_;
            const uint32_t ringMask = ringMask_;
            for (; q < stop; ++q) {
                const uint8_t* const p = source_ + q;
                link<0>(q, p, uint64_t{p[0]} | uint64_t{p[1]} << 8, heads, links, headBits,
                        ringMask);
            }
            continue;
        }
        // Every prefix fits up to stop - 1: the fixed layouts' own loops.
        const auto fixedLoop = [&](auto bits) __attribute__((always_inline)) {
            const unsigned live = live_;
            uint32_t* const heads = heads_;
            uint32_t* const keyLinks = links_[0];
            uint32_t* const prefixLinks = links_[1];
            const auto chains = std::make_index_sequence<CHAIN_COUNT>();
            if (live == (1u << CHAIN_COUNT) - 1) {
                for (; q < stop; ++q)
                    linkFixed<bits, true>(q, source_ + q, live, heads, keyLinks, prefixLinks,
                                          chains);
            } else {
                for (; q < stop; ++q)
                    linkFixed<bits, false>(q, source_ + q, live, heads, keyLinks, prefixLinks,
                                           chains);
            }
        };
        if (length_ - stop < PREFIX_LONGEST - 1 || !withFixedBits(fixedLoop)) {
            for (; q < stop; ++q)
                insertChains(q, std::make_index_sequence<CHAIN_COUNT>());
        }
    }
}

// Chains no search has used for a while stop being inserted into; they are built again from
// here when needed.
inline void MatchFinder::retireChains(uint32_t q) {
    for (unsigned chain = 1; chain < CHAIN_COUNT; ++chain) {
        if ((live_ >> chain & 1u) != 0 && q >= keepUntil_[chain]) {
            live_ = static_cast<uint16_t>(live_ & ~(1u << chain));
            built_[chain] = q;
        }
    }
}

template <unsigned CHAIN> inline void MatchFinder::buildChain(uint32_t from, uint32_t end) {
    const unsigned headBits = headBits_;
    const uint32_t ringMask = ringMask_;
    uint32_t* const heads = chainHeads_[CHAIN];
    uint32_t* const links = links_[CHAIN];
    // Up to `whole` the first 8 bytes are in the input and load as one word; in the fixed
    // layouts the hash's shift and the ring's mask are constants.
    const uint32_t fitting = length_ >= 8 ? length_ - 7 : 0;
    const uint32_t whole = end < fitting ? end : fitting;
    uint32_t r = from;
    if (!withFixedBits([&](auto bits) {
            for (; r < whole; ++r) {
                const uint8_t* const p = source_ + r;
                link<CHAIN>(r, p, loadLe64(p), heads, links, bits, (1u << bits) - 1);
            }
        })) {
        for (; r < whole; ++r) {
            const uint8_t* const p = source_ + r;
            link<CHAIN>(r, p, loadLe64(p), heads, links, headBits, ringMask);
        }
    }
    for (; r < end; ++r) {
        const uint8_t* const p = source_ + r;
        link<CHAIN>(r, p, loadPrefix(p, length_ - r), heads, links, headBits, ringMask);
    }
}

template <size_t... CHAIN>
inline void MatchFinder::buildChains(unsigned chain, uint32_t from, uint32_t end,
                                     std::index_sequence<CHAIN...>) {
    ((chain == CHAIN ? buildChain<CHAIN>(from, end) : void()), ...);
}

// Brings chain k (k >= 1) up to q for a search at q: every position from the bottom of that
// search's window up to q whose prefix fits in the input becomes a member, in order. Members
// left out below the window are never reached: the walk stops at the window, and a link from
// inside it to anything older only ends the walk there, as the full chain's link would.
inline void MatchFinder::build(unsigned chain, uint32_t q) {
    if (!cleared_[chain]) {
        std::memset(headsOf(chain), 0, (size_t{1} << headBits_) * sizeof(uint32_t));
        cleared_[chain] = true;
    }
    const uint32_t lowest = q + 1 > window_ ? q + 1 - window_ : 0;
    const uint32_t from = built_[chain] > lowest ? built_[chain] : lowest;
    // The prefix must fit: positions from length - PREFIX[chain] + 1 on are no members.
    const uint32_t fitting = length_ >= PREFIX[chain] ? length_ - PREFIX[chain] + 1 : 0;
    const uint32_t end = fitting < q + 1 ? fitting : q + 1;
    buildChains(chain, from, end, std::make_index_sequence<CHAIN_COUNT>());
    live_ = static_cast<uint16_t>(live_ | 1u << chain);
}

// Brings the run-end index up to q for a search at q, as build() does a chain: every
// position from where it stopped or from the bottom of the window, whichever is later, up to
// q that ends a run becomes a member, in order. Nothing is added at insert: the index
// catches up when a search uses it, so each position is looked at once at most, and never on
// data without such searches.
inline void MatchFinder::buildRunEnds(uint32_t q) {
    if (!runEndsCleared_) {
        std::memset(runEndHeads_, 0, (size_t{1} << headBits_) * sizeof(uint32_t));
        runEndsCleared_ = true;
    }
    const uint32_t lowest = q + 1 > window_ ? q + 1 - window_ : 0;
    const uint32_t from = runEndsBuilt_ > lowest ? runEndsBuilt_ : lowest;
    for (uint32_t e = from; e <= q; ++e)
        linkRunEnd(e);
    if (q + 1 > runEndsBuilt_) runEndsBuilt_ = q + 1;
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
// 7. The end of the walk: once t + 4 >= L, every later qualifying position gets length t
//    (by 2) and leaves t as it is. If in addition no new-distance candidate of length t
//    beyond c can beat the best (gainBound, as in 5), the only later position that can
//    change the result is the one at the last distance. It lies in q's key chain whenever it
//    is in the window and agrees on t >= 2 bytes, so the walk checks it alone and stops:
//    that is where a period shorter than the window would otherwise walk every position.
// 8. Runs: let q start with R (>= 2) bytes b, then a byte other than b (R < L), and let c
//    start with a run of r bytes b. Then l = min(r, R) when r != R, and l = R + the common
//    prefix of what follows both runs when r == R. Going down a run, r grows by one per
//    position, so a walk from a position with a long run measures each run once.
// 9. Run ends: let q be as in 8 with R >= RUN_END_LENGTH, and x the byte after its run.
//    Once t > R, a position qualifies only with l > R, which by 8 means its run is exactly
//    R and x follows it. Once t = R with the bound of 5 holding, a position with l = R gets
//    length t and can only matter at the last distance, so again only those with l > R
//    count, besides that one. Either case holds for the rest of the walk: t only grows and
//    the bound, as in 5, holds for the stretch. For such a c, e = c + R ends a run of b of R
//    or more bytes followed by x, and e < q (e is below q + R and is not one of the b's at
//    q .. q + R - 1). The run-end index links, under a hash of (b, x), every position that
//    ends a run of RUN_END_LENGTH or more, newest first, in a ring as in 1; a search that
//    uses it first brings it up to q from where it stopped or from its window's bottom,
//    whichever is later (what is left out lies below the window, as at build()). Going
//    down it from q's key, e - R takes every such c in descending order, among others the
//    visit rejects (shorter runs, collisions); it ends at the first e below the window's
//    bottom + R. So from a position c the walk may go on over the run ends, visiting those
//    below c and the one at the last distance in its place. It does so only where the chain
//    it would move on has a prefix of at most R bytes, all b: such a chain holds every
//    position with R or more b's ahead, one with a longer prefix holds x too.
// 10. Shifted chains: where 4 and 5 allow chain k because PREFIX[k] <= n (n = t, or t + 1
//    while the bound holds), the walk may as well take the members e of chain k under the
//    hash of the PREFIX[k] bytes at q + s, s = n - PREFIX[k], as the positions c = e - s:
//    one passed over differs from q somewhere in bytes s .. n - 1, so l < n as in 4. Those
//    members lie at or below q, so the head under that hash is the newest one (q + s is not
//    inserted yet), and the bytes fit: q + n <= q + L. Chain k's window then ends where the
//    positions that already agree on t bytes part: on records of a fixed size every record
//    in the window agrees on the fields before the one that differs, and its chain at q
//    holds them all. Walks from a long run (8.) keep their chains at q.
// 11. Climbs: in a walk from a run (8.), let c have a run of r >= 2 bytes b, and let the k
//    bytes before c be b too, with r + k <= min(R - 1, L - 5). Then c - j
//    (1 <= j <= k) has a run of r + j, so l = r + j by 8, a length below the 4-byte steps'
//    reach (2.), at distance d + j (d = q - c >= 1, so never the distance-1 stop).
//    Those with r + j >= t qualify, each one longer than the threshold the one before set, so
//    the threshold ends at r + k if any does. Along j, with offsets of 8 bits or more, a
//    new-distance candidate's gain (gainOf) never falls and rises wherever it is above 0:
//    its value grows by 8 per step and its cost by at most 7 (at most 5 from the short form
//    to the long one below distance 128 and 7 at 128; else each logarithm by at most one,
//    and where the length bonus drops from 4 to 0 at 128 the length's by two at most and
//    the distance's not at all). So before the position at the last distance only the last
//    qualifying one can take the best, and after it only the last of all: the walk weighs
//    those (at most three) and goes on from c - k, which lies in q's chain on every chain
//    whose prefix its run of r + k covers (R > r + k, so q's run covers it too). A run of
//    q's byte is otherwise walked one position at a time, through every chain's prefix.
// A position's length needs its common prefix only up to the longest length it can get,
// so the comparison stops there.
// The gain, the acceptance test and the early stop are the plain coder's, evaluated for the
// same effective positions in the same order with the same state, so the best is the same.
inline Candidate MatchFinder::search(uint32_t q, uint32_t limit, const CostState& costs) {
    // On data that rarely repeats, q's key often has no older member in the window: the
    // walk would answer none at once, and is not even called.
    const uint32_t first = older(0, q);
    const uint32_t lowest = q + 1 > window_ ? q + 1 - window_ : 0;
    if (first == 0 || first - 1 < lowest) return {};
    // q's run: its first byte, repeated (8.). Most positions start no long run, and their
    // walk is compiled without the run's steps.
    const uint32_t qRun = runOf(source_ + q, source_[q], limit);
    static_assert(RUN_END_LENGTH <= RUN_AWARE_LENGTH);
    if (qRun >= RUN_AWARE_LENGTH) return walk<true, true>(q, limit, costs, qRun);
    if (qRun >= RUN_END_LENGTH) return walk<false, true>(q, limit, costs, qRun);
    return walk<false, false>(q, limit, costs, qRun);
}

template <bool RUNS, bool RUN_ENDS>
inline Candidate MatchFinder::walk(uint32_t q, uint32_t limit, const CostState& costs,
                                   uint32_t qRun) {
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
    // The same for the chains walked at a shift (10.): the shift each cursor is for.
    uint32_t shiftedCursor[CHAIN_COUNT];
    uint32_t cursorShift[CHAIN_COUNT];
    unsigned startedShifted = 0;
    // The newest position c below `above` whose bytes from `shift` on are a member of chain k
    // at c + shift, + 1; 0 when there is none in the window.
    const auto below = [&](unsigned chain, uint32_t shift, uint32_t above)
        __attribute__((always_inline)) {
        if (shift == 0) {
            uint32_t ref = cursor[chain];
            if ((started >> chain & 1u) == 0) {
                started |= 1u << chain;
                ref = q + 1;
            }
            while (ref != 0 && ref - 1 >= above)
                ref = older(chain, ref - 1);
            cursor[chain] = ref;
            return ref;
        }
        uint32_t ref = shiftedCursor[chain];
        if ((startedShifted >> chain & 1u) == 0 || cursorShift[chain] != shift) {
            startedShifted |= 1u << chain;
            cursorShift[chain] = shift;
            ref = headAt(chain, q + shift);
        }
        while (ref != 0 && ref - 1 >= above + shift)
            ref = older(chain, ref - 1);
        shiftedCursor[chain] = ref;
        return ref != 0 && ref - 1 >= lowest + shift ? ref - shift : 0;
    };
    // The shift to walk chain k at for n bytes: 0 or n - PREFIX[k], whichever window of q's
    // has its second newest earlier member farther back, as it is likely the rarer; 0 on a
    // tie. Either gives the same candidates (10.); only the walk's length differs.
    const auto shiftFor = [&](unsigned chain, uint32_t n) -> uint32_t {
        const uint32_t shift = n - PREFIX[chain];
        if (RUNS || chain == 0 || shift == 0) return 0;
        // From the member `ref` at or below `anchor` (+ 1), the distance from anchor to the
        // member after it; a window when either lies below `bottom`.
        const auto secondFrom = [&](uint32_t anchor, uint32_t ref, uint32_t bottom) {
            if (ref == 0 || ref - 1 < bottom) return window_;
            ref = older(chain, ref - 1);
            if (ref == 0 || ref - 1 < bottom) return window_;
            return anchor - (ref - 1);
        };
        // q is the newest member of its own chain; q + shift is not a member yet.
        const uint32_t plain = secondFrom(q, older(chain, q), lowest);
        const uint32_t shifted = secondFrom(q + shift, headAt(chain, q + shift), lowest + shift);
        return shifted > plain ? shift : 0;
    };
    const uint32_t repeatAt = costs.lastDistance <= q ? q - costs.lastDistance : q; // q: none

    // The run at the last position measured, at most qRun + 1, is carried to the position
    // before it.
    const uint8_t runByte = here[0];
    constexpr bool runAware = RUNS;
    uint32_t runKnownAt = q + 1; // none
    uint32_t runKnown = 0;
    const auto runAt = [&](uint32_t c) {
        uint32_t run = 0;
        if (runKnownAt == c + 1 && source_[c] == runByte) {
            run = runKnown <= qRun ? runKnown + 1 : runKnown;
        } else {
            run = runOf(source_ + c, runByte, qRun + 1);
        }
        runKnownAt = c;
        runKnown = run;
        return run;
    };

    // The cheap rejection of 3.: false when c cannot qualify.
    const auto mayQualify = [&](uint32_t c) __attribute__((always_inline)) {
        const uint8_t* const there = source_ + c;
        return threshold >= 4 ? loadLe32(there + threshold - 4) == loadLe32(here + threshold - 4)
                              : there[threshold - 1] == here[threshold - 1];
    };

    // The common prefix of c and q as far as it matters: up to the longest length c can get
    // (bytes past it change nothing), 0 when c fails the check of 3.
    const auto prefixAt = [&](uint32_t c) __attribute__((always_inline)) {
        const uint8_t* const there = source_ + c;
        if (!mayQualify(c)) return uint32_t{0};
        const uint32_t longest = longestFrom(threshold, limit);
        uint32_t prefix = 0;
        if constexpr (runAware) {
            // Where the two runs differ in length, the shorter one is the common prefix.
            const uint32_t run = runAt(c);
            if (run != qRun) {
                prefix = run < qRun ? run : qRun;
            } else {
                prefix = qRun >= longest
                             ? longest
                             : qRun + commonPrefix(there + qRun, here + qRun, longest - qRun);
            }
            if (prefix > longest) prefix = longest;
        } else {
            prefix = commonPrefix(there, here, longest);
        }
        return prefix;
    };
    // A qualifying position c of that prefix as the plain walk treats it; answers whether the
    // walk ends there.
    const auto take = [&](uint32_t c, uint32_t prefix) __attribute__((always_inline)) {
        const uint32_t length = prefix;
        threshold = length; // later positions must agree at least this far
        const uint32_t distance = q - c;
        const uint32_t gain = gainOf(costs, distance, length);
        if (gain > best.gain) {
            best = {distance, length, gain};
            if (distance == 1 && length > RUN_STOP_LENGTH) return true;
        }
        return false;
    };
    // One position as the plain walk treats it; answers whether the walk ends there.
    const auto visit = [&](uint32_t c) __attribute__((always_inline)) {
        const uint32_t prefix = prefixAt(c);
        return prefix >= threshold && take(c, prefix);
    };

    uint32_t steps = 0;
    unsigned chain = 0;
    uint32_t shift = 0;
    uint32_t visited = 0;
    uint32_t boundAt = 0; // a threshold at which the bound of 5. held, 0 none
    // The last position left every choice below as it will be for one that does not qualify
    // (no run steps, the bound held, the chain the one wanted): such positions change neither
    // the threshold nor the best, and are only stepped over.
    bool passing = false;
    // shiftFor() of the last (chain, wanted): the same while they stay, as the chains it reads
    // do not change during a walk once they are live (and chain 0 is never shifted).
    unsigned shiftChain = CHAIN_COUNT;
    uint32_t shiftWanted = 0;
    uint32_t shiftKept = 0;
    uint32_t runSteps = 0;
    uint32_t runEndsBelow = 0; // position + 1 below which the walk goes on over run ends (9.)
    // Climbs (11.) stop at runs of climbTop, below q's run and the 4-byte steps' reach; they
    // need offsets of 8 bits or more.
    const uint32_t climbTop = qRun - 1 < limit - 5 ? qRun - 1 : limit - 5;
    const bool climbs = RUNS && limit > PREFIX_LONGEST + 5 && costs.offsetWidth >= 8;
    for (uint32_t ref = first; ref != 0 && ref - 1 >= lowest;) {
        uint32_t c = ref - 1;
        ++visited;
        if (!RUNS && passing) {
            const uint32_t prefix = prefixAt(c);
            if (prefix < threshold) {
                ref = below(chain, shift, c);
                if (shift + PREFIX[chain] > threshold && repeatAt < c && repeatAt + 1 > ref)
                    ref = repeatAt + 1;
                continue;
            }
            if (take(c, prefix)) break;
        } else if (visit(c)) {
            break;
        }
        // Down a run of q's byte from c, each position's run is one longer (11.): the positions
        // before c up to where the run starts, or to a run of qRun - 1, are taken at once.
        bool climbed = false;
        if (climbs) {
            // A position that failed the check of 3. has a run shorter than the threshold.
            const uint32_t run =
                runKnownAt == c ? runKnown : runOf(source_ + c, runByte, threshold);
            if (run >= 2 && run < climbTop) {
                const uint32_t most = climbTop - run < c - lowest ? climbTop - run : c - lowest;
                const uint32_t before = runBefore(source_ + c, runByte, most);
                if (before != 0) {
                    climb(q - c, run, before, threshold, costs, best);
                    c -= before;
                    ref = c + 1;
                    runKnownAt = c;
                    runKnown = run + before;
                    visited += before;
                    climbed = true;
                }
            }
        }
        // The bound only falls as c moves away and the best only rises: once it holds, it
        // holds down the chain until the threshold grows.
        bool boundHolds =
            boundAt == threshold || gainBound(costs, threshold, q - c + 1) <= best.gain;
        if (boundHolds) boundAt = threshold;
        // No later position can lengthen the threshold, nor beat the best at a new distance:
        // only the one at the last distance still may (7.).
        if (threshold + 4 >= limit && boundHolds) [[unlikely]] {
            if (repeatAt < c && repeatAt >= lowest) best = lastChance(q, threshold, costs, best);
            break;
        }
        uint32_t wanted = threshold;
        if (boundHolds) ++wanted;
        chain = CHAIN_FOR[wanted < PREFIX_LONGEST ? wanted : PREFIX_LONGEST];
        // The chain would hold every position with a long enough run of q's byte; the run
        // ends hold only those whose run is q's and is followed by q's next byte (9.).
        // While the index is far behind, short walks go on as they are, as for a chain.
        if (RUN_ENDS && threshold >= qRun && (threshold > qRun || boundHolds) &&
            PREFIX[chain] <= qRun &&
            (runEndsBuilt_ + CHAIN_KEEP > q || ++runSteps > KEY_CHAIN_STEPS)) {
            runEndsBelow = ref;
            break;
        }
        if (chain != 0 && (live_ >> chain & 1u) == 0) {
            if (++steps <= KEY_CHAIN_STEPS) {
                chain = 0;
            } else {
                build(chain, q);
            }
        }
        passing = !RUNS && boundHolds &&
                  chain == CHAIN_FOR[wanted < PREFIX_LONGEST ? wanted : PREFIX_LONGEST];
        if (chain != shiftChain || wanted != shiftWanted) {
            shiftChain = chain;
            shiftWanted = wanted;
            shiftKept = shiftFor(chain, wanted);
        }
        shift = shiftKept;
        if (climbed) {
            // c is a member of q's chain on every chain whose prefix its run covers, as q's
            // run does: those chains' walks may go on from it.
            if (PREFIX[chain] <= runKnown) started |= 1u << chain;
            for (unsigned moved = started; moved != 0; moved &= moved - 1) {
                const unsigned k = static_cast<unsigned>(std::countr_zero(moved));
                if (PREFIX[k] <= runKnown) cursor[k] = c + 1;
            }
        }
        ref = below(chain, shift, c);
        if (shift + PREFIX[chain] > threshold && repeatAt < c && repeatAt + 1 > ref)
            ref = repeatAt + 1;
    }
    if (RUN_ENDS && runEndsBelow != 0) {
        // From c = runEndsBelow - 1 down: each run end e under q's key stands for e - qRun,
        // newest first; the position at the last distance is visited in its place.
        buildRunEnds(q);
        const uint32_t above = runEndsBelow - 1;
        uint32_t repeat = repeatAt < above && repeatAt >= lowest ? repeatAt : q; // q: none
        bool ended = false;
        for (uint32_t ref = runEndHeads_[runEndKey(runByte, here[qRun])];
             ref != 0 && ref - 1 >= lowest + qRun; ref = runEndLinks_[(ref - 1) & ringMask_]) {
            const uint32_t c = ref - 1 - qRun;
            if (c >= above) continue;
            if (repeat != q && repeat > c) {
                ended = visit(repeat);
                repeat = q;
                if (ended) break;
            }
            if (c == repeat) repeat = q;
            ended = visit(c);
            if (ended) break;
        }
        if (!ended && repeat != q) visit(repeat);
    }
    // The longer chains this walk moved on stay live a while longer.
    if (visited < KEEP_VISITS) return best;
    for (started = (started | startedShifted) & ~1u; started != 0; started &= started - 1)
        keepUntil_[std::countr_zero(started)] = q + CHAIN_KEEP;
    return best;
}

} // namespace kelp
