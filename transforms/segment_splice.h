#pragma once
// The level coder across threads, with the bytes of the one-thread coder. The parse at a
// position depends only on the data and a small state (last distance, whether a candidate
// is held), so a parse started from the default state a little before a point soon takes
// the very steps the parse from the start takes there. Each thread parses one segment from
// the default state, after filling its match finder with the window before the segment,
// and goes on a little past the segment's end. The calling thread joins the parses in order:
// a segment's steps take over from the first position where its parse and the one before it
// stand between steps in the same state; where they never do, the calling thread parses on
// from where the parse before ended until it meets the segment's. Then it emits the steps
// in order through one emitter, which alone knows the literal mode and the output size.

#include "transforms/block_compressor.h"
#include "transforms/greedy_steps.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kelp {

// Where the parses met: for each segment after the first, the bytes from its start to the
// position where its steps took over, and how many took over only after the calling thread
// had parsed on (or never did).
struct SpliceReport {
    uint32_t segments = 0;
    std::vector<uint32_t> distances;
    uint32_t parsedOn = 0;
    uint32_t neverMet = 0;
};

// Packs with window `window` (at most 65536) as the one-thread coder does, or answers nothing
// when no thread could be started. The segments' parses run on settings.runner. `memory` is the
// calling thread's finder memory.
std::optional<int32_t> packInSegments(const uint8_t* source, uint8_t* destination, uint32_t length,
                                      uint32_t window, uint32_t checksum, PackProgress progress,
                                      const SegmentSettings& settings, FinderMemory& memory,
                                      SpliceReport* report = nullptr);

} // namespace kelp
