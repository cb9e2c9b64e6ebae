#include "skin/skin_resource_format.h"
#include "tools/skin_resource_maker.h"
#include "transforms/packed_block.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kelp {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A 24-bit BMP file image, bottom-up unless topDown, with every pixel from `at`.
template <typename PixelAt>
std::vector<uint8_t> makeBmp(int32_t width, int32_t height, PixelAt at, bool topDown = false) {
    // Rows are padded to a multiple of 4 bytes: width 6 gives 18 pixel bytes and (18 + 3) / 4 * 4
    // = 20 per row. The vector starts zeroed, so the padding and the header fields not set below,
    // compression among them, are 0.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> file(54 + stride * height);
    auto put32 = [&file](size_t offset, uint32_t v) {
        for (int n = 0; n < 4; ++n)
            file[offset + n] = static_cast<uint8_t>(v >> (8 * n));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A negative height marks a top-down BMP.
    put32(22, static_cast<uint32_t>(topDown ? -height : height));
    file[26] = 1;
    file[28] = 24;
    for (int32_t y = 0; y < height; ++y) {
        // Bottom-up files store the last image row first: at height 4, image row 0 goes to file
        // row 3.
        const int32_t row = topDown ? y : height - 1 - y;
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = at(x, y);
            uint8_t* p = file.data() + 54 + row * stride + x * 3;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
    return file;
}

// Gives an empty vector when the file cannot be opened, which is how SetUp notices a missing
// bitmap.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CutOutRuns, AreTheMaximalStretchesOfPureBlackRowByRowFromTheTop) {
    // Rows as text: '#' pure black, '.' grey, 'n' nearly black (0, 0, 1), never a key.
    const std::vector<std::string> rows = {
        "##..##",
        "......",
        "#n####",
        "######",
    };
    // Both row orders must give the same runs, because y counts from the top of the image and not
    // from the start of the file.
    for (const bool topDown : {false, true}) {
        const auto bmp = makeBmp(
            6, 4,
            [&rows](int32_t x, int32_t y) {
                const char c = rows[y][x];
                return c == '#' ? Rgb{0, 0, 0} : c == 'n' ? Rgb{0, 0, 1} : Rgb{131, 131, 131};
            },
            topDown);
        std::string error;
        const auto bitmap = readBitmap24(bmp, error);
        ASSERT_TRUE(bitmap) << error;
        // The fields are x1, y and x2, with x2 exclusive. Row 2 is broken at x = 1 by the nearly
        // black pixel, so it gives 0 to 1 and 2 to 6; the grey row 1 gives nothing.
        const std::vector<CutOutRun> expected = {
            {0, 0, 2}, {4, 0, 6}, {0, 2, 1}, {2, 2, 6}, {0, 3, 6}};
        EXPECT_EQ(deriveCutOutRuns(*bitmap), expected) << "topDown " << topDown;
    }
}

TEST(CutOutRuns, PaddedRowsAreReadAtTheirStride) {
    // Width 5 gives 15 pixel bytes padded to 16 per row; a wrong stride shifts row 1.
    const auto bmp = makeBmp(5, 2, [](int32_t x, int32_t y) {
        return (y == 1 && x >= 3) ? Rgb{0, 0, 0} : Rgb{200, 10, 10};
    });
    std::string error;
    const auto bitmap = readBitmap24(bmp, error);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(deriveCutOutRuns(*bitmap), (std::vector<CutOutRun>{{3, 1, 5}}));
}

TEST(ReadBitmap24, RefusesWhatIsNotAWholeUncompressed24BitBmp) {
    const auto good = makeBmp(4, 4, [](int32_t, int32_t) { return Rgb{1, 2, 3}; });
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Byte 13 is the top byte of the little-endian pixel offset, so 0x7F turns 54 into 0x7F000036.
    const Case cases[] = {
        {"magic", 0, 'X'},
        {"8 bits per pixel", 28, 8},
        {"RLE compression", 30, 1},
        {"pixel offset past the end", 13, 0x7F},
    };
    for (const Case& c : cases) {
        auto bad = good;
        bad[c.offset] = c.value;
        std::string error;
        EXPECT_FALSE(readBitmap24(bad, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // The image takes 54 + 4 * 12 = 102 bytes, so at 101 only the last byte of the last row is
    // gone.
    auto truncated = good;
    truncated.resize(truncated.size() - 1);
    std::string error;
    EXPECT_FALSE(readBitmap24(truncated, error));
}

// A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests may use the view
// without checking that it was parsed.
class CommittedSkin : public ::testing::Test {
  protected:
    void SetUp() override {
        bitmapFile = readFile(KELP_SOURCE_DIR "/resources/art/skin.bmp");
        ASSERT_FALSE(bitmapFile.empty());
        std::string error;
        auto made = makeSkinResource(bitmapFile, error);
        ASSERT_TRUE(made) << error;
        resource = std::move(*made);
        ASSERT_EQ(parseSkinResource(resource.data(), resource.size(), view), SkinParse::OK);
    }
    std::vector<uint8_t> bitmapFile;
    std::vector<uint8_t> resource;
    SkinResourceView view;
};

// The header is read here at the layout's own offsets, not through the parser that the tool
// and the skin loader share: a field both of them misplaced alike would pass through it.
uint32_t le32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

TEST_F(CommittedSkin, HeaderFieldsAndSignature) {
    ASSERT_GT(resource.size(), 64u);
    EXPECT_EQ(resource[0], 1) << "rowHeight";
    EXPECT_EQ(resource[1], 9) << "packedFlag";
    EXPECT_EQ(le32At(resource, 2), 580412u) << "bitmapSize: the 588 x 329 file";
    EXPECT_EQ(bitmapFile.size(), 580412u);
    EXPECT_EQ(std::string(resource.begin() + 10, resource.begin() + 58),
              "Kelp Skin Engine v1.00 by the Kelp Creator team.");
    EXPECT_EQ(resource[58], '\r');
    EXPECT_EQ(resource[59], '\n');
    const uint32_t blockSize = le32At(resource, 6);
    ASSERT_LE(size_t{64} + blockSize, resource.size());
    EXPECT_EQ(resource[60], 'Q') << "a packed block starts at 60";
    EXPECT_EQ(resource[61], 'M');
    const uint32_t runBytes = le32At(resource, 60 + blockSize);
    EXPECT_EQ(runBytes % 6, 0u);
    EXPECT_EQ(resource.size(), size_t{64} + blockSize + runBytes) << "nothing after the runs";
}

// Every byte of the tool's output for a bitmap small enough to work out by hand, save those
// of the packed block, which the decoder must give back as the very bitmap file.
TEST(SkinResourceMaker, WritesTheLayoutByteForByte) {
    const std::vector<std::string> rows = {
        "##....##",
        "...###..",
    };
    const auto bmp = makeBmp(8, 2, [&rows](int32_t x, int32_t y) {
        return rows[y][x] == '#' ? Rgb{0, 0, 0} : Rgb{131, 131, 131};
    });
    ASSERT_EQ(bmp.size(), 102u); // 54 bytes of headers, 2 rows of 24
    std::string error;
    const auto made = makeSkinResource(bmp, error);
    ASSERT_TRUE(made) << error;
    const std::vector<uint8_t>& r = *made;
    ASSERT_GE(r.size(), 64u);

    const std::vector<uint8_t> head = {1, 9, 102, 0, 0, 0}; // rowHeight, packedFlag, bitmapSize
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 6), head);
    const std::string signature = "Kelp Skin Engine v1.00 by the Kelp Creator team.\r\n";
    EXPECT_EQ(std::string(r.begin() + 10, r.begin() + 60), signature);

    const uint32_t blockSize = le32At(r, 6);
    ASSERT_GT(blockSize, 10u) << "a block header and more";
    ASSERT_EQ(r.size(), size_t{60} + blockSize + 4 + 18);
    std::vector<uint8_t> expanded(bmp.size());
    EXPECT_EQ(unpackBlockBounded(r.data() + 60, blockSize, expanded.data(), expanded.size()),
              static_cast<int32_t>(bmp.size()));
    EXPECT_EQ(expanded, bmp);

    // runBytes 18, then (0, 0, 2), (6, 0, 8) and (3, 1, 6) as little-endian i16s.
    const std::vector<uint8_t> tail = {18, 0, 0, 0,       //
                                       0,  0, 0, 0, 2, 0, //
                                       6,  0, 0, 0, 8, 0, //
                                       3,  0, 1, 0, 6, 0};
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 60 + blockSize, r.end()), tail);
}

