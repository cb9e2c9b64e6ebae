#pragma once
// The block compressor: a greedy LZ77 coder with one step of lookahead that writes packed
// blocks (packed_block.h). Its output is a pure function of input, window and noChecksum.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelp {

// consumed: input bytes coded so far; produced: output bytes so far. Answer 0 to cancel.
using PackProgressCallback = int32_t (*)(int32_t consumed, int32_t produced);
// Memory of `size` bytes, or null. The compressor clears what it needs; zero-filled memory
// (calloc) does as well.
using AllocateCallback = void* (*)(size_t size);
using ReleaseCallback = void (*)(void* block);

// The compressor's progress report. consumed: input bytes coded so far; produced: output
// bytes so far. Answer 0 to cancel.
struct PackProgress {
    int32_t (*report)(void* context, int32_t consumed, int32_t produced) = nullptr;
    void* context = nullptr;
};

class OrderedRunner; // ordered_runner.h

// Large inputs parsed in segments on several threads; the bytes are those of one thread.
struct SegmentSettings {
    unsigned jobs = 1; // parsing threads; 1 packs on the calling thread
    // What runs the segments' parses (the packaging core's ordered pool); none: each is parsed
    // on the calling thread, with the same bytes.
    OrderedRunner* runner = nullptr;
    uint32_t threshold = 4u << 20;     // inputs from this size on are split
    uint32_t segmentBytes = 1u << 20;  // bytes per segment
    uint32_t overrunBytes = 16u << 10; // how far a segment's parse goes on past its end
};

// Everything one compression needs between calls: its working memory, kept for the next call
// and freed with the object. One per thread; not shared between threads.
class CompressorContext {
  public:
    CompressorContext();
    ~CompressorContext();
    CompressorContext(const CompressorContext&) = delete;
    CompressorContext& operator=(const CompressorContext&) = delete;
    CompressorContext(CompressorContext&&) noexcept;
    CompressorContext& operator=(CompressorContext&&) noexcept;

    // Packs as packBlock does, in this context's working memory, reporting to `progress`
    // (report may be null).
    int32_t pack(const uint8_t* source, uint8_t* destination, uint32_t length, int32_t level,
                 PackProgress progress = {});
    // The same, with inputs of settings.threshold bytes or more parsed in segments across
    // settings.jobs threads. Progress then comes once per segment.
    int32_t pack(const uint8_t* source, uint8_t* destination, uint32_t length, int32_t level,
                 PackProgress progress, const SegmentSettings& settings);
    // Frees the working memory now (the next pack obtains it again).
    void releaseMemory();

  private:
    struct Memory;
    std::unique_ptr<Memory> memory_; // made by the first pack
};

// Window size for a compression level; 9, out-of-range and negative levels use 65536.
uint32_t windowSizeForLevel(int32_t level);

// The one process-wide progress callback that every later packBlock call passes on.
void setPackProgressCallback(PackProgressCallback callback);

// The room a packed block's destination needs beyond the `length` bytes it packs: the coder
// may write that far past `length` before it finds that packing does not pay.
inline constexpr size_t PACK_SLACK = 8;
inline constexpr size_t packDestinationSize(size_t length) {
    return length + PACK_SLACK;
}

// Packs `length` bytes into `destination` (packDestinationSize(length) bytes). Answers the packed
// size, header included, or 0 when packing does not pay, was cancelled or could not run.
// Works in one process-wide context; a call made while that one is busy (on another thread,
// or from a progress callback) works in a context of its own.
int32_t packBlock(const uint8_t* source, uint8_t* destination, uint32_t length, int32_t level);

// The compressor itself, with explicit working-memory callbacks and progress callback
// (may be null). noChecksum == 1 writes 0 as the header checksum.
int32_t compressBlock(const uint8_t* source, uint32_t length, uint8_t* destination,
                      uint32_t windowSize, AllocateCallback allocate, ReleaseCallback release,
                      PackProgressCallback progress, int32_t noChecksum);

} // namespace kelp
