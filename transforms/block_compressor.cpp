#include "transforms/block_compressor.h"

#include "transforms/little_endian.h"
#include "transforms/match_finder.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"
#include "transforms/token_writer.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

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
// compared with memcmp). The match finder (match_finder.h) gets there faster by walking
// shorter chains that provably hold every position the plain walk would act on, in the same
// order; this file is the parse that asks it for candidates and the driver around it.

namespace kelp {
namespace {

constexpr uint32_t WINDOW_LARGEST = 0x0FFFFFFEu;
constexpr uint32_t WINDOW_SMALLEST = 1024;
constexpr uint32_t MODE_SAMPLE = 1024;     // bytes per literal-mode evaluation
constexpr uint32_t PROGRESS_STEPS = 96;    // steps between progress reports
constexpr uint32_t WIDE_REACH = 0xC000u;   // beyond this reach, offsets get 9 low bits
constexpr uint32_t WIDER_REACH = 0x10000u; // and beyond this one, 10
constexpr uint32_t HELD_BONUS = 3;         // gain adjustment of the one-step lookahead
// The result is a signed 32-bit size and may exceed the input by 8 bytes.
constexpr uint32_t LENGTH_LARGEST = static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - 8;

using Areas = void * [MatchFinder::AREA_COUNT];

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

    void* get() const { return block_; }

  private:
    void* block_;
    ReleaseCallback release_;
};

class Compressor {
  public:
    Compressor(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t window,
               const MatchFinder::Layout& layout, const Areas& areas, PackProgress progress)
        : source_(source), length_(length), window_(window),
          finder_(source, length, window, layout, areas), progress_(progress),
          out_(destination, size_t{length} + 8) {}

    int32_t run(uint32_t checksum);

  private:
    uint32_t reachAt(uint32_t p) const { return p < window_ ? p : window_; }
    Candidate search(uint32_t q, uint32_t limit) {
        return finder_.search(q, limit, CostState{lastDistance_, offsetWidth_});
    }
    bool report(uint32_t consumed) const {
        return progress_.report(progress_.context, static_cast<int32_t>(consumed),
                                static_cast<int32_t>(out_.produced())) != 0;
    }
    bool chooseLiteralMode(uint32_t from, uint32_t count);
    bool canCodeLiteral(uint8_t byte) const;
    void emitLiteral(uint8_t byte);
    void codeByte(uint32_t p);
    uint32_t nearestCopy(uint32_t p, uint8_t byte) const;
    void emitCandidate(const Candidate& candidate);
    uint32_t codeStep(uint32_t p, uint32_t limit);

    const uint8_t* source_;
    uint32_t length_;
    uint32_t window_;
    MatchFinder finder_;
    PackProgress progress_;
    TokenWriter out_;

