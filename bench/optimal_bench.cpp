// Times the optimal parser on one file and checks its blocks, for bench/corpus.sh and for a
// quick look at how it does against level 9.
//
//   optimal_bench FILE [WINDOW...]
//
// WINDOW 0 (the default when none is given) is kelp pack --optimal: the blocks level-9
// readers expand; any other is --optimal --window WINDOW (bytes). Each block is expanded with
// the fast and with the plain reference decoder and must give the file back (exit 1
// otherwise). One line per setting:
//
//   optimal WINDOW SECONDS INPUT_BYTES OUTPUT_BYTES LEVEL9_BYTES
//
// SECONDS is one run of the whole --optimal pack (the parse and the level-9 block it is
// weighed against); OUTPUT_BYTES 0: packing did not pay.

#include "transforms/block_compressor.h"
#include "transforms/optimal_parser.h"
#include "transforms/packed_block.h"

#include "tests/transforms/reference_decoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: optimal_bench FILE [WINDOW...]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (!file || input.empty() || input.size() > 0x7FFFFFF0u) {
        std::fprintf(stderr, "optimal_bench: cannot read %s, or it is empty or too large\n",
                     argv[1]);
        return 2;
    }
    const auto length = static_cast<uint32_t>(input.size());
    std::vector<uint8_t> block(kelp::packDestinationSize(input.size())), output(input.size());
    kelp::CompressorContext level9;
    const int32_t level9Size = level9.pack(input.data(), block.data(), length, 9);

    std::vector<unsigned long> windows;
    for (int n = 2; n < argc; ++n)
        windows.push_back(std::strtoul(argv[n], nullptr, 10));
    if (windows.empty()) windows.push_back(0);

    kelp::OptimalCompressor compressor;
    for (const unsigned long window : windows) {
        kelp::OptimalSettings settings;
        if (window != 0) {
            settings.window = static_cast<uint32_t>(window);
            settings.wholeFormat = true;
        }
        const auto start = std::chrono::steady_clock::now();
        const int32_t size = compressor.pack(input.data(), block.data(), length, settings);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (size > 0) {
            const auto packed = static_cast<size_t>(size);
            if (kelp::unpackBlockBounded(block.data(), packed, output.data(), output.size()) !=
                    static_cast<int32_t>(length) ||
                output != input) {
                std::fprintf(stderr, "optimal_bench: %s window %lu: round trip differs\n", argv[1],
                             window);
                return 1;
            }
            output.assign(output.size(), 0);
            if (kelp::reference::unpackBlockBounded(block.data(), packed, output.data(),
                                                    output.size()) !=
                    static_cast<int32_t>(length) ||
                output != input) {
                std::fprintf(stderr, "optimal_bench: %s window %lu: reference round trip differs\n",
                             argv[1], window);
                return 1;
            }
        }
        std::printf("optimal %lu %.6f %zu %d %d\n", window, seconds, input.size(), size,
                    level9Size);
    }
    return 0;
}
