// Where the segment parses of the level coder meet, for bench/corpus.sh.
//
//   splice_bench [--segment BYTES] [--overrun BYTES] [--jobs N] FILE LEVEL
//
// Packs the file in segments (transforms/segment_splice.h) and on one thread, fails (exit 1)
// unless both give the same bytes, and prints the splice distances, the bytes from each
// segment's start to where its steps took over, and both times:
//
//   splice FILE LEVEL SEGMENTS MET MIN MEDIAN MAX PARSED_ON NEVER_MET ONE_S SPLIT_S

#include "core/ordered_pool.h"
#include "transforms/block_compressor.h"
#include "transforms/segment_splice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    uint8_t chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    kelp::SegmentSettings settings;
    settings.jobs = 8;
    int arg = 1;
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        const auto value = static_cast<uint32_t>(std::strtoul(argv[arg + 1], nullptr, 10));
        if (std::strcmp(argv[arg], "--segment") == 0) {
            settings.segmentBytes = value;
        } else if (std::strcmp(argv[arg], "--overrun") == 0) {
            settings.overrunBytes = value;
        } else if (std::strcmp(argv[arg], "--jobs") == 0) {
            settings.jobs = value;
        } else {
            break;
        }
    }
    if (argc - arg != 2) {
        std::fprintf(stderr,
                     "usage: splice_bench [--segment B] [--overrun B] [--jobs N] FILE LEVEL\n");
        return 2;
    }
    const char* path = argv[arg];
    const int32_t level = std::atoi(argv[arg + 1]);
    const std::vector<uint8_t> input = readFile(path);
    if (input.size() < 2) {
        std::fprintf(stderr, "splice_bench: cannot read %s\n", path);
        return 2;
    }
    const auto length = static_cast<uint32_t>(input.size());

    std::vector<uint8_t> one(kelp::packDestinationSize(input.size())),
        split(kelp::packDestinationSize(input.size()));
    kelp::CompressorContext context;
    auto start = std::chrono::steady_clock::now();
    const int32_t oneSize = context.pack(input.data(), one.data(), length, level);
    const double oneSeconds = secondsSince(start);

    kelp::FinderMemory memory;
    kelp::SpliceReport report;
    kelp::OrderedPool pool; // the segments' threads, as kelp pack runs them
    settings.runner = &pool;
    start = std::chrono::steady_clock::now();
    const auto splitSize = kelp::packInSegments(
        input.data(), split.data(), length, kelp::windowSizeForLevel(level),
        kelp::blockChecksum(input.data(), length), {}, settings, memory, &report);
    const double splitSeconds = secondsSince(start);
    if (!splitSize || *splitSize != oneSize ||
        std::memcmp(one.data(), split.data(), oneSize > 0 ? size_t(oneSize) : 0) != 0) {
        std::fprintf(stderr, "splice_bench: %s at level %d: the segments gave other bytes\n", path,
                     level);
        return 1;
    }
    std::vector<uint32_t> distances = report.distances;
    std::sort(distances.begin(), distances.end());
    const auto at = [&](size_t k) { return distances.empty() ? 0u : distances[k]; };
    std::printf("splice %s %d %u %zu %u %u %u %u %u %.3f %.3f\n", path, level, report.segments,
                distances.size(), at(0), at(distances.size() / 2),
                at(distances.empty() ? 0 : distances.size() - 1), report.parsedOn, report.neverMet,
                oneSeconds, splitSeconds);
    return 0;
}
