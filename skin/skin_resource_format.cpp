#include "skin/skin_resource_format.h"

#include "transforms/little_endian.h"

#include <cstring>

namespace kelp {
namespace {

int16_t loadLeSigned16(const uint8_t* p) {
    return static_cast<int16_t>(loadLe16(p));
}

} // namespace

SkinParse parseSkinResource(const uint8_t* data, size_t length, SkinResourceView& view) {
    if (data == nullptr || length < SKIN_OFFSET_BITMAP) return SkinParse::TRUNCATED;
    // The engine's signature holds no zero byte, so comparing the whole field equals comparing
    // the text up to its first zero byte; the CR LF after it is not checked.
    if (std::memcmp(data + SKIN_OFFSET_SIGNATURE, SKIN_SIGNATURE.data(), SKIN_SIGNATURE_LENGTH) !=
        0) {
        return SkinParse::BAD_SIGNATURE;
    }
    SkinResourceView v;
    v.rowHeight = static_cast<int8_t>(data[SKIN_OFFSET_ROW_HEIGHT]);
    v.packedFlag = static_cast<int8_t>(data[SKIN_OFFSET_PACKED_FLAG]);
    v.bitmapSize = loadLe32(data + SKIN_OFFSET_BITMAP_SIZE);
    v.blockSize = loadLe32(data + SKIN_OFFSET_BLOCK_SIZE);
    v.bitmapDataSize = v.packedFlag != 0 ? v.blockSize : v.bitmapSize;

    size_t at = SKIN_OFFSET_BITMAP;
    if (v.bitmapDataSize > length - at) return SkinParse::TRUNCATED;
    v.bitmapData = data + at;
    at += v.bitmapDataSize;
    if (length - at < 4) return SkinParse::TRUNCATED;
    const uint32_t runBytes = loadLe32(data + at);
    at += 4;
    if (runBytes > length - at) return SkinParse::TRUNCATED;
    v.runTable = data + at;
    v.runCount = runBytes / SKIN_RUN_BYTES;
    view = v;
    return SkinParse::OK;
}

CutOutRun cutOutRunAt(const SkinResourceView& view, size_t index) {
    const uint8_t* p = view.runTable + index * SKIN_RUN_BYTES;
    return CutOutRun{loadLeSigned16(p), loadLeSigned16(p + 2), loadLeSigned16(p + 4)};
}

} // namespace kelp
