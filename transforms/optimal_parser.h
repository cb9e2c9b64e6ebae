#pragma once
// The optimal parser: instead of the levels' greedy choice, a shortest-path search over every
// way the packed-block tokens can code a buffer, with the costs of bit_costs.h. It writes the
// same format through the same token writer; what it may use is set by OptimalSettings.

#include "transforms/block_compressor.h"
#include "transforms/run_segments.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kelp {

// The window of the default settings: distances below 65,536, as level 9's.
inline constexpr uint32_t OPTIMAL_WINDOW_COMPATIBLE = 65536;
inline constexpr uint32_t OPTIMAL_WINDOW_SMALLEST = 1024;
inline constexpr uint32_t OPTIMAL_WINDOW_LARGEST = 16u << 20;
// Inputs are parsed in segments of this many bytes (or of the window, if wider), each on its
// own, so that segments can be parsed at once; the output is the same however they are run.
inline constexpr uint32_t OPTIMAL_SEGMENT_DEFAULT = 1u << 20;
inline constexpr uint32_t OPTIMAL_SEGMENT_SMALLEST = 4096;

struct OptimalSettings {
    // Largest distance + 1, OPTIMAL_WINDOW_SMALLEST .. OPTIMAL_WINDOW_LARGEST.
    uint32_t window = OPTIMAL_WINDOW_COMPATIBLE;
    // false: only what level-9 blocks use, so that every reader of those expands the block:
    // the same token kinds, offset widths 8, 9 and 10 in the 4-bit form, each first taken
    // where level 9 would (9 past 49,152 bytes, 10 past 65,536) or later and never given
    // back, distances below 65,536, the header checksum, a literal-mode token first; and
    // literal blocks, which every reader of the format must take.
    // true: the whole format: distances up to the window, any offset width 1..31 where it
    // pays, changed as often as it pays.
    bool wholeFormat = false;
    // Bytes per segment, at least OPTIMAL_SEGMENT_SMALLEST; the window if that is wider.
    uint32_t segment = OPTIMAL_SEGMENT_DEFAULT;
};

// The parser, with its working memory kept from one block to the next. Each segment parsed at
// the same time takes a workspace of its own: 8 bytes per position of the window (the
// window, at most the input's length, rounded up to a power of two: 512 KiB for 64 KiB,
// 128 MiB for 16 MiB) and 256 KiB for the match finder, and about 3 MiB for the search of a
// stretch of input. The tokens of every segment are held until they are written: 8 bytes
// per token but literals, which take 8 bytes per run.
class OptimalParser {
  public:
    OptimalParser();
    ~OptimalParser();
    OptimalParser(const OptimalParser&) = delete;
    OptimalParser& operator=(const OptimalParser&) = delete;

    // Packs `length` bytes into `destination` (packDestinationSize(length) bytes). Answers the
    // packed size, header included, or 0 when the block would be larger than the input, on cancel
    // (the progress report answered 0) and when memory cannot be obtained. `run` runs the
    // segments' parses (one after the other on this thread when empty); the progress report
    // comes from the threads it runs them on, never two at once.
    int32_t pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                 const OptimalSettings& settings, PackProgress progress = {},
                 const RunSegments& run = {});

    struct Workspace; // the parser's own
    struct Segment;   // a segment's tokens, until they are written

  private:
    std::unique_ptr<Workspace> takeWorkspace();
    void giveBack(std::unique_ptr<Workspace> workspace);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Workspace>> workspaces_; // free for the next parse
};

// The packer behind --optimal: the optimal parse and level 9 of the same input, keeping the
// smaller, so that no block is ever larger than level 9's; 0 when neither pays. One per
// caller; the output depends on the input and the settings alone. Level 9 runs through `run`
// beside the segments' parses. Besides the parser's
// memory it holds level 9's (about 5 MiB) and a buffer as large as the largest input.
class OptimalCompressor {
  public:
    int32_t pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                 const OptimalSettings& settings, PackProgress progress = {},
                 const RunSegments& run = {});

  private:
    CompressorContext level9_;
    OptimalParser parser_;
    std::vector<uint8_t> spare_; // the level-9 block while the parse is written
};

} // namespace kelp
