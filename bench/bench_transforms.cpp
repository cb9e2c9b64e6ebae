// Throughput of the block compressor and the block decoder, in bytes of input (the unpacked
// bytes for both) per second, on generated text-like and binary inputs.

#include "transforms/block_compressor.h"
#include "transforms/crc32.h"
#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/password_cipher.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Steps a linear congruential generator modulo 2^32 and returns its upper 16 bits, 0 to 65535,
// because the low bits of such a generator repeat after short periods. The state belongs to the
// caller, so a fixed starting seed gives the same bytes in every run and timings stay comparable.
uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
}

// Prose-like lines: words from a vocabulary of a few hundred, with numbers and punctuation.
std::vector<uint8_t> textInput(size_t length) {
    uint32_t seed = 17;
    std::vector<std::string> words;
    for (int n = 0; n < 400; ++n) {
        std::string word;
        const int letters = 2 + static_cast<int>(nextRandom(seed) % 8);
        for (int k = 0; k < letters; ++k)
            word += static_cast<char>('a' + nextRandom(seed) % 26);
        words.push_back(word);
    }
    std::string text;
    while (text.size() < length) {
        // Frequent words are far more common, as in real text.
        const uint32_t r = nextRandom(seed) % 400;
        // Squaring skews the choice to low indices: r below 20 gives word 0, and r below 200, half
        // the draws, stays within the first 100 words. The largest r, 399, gives 159201 / 400 =
        // 398, so the index stays inside the 400 words.
        text += words[r * r / 400];
        const uint32_t p = nextRandom(seed) % 20;
        text += p == 0 ? ".\n" : p == 1 ? ", " : " ";
        if (nextRandom(seed) % 50 == 0) text += std::to_string(nextRandom(seed)) + " ";
    }
    // The loop stops at or past the length, so the last word or number may be cut here.
    text.resize(length);
    return {text.begin(), text.end()};
}

// Binary-like data: fixed-size records of counters, small integers, flags and noise.
std::vector<uint8_t> binaryInput(size_t length) {
    uint32_t seed = 23;
    std::vector<uint8_t> bytes;
    for (uint32_t record = 0; bytes.size() < length; ++record) {
        kelp::appendLe32(bytes, record * 12);
        kelp::appendLe16(bytes, static_cast<uint16_t>(nextRandom(seed) % 1000));
        // Records 0, 7, 14 and so on carry the set flag, a regular pattern among the noise bytes.
        bytes.push_back(record % 7 == 0 ? 0xFF : 0x00);
        bytes.push_back(0);
        for (int n = 0; n < 8; ++n)
            bytes.push_back(static_cast<uint8_t>(nextRandom(seed)));
    }
    bytes.resize(length);
    return bytes;
}

// Builds each input once and hands out a reference to the cached copy. The outer vector never
// grows, so the reference stays valid, but asking for another length in the same slot replaces the
// bytes behind it. The kind must be 0 or 1 to stay within the four slots.
const std::vector<uint8_t>& input(int kind, size_t length) {
    static std::vector<std::vector<uint8_t>> cache(4);
    // Exactly 1 MiB counts as short: text of 1 MiB uses slot 0, binary of 4 MiB uses 1 * 2 + 1 =
    // slot 3.
    const size_t slot = static_cast<size_t>(kind) * 2 + (length > (size_t{1} << 20) ? 1 : 0);
    if (cache[slot].size() != length)
        cache[slot] = kind == 0 ? textInput(length) : binaryInput(length);
    return cache[slot];
}

// Arguments: input kind (0 text, 1 binary), length in bytes, level.
void compress(benchmark::State& state) {
    const auto& source =
        input(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    const auto level = static_cast<int32_t>(state.range(2));
    std::vector<uint8_t> destination(kelp::packDestinationSize(source.size()));
    // One context serves all iterations, so its construction is not timed.
    kelp::CompressorContext context;
    int32_t packed = 0;
    for (auto _ : state) {
        packed = context.pack(source.data(), destination.data(),
                              static_cast<uint32_t>(source.size()), level);
        benchmark::DoNotOptimize(packed);
    }
    if (packed == 0) state.SkipWithError("input did not pack");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
    // Packed size over source size, so 0.25 means a quarter of the input and lower is better.
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(source.size());
}

// Arguments: input kind, length, bounded (1) or trusting (0) decoder; packed at level 9.
void decompress(benchmark::State& state) {
    const auto& source =
        input(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    std::vector<uint8_t> block(kelp::packDestinationSize(source.size()));
    const int32_t packed =
        kelp::packBlock(source.data(), block.data(), static_cast<uint32_t>(source.size()), 9);
    if (packed == 0) {
        state.SkipWithError("input did not pack");
        return;
    }
    // Drops the unused tail, so the bounded decoder is given the packed length as its input size.
    block.resize(static_cast<size_t>(packed));
    std::vector<uint8_t> destination(source.size());
    const bool bounded = state.range(2) != 0;
    for (auto _ : state) {
        const int32_t size = bounded
                                 ? kelp::unpackBlockBounded(block.data(), block.size(),
                                                            destination.data(), destination.size())
                                 : kelp::unpackBlock(block.data(), destination.data());
        benchmark::DoNotOptimize(size);
        // Makes the compiler treat the decoded bytes as read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    // Compared after the loop, outside the measured time; it sees the last iteration's output.
    if (destination != source) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// Arguments: length. CRC-32 of binary-like bytes.
void crc(benchmark::State& state) {
    const auto& source = input(1, static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kelp::crc32(source.data(), source.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// The same by the tables alone, the form processors without a carry-less multiply take.
void crcTables(benchmark::State& state) {
    const auto& source = input(1, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kelp::crc32UpdateSliced(kelp::CRC32_INIT, source.data(), source.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// Arguments: length. The password cipher in place.
void cipher(benchmark::State& state) {
    // A copy, not a reference: the cipher writes in place and would otherwise alter the cached
    // input that other benchmarks share. Later iterations work on the previous one's output, which
    // keeps copying out of the timing.
    std::vector<uint8_t> buffer = input(1, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        kelp::encipher(buffer.data(), static_cast<int32_t>(buffer.size()), "sea otter");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

constexpr int64_t MIB = 1 << 20;

BENCHMARK(crc)->Arg(4 * MIB)->Unit(benchmark::kMillisecond);
BENCHMARK(crcTables)->Arg(4 * MIB)->Unit(benchmark::kMillisecond);
BENCHMARK(cipher)->Arg(4 * MIB)->Unit(benchmark::kMillisecond);

// Every combination runs, 2 * 2 * 3 = 12 cases; the list order must match the range indices that
// compress reads.
BENCHMARK(compress)
    ->ArgNames({"binary", "bytes", "level"})
    ->ArgsProduct({{0, 1}, {MIB, 4 * MIB}, {0, 5, 9}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(decompress)
    ->ArgNames({"binary", "bytes", "bounded"})
    ->ArgsProduct({{0, 1}, {MIB, 4 * MIB}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Stands outside the unnamed namespace because it defines main, which must have external linkage.
BENCHMARK_MAIN();
