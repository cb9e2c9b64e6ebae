// Times the block compressor and decoder on one file, for bench/corpus.sh.
//
//   block_bench [--reference] FILE LEVEL...
//
// For each level it packs the file with a CompressorContext, as a caller that packs file after
// file does (packBlock gives the same bytes); with --reference also with the plain
// reference coder, and it fails (exit 1) unless both give the same bytes. Then it unpacks the
// level-9 block (or the first that packed) with the bounded decoder (and with --reference the plain
// one) and checks the bytes. One line per measurement:
//
//   compress|decompress  fast|reference  LEVEL  SECONDS  INPUT_BYTES  OUTPUT_BYTES
//
// OUTPUT_BYTES is the packed size for compress (0: packing did not pay) and the unpacked
// size for decompress. Each figure is the best of a few runs, as many as fit in a second.

#include "transforms/block_compressor.h"
#include "transforms/packed_block.h"

#include "tests/transforms/reference_compressor.h"
#include "tests/transforms/reference_decoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best time of `body` over up to 5 runs, stopping once a second has been spent.
template <typename Body> double bestSeconds(Body body) {
    double best = 1e30;
    double spent = 0;
    for (int run = 0; run < 5 && spent < 1.0; ++run) {
        const auto start = Clock::now();
        body();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        spent += seconds;
        if (seconds < best) best = seconds;
    }
    return best;
}

void report(const char* what, const char* which, int level, double seconds, size_t in, size_t out) {
    std::printf("%s %s %d %.6f %zu %zu\n", what, which, level, seconds, in, out);
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool withReference = false;
    if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) {
        withReference = true;
        first = 2;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: block_bench [--reference] FILE LEVEL...\n");
        return 2;
    }
    std::ifstream file(argv[first], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "block_bench: cannot read %s\n", argv[first]);
        return 2;
    }
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (input.empty() || input.size() > 0x7FFFFFF0u) {
        std::fprintf(stderr, "block_bench: %s is empty or too large\n", argv[first]);
        return 2;
    }
    const auto length = static_cast<uint32_t>(input.size());

    kelp::CompressorContext context;
    std::vector<uint8_t> block(kelp::packDestinationSize(input.size()));
    std::vector<uint8_t> plainBlock(kelp::packDestinationSize(input.size()));
    int32_t decodeSize = 0;
    int decodeLevel = 0;
    std::vector<uint8_t> decodeBlock;
    for (int n = first + 1; n < argc; ++n) {
        const int level = std::atoi(argv[n]);
        int32_t size = 0;
        const double fast =
            bestSeconds([&] { size = context.pack(input.data(), block.data(), length, level); });
        report("compress", "fast", level, fast, input.size(), static_cast<size_t>(size));
        if (withReference) {
            int32_t plainSize = 0;
            const double plain = bestSeconds([&] {
                plainSize =
                    kelp::reference::packBlock(input.data(), plainBlock.data(), length, level);
            });
            report("compress", "reference", level, plain, input.size(),
                   static_cast<size_t>(plainSize));
            if (plainSize != size ||
                std::memcmp(block.data(), plainBlock.data(), static_cast<size_t>(size)) != 0) {
                std::fprintf(stderr,
                             "block_bench: %s level %d: output differs from the reference\n",
                             argv[first], level);
                return 1;
            }
        }
        if (size > 0 && (decodeSize == 0 || level == 9)) {
            decodeSize = size;
            decodeLevel = level;
            decodeBlock.assign(block.begin(), block.begin() + size);
        }
    }

    if (decodeSize == 0) return 0; // nothing packed, nothing to unpack
    std::vector<uint8_t> output(input.size());
    int32_t unpacked = 0;
    const double fast = bestSeconds([&] {
        unpacked = kelp::unpackBlockBounded(decodeBlock.data(), decodeBlock.size(), output.data(),
                                            output.size());
    });
    if (unpacked != static_cast<int32_t>(length) || output != input) {
        std::fprintf(stderr, "block_bench: %s: round trip differs\n", argv[first]);
        return 1;
    }
    report("decompress", "fast", decodeLevel, fast, decodeBlock.size(), output.size());
    if (withReference) {
        std::vector<uint8_t> plainOutput(input.size());
        const double plain = bestSeconds([&] {
            unpacked = kelp::reference::unpackBlockBounded(decodeBlock.data(), decodeBlock.size(),
                                                           plainOutput.data(), plainOutput.size());
        });
        if (unpacked != static_cast<int32_t>(length) || plainOutput != input) {
            std::fprintf(stderr, "block_bench: %s: reference round trip differs\n", argv[first]);
            return 1;
        }
        report("decompress", "reference", decodeLevel, plain, decodeBlock.size(), output.size());
    }
    return 0;
}
