/*
 * Turns a skin bitmap file into one buffer: a short header, the packed bitmap and the list of its
 * black runs. makeSkinResource has readBitmap24 check the file and describe its pixels in place,
 * packs the whole file, BMP headers included, then lets deriveCutOutRuns scan those pixels. The
 * pixels are not copied, so the input vector must outlive the Bitmap24. A failed check or pack
 * returns nothing and leaves the reason in error.
 */
#include "tools/skin_resource_maker.h"

#include "transforms/block_compressor.h"
#include "transforms/little_endian.h"

namespace kelp {
namespace {

constexpr size_t BMP_FILE_HEADER = 14;
constexpr size_t BMP_INFO_HEADER = 40;
// windowSizeForLevel gives this level its largest window, 65536 bytes.
constexpr int32_t SKIN_LEVEL = 9;

} // namespace

std::optional<Bitmap24> readBitmap24(const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() < BMP_FILE_HEADER + BMP_INFO_HEADER || bytes[0] != 'B' || bytes[1] != 'M') {
        error = "not a BMP file";
        return std::nullopt;
    }
    const uint8_t* info = bytes.data() + BMP_FILE_HEADER;
    const uint32_t pixelOffset = loadLe32(bytes.data() + 10);
    const auto width = static_cast<int32_t>(loadLe32(info + 4));
    const auto height = static_cast<int32_t>(loadLe32(info + 8));
    const uint16_t bits = loadLe16(info + 14);
    const uint32_t compression = loadLe32(info + 16);
    if (bits != 24 || compression != 0) {
        error = "not an uncompressed 24-bit BMP";
        return std::nullopt;
    }
    // Run coordinates are 16-bit.
    if (width <= 0 || width > 32767 || height == 0 || height < -32767 || height > 32767) {
        error = "unusable BMP size";
        return std::nullopt;
    }
    Bitmap24 bitmap;
    bitmap.width = width;
    // A negative height means the rows are stored from the top down. The range check above keeps
    // the negation from overflowing.
    bitmap.height = height < 0 ? -height : height;
    bitmap.bottomUp = height > 0;
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    bitmap.stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t pixelBytes = bitmap.stride * static_cast<size_t>(bitmap.height);
    // The offset is compared with the file size before the subtraction, which is unsigned and
    // would wrap.
    if (pixelOffset < BMP_FILE_HEADER + BMP_INFO_HEADER || pixelOffset > bytes.size() ||
        bytes.size() - pixelOffset < pixelBytes) {
        error = "BMP pixel data is truncated";
        return std::nullopt;
    }
    bitmap.pixels = bytes.data() + pixelOffset;
    return bitmap;
}

std::vector<CutOutRun> deriveCutOutRuns(const Bitmap24& bitmap) {
    std::vector<CutOutRun> runs;
    auto isKey = [&bitmap](int32_t x, int32_t y) {
        const uint8_t* p = bitmap.pixel(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    for (int32_t y = 0; y < bitmap.height; ++y) {
        for (int32_t x = 0; x < bitmap.width;) {
            if (!isKey(x, y)) {
                ++x;
                continue;
            }
            const int32_t start = x;
            while (x < bitmap.width && isKey(x, y))
                ++x;
            // x is already one past the last black pixel, so the end is exclusive: black at 2, 3
            // and 4 gives x1 = 2, x2 = 5.
            runs.push_back(
                {static_cast<int16_t>(start), static_cast<int16_t>(y), static_cast<int16_t>(x)});
        }
    }
    return runs;
}

std::optional<std::vector<uint8_t>> makeSkinResource(const std::vector<uint8_t>& bitmapFile,
                                                     std::string& error) {
    const std::optional<Bitmap24> bitmap = readBitmap24(bitmapFile, error);
    if (!bitmap) return std::nullopt;
    // The packer accepts no longer input, and its result may exceed the input by 8 bytes, hence
    // the spare room in block.
    if (bitmapFile.size() > static_cast<size_t>(INT32_MAX) - 8) {
        error = "skin bitmap is too large";
        return std::nullopt;
    }
    const auto size = static_cast<uint32_t>(bitmapFile.size());
    std::vector<uint8_t> block(size_t{size} + 8);
    const int32_t blockSize = packBlock(bitmapFile.data(), block.data(), size, SKIN_LEVEL);
    // packBlock also returns 0 when its output outgrows the input, so a bitmap that does not
    // compress ends here.
    if (blockSize <= 0) {
        error = "skin bitmap does not pack";
        return std::nullopt;
    }
    block.resize(static_cast<size_t>(blockSize));
    const std::vector<CutOutRun> runs = deriveCutOutRuns(*bitmap);

    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(SKIN_ROW_HEIGHT));
    out.push_back(static_cast<uint8_t>(SKIN_PACKED_FLAG));
    appendLe32(out, size);
    appendLe32(out, static_cast<uint32_t>(blockSize));
    out.insert(out.end(), SKIN_SIGNATURE.begin(), SKIN_SIGNATURE.end());
    out.push_back('\r');
    out.push_back('\n');
    out.insert(out.end(), block.begin(), block.end());
    // The list is preceded by its length in bytes, not by the number of runs.
    appendLe32(out, static_cast<uint32_t>(runs.size() * SKIN_RUN_BYTES));
    for (const CutOutRun& run : runs) {
        appendLe16(out, static_cast<uint16_t>(run.x1));
        appendLe16(out, static_cast<uint16_t>(run.y));
        appendLe16(out, static_cast<uint16_t>(run.x2));
    }
    return out;
}

} // namespace kelp
