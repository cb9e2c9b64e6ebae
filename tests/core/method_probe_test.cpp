// The probe's claim about the level coder: packing a file's first PROBE_PREFIX +
// levelLookAhead bytes gives the whole file's block up to where the probe stops (bytes 2..9
// of the header aside). Checked on data that makes the coder's choices near the prefix's end
// depend on what follows it: long matches, changes of literal mode, offset widths.

#include "core/method_probe.h"

#include "test_support.h"
#include "transforms/packed_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kelp {
namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Text with copies of earlier stretches (up to 60,000 bytes back, up to 40,000 long), runs
// of one byte, and stretches of noise (which switch the literal mode to wide).
std::vector<uint8_t> mixed(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out = bytesOf(test::textBytes(4096, seed));
    while (out.size() < size) {
        switch (random() % 4) {
        case 0: {
            const auto text = test::textBytes(1000 + random() % 8000, random());
            out.insert(out.end(), text.begin(), text.end());
            break;
        }
        case 1: {
            const size_t back = 1 + random() % std::min<size_t>(out.size(), 60000);
            const size_t length = 100 + random() % 40000;
            const size_t from = out.size() - back;
            for (size_t n = 0; n < length; ++n)
                out.push_back(out[from + n]);
            break;
        }
        case 2:
            out.insert(out.end(), 50 + random() % 3000, static_cast<uint8_t>(random()));
            break;
        default: {
            const auto noise = test::noiseBytes(200 + random() % 2000, random());
            out.insert(out.end(), noise.begin(), noise.end());
            break;
        }
        }
    }
    out.resize(size);
    return out;
}

struct Input {
    const char* name;
    std::vector<uint8_t> (*make)(size_t size, uint32_t seed);
};

const Input INPUTS[] = {
    {"text", [](size_t size, uint32_t seed) { return bytesOf(test::textBytes(size, seed)); }},
    {"mixed", mixed},
};

class LevelPrefix : public ::testing::TestWithParam<std::tuple<Input, int32_t, uint32_t>> {};

TEST_P(LevelPrefix, IsTheWholeBlocksPrefix) {
    const auto& [input, level, seed] = GetParam();
    const PackMethod method = PackMethod::atLevel(level);
    // Just longer than what the probe packs, and much longer.
    for (const uint32_t extra : {1u, 300000u}) {
        const uint32_t length = PROBE_PREFIX + levelLookAhead(level) + extra;
        const std::vector<uint8_t> bytes = input.make(length, seed);
        ASSERT_LT(probeInputSize(method, length), length);

        std::vector<uint8_t> whole(packDestinationSize(length));
        CompressorContext context;
        const int32_t packed = context.pack(bytes.data(), whole.data(), length, level);
        ASSERT_GT(packed, 0);

        const auto probe = probeBlock(bytes.data(), length, method);
        ASSERT_TRUE(probe);
        EXPECT_FALSE(probe->whole);
        // The probe compares most of the prefix's output, not a token or two.
        EXPECT_GT(probe->bytes.size(), BLOCK_HEADER_SIZE + 1000) << length;
        EXPECT_TRUE(sameBlock(*probe, whole.data(), size_t(packed))) << length;
        // And a block made at another level is told apart.
        const int32_t other = level == 9 ? 5 : 9;
        std::vector<uint8_t> otherBlock(packDestinationSize(length));
        const int32_t otherPacked = context.pack(bytes.data(), otherBlock.data(), length, other);
        ASSERT_GT(otherPacked, 0);
        EXPECT_FALSE(sameBlock(*probe, otherBlock.data(), size_t(otherPacked))) << other;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, LevelPrefix,
                         ::testing::Combine(::testing::ValuesIn(INPUTS),
                                            ::testing::Values(0, 2, 6, 7, 9),
                                            ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_level" +
                                    std::to_string(std::get<1>(info.param)) + "_seed" +
                                    std::to_string(std::get<2>(info.param));
                         });

// Where the coder's longest matches (window - 1 bytes) run up to the end of what a probe
// packs: the prefix's end swept past the first progress report, so that for some prefixes
// the last step compared is a match that a shorter look-ahead would cut.
TEST(LevelPrefixBound, HoldsForMatchesOfTheWholeWindow) {
    for (const int32_t level : {0, 2}) {
        const uint32_t window = std::max<uint32_t>(windowSizeForLevel(level), 1024);
        const PackMethod method = PackMethod::atLevel(level);
        // Runs of one byte, broken now and then so that the steps do not all align.
        std::vector<uint8_t> bytes(size_t(window) * 300, 0);
        for (size_t at = 5000; at < bytes.size(); at += 7 * size_t(window) + 333)
            bytes[at] = 0x41;
        const auto length = static_cast<uint32_t>(bytes.size());
        std::vector<uint8_t> whole(packDestinationSize(length));
        CompressorContext context;
        const int32_t packed = context.pack(bytes.data(), whole.data(), length, level);
        ASSERT_GT(packed, 0);
        size_t compared = 0;
        // Reports come every 96 steps, each step up to a window long: the prefix passes
        // over the first few.
        for (uint32_t prefix = 40 * window; prefix < 200 * window; prefix += window / 8 + 13) {
            const auto probe = probeBlock(bytes.data(), length, method, prefix);
            ASSERT_TRUE(probe);
            ASSERT_FALSE(probe->whole);
            compared += probe->bytes.size() > BLOCK_HEADER_SIZE;
            EXPECT_TRUE(sameBlock(*probe, whole.data(), size_t(packed)))
                << "level " << level << ", prefix " << prefix;
        }
        EXPECT_GT(compared, 0u);
    }
}

// A file no longer than the probe's input is packed whole and compared whole, under either
// method; a block that differs in its last byte, or in size, is told apart.
TEST(WholeProbe, ComparesTheWholeBlock) {
    const std::vector<uint8_t> bytes = mixed(100000, 3);
    for (const PackMethod& method : {PackMethod::atLevel(9), PackMethod::optimalReaching(0)}) {
        const auto probe = probeBlock(bytes.data(), uint32_t(bytes.size()), method);
        ASSERT_TRUE(probe);
        ASSERT_TRUE(probe->whole);
        ASSERT_GT(probe->bytes.size(), BLOCK_HEADER_SIZE);
        std::vector<uint8_t> block = probe->bytes;
        EXPECT_TRUE(sameBlock(*probe, block.data(), block.size()));
        block.back() ^= 1;
        EXPECT_FALSE(sameBlock(*probe, block.data(), block.size()));
        block.push_back(0);
        EXPECT_FALSE(sameBlock(*probe, block.data(), block.size()));
    }
}

} // namespace
} // namespace kelp
