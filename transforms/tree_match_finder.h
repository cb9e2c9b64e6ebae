#pragma once
// A binary-tree match finder for the optimal parser. The positions of each two-byte key form
// a binary search tree ordered by the strings that start there, newest at the root; a search
// at q walks from the root, re-roots the tree at q as it goes, and meets on its way, for
// every match length it can reach, the newest position with that length. So one walk answers
// every length and the distance of the nearest match at each, which is what a parser that
// weighs lengths against distances needs, and the farther matches it passed on the way.
//
// Nodes live in a ring of a power of two at least the window; a child older than the window
// ends a walk, since every node below it is older still. Memory: 8 bytes per ring slot and
// 256 KiB of heads, held by the caller from one block to the next.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelp {

struct MatchCandidate {
    uint32_t length;
    uint32_t distance;
};

class TreeMatchFinder {
  public:
    static constexpr uint32_t NONE = 0; // links and heads hold position + 1

    // Sizes the tables for `window` (largest distance + 1) and forgets earlier input.
    bool reset(const uint8_t* source, uint32_t length, uint32_t window) {
        source_ = source;
        length_ = length;
        window_ = window;
        uint32_t ring = 1;
        while (ring < window)
            ring <<= 1;
        mask_ = ring - 1;
        try {
            if (links_.size() < size_t{2} * ring) links_.resize(size_t{2} * ring);
            heads_.assign(HEADS, NONE);
        } catch (...) {
            return false;
        }
        return true;
    }

    // Memory the tables of a window take.
    static size_t bytesFor(uint32_t window) {
        size_t ring = 1;
        while (ring < window)
            ring <<= 1;
        return 2 * ring * sizeof(uint32_t) + HEADS * sizeof(uint32_t);
    }

    // Inserts q (positions in increasing order, each once) and appends to `out` every match
    // of at most `longest` bytes it met, in the order met, nearest first: one longer than all
    // before it is the nearest of its length, the others (the first OTHERS_LISTED) are farther
    // choices whose distance may pay later as a repeat. A match of `nice` bytes or more ends the
    // walk early. Answers the longest length found.
    uint32_t search(uint32_t q, uint32_t longest, uint32_t nice, uint32_t depth,
                    std::vector<MatchCandidate>& out) {
        return walk<true>(q, longest, nice, depth, &out);
    }

    // Inserts q without reporting its matches.
    void skip(uint32_t q, uint32_t longest, uint32_t nice, uint32_t depth) {
        walk<false>(q, longest, nice, depth, nullptr);
    }

  private:
    static constexpr uint32_t HEADS = 1u << 16;
    // Farther choices listed per search at most, which bounds the list of a stretch.
    static constexpr uint32_t OTHERS_LISTED = 4;

  public:
    // Matches listed per search at most.
    static constexpr uint32_t LISTED_MOST = 32;

  private:
    template <bool REPORT>
    uint32_t walk(uint32_t q, uint32_t longest, uint32_t nice, uint32_t depth,
                  std::vector<MatchCandidate>* out) {
        uint32_t* lesser = &links_[2 * size_t(q & mask_)];
        uint32_t* greater = lesser + 1;
        if (q + 2 > length_) {
            // No key: a node of its own that no walk reaches.
            *lesser = *greater = NONE;
            return 0;
        }
        const uint8_t* const here = source_ + q;
        uint32_t& head = heads_[uint32_t{here[0]} | uint32_t{here[1]} << 8];
        uint32_t node = head;
        head = q + 1;
        if (nice > longest) nice = longest;

        // Both sides' common prefix lengths with q: every node below agrees on the smaller.
        uint32_t lesserLength = 2, greaterLength = 2;
        uint32_t best = 0;
        uint32_t others = OTHERS_LISTED, listed = 0;
        const uint32_t oldest = q >= window_ - 1 ? q - (window_ - 1) : 0;
        for (;;) {
            if (node == NONE || node - 1 < oldest || depth-- == 0) {
                *lesser = *greater = NONE;
                return best;
            }
            const uint32_t c = node - 1;
            const uint8_t* const there = source_ + c;
            uint32_t* const links = &links_[2 * size_t(c & mask_)];
            uint32_t n = lesserLength < greaterLength ? lesserLength : greaterLength;
            while (n < longest && there[n] == here[n])
                ++n;
            if constexpr (REPORT) {
                if (n > best && listed == LISTED_MOST) {
                    out->back() = {n, q - c}; // the longest matters more than a shorter one
                } else if (listed < LISTED_MOST && (n > best || others-- > 0)) {
                    out->push_back({n, q - c});
                    ++listed;
                }
            }
            if (n > best) {
                best = n;
                if (n >= nice) {
                    // q takes c's place: c's subtrees become q's.
                    *lesser = links[0];
                    *greater = links[1];
                    return best;
                }
            }
            if (n < longest && there[n] < here[n]) {
                *lesser = node;
                lesser = &links[1];
                node = *lesser;
                lesserLength = n;
            } else {
                *greater = node;
                greater = &links[0];
                node = *greater;
                greaterLength = n;
            }
        }
    }

    const uint8_t* source_ = nullptr;
    uint32_t length_ = 0;
    uint32_t window_ = 0;
    uint32_t mask_ = 0;
    std::vector<uint32_t> links_; // per ring slot: the lesser and the greater child
    std::vector<uint32_t> heads_; // per two-byte key: the newest position + 1
};

} // namespace kelp
