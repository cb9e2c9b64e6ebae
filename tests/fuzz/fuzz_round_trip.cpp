// Fuzz target: packing then unpacking gives the input back. The first byte picks the level
// (-1 to 9), the rest is the input.

#include "transforms/block_compressor.h"
#include "transforms/packed_block.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t level = static_cast<int32_t>(data[0] % 11) - 1;
    const std::vector<uint8_t> input(data + 1, data + size);
    const auto length = static_cast<uint32_t>(input.size());

    // Exactly the room the compressor is promised, so that any write past it is seen.
    std::vector<uint8_t> packed(input.size() + 8);
    const int32_t packedSize = kelp::packBlock(input.data(), packed.data(), length, level);
    if (packedSize < 0 || static_cast<size_t>(packedSize) > packed.size()) std::abort();
    if (packedSize == 0) return 0;
    if (input.size() < 10) std::abort(); // short inputs never pay
    packed.resize(static_cast<size_t>(packedSize));

    std::vector<uint8_t> output(input.size());
    const int32_t unpacked =
        kelp::unpackBlockBounded(packed.data(), packed.size(), output.data(), output.size());
    if (unpacked != static_cast<int32_t>(length) || output != input) std::abort();
    return 0;
}