TEST_F(CommittedSkin, BlockExpandsBackToTheExactBitmap) {
    std::vector<uint8_t> expanded(view.bitmapSize);
    ASSERT_EQ(
        unpackBlockBounded(view.bitmapData, view.bitmapDataSize, expanded.data(), expanded.size()),
        static_cast<int32_t>(view.bitmapSize));
    EXPECT_EQ(expanded, bitmapFile);
}

TEST_F(CommittedSkin, RunsCutOutExactlyThePureBlackPixels) {
    std::string error;
    const auto bitmap = readBitmap24(bitmapFile, error);
    ASSERT_TRUE(bitmap);
    // Apply the runs as the loader does (exclusive-or over a full rectangle) and compare the
    // outcome pixel by pixel with the key colour.
    std::vector<uint8_t> removed(static_cast<size_t>(bitmap->width) * bitmap->height, 0);
    ASSERT_GT(view.runCount, 0u);
    for (size_t i = 0; i < view.runCount; ++i) {
        const CutOutRun run = cutOutRunAt(view, i);
        ASSERT_LE(0, run.x1);
        ASSERT_LT(run.x1, run.x2);
        ASSERT_LE(run.x2, bitmap->width);
        // Exclusive-or exposes overlaps: a pixel covered twice flips back to 0 and fails the
        // comparison with the key colour below.
        for (int32_t y = run.y; y < run.y + view.rowHeight; ++y)
            for (int32_t x = run.x1; x < run.x2; ++x)
                removed[y * bitmap->width + x] ^= 1;
        // The comparison of x2 with x1 is strict because touching runs, such as 0 to 2 and 2 to 5
        // in one row, should have been the single run 0 to 5.
        if (i > 0) {
            const CutOutRun before = cutOutRunAt(view, i - 1);
            EXPECT_TRUE(before.y < run.y || (before.y == run.y && before.x2 < run.x1))
                << "runs are ordered, apart and maximal at run " << i;
        }
    }
    for (int32_t y = 0; y < bitmap->height; ++y) {
        for (int32_t x = 0; x < bitmap->width; ++x) {
            const uint8_t* p = bitmap->pixel(x, y);
            const bool key = p[0] == 0 && p[1] == 0 && p[2] == 0;
            ASSERT_EQ(removed[y * bitmap->width + x] != 0, key) << "pixel " << x << "," << y;
        }
    }
}

