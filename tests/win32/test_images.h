/*
 * Builds BMP and ICO files in byte vectors, so that an image test knows the colour of each pixel
 * without a file on disk. Fields are appended in file order and little-endian by put16 and put32,
 * and both formats share the info header that putInfoHeader writes. Sizes and offsets are worked
 * out before the pixels are added, so a change to the layout must be made in both places.
 */
#pragma once
// Bitmap and icon files built in memory, byte by byte, for the image tests.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace kelp::test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void put32(Bytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// For an icon the caller passes twice the image's height. The image size may stay 0 because BI_RGB
// data is not compressed.
inline void putInfoHeader(Bytes& out, int width, int height, int bits, uint32_t colours) {
    put32(out, 40);
    put32(out, static_cast<uint32_t>(width));
    put32(out, static_cast<uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bits));
    put32(out, BI_RGB);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, colours);
    put32(out, 0);
}

// A 24-bit bitmap file; `colourAt(x, y)` gives each pixel as 0x00BBGGRR with y = 0 the top row.
template <typename ColourAt> Bytes bitmapFile(int width, int height, ColourAt colourAt) {
    Bytes out{'B', 'M'};
    // Rows are padded to a multiple of 4 bytes: 50 pixels take 150 bytes and are stored in 152.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    uint32_t pixels = stride * static_cast<uint32_t>(height);
    put32(out, 14 + 40 + pixels);
    put32(out, 0);
    put32(out, 14 + 40);
    putInfoHeader(out, width, height, 24, 0);
    for (int row = height - 1; row >= 0; --row) { // stored bottom-up
        size_t start = out.size();
        for (int x = 0; x < width; ++x) {
            COLORREF colour = colourAt(x, row);
            out.push_back(GetBValue(colour));
            out.push_back(GetGValue(colour));
            out.push_back(GetRValue(colour));
        }
        out.resize(start + stride, 0);
    }
    return out;
}

inline Bytes solidBitmapFile(int width, int height, COLORREF colour) {
    return bitmapFile(width, height, [colour](int, int) { return colour; });
}

// An icon file with one image of the given size: 4 bits per pixel (16 colours, all pixels
// colour 1 = `colour`) or 32 bits per pixel, fully opaque.
inline Bytes iconFile(int size, int bits, COLORREF colour) {
    uint32_t colours = bits == 4 ? 16 : 0;
    // Counted in bits and rounded up to 32: 16 pixels of 4 bits are 64 bits, 8 bytes. The mask
    // below has 1 bit per pixel, so its 16 bits take 4 bytes.
    uint32_t xorStride = (static_cast<uint32_t>(size) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
    uint32_t andStride = (static_cast<uint32_t>(size) + 31) / 32 * 4;
    uint32_t imageBytes = 40 + colours * 4 + (xorStride + andStride) * static_cast<uint32_t>(size);
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(colours));
    out.push_back(0);
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bits));
    put32(out, imageBytes);
    put32(out, 6 + 16);
    // The height covers the colour rows and the mask rows together, hence the doubling.
    putInfoHeader(out, size, size * 2, bits, colours);
    if (bits == 4) {
        put32(out, 0);
        // A palette entry is stored as blue, green, red, zero, while a COLORREF has red in its
        // lowest byte, so red and blue change places.
        put32(out, (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
        for (int i = 2; i < 16; ++i)
            put32(out, 0x808080);
        // Each byte holds two pixels, both with palette index 1.
        out.insert(out.end(), xorStride * static_cast<uint32_t>(size), 0x11);
    } else {
        for (int i = 0; i < size * size; ++i) {
            out.push_back(GetBValue(colour));
            out.push_back(GetGValue(colour));
            out.push_back(GetRValue(colour));
            out.push_back(0xFF);
        }
    }
    // A mask bit of 0 means that the pixel is drawn.
    out.insert(out.end(), andStride * static_cast<uint32_t>(size), 0x00);
    return out;
}

} // namespace kelp::test
