// Interim: the context over the per-call packBlock, until the compressor owns its memory here.
#include "transforms/block_compressor.h"

namespace kelp {
namespace {
// PackProgressCallback has no context argument, so pack leaves its report here for forward to pick
// up; one per thread, so packs on different threads keep their reports apart.
thread_local PackProgress currentProgress;
int32_t forward(int32_t consumed, int32_t produced) {
    // Without a report the answer is 1, because 0 would cancel the packing.
    return currentProgress.report ? currentProgress.report(currentProgress.context, consumed, produced) : 1;
}
} // namespace

CompressorContext::CompressorContext() = default;
CompressorContext::~CompressorContext() = default;
CompressorContext::CompressorContext(CompressorContext&&) noexcept = default;
CompressorContext& CompressorContext::operator=(CompressorContext&&) noexcept = default;
void CompressorContext::releaseMemory() {}
int32_t CompressorContext::pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                                int32_t level, PackProgress progress) {
    currentProgress = progress;
    const int32_t packed = packBlock(source, destination, length, level, forward);
    // Drops the caller's context pointer, which need not outlive the call.
    currentProgress = {};
    return packed;
}

} // namespace kelp