TEST_F(CommittedSkin, ParserRefusesAForeignSignatureBeforeAnythingElse) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // The signature fills offsets 10 to 57, so 10 + 47 is its last character.
    const Case cases[] = {
        {"one letter", 10 + 5, 'X'},
        {"letter case", 10, static_cast<uint8_t>('k')},
        {"zero byte inside", 10 + 20, 0},
        {"last character", 10 + 47, '!'},
    };
    for (const Case& c : cases) {
        auto bad = resource;
        bad[c.offset] = c.value;
        SkinResourceView v;
        EXPECT_EQ(parseSkinResource(bad.data(), bad.size(), v), SkinParse::BAD_SIGNATURE) << c.what;
    }
    // The two bytes after the signature are not part of the comparison, so any other values there
    // still parse.
    auto otherLineEnd = resource;
    otherLineEnd[58] = 'x';
    otherLineEnd[59] = 'y';
    SkinResourceView v;
    EXPECT_EQ(parseSkinResource(otherLineEnd.data(), otherLineEnd.size(), v), SkinParse::OK);
}

TEST_F(CommittedSkin, ParserRefusesSizesThatRunPastTheResource) {
    // Steps of 1 try every cut within the fixed header and a little beyond; steps of 997 then
    // sample the rest. The loop stops below the full length, the one that would parse.
    for (size_t length = 0; length < resource.size(); length += length < 80 ? 1 : 997) {
        SkinResourceView v;
        const SkinParse result = parseSkinResource(resource.data(), length, v);
        EXPECT_NE(result, SkinParse::OK) << "length " << length;
    }
    auto hugeBlock = resource;
    // This is the top byte of the little-endian blockSize, which becomes at least 0xFF000000.
    hugeBlock[6 + 3] = 0xFF; // blockSize far past the end
    SkinResourceView v;
    EXPECT_EQ(parseSkinResource(hugeBlock.data(), hugeBlock.size(), v), SkinParse::TRUNCATED);
}

TEST(SkinResourceParse, PlainBitmapAndPartialRunsAreRead) {
    // packedFlag 0: the plain bitmap of bitmapSize bytes follows and blockSize is ignored;
    // a run table of 13 bytes holds two whole runs.
    std::vector<uint8_t> r = {1, 0, 3, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    r.insert(r.end(), SKIN_SIGNATURE.begin(), SKIN_SIGNATURE.end());
    r.insert(r.end(), {'\r', '\n', 'a', 'b', 'c', 13, 0, 0, 0});
    // 13 / 6 gives two whole runs and leaves 0x55 over. Coordinates are signed 16-bit values, so
    // 0xFF 0xFF reads as x1 = -1.
    r.insert(r.end(), {10, 0, 4, 0, 20, 0, 0xFF, 0xFF, 2, 0, 3, 0, 0x55});
    SkinResourceView v;
    ASSERT_EQ(parseSkinResource(r.data(), r.size(), v), SkinParse::OK);
    EXPECT_EQ(v.bitmapDataSize, 3u);
    EXPECT_EQ(std::string(v.bitmapData, v.bitmapData + 3), "abc");
    ASSERT_EQ(v.runCount, 2u);
    EXPECT_EQ(cutOutRunAt(v, 0), (CutOutRun{10, 4, 20}));
    EXPECT_EQ(cutOutRunAt(v, 1), (CutOutRun{-1, 2, 3}));
}

} // namespace
} // namespace kelp
