#include "transforms/block_compressor.h"
#include "transforms/packed_block.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelp {
namespace {

std::vector<uint8_t> pack(const std::vector<uint8_t>& input, int32_t level) {
    std::vector<uint8_t> out(input.size() + 8);
    const int32_t size =
        packBlock(input.data(), out.data(), static_cast<uint32_t>(input.size()), level);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return out;
}

TEST(BlockCompressor, SmokeRoundTrip) {
    std::string text;
    for (int n = 0; n < 3000; ++n)
        text += "the quick brown fox " + std::to_string(n % 37) + "\n";
    std::vector<uint8_t> input(text.begin(), text.end());
    for (int level = 0; level <= 9; ++level) {
        auto packed = pack(input, level);
        ASSERT_GT(packed.size(), 0u);
        std::vector<uint8_t> back(input.size());
        EXPECT_EQ(unpackBlockBounded(packed.data(), packed.size(), back.data(), back.size()),
                  static_cast<int32_t>(input.size()));
        EXPECT_EQ(back, input);
    }
    EXPECT_EQ(pack(std::vector<uint8_t>(20, 'a'), 5).size(), 18u);
    EXPECT_EQ(pack(std::vector<uint8_t>(10, 'a'), 5).size(), 0u);
}

} // namespace
} // namespace kelp
