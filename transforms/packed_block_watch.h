#pragma once
// Expanding a block while another thread takes the bytes already made: the block's own
// checksum in steps, and an expansion that reports its progress. Not installed: the readers
// of this program use it to write or check a large entry while it expands.

#include "transforms/packed_block.h"

#include <cstddef>
#include <cstdint>

namespace kelp {

// blockChecksum over a buffer that grows: advance() as more of it is final, finish() once
// with its whole length. Gives what blockChecksum gives on the whole buffer.
class BlockChecksum {
  public:
    // Takes every whole word of data[0, available) not taken yet.
    void advance(const uint8_t* data, size_t available);
    uint32_t finish(const uint8_t* data, size_t length);

  private:
    uint32_t e_ = 0;
    size_t taken_ = 0;
};

// report(context, produced) is called on the expanding thread each time at least `step`
// more bytes (1 or more) are final: destination[0, produced) is not written again. It
// answers false to stop the expansion, which then answers 0.
struct UnpackWatch {
    bool (*report)(void* context, size_t produced);
    void* context;
    size_t step;
};

// unpackBlockBounded with reports, and without the check of the block's own checksum,
// which the watcher makes over the reported bytes (BlockChecksum). Equally safe on any
// bytes: it reads only the block and writes only the destination's first unpackedSize
// bytes.
int32_t unpackBlockWatched(const uint8_t* block, size_t blockLength, uint8_t* destination,
                           size_t capacity, const UnpackWatch& watch);

} // namespace kelp
