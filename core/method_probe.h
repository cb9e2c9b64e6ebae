#pragma once
// Whether a packed block is the one this build's method would make of the same bytes. A
// package does not record its level, optimal settings or window, so an update packs a few
// of the entries it would keep and compares their blocks with the package's.
//
// At a level, the coder's step at position p depends only on the bytes before
// p + levelLookAhead(level): its longest match reaches window - 1 bytes from p + 1, and the
// literal mode is picked from the 1,024 bytes ahead; the offset width and the match limit
// are functions of the position, and the limit of the length only within a window of the
// end. So packing the first prefix + levelLookAhead bytes of a longer file gives, up to the
// output of the steps before `prefix`, the same bit stream as packing the whole file (bytes
// 2..9 of the header, its size and checksum, excepted). The optimal packer keeps level 9's
// block when it is smaller, a choice over the whole file: it is probed on whole files only.

#include "core/pack_method.h"
#include "transforms/block_compressor.h"
#include "transforms/optimal_parser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelp {

// Input bytes over which a probe of a longer file compares blocks: past the reach (65,536)
// where the widest offset width first appears.
inline constexpr uint32_t PROBE_PREFIX = 192u << 10;

// The bytes past a position that the level coder's choices before it may read.
uint32_t levelLookAhead(int32_t level);

// How many leading bytes of a file of `length` bytes a probe packs: all of them, or (at a
// level, for a longer file) prefix + levelLookAhead.
uint32_t probeInputSize(const PackMethod& method, uint32_t length,
                        uint32_t prefix = PROBE_PREFIX);

// What a probe made: the block's leading bytes that the whole file's block begins with.
struct ProbeBlock {
    std::vector<uint8_t> bytes; // empty: the method stores the file unchanged
    bool whole = true;          // the whole block; else a prefix whose bytes 2..9 differ
};

// The compressors of a run of probes, kept from one to the next: a fresh context's tables
// would cost more than a small file's probe.
struct ProbeCompressors {
    CompressorContext levels;
    std::unique_ptr<OptimalCompressor> optimal;
};

// Packs `input` (probeInputSize(method, length, prefix) leading bytes of a file of
// `length`) with the method; nothing when memory could not be had.
std::optional<ProbeBlock> probeBlock(const uint8_t* input, uint32_t length,
                                     const PackMethod& method, ProbeCompressors& compressors,
                                     uint32_t prefix = PROBE_PREFIX);
// The same in compressors of its own.
std::optional<ProbeBlock> probeBlock(const uint8_t* input, uint32_t length,
                                     const PackMethod& method, uint32_t prefix = PROBE_PREFIX);

// Whether a package's stored (deciphered) block, of which `stored` holds the first
// min(storedSize, probe.bytes.size()) bytes, is the block the probe stands for.
bool sameBlock(const ProbeBlock& probe, const uint8_t* stored, size_t storedSize);

} // namespace kelp
