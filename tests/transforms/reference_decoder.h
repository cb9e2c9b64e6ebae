#pragma once
// The straightforward block decoder, kept in the tests as the reference for the fast one:
// both must answer the same result and bytes for every block, sound or damaged.

#include <cstddef>
#include <cstdint>

namespace kelp::reference {

int32_t unpackBlock(const uint8_t* block, uint8_t* destination);

int32_t unpackBlockBounded(const uint8_t* block, size_t blockLength, uint8_t* destination,
                           size_t capacity);

} // namespace kelp::reference
