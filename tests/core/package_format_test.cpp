#include "core/package_format.h"

#include "core/pack_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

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

// The bytes of the hex dump under a heading of docs/package-format.md: the first fenced
// block after it, lines of "offset: hex groups  text" as xxd writes them. Empty, with a
// failure, when the dump is not there or a line does not read as one.
std::string documentedBytes(const std::string& heading) {
    const std::filesystem::path doc =
        std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "docs" / "package-format.md";
    std::ifstream in(doc, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << doc.string();
        return {};
    }
    std::string line;
    while (std::getline(in, line) && line.rfind(heading, 0) != 0) {
    }
    while (std::getline(in, line) && line.rfind("```", 0) != 0) {
    }
    std::string bytes;
    while (std::getline(in, line) && line.rfind("```", 0) != 0) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(": ");
        if (colon == std::string::npos ||
            std::stoul(line.substr(0, colon), nullptr, 16) != bytes.size()) {
            ADD_FAILURE() << "not the dump's next line: " << line;
            return {};
        }
        std::string hex;
        const size_t text = line.find("  ", colon + 2);
        for (char c : line.substr(colon + 2, text == std::string::npos ? text : text - colon - 2))
            if (c != ' ') hex += c;
        if (hex.size() % 2 != 0) {
            ADD_FAILURE() << "half a byte: " << line;
            return {};
        }
        for (size_t n = 0; n < hex.size(); n += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(hex[n])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[n + 1]))) {
                ADD_FAILURE() << "not hex: " << line;
                return {};
            }
            bytes += static_cast<char>(std::stoul(hex.substr(n, 2), nullptr, 16));
        }
    }
    if (bytes.empty()) ADD_FAILURE() << "no dump under " << heading << " in " << doc.string();
    return bytes;
}

// Sixteen bytes a line, so that a failure shows where the two part.
std::string hexOf(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t n = 0; n < bytes.size(); ++n) {
        if (n != 0) text += n % 16 ? ' ' : '\n';
        text += DIGITS[uint8_t(bytes[n]) >> 4];
        text += DIGITS[uint8_t(bytes[n]) & 15];
    }
    return text;
}

// The package format's description carries a worked example, byte for byte; packing the
// same folder the way it says (level 9, no password, as kelp pack does by default) gives
// exactly those bytes.
TEST(PackageFormatDocument, WorkedExampleIsWhatPackingItsFolderGives) {
    const std::string documented = documentedBytes("## Worked example");
    ASSERT_FALSE(documented.empty());
    test::TempDir work;
    work.write("src/hi.txt", "kelp kelp kelp kelp kelp!");
    work.write("src/sub/e", "");
    PackFolderOptions options;
    options.folder = work.at("src");
    options.output = work.at("demo.bin");
    const PackFolderResult result = packFolder(options);
    ASSERT_TRUE(result.done()) << int(result.status);
    const std::string built = test::readFile(result.output);
    size_t differ = 0;
    while (differ < built.size() && differ < documented.size() &&
           built[differ] == documented[differ])
        ++differ;
    EXPECT_EQ(hexOf(built), hexOf(documented))
        << "first difference at offset " << differ << " (built " << built.size()
        << " bytes, documented " << documented.size() << ")";
}

} // namespace
} // namespace kelp
