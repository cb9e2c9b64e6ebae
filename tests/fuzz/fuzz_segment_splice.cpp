// Fuzz target: the level coder parsed in segments against the same coder on one thread. Byte 0
// picks the level, bytes 1-2 the segment size, byte 3 the overrun, byte 4 the jobs (which shape
// the segments); the rest is the input. Both must answer the same size and bytes. No runner is
// given, so the segments are parsed on the calling thread as they are awaited; the threads
// are the core's ordered pool, which tests/transforms/segment_splice_test.cpp runs them on.

#include "transforms/block_compressor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int32_t level = data[0] % 10;
    kelp::SegmentSettings settings;
    settings.threshold = 0;
    settings.segmentBytes = 256 + (uint32_t{data[1]} | uint32_t{data[2]} << 8) % 8192;
    settings.overrunBytes = uint32_t{data[3]} * 4;
    settings.jobs = 2 + data[4] % 3;
    const std::vector<uint8_t> input(data + 5, data + size);
    const auto length = static_cast<uint32_t>(input.size());

    // Exactly the room the compressor is promised, so that any write past it is seen.
    std::vector<uint8_t> split(input.size() + 8);
    std::vector<uint8_t> one(input.size() + 8);
    kelp::CompressorContext splitContext;
    kelp::CompressorContext oneContext;
    const int32_t splitSize =
        splitContext.pack(input.data(), split.data(), length, level, {}, settings);
    const int32_t oneSize = oneContext.pack(input.data(), one.data(), length, level);
    if (splitSize != oneSize) std::abort();
    if (splitSize > 0 &&
        std::memcmp(split.data(), one.data(), static_cast<size_t>(splitSize)) != 0) {
        std::abort();
    }
    return 0;
}
