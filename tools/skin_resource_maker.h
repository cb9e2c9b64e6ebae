#pragma once
// Makes the skin resource (skin/skin_resource_format.h) from the skin bitmap at build time.

#include "skin/skin_resource_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelp {

// An uncompressed 24-bit BMP file image, read in place.
struct Bitmap24 {
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = true;
    const uint8_t* pixels = nullptr; // first stored row
    size_t stride = 0;               // bytes per stored row, padding included

    // Blue, green, red of the pixel at (x, y), y counted from the top.
    const uint8_t* pixel(int32_t x, int32_t y) const {
        const int32_t row = bottomUp ? height - 1 - y : y;
        return pixels + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3;
    }
};

// The bitmap inside `bytes`, or nothing (with `error` set) when it is not a whole
// uncompressed 24-bit BMP.
std::optional<Bitmap24> readBitmap24(const std::vector<uint8_t>& bytes, std::string& error);

// Every maximal horizontal stretch of pure black (0, 0, 0), row by row from the top and
// left to right within a row: the pixels that lie outside the window's outline.
std::vector<CutOutRun> deriveCutOutRuns(const Bitmap24& bitmap);

// The whole resource for a skin bitmap file: one-row runs and the bitmap as a packed block.
std::optional<std::vector<uint8_t>> makeSkinResource(const std::vector<uint8_t>& bitmapFile,
                                                     std::string& error);

} // namespace kelp
