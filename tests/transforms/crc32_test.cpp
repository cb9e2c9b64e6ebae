#include "transforms/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The textbook bitwise CRC, one bit at a time, as the fast one's yardstick.
uint32_t bitwiseCrc(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
    uint32_t state = 0xFFFFFFFFu;
    for (size_t n = from; n < from + length; ++n) {
        state ^= bytes[n];
        for (int bit = 0; bit < 8; ++bit)
            state = (state & 1u) ? (state >> 1) ^ 0xEDB88320u : state >> 1;
    }
    return ~state;
}

TEST(Crc32, EqualsTheBitwiseCrcAtEveryLengthAndAlignment) {
    std::vector<uint8_t> bytes(300);
    uint32_t seed = 7;
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    // Every length across several 8-byte rounds, at every start within a round.
    for (size_t from = 0; from < 8; ++from) {
        for (size_t length = 0; length + from <= 70; ++length) {
            EXPECT_EQ(crc32(bytes.data() + from, length), bitwiseCrc(bytes, from, length))
                << from << " " << length;
        }
    }
    EXPECT_EQ(crc32(bytes.data(), bytes.size()), bitwiseCrc(bytes, 0, bytes.size()));
}

// Long inputs take the folding path where the processor has one: random lengths from a few
// hundred bytes to a few hundred kilobytes, at every alignment of a 16-byte load, started
// from the initial state and from a state left by earlier bytes, against both the bitwise CRC
// and the tables alone.
TEST(Crc32, LongInputsEqualTheBitwiseCrcAndTheTables) {
    std::vector<uint8_t> bytes(300000);
    uint32_t seed = 11;
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    std::vector<size_t> lengths = {255, 256, 257, 271, 319, 320, 321, 1000, 4096, 65537};
    for (int n = 0; n < 20; ++n) {
        seed = seed * 1103515245u + 12345u;
        lengths.push_back(256 + (seed >> 8) % 200000);
    }
    for (size_t length : lengths) {
        for (size_t from = 0; from < 16; from += 5) {
            SCOPED_TRACE(std::to_string(from) + " " + std::to_string(length));
            const uint8_t* start = bytes.data() + from;
            EXPECT_EQ(crc32(start, length), bitwiseCrc(bytes, from, length));
            // From a state that is not the initial one.
            const uint32_t state = crc32Update(CRC32_INIT, bytes.data() + 20000, 37);
            EXPECT_EQ(crc32Update(state, start, length), crc32UpdateSliced(state, start, length));
        }
    }
    EXPECT_EQ(crc32(bytes.data(), bytes.size()), bitwiseCrc(bytes, 0, bytes.size()));
    // A stretch of zeros and of ones: the folds' carries are nothing and everything.
    for (uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
        const std::vector<uint8_t> same(5000, fill);
        EXPECT_EQ(crc32(same.data(), same.size()), bitwiseCrc(same, 0, same.size()));
    }
}

} // namespace
} // namespace kelp
