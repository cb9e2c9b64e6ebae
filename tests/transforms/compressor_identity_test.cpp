// The fast block compressor must give exactly the bytes of the plain reference coder, and the
// same progress calls, on every input, level and window.

#include "transforms/block_compressor.h"

#include "tests/transforms/identity_cases.h"
#include "tests/transforms/pathological_inputs.h"
#include "tests/transforms/reference_compressor.h"
#include "tests/transforms/test_inputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kelp {
namespace {

using test::binaryInput;
using test::concat;
using test::mutatedText;
using test::nextRandom;
using test::periodic;
using test::randomBytes;
using test::runsInput;
using test::textInput;

struct Packed {
    int32_t size = 0;
    std::vector<uint8_t> bytes; // the first `size` bytes of the destination
};

std::vector<std::pair<int32_t, int32_t>> progressCalls;
int32_t cancelAtCall = 0; // 1-based; 0 never

int32_t recordProgress(int32_t consumed, int32_t produced) {
    progressCalls.emplace_back(consumed, produced);
    return static_cast<int32_t>(progressCalls.size()) == cancelAtCall ? 0 : 1;
}

void* zeroAllocate(size_t size) {
    return std::calloc(size, 1);
}
void heapRelease(void* block) {
    std::free(block);
}

// Packs through compressBlock with exactly length + 8 bytes of room.
template <typename Compress>
Packed run(Compress compress, const std::vector<uint8_t>& input, uint32_t window,
           PackProgressCallback progress = nullptr, int32_t noChecksum = 0) {
    std::vector<uint8_t> out(input.size() + 8);
    Packed packed;
    packed.size = compress(input.data(), static_cast<uint32_t>(input.size()), out.data(), window,
                           zeroAllocate, heapRelease, progress, noChecksum);
    out.resize(packed.size > 0 ? static_cast<size_t>(packed.size) : 0);
    packed.bytes = std::move(out);
    return packed;
}

void expectIdentical(const std::vector<uint8_t>& input, uint32_t window, const std::string& name) {
    SCOPED_TRACE(name + ", window " + std::to_string(window) + ", " + std::to_string(input.size()) +
                 " bytes");
    const Packed fast = run(compressBlock, input, window);
    const Packed plain = run(reference::compressBlock, input, window);
    ASSERT_EQ(fast.size, plain.size);
    // Compare without printing kilobytes of bytes on a failure.
    if (fast.bytes != plain.bytes) {
        size_t at = 0;
        while (fast.bytes[at] == plain.bytes[at])
            ++at;
        FAIL() << "first difference at byte " << at << " of " << plain.size;
    }
}

// Every window packBlock can ask for, plus windows it cannot (offset width 10, odd sizes).
const std::vector<uint32_t> WINDOWS = {1024,  4096,  8192,  16384,  32768,
                                       40960, 57344, 65536, 100000, 1500};

// One test per window, so that they can run side by side.
class CompressorIdentityWindow : public testing::TestWithParam<uint32_t> {};

TEST_P(CompressorIdentityWindow, SameBytesAsTheReferenceOnEveryCase) {
    static const std::vector<test::Case> cases = test::identityCases();
    for (const test::Case& c : cases)
        expectIdentical(c.bytes, GetParam(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Windows, CompressorIdentityWindow, testing::ValuesIn(WINDOWS));

// Runs, short periods and periods around the chains' prefix lengths and the windows: the
// inputs on which the search ends its walk early must still give the reference's bytes, at
// windows below, near and above their periods, and with the length limit set by the input.
class CompressorIdentityPathological : public testing::TestWithParam<uint32_t> {};

TEST_P(CompressorIdentityPathological, SameBytesAsTheReference) {
    static const std::vector<test::NamedInput> inputs = test::pathologicalInputs(24000);
    for (const test::NamedInput& input : inputs)
        expectIdentical(input.bytes, GetParam(), input.name);
    // After text, so that the last distance and the offset width are not the start values.
    for (uint32_t period : {2u, 3u, 7u, 25u}) {
        const auto bytes = concat(mutatedText(3000, period),
                                  test::repeatPattern(randomBytes(period, period), 9000));
        expectIdentical(bytes, GetParam(), "text, then period " + std::to_string(period));
    }
    // Runs of one byte of every length from 1 to 300, between noise of 1 to 40 bytes that
    // sometimes holds that byte too: runs of equal length meet with and without equal
    // bytes after them, and the last distance falls inside runs.
    for (uint32_t seed : {1u, 2u}) {
        std::vector<uint8_t> bytes;
        uint32_t state = seed;
        while (bytes.size() < 60000) {
            bytes.insert(bytes.end(), 1 + nextRandom(state) % 300, 'a');
            const uint32_t noise = 1 + nextRandom(state) % 40;
            for (uint32_t n = 0; n < noise; ++n)
                bytes.push_back(
                    nextRandom(state) % 4 == 0 ? 'a' : static_cast<uint8_t>(nextRandom(state)));
        }
        expectIdentical(bytes, GetParam(), "runs of random lengths, seed " + std::to_string(seed));
    }
    // Runs of one length or a few, of one byte or two, ending alike or not: the searches that
    // go on over the run ends, with their matches ending at the run, just past it or far.
    uint32_t seed = 3;
    for (const test::RunShape& shape : test::runShapes())
        expectIdentical(test::shapedRuns(shape, 20000, seed++), GetParam(), shape.name);
    // The run-end index catches up with the input when a search uses it. Runs first, so that
    // it is used; then blocks that the parse passes over in long matches, so that no search
    // uses it, each a run ending in a tag of its own; then each run with its tag again, whose
    // best match is its block.
    {
        const test::RunShape shape{"", {'a'}, 8, 24, 2, 6, 4};
        std::vector<uint8_t> bytes = test::shapedRuns(shape, 256 * 12 - 10, 7);
        const std::vector<uint8_t> filler = randomBytes(243, 8);
        const auto blockRun = [](std::vector<uint8_t>& out, uint32_t k) {
            out.insert(out.end(), 10, 'a');
            out.push_back(static_cast<uint8_t>(0x80 | k));
            out.push_back(static_cast<uint8_t>(k));
            out.push_back('Z');
        };
        for (uint32_t k = 0; k < 60; ++k) {
            blockRun(bytes, k);
            bytes.insert(bytes.end(), filler.begin(), filler.end());
        }
        for (uint32_t k = 0; k < 60; ++k) {
            blockRun(bytes, k);
            bytes.insert(bytes.end(), filler.begin(), filler.begin() + 6);
            bytes.push_back(static_cast<uint8_t>(nextRandom(seed)));
        }
        expectIdentical(bytes, GetParam(), "run ends the index catches up with");
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, CompressorIdentityPathological,
                         testing::Values(1024u, 4096u, 65536u, 100000u));

TEST(CompressorIdentity, SameBytesThroughPackBlockAtEveryLevel) {
    const auto input = concat(mutatedText(50000, 21), periodic(7, 20000, 3));
    setPackProgressCallback(nullptr);
    for (int32_t level = -1; level <= 10; ++level) {
        std::vector<uint8_t> fast(input.size() + 8);
        std::vector<uint8_t> plain(input.size() + 8);
        const auto length = static_cast<uint32_t>(input.size());
        const int32_t fastSize = packBlock(input.data(), fast.data(), length, level);
        const int32_t plainSize = reference::packBlock(input.data(), plain.data(), length, level);
        ASSERT_GT(plainSize, 0) << level;
        ASSERT_EQ(fastSize, plainSize) << level;
        fast.resize(static_cast<size_t>(fastSize));
        plain.resize(static_cast<size_t>(plainSize));
        EXPECT_TRUE(fast == plain) << level;
    }
}

TEST(CompressorIdentity, SameProgressCallsCancelAndNoChecksum) {
    const auto input = concat(textInput(20000, 7), binaryInput(20000));
    for (int32_t cancelAt : {0, 1, 5}) {
        SCOPED_TRACE("cancel at call " + std::to_string(cancelAt));
        cancelAtCall = cancelAt;
        progressCalls.clear();
        const Packed fast = run(compressBlock, input, 65536, recordProgress);
        const auto fastCalls = progressCalls;
        progressCalls.clear();
        const Packed plain = run(reference::compressBlock, input, 65536, recordProgress);
        EXPECT_EQ(fast.size, plain.size);
        EXPECT_TRUE(fast.bytes == plain.bytes);
        EXPECT_EQ(fastCalls, progressCalls);
        EXPECT_GE(progressCalls.size(), cancelAt == 0 ? size_t{10} : size_t(cancelAt));
    }
    cancelAtCall = 0;
    for (int32_t noChecksum : {1, 2}) {
        const Packed fast = run(compressBlock, input, 8192, nullptr, noChecksum);
        const Packed plain = run(reference::compressBlock, input, 8192, nullptr, noChecksum);
        ASSERT_GT(plain.size, 0);
        EXPECT_TRUE(fast.bytes == plain.bytes) << noChecksum;
    }
}

} // namespace
} // namespace kelp
