#pragma once
// The level coder in two halves. The parse picks each step (one coded byte, or a match) from
// the data and a small state: the last distance and the held lookahead candidate; the offset
// width and the length limit it also uses are functions of the position. The emitter turns
// steps into tokens and keeps what only the bits depend on: the literal mode and its counter,
// the offset-width tokens and the output size. The one-thread coder runs both side by side;
// the segmented coder (segment_splice.h) parses pieces of a file on several threads and emits
// the joined steps in order.

#include "transforms/block_compressor.h"
#include "transforms/little_endian.h"
#include "transforms/match_finder.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"
#include "transforms/token_writer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelp {

// One coded step: distance 0 codes the byte at its position (length 1), else a match.
struct Step {
    uint32_t distance = 0;
    uint32_t length = 1;
};

// What the parse carries from one step to the next.
struct ParseState {
    uint32_t lastDistance = LAST_DISTANCE_INITIAL;
    bool holding = false; // a lookahead candidate is held for the next position
    Candidate held;
};

namespace greedy {
constexpr uint32_t MODE_SAMPLE = 1024;     // bytes per literal-mode evaluation
constexpr uint32_t WIDE_REACH = 0xC000u;   // beyond this reach, offsets get 9 low bits
constexpr uint32_t WIDER_REACH = 0x10000u; // and beyond this one, 10
constexpr uint32_t HELD_BONUS = 3;         // gain adjustment of the one-step lookahead

// The offset width in force at a step whose reach is `reach`, given the one before.
inline unsigned offsetWidthAt(uint32_t reach, unsigned current) {
    if (reach <= WIDE_REACH) return current;
    return reach > WIDER_REACH ? 10 : 9;
}

// The longest match allowed at p: w - 1, and never past the end.
inline uint32_t limitAt(uint32_t p, uint32_t length, uint32_t window) {
    return length - p < window - 1 ? length - p : window - 1;
}

// Near the end (limit 3 or less) single bytes are coded without a search.
constexpr uint32_t SEARCH_LIMIT_SMALLEST = 4;
} // namespace greedy

// The match finder's working memory: one area per role, grown when a call needs more and
// kept otherwise. Areas are not cleared between calls: the match finder does not need them
// cleared.
class FinderMemory {
  public:
    using Areas = void * [MatchFinder::AREA_COUNT];

    bool reserve(const MatchFinder::Layout& layout, Areas& out) {
        for (size_t k = 0; k < areas_.size(); ++k) {
            Area& area = areas_[k];
            if (area.size < layout.areaBytes[k]) {
                area = Area{}; // freed first, so the old and new areas are never both held
                area.bytes.reset(new (std::nothrow) uint8_t[layout.areaBytes[k]]);
                if (!area.bytes) return false;
                area.size = layout.areaBytes[k];
            }
            out[k] = area.bytes.get();
        }
        return true;
    }

  private:
    struct Area {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    std::array<Area, MatchFinder::AREA_COUNT> areas_;
};

class StepParser {
  public:
    StepParser(const uint8_t* source, uint32_t length, uint32_t window,
               const MatchFinder::Layout& layout, void* const (&areas)[MatchFinder::AREA_COUNT])
        : window_(window), finder_(source, length, window, layout, areas) {}

    // Inserts what a parse that reached p from the start would hold: the window before p
    // and p itself. Called once, before the first step.
    void enter(uint32_t p) {
        for (uint32_t q = p > window_ ? p - window_ : 0; q <= p; ++q)
            finder_.insert(q);
    }

    const ParseState& state() const { return state_; }
    void resume(const ParseState& state) { state_ = state; }

    // The step at p with limit `limit` (at least SEARCH_LIMIT_SMALLEST): search at p (or take
    // the held candidate), search at p + 1, and either code byte p holding the p + 1
    // candidate or take the candidate at p.
    Step step(uint32_t p, uint32_t limit) {
        // From the window on the reach is the window: the width then stays as it is.
        if (!widthFinal_) {
            offsetWidth_ = greedy::offsetWidthAt(p < window_ ? p : window_, offsetWidth_);
            widthFinal_ = p >= window_;
        }
        // A held candidate is taken even when it is empty: no new search at p then.
        Candidate current;
        if (state_.holding) {
            current = state_.held;
            current.gain += greedy::HELD_BONUS;
            state_.holding = false;
        } else {
            current = search(p, limit);
        }
        finder_.insert(p + 1);
        Candidate next = search(p + 1, limit - 1);
        if (next.gain >= greedy::HELD_BONUS) next.gain -= greedy::HELD_BONUS;

        if ((next.length != 0 && next.gain > current.gain) || current.length == 0) {
            state_.held = next;
            state_.holding = true;
            return {};
        }
        state_.lastDistance = current.distance;
        return {current.distance, current.length};
    }

    // After a step of `length` bytes at p: the positions it covered past p + 1.
    void stepped(uint32_t p, uint32_t length) {
        if (length > 1) finder_.insertRange(p + 2, p + length);
    }

  private:
    Candidate search(uint32_t q, uint32_t limit) {
        return finder_.search(q, limit, CostState{state_.lastDistance, offsetWidth_});
    }

    uint32_t window_;
    MatchFinder finder_;
    unsigned offsetWidth_ = OFFSET_WIDTH_INITIAL;
    bool widthFinal_ = false; // a step at the window or beyond has set the width
    ParseState state_;
};

class StepEmitter {
  public:
    StepEmitter(const uint8_t* source, uint32_t length, uint32_t window, uint8_t* destination)
        : source_(source), length_(length), window_(window),
          out_(destination, packDestinationSize(length)) {}

