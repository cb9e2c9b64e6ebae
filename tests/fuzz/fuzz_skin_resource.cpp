// Fuzz target: the portable half of the skin loader on arbitrary bytes: parse the resource,
// read every cut-out run, and expand (or copy) the skin bitmap with the bounded decoder as the
// loader does. Nothing may reach outside the resource or the bitmap buffer.

#include "skin/skin_resource_format.h"
#include "transforms/little_endian.h"
#include "transforms/packed_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Larger than the program's own skin bitmap (580,412 bytes), small enough for the fuzzer.
constexpr size_t BITMAP_LIMIT = size_t{1} << 21;

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> resource(data, data + size);
    const uint8_t* begin = resource.data();
    const uint8_t* end = begin + resource.size();

    kelp::SkinResourceView view;
    const kelp::SkinParse parsed = kelp::parseSkinResource(begin, resource.size(), view);
    if (parsed == kelp::SkinParse::BAD_SIGNATURE) {
        check(size >= kelp::SKIN_OFFSET_BITMAP &&
              std::memcmp(begin + kelp::SKIN_OFFSET_SIGNATURE, kelp::SKIN_SIGNATURE.data(),
                          kelp::SKIN_SIGNATURE_LENGTH) != 0);
        return 0;
    }
    if (parsed != kelp::SkinParse::OK) return 0;

    // The view lies inside the resource, in the order of the layout.
    check(view.bitmapData == begin + kelp::SKIN_OFFSET_BITMAP);
    check(view.bitmapDataSize == (view.packedFlag != 0 ? view.blockSize : view.bitmapSize));
    check(view.bitmapDataSize <= static_cast<size_t>(end - view.bitmapData));
    check(view.runTable == view.bitmapData + view.bitmapDataSize + 4);
    check(view.runCount <= static_cast<size_t>(end - view.runTable) / kelp::SKIN_RUN_BYTES);

    // Every run, as the loader walks the table; the bytes must be the ones in the resource.
    for (size_t i = 0; i < view.runCount; ++i) {
        const kelp::CutOutRun run = kelp::cutOutRunAt(view, i);
        const uint8_t* p = view.runTable + i * kelp::SKIN_RUN_BYTES;
        check(static_cast<uint16_t>(run.x1) == kelp::loadLe16(p));
        check(static_cast<uint16_t>(run.y) == kelp::loadLe16(p + 2));
        check(static_cast<uint16_t>(run.x2) == kelp::loadLe16(p + 4));
    }

    // The bitmap, in a buffer of bitmapSize bytes as the loader allocates it.
    if (view.bitmapSize > BITMAP_LIMIT) return 0;
    std::vector<uint8_t> bitmap(view.bitmapSize);
    if (view.packedFlag != 0) {
        const int32_t produced = kelp::unpackBlockBounded(view.bitmapData, view.bitmapDataSize,
                                                          bitmap.data(), bitmap.size());
        check(produced >= 0 && static_cast<size_t>(produced) <= bitmap.size());
    } else if (!bitmap.empty()) {
        std::memcpy(bitmap.data(), view.bitmapData, bitmap.size());
    }
    return 0;
}
