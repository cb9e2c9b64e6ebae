#pragma once
// The skin resource: the skin bitmap (usually as a packed block) and the table of cut-out
// runs that carve the window's outline out of it. Shared by the skin loader and the build
// tool that makes the resource, so it holds no Win32.
//
//   offset  size  field
//   0       1     rowHeight   (i8)  pixel rows each run covers
//   1       1     packedFlag  (i8)  0: plain bitmap follows; otherwise a packed block
//   2       4     bitmapSize  (u32) byte size of the bitmap after expansion
//   6       4     blockSize   (u32) byte size of the packed block, header included
//   10      48+2  signature, then CR LF
//   60      B     bitmap data (B = blockSize when packed, else bitmapSize)
//   60+B    4     runBytes    (u32)
//   64+B    runBytes / 6 runs of x1, y, x2 (i16 each); a run removes x1 <= x < x2 of the rows
//                 y <= row < y + rowHeight

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelp {

// Names the engine and its maker; every resource made for this engine carries it.
inline constexpr std::string_view SKIN_SIGNATURE =
    "Kelp Skin Engine v1.00 by the Kelp Creator team.";
inline constexpr size_t SKIN_SIGNATURE_LENGTH = 48;
static_assert(SKIN_SIGNATURE.size() == SKIN_SIGNATURE_LENGTH);
static_assert(SKIN_SIGNATURE.find('\0') == std::string_view::npos);

inline constexpr size_t SKIN_OFFSET_ROW_HEIGHT = 0;
inline constexpr size_t SKIN_OFFSET_PACKED_FLAG = 1;
inline constexpr size_t SKIN_OFFSET_BITMAP_SIZE = 2;
inline constexpr size_t SKIN_OFFSET_BLOCK_SIZE = 6;
inline constexpr size_t SKIN_OFFSET_SIGNATURE = 10;
inline constexpr size_t SKIN_OFFSET_BITMAP = 60;
inline constexpr size_t SKIN_RUN_BYTES = 6;

// What the build tool writes: one-row runs and a packed bitmap.
inline constexpr int8_t SKIN_ROW_HEIGHT = 1;
inline constexpr int8_t SKIN_PACKED_FLAG = 9;

struct CutOutRun {
    int16_t x1;
    int16_t y;
    int16_t x2; // exclusive
    bool operator==(const CutOutRun&) const = default;
};

// A skin resource as laid out in memory; the pointers point into the resource itself.
struct SkinResourceView {
    int8_t rowHeight = 0;
    int8_t packedFlag = 0;
    uint32_t bitmapSize = 0;
    uint32_t blockSize = 0;
    const uint8_t* bitmapData = nullptr; // the packed block, or the plain bitmap
    size_t bitmapDataSize = 0;           // blockSize or bitmapSize
    const uint8_t* runTable = nullptr;
    size_t runCount = 0; // whole 6-byte runs only
};

enum class SkinParse { OK, BAD_SIGNATURE, TRUNCATED };

// Reads a resource of `length` bytes. The signature is checked first, so a foreign resource
// is told apart from a damaged one; no size in the resource can make the view reach past
// `length`.
SkinParse parseSkinResource(const uint8_t* data, size_t length, SkinResourceView& view);

// Run `index` of the view's table (index < runCount).
CutOutRun cutOutRunAt(const SkinResourceView& view, size_t index);

} // namespace kelp
