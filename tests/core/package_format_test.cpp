/*
 * Checks that a package name gets .bin unless it already ends so in any letter case, and that a
 * CRC prints as fixed-width hex.
 */
#include "core/package_format.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(PackageExtension, IsAddedUnlessTheNameEndsWithItInAnyCase) {
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"pack", "pack.bin"}, {"Pack.BIN", "Pack.BIN"},
        {"a.Bin", "a.Bin"},   {"a.bin.txt", "a.bin.txt.bin"},
        {"bin", "bin.bin"},   {"x.bi", "x.bi.bin"},
        {"", ".bin"},         {"dir.bin\\out", "dir.bin\\out.bin"},
    };
    // The end of the whole string decides: "dir.bin\\out" still gains the suffix, and "" becomes
    // ".bin".
    for (const auto& c : cases)
        EXPECT_EQ(withPackageExtension(c.typed), c.saved) << c.typed;
}

TEST(CrcText, IsEightUpperCaseHexDigits) {
    EXPECT_EQ(crcText(0x0000ABCDu), "0000ABCD");
    EXPECT_EQ(crcText(PLACEHOLDER_CRC), "E96CCF45");
    EXPECT_EQ(crcText(0u), "00000000");
}

} // namespace
} // namespace kelp