    unsigned literalWidth_ = LITERAL_WIDTH_WIDE;
    uint32_t literalBase_ = 0;
    unsigned offsetWidth_ = OFFSET_WIDTH_INITIAL;
    uint32_t lastDistance_ = LAST_DISTANCE_INITIAL;
    bool holding_ = false; // a lookahead candidate is held for the next position
    Candidate held_;
};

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

void Compressor::emitLiteral(uint8_t byte) {
    out_.literal(static_cast<uint8_t>(byte - literalBase_), literalWidth_);
}

// One byte: a zero-byte token, a one-byte copy from up to 14 bytes back, or a literal.
void Compressor::codeByte(uint32_t p) {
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

// The smallest distance from 1 to 14 (within reach) at which `byte` occurs before p; 0 none.
uint32_t Compressor::nearestCopy(uint32_t p, uint8_t byte) const {
    static_assert(ONE_BYTE_COPY_LARGEST == 14);
    const uint32_t reach = reachAt(p);
    if (reach >= 16) {
        // The 16 bytes before p as two words, nearest byte highest; a byte equal to `byte`
        // becomes 0x80 in `equal`, every other one 0.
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
    }
    const uint32_t lookBack = reach < ONE_BYTE_COPY_LARGEST ? reach : ONE_BYTE_COPY_LARGEST;
    for (uint32_t d = 1; d <= lookBack; ++d) {
        if (source_[p - d] == byte) return d;
    }
    return 0;
}

void Compressor::emitCandidate(const Candidate& candidate) {
    const uint32_t d = candidate.distance;
    const uint32_t n = candidate.length;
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

// One step with searches at p and p + 1; answers the bytes it coded.
uint32_t Compressor::codeStep(uint32_t p, uint32_t limit) {
    const uint32_t reach = reachAt(p);
    if (reach > WIDE_REACH) {
        const unsigned wanted = reach > WIDER_REACH ? 10 : 9;
        if (wanted != offsetWidth_) {
            offsetWidth_ = wanted;
            out_.offsetWidth(offsetWidth_);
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
    finder_.insert(p + 1);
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
    out_.header(length_, checksum);
    out_.literalMode(literalWidth_, literalBase_);

    // Byte 0 belongs to the setup: not a step, no progress count, no size check.
    finder_.insert(0);
    if (source_[0] == 0) {
        out_.zeroByte();
    } else {
        emitLiteral(source_[0]);
    }
    finder_.insert(1);
    if (out_.failed()) return 0;

    uint32_t limit = window_ - 1;
    uint32_t modeCounter = 1;
    uint32_t stepsSinceReport = 0;

    for (uint32_t p = 1; p < length_;) {
        if (length_ - p < limit) limit = length_ - p;
        if (modeCounter >= MODE_SAMPLE) {
            modeCounter = 0;
            const uint32_t left = length_ - p;
            if (chooseLiteralMode(p, left < MODE_SAMPLE ? left : MODE_SAMPLE)) {
                out_.literalMode(literalWidth_, literalBase_);
            }
        }

        // Near the end there is nothing worth searching for.
        uint32_t step = 1;
        if (limit <= 3) {
            codeByte(p);
        } else {
            step = codeStep(p, limit);
        }
        if (out_.failed()) return 0;

        if (progress_.report != nullptr && ++stepsSinceReport == PROGRESS_STEPS) {
            stepsSinceReport = 0;
            if (!report(p)) return 0;
        }
        if (out_.produced() > length_) return 0; // packing does not pay

        modeCounter += step;
        for (uint32_t q = p + 2; q <= p + step; ++q)
            finder_.insert(q);
        p += step;
    }

    if (progress_.report != nullptr) report(length_); // its answer no longer matters
    out_.end();
    if (out_.failed()) return 0;
    return static_cast<int32_t>(out_.produced());
}

// The window a call works with, or 0 when it cannot run at all.
uint32_t clampedWindow(const uint8_t* source, uint32_t length, const uint8_t* destination,
                       uint32_t windowSize) {
    if (source == nullptr || destination == nullptr || length == 0 || length > LENGTH_LARGEST) {
        return 0;
    }
    uint32_t window = windowSize;
    if (window > WINDOW_LARGEST) window = WINDOW_LARGEST;
    if (window < WINDOW_SMALLEST) window = WINDOW_SMALLEST;
    if (window > length) window = length;
    return window;
}

// One compression in working memory already obtained, of the sizes layoutFor(window) gives.
int32_t compressIn(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t window,
                   const MatchFinder::Layout& layout, const Areas& areas, PackProgress progress,
                   int32_t noChecksum) {
    const uint32_t checksum = noChecksum == 1 ? 0 : blockChecksum(source, length);
    Compressor compressor(source, length, destination, window, layout, areas, progress);
    return compressor.run(checksum);
}

// A plain callback as a progress report: the report's context is the callback.
int32_t reportToCallback(void* context, int32_t consumed, int32_t produced) {
    return (*static_cast<PackProgressCallback*>(context))(consumed, produced);
}

PackProgress progressThrough(PackProgressCallback& callback) {
    if (callback == nullptr) return {};
    return {reportToCallback, &callback};
}

std::atomic<PackProgressCallback> storedProgress{nullptr};

// The context behind packBlock. Made on first use and never destroyed: freeing it at exit
// would pull the memory from under a pack still running on another thread.
std::mutex sharedLock;
CompressorContext* sharedContext = nullptr; // guarded by sharedLock

} // namespace

// One area per role, grown when a call needs more and kept otherwise. Areas are not cleared
// between calls: the match finder does not need them cleared.
struct CompressorContext::Memory {
    struct Area {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    std::array<Area, MatchFinder::AREA_COUNT> areas;

    bool reserve(const MatchFinder::Layout& layout, Areas& out) {
        for (size_t k = 0; k < areas.size(); ++k) {
            Area& area = areas[k];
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
};

CompressorContext::CompressorContext() = default;
CompressorContext::~CompressorContext() = default;
CompressorContext::CompressorContext(CompressorContext&&) noexcept = default;
CompressorContext& CompressorContext::operator=(CompressorContext&&) noexcept = default;

int32_t CompressorContext::pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                                int32_t level, PackProgress progress) {
    const uint32_t window = clampedWindow(source, length, destination, windowSizeForLevel(level));
    if (window == 0) return 0;
    if (!memory_) memory_.reset(new (std::nothrow) Memory);
    if (!memory_) return 0;
    const MatchFinder::Layout layout = MatchFinder::layoutFor(window);
    Areas areas{};
    if (!memory_->reserve(layout, areas)) return 0;
    return compressIn(source, length, destination, window, layout, areas, progress, 0);
}

void CompressorContext::releaseMemory() {
    memory_.reset();
}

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
    storedProgress.store(callback);
}

int32_t packBlock(const uint8_t* source, uint8_t* destination, uint32_t length, int32_t level) {
    PackProgressCallback callback = storedProgress.load();
    const PackProgress progress = progressThrough(callback);
    // Not waited for: a pack that finds the shared context busy works in memory of its own,
    // so a progress callback that packs again cannot deadlock.
    std::unique_lock lock(sharedLock, std::try_to_lock);
    if (lock.owns_lock()) {
        if (sharedContext == nullptr) sharedContext = new (std::nothrow) CompressorContext;
        if (sharedContext != nullptr) {
            return sharedContext->pack(source, destination, length, level, progress);
        }
    }
    CompressorContext own;
    return own.pack(source, destination, length, level, progress);
}

int32_t compressBlock(const uint8_t* source, uint32_t length, uint8_t* destination,
                      uint32_t windowSize, AllocateCallback allocate, ReleaseCallback release,
                      PackProgressCallback progress, int32_t noChecksum) {
    if (allocate == nullptr || release == nullptr) return 0;
    const uint32_t window = clampedWindow(source, length, destination, windowSize);
    if (window == 0) return 0;
    const MatchFinder::Layout layout = MatchFinder::layoutFor(window);
    // Three areas, as the plain coder asks for, obtained in order; any one missing ends the
    // call, and those obtained go back as the call ends.
    const WorkingArea heads(allocate, release, layout.areaBytes[0]);
    if (heads.get() == nullptr) return 0;
    const WorkingArea keyLinks(allocate, release, layout.areaBytes[1]);
    if (keyLinks.get() == nullptr) return 0;
    const WorkingArea prefixLinks(allocate, release, layout.areaBytes[2]);
    if (prefixLinks.get() == nullptr) return 0;
    const Areas areas = {heads.get(), keyLinks.get(), prefixLinks.get()};
    return compressIn(source, length, destination, window, layout, areas, progressThrough(progress),
                      noChecksum);
}

} // namespace kelp