    bool failed() const { return out_.failed(); }
    size_t produced() const { return out_.produced(); }

    // The header, the first literal mode and byte 0, which belongs to the setup: not a step.
    void begin(uint32_t checksum) {
        const uint32_t firstSample = length_ < greedy::MODE_SAMPLE ? length_ : greedy::MODE_SAMPLE;
        chooseLiteralMode(0, firstSample);
        out_.header(length_, checksum);
        out_.literalMode(literalWidth_, literalBase_);
        if (source_[0] == 0) {
            out_.zeroByte();
        } else {
            emitLiteral(source_[0]);
        }
    }

    // The step at p, with the tokens that go before it.
    void emit(uint32_t p, uint32_t limit, const Step& step) {
        if (modeCounter_ >= greedy::MODE_SAMPLE) {
            modeCounter_ = 0;
            const uint32_t left = length_ - p;
            if (chooseLiteralMode(p, left < greedy::MODE_SAMPLE ? left : greedy::MODE_SAMPLE)) {
                out_.literalMode(literalWidth_, literalBase_);
            }
        }
        // As in the parse, the width is final once a step at the window or beyond set it.
        if (!widthFinal_ && limit >= greedy::SEARCH_LIMIT_SMALLEST) {
            const unsigned wanted = greedy::offsetWidthAt(reachAt(p), offsetWidth_);
            if (wanted != offsetWidth_) {
                offsetWidth_ = wanted;
                out_.offsetWidth(offsetWidth_);
            }
            widthFinal_ = p >= window_;
        }
        if (step.distance == 0) {
            codeByte(p);
        } else {
            emitCandidate(step.distance, step.length);
        }
        modeCounter_ += step.length;
    }

    void end() { out_.end(); }

  private:
    uint32_t reachAt(uint32_t p) const { return p < window_ ? p : window_; }

    bool canCodeLiteral(uint8_t byte) const {
        return literalWidth_ == LITERAL_WIDTH_WIDE ||
               static_cast<uint8_t>(byte - literalBase_) < 1u << LITERAL_WIDTH_NARROW;
    }

    // Picks the literal mode for the next `count` bytes; answers whether it changed.
    bool chooseLiteralMode(uint32_t from, uint32_t count) {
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

    void emitLiteral(uint8_t byte) {
        out_.literal(static_cast<uint8_t>(byte - literalBase_), literalWidth_);
    }

    // One byte: a zero-byte token, a one-byte copy from up to 14 bytes back, or a literal.
    void codeByte(uint32_t p) {
        const uint8_t byte = source_[p];
        if (byte == 0) {
            out_.zeroByte();
            return;
        }
        const uint32_t d = nearestCopy(p, byte);
        if (d != 0) {
            out_.oneByteCopy(d);
            return;
        }
        emitLiteral(byte);
    }

    // The smallest distance from 1 to 14 (within reach) at which `byte` occurs before p; 0
    // none.
    uint32_t nearestCopy(uint32_t p, uint8_t byte) const {
        static_assert(ONE_BYTE_COPY_LARGEST == 14);
        const uint32_t reach = reachAt(p);
        if (reach >= 16) {
#if defined(__SSE2__)
            // The 16 bytes before p compared at once: bit 15 - (d - 1) of the mask is the
            // byte at distance d; distances 15 and 16 (bits 1 and 0) are out of range.
            const __m128i before =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(source_ + p - 16));
            const __m128i equal = _mm_cmpeq_epi8(before, _mm_set1_epi8(static_cast<char>(byte)));
            const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(equal)) & 0xFFFCu;
            if (mask == 0) return 0;
            return static_cast<uint32_t>(std::countl_zero(mask)) - 15;
#else
            // The 16 bytes before p as two words, nearest byte highest; a byte equal to
            // `byte` becomes 0x80 in `equal`, every other one 0.
            const uint64_t ones = 0x0101010101010101ull;
            const auto equal = [&](uint64_t word) {
                const uint64_t x = word ^ (ones * byte);
                return ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & (ones << 7);
            };
            const uint64_t near = equal(loadLe64(source_ + p - 8)); // distances 8 (low) .. 1
            if (near != 0) return 8 - (63 - std::countl_zero(near)) / 8;
            const uint64_t far = equal(loadLe64(source_ + p - 16)) & ~uint64_t{0x8080}; // 14 .. 9
            if (far != 0) return 16 - (63 - std::countl_zero(far)) / 8;
            return 0;
#endif
        }
        const uint32_t lookBack = reach < ONE_BYTE_COPY_LARGEST ? reach : ONE_BYTE_COPY_LARGEST;
        for (uint32_t d = 1; d <= lookBack; ++d) {
            if (source_[p - d] == byte) return d;
        }
        return 0;
    }

    void emitCandidate(uint32_t d, uint32_t n) {
        if (d == lastDistance_) {
            out_.repeatMatch(n);
            return;
        }
        if (d <= SHORT_DISTANCE_LARGEST && n <= SHORT_LENGTH_LARGEST) {
            out_.shortMatch(d, n);
        } else {
            out_.match(d, n, offsetWidth_);
        }
        lastDistance_ = d;
    }

    const uint8_t* source_;
    uint32_t length_;
    uint32_t window_;
    TokenWriter out_;
    unsigned literalWidth_ = LITERAL_WIDTH_WIDE;
    uint32_t literalBase_ = 0;
    unsigned offsetWidth_ = OFFSET_WIDTH_INITIAL;
    bool widthFinal_ = false;
    uint32_t lastDistance_ = LAST_DISTANCE_INITIAL;
    uint32_t modeCounter_ = 1; // byte 0 is coded by the setup
};

} // namespace kelp
