#include "core/method_probe.h"

#include "transforms/packed_block.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelp {
namespace {

constexpr uint32_t MODE_SAMPLE = 1024; // the literal mode's look ahead (greedy_steps.h)
constexpr uint32_t WINDOW_SMALLEST = 1024;

// Keeps the output size at the last progress report of a step before the prefix's end, and
// stops the coder past it: the block's bytes up to there are final.
struct PrefixWatch {
    uint32_t prefix = 0;
    size_t final = 0;
};

int32_t watchPrefix(void* context, int32_t consumed, int32_t produced) {
    auto& watch = *static_cast<PrefixWatch*>(context);
    if (static_cast<uint32_t>(consumed) > watch.prefix) return 0;
    watch.final = static_cast<size_t>(produced);
    return 1;
}

} // namespace

uint32_t levelLookAhead(int32_t level) {
    // The match from p + 1 ends before p + 1 + (window - 1); the mode sample and one more
    // byte of slack on top.
    return std::max(windowSizeForLevel(level), WINDOW_SMALLEST) + MODE_SAMPLE + 2;
}

uint32_t probeInputSize(const PackMethod& method, uint32_t length, uint32_t prefix) {
    if (method.optimal) return length;
    const uint64_t prefixed = uint64_t(prefix) + levelLookAhead(method.level);
    return length <= prefixed ? length : static_cast<uint32_t>(prefixed);
}

std::optional<ProbeBlock> probeBlock(const uint8_t* input, uint32_t length,
                                     const PackMethod& method, uint32_t prefix) {
    ProbeCompressors compressors;
    return probeBlock(input, length, method, compressors, prefix);
}

std::optional<ProbeBlock> probeBlock(const uint8_t* input, uint32_t length,
                                     const PackMethod& method, ProbeCompressors& compressors,
                                     uint32_t prefix) {
    const uint32_t size = probeInputSize(method, length, prefix);
    ProbeBlock probe;
    std::vector<uint8_t> block;
    try {
        block.resize(packDestinationSize(size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (method.optimal) {
        if (!compressors.optimal) compressors.optimal.reset(new (std::nothrow) OptimalCompressor);
        if (!compressors.optimal) return std::nullopt;
        const int32_t packed = compressors.optimal->pack(input, block.data(), size, *method.optimal);
        block.resize(static_cast<size_t>(packed));
        probe.bytes = std::move(block);
        return probe;
    }
    CompressorContext& context = compressors.levels;
    if (size == length) {
        const int32_t packed = context.pack(input, block.data(), size, method.level);
        block.resize(static_cast<size_t>(packed));
        probe.bytes = std::move(block);
        return probe;
    }
    // The coder is stopped past the prefix (or gives up when the prefix does not pack):
    // either way the bytes up to the last report are written.
    PrefixWatch watch{prefix, 0};
    context.pack(input, block.data(), size, method.level, {watchPrefix, &watch});
    block.resize(watch.final);
    probe.bytes = std::move(block);
    probe.whole = false;
    return probe;
}

bool sameBlock(const ProbeBlock& probe, const uint8_t* stored, size_t storedSize) {
    const std::vector<uint8_t>& made = probe.bytes;
    if (probe.whole)
        return made.size() == storedSize && std::memcmp(made.data(), stored, storedSize) == 0;
    // A prefix too short to hold a token says nothing either way.
    if (made.size() <= BLOCK_HEADER_SIZE) return true;
    return made.size() <= storedSize && std::memcmp(made.data(), stored, 2) == 0 &&
           std::memcmp(made.data() + BLOCK_HEADER_SIZE, stored + BLOCK_HEADER_SIZE,
                       made.size() - BLOCK_HEADER_SIZE) == 0;
}

} // namespace kelp
