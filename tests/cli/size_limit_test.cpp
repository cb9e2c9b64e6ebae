/*
 * Checks parseSize, which turns a whole number with an optional K, M, G or T suffix into bytes, in
 * powers of 1024, and gives nullopt for other text.
 */
#include "cli/size_limit.h"

#include <gtest/gtest.h>

namespace kelp::cli {
namespace {

TEST(SizeLimit, SizesReadWithTheirSuffixes) {
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    // The largest 64-bit value is accepted, but one byte more is refused, not wrapped round to 0.
    const Case cases[] = {
        {"0", 0},
        {"512", 512},
        {"64K", 64u << 10},
        {"300m", uint64_t(300) << 20},
        {"16G", uint64_t(16) << 30},
        {"2T", uint64_t(2) << 40},
        {"18446744073709551615", UINT64_MAX},
        {"16777216T", std::nullopt}, // 2^64 bytes
        {"", std::nullopt},
        {"G", std::nullopt},
        {"-1", std::nullopt},
        {"1.5G", std::nullopt},
        {"12Q", std::nullopt},
        {"1GB", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSize(c.text), c.bytes) << '"' << c.text << '"';
}

} // namespace
} // namespace kelp::cli
