#pragma once
// The optimal parser: instead of the levels' greedy choice, a shortest-path search over every
// way the packed-block tokens can code a buffer, with the costs of bit_costs.h. It writes the
// same format through the same token writer; what it may use is set by OptimalSettings.

#include "transforms/block_compressor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelp {

// The window of the default settings: distances below 65,536, as level 9's.
inline constexpr uint32_t OPTIMAL_WINDOW_COMPATIBLE = 65536;
inline constexpr uint32_t OPTIMAL_WINDOW_SMALLEST = 1024;
inline constexpr uint32_t OPTIMAL_WINDOW_LARGEST = 16u << 20;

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
};

// Working memory of the parser, kept from one block to the next; one per thread. It holds
// 8 bytes per position of the window (the window, at most the input's length, rounded up to
// a power of two: 512 KiB for 64 KiB, 128 MiB for 16 MiB) and 256 KiB for the match finder,
// and at most 48 MiB (about 36 on real data) for the search of a stretch of input.
class OptimalParser {
  public:
    OptimalParser();
    ~OptimalParser();
    OptimalParser(const OptimalParser&) = delete;
    OptimalParser& operator=(const OptimalParser&) = delete;

    // Packs `length` bytes into `destination` (packDestinationSize(length) bytes). Answers the
    // packed size, header included, or 0 when the block would be larger than the input, on cancel
    // (the progress report answered 0) and when memory cannot be obtained.
    int32_t pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                 const OptimalSettings& settings, PackProgress progress = {});

    struct Workspace; // the parser's own

  private:
    std::unique_ptr<Workspace> workspace_;
};

// The packer behind --optimal: the optimal parse and level 9 of the same input, keeping the
// smaller, so that no block is ever larger than level 9's; 0 when neither pays. One per
// thread; the output depends on the input and the settings alone. Besides the parser's
// memory it holds level 9's (about 5 MiB) and a buffer as large as the largest input.
class OptimalCompressor {
  public:
    int32_t pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                 const OptimalSettings& settings, PackProgress progress = {});

  private:
    CompressorContext level9_;
    OptimalParser parser_;
    std::vector<uint8_t> spare_; // the level-9 block while the parse is written
};

} // namespace kelp
