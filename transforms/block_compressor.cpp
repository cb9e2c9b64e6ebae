#include "transforms/block_compressor.h"

#include "transforms/greedy_steps.h"
#include "transforms/match_finder.h"
#include "transforms/packed_block.h"
#include "transforms/segment_splice.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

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
constexpr uint32_t PROGRESS_STEPS = 96; // steps between progress reports
// The result is a signed 32-bit size and may exceed the input by 8 bytes.
constexpr uint32_t LENGTH_LARGEST = static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - 8;

using Areas = FinderMemory::Areas;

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

// The parse and the emitter side by side, one step at a time.
int32_t compressSteps(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t window,
                      const MatchFinder::Layout& layout, const Areas& areas, PackProgress progress,
                      uint32_t checksum) {
    StepParser parser(source, length, window, layout, areas);
    StepEmitter emitter(source, length, window, destination);
    emitter.begin(checksum);
    parser.enter(1);
    if (emitter.failed()) return 0;

    uint32_t stepsSinceReport = 0;
    for (uint32_t p = 1; p < length;) {
        const uint32_t limit = greedy::limitAt(p, length, window);
        const Step step = limit < greedy::SEARCH_LIMIT_SMALLEST ? Step{} : parser.step(p, limit);
        emitter.emit(p, limit, step);
        if (emitter.failed()) return 0;

        if (progress.report != nullptr && ++stepsSinceReport == PROGRESS_STEPS) {
            stepsSinceReport = 0;
            if (progress.report(progress.context, static_cast<int32_t>(p),
                                static_cast<int32_t>(emitter.produced())) == 0) {
                return 0;
            }
        }
        if (emitter.produced() > length) return 0; // packing does not pay

        parser.stepped(p, step.length);
        p += step.length;
    }

    if (progress.report != nullptr) { // its answer no longer matters
        progress.report(progress.context, static_cast<int32_t>(length),
                        static_cast<int32_t>(emitter.produced()));
    }
    emitter.end();
    if (emitter.failed()) return 0;
    return static_cast<int32_t>(emitter.produced());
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
    return compressSteps(source, length, destination, window, layout, areas, progress, checksum);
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

struct CompressorContext::Memory {
    FinderMemory finder;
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
    if (!memory_->finder.reserve(layout, areas)) return 0;
    return compressIn(source, length, destination, window, layout, areas, progress, 0);
}

int32_t CompressorContext::pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                                int32_t level, PackProgress progress,
                                const SegmentSettings& settings) {
    if (settings.jobs > 1 && length >= settings.threshold &&
        clampedWindow(source, length, destination, windowSizeForLevel(level)) != 0) {
        if (!memory_) memory_.reset(new (std::nothrow) Memory);
        if (!memory_) return 0;
        const uint32_t window =
            clampedWindow(source, length, destination, windowSizeForLevel(level));
        const std::optional<int32_t> packed =
            packInSegments(source, destination, length, window, blockChecksum(source, length),
                           progress, settings, memory_->finder);
        if (packed) return *packed;
    }
    return pack(source, destination, length, level, progress);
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
