/*
 * Checks that 16-, 32- and 64-bit values are laid out lowest byte first, whatever the host's own
 * byte order. Loads are held to hand-written constants, and stores and appends to hand-written
 * bytes, so a load and a store that share the same wrong order still fail.
 */
#include "transforms/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelp {
namespace {

TEST(LittleEndian, LoadsTheFirstByteAsTheLowest) {
    // One byte of padding in front, so that every load is unaligned.
    const uint8_t bytes[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
    EXPECT_EQ(loadLe16(bytes + 1), 0x0201u);
    EXPECT_EQ(loadLe32(bytes + 1), 0x04030201u);
    EXPECT_EQ(loadLe64(bytes + 1), 0x0807060504030201ull);
    // These two loads end on the array's last byte, 0xFF, which must land in the top byte of the
    // result.
    EXPECT_EQ(loadLe16(bytes + 8), 0xFF08u);
    EXPECT_EQ(loadLe32(bytes + 6), 0xFF080706u);
}

TEST(LittleEndian, StoresAndAppendsWhatItLoads) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {{0, {0, 0, 0, 0}},
                                     {0x11223344u, {0x44, 0x33, 0x22, 0x11}},
                                     {0x80000001u, {0x01, 0x00, 0x00, 0x80}},
                                     {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The 32-bit store covers the first four bytes; the fifth is a guard that must keep its
        // 0xAA.
        uint8_t stored[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        storeLe32(stored, c.value);
        EXPECT_EQ(std::vector<uint8_t>(stored, stored + 4), c.bytes);
        EXPECT_EQ(stored[4], 0xAA) << "wrote past the value";
        EXPECT_EQ(loadLe32(stored), c.value);

        const auto low = static_cast<uint16_t>(c.value);
        storeLe16(stored, low);
        EXPECT_EQ(std::vector<uint8_t>(stored, stored + 2),
                  std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + 2));
        EXPECT_EQ(loadLe16(stored), low);

        // Starting with a byte already there shows that appending goes behind the old contents:
        // for 0x11223344 the result is 55 44 33 22 11 44 33.
        std::vector<uint8_t> out = {0x55};
        appendLe32(out, c.value);
        appendLe16(out, low);
        std::vector<uint8_t> expected = {0x55};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.begin() + 2);
        EXPECT_EQ(out, expected);
    }
}

} // namespace
} // namespace kelp
