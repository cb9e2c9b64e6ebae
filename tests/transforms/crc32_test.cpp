#include "transforms/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kelp {
namespace {

uint32_t crcOf(std::string_view text) {
    return crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Crc32, MatchesStandardCheckValues) {
    EXPECT_EQ(crcOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(crcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crcOf("a"), 0xE8B7BE43u);
}

TEST(Crc32, EmptyFilePlaceholderIsTheCrcOfOneSpace) {
    EXPECT_EQ(crcOf(" "), 0xE96CCF45u);
}

TEST(Crc32, StreamingInPiecesEqualsOneCall) {
    const std::string_view text = "The quick brown fox jumps over the lazy dog";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        uint32_t state = crc32Update(CRC32_INIT, bytes, cut);
        state = crc32Update(state, bytes + cut, text.size() - cut);
        EXPECT_EQ(crc32Final(state), 0x414FA339u) << "cut at " << cut;
    }
}

} // namespace
} // namespace kelp
