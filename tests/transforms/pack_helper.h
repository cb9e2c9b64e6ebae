#pragma once
// Packing as the package builder does it, for the compressor and decoder tests.

#include "transforms/block_compressor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelp::test {

// Packs into a destination of exactly packDestinationSize(length) bytes; empty when packing did not
// pay.
inline std::vector<uint8_t> pack(const std::vector<uint8_t>& input, int32_t level) {
    std::vector<uint8_t> out(packDestinationSize(input.size()));
    const int32_t size =
        packBlock(input.data(), out.data(), static_cast<uint32_t>(input.size()), level);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return out;
}

} // namespace kelp::test
