#pragma once
// The straightforward block compressor, kept in the tests as the reference for the fast one:
// both must give the same bytes for every input, window and noChecksum.

#include "transforms/block_compressor.h"

#include <cstdint>

namespace kelp::reference {

// packBlock with an explicit progress callback (may be null) instead of the stored one.
int32_t packBlock(const uint8_t* source, uint8_t* destination, uint32_t length, int32_t level,
                  PackProgressCallback progress = nullptr);

int32_t compressBlock(const uint8_t* source, uint32_t length, uint8_t* destination,
                      uint32_t windowSize, AllocateCallback allocate, ReleaseCallback release,
                      PackProgressCallback progress, int32_t noChecksum);

} // namespace kelp::reference
