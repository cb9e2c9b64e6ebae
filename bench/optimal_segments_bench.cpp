// Times the packer behind --optimal on one large file with its segments run on 1 thread and
// on N threads, by a runner of its own (each thread takes the next segment left), and checks
// that both give the same bytes and that they expand to the file.
//
//   optimal_segments_bench FILE [THREADS [RUNS]]
//
// THREADS defaults to 4, RUNS (best of) to 3. One line per thread count:
//
//   segments THREADS SECONDS INPUT_BYTES OUTPUT_BYTES
//
// a line with the speed-up of THREADS over 1, and, as the measure of what the machine gives
// at the time, the same for THREADS independent packs of a THREADS-th of the file each (one
// on its own, then all at once on THREADS threads, each with a compressor of its own):
//
//   independent THREADS SPEED_UP

#include "transforms/optimal_parser.h"
#include "transforms/packed_block.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

kelp::RunSegments threaded(unsigned threads) {
    return [threads](size_t count, const std::function<void(size_t)>& parse) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (size_t i; (i = next.fetch_add(1)) < count;)
                    parse(i);
            });
        for (std::thread& thread : pool)
            thread.join();
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: optimal_segments_bench FILE [THREADS [RUNS]]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (!file || input.empty() || input.size() > 0x7FFFFFF0u) {
        std::fprintf(stderr,
                     "optimal_segments_bench: cannot read %s, or it is empty or too large\n",
                     argv[1]);
        return 2;
    }
    const unsigned threads = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 4;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const auto length = static_cast<uint32_t>(input.size());

    std::vector<uint8_t> reference;
    double seconds[2] = {0, 0};
    const unsigned counts[2] = {1, threads};
    for (int c = 0; c < 2; ++c) {
        kelp::OptimalCompressor compressor;
        std::vector<uint8_t> block(kelp::packDestinationSize(length));
        double best = 1e30;
        int32_t size = 0;
        for (int r = 0; r < std::max(1, runs); ++r) {
            const auto start = std::chrono::steady_clock::now();
            size = compressor.pack(input.data(), block.data(), length, {}, {}, threaded(counts[c]));
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        block.resize(size > 0 ? size_t(size) : 0);
        if (c == 0) {
            reference = block;
            std::vector<uint8_t> output(input.size());
            if (size > 0 && (kelp::unpackBlockBounded(block.data(), block.size(), output.data(),
                                                      output.size()) != int32_t(length) ||
                             output != input)) {
                std::fprintf(stderr, "optimal_segments_bench: round trip differs\n");
                return 1;
            }
        } else if (block != reference) {
            std::fprintf(stderr, "optimal_segments_bench: %u threads gave other bytes\n", threads);
            return 1;
        }
        seconds[c] = best;
        std::printf("segments %u %.6f %zu %d\n", counts[c], best, input.size(), size);
    }
    std::printf("speed-up %u over 1: %.2f\n", threads, seconds[0] / seconds[1]);

    // The machine's own share: THREADS packs that share nothing, against one of them alone.
    const uint32_t part = length / std::max(1u, threads);
    const auto packParts = [&](unsigned count) {
        double best = 1e30;
        for (int r = 0; r < std::max(1, runs); ++r) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < count; ++t)
                pool.emplace_back([&, t] {
                    kelp::OptimalCompressor compressor;
                    std::vector<uint8_t> block(kelp::packDestinationSize(part));
                    compressor.pack(input.data() + size_t(t) * part, block.data(), part, {});
                });
            for (std::thread& thread : pool)
                thread.join();
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    if (part > 0) {
        const double one = packParts(1), all = packParts(threads);
        std::printf("independent %u %.2f\n", threads, threads * one / all);
    }
    return 0;
}
