// Fuzz target: the fast block compressor against the plain reference coder. The first byte
// picks the window (a level's window, or one packBlock never asks for), the second whether
// the checksum is written; the rest is the input. Both must answer the same size and bytes.

#include "transforms/block_compressor.h"

#include "tests/transforms/reference_compressor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void* zeroAllocate(size_t size) {
    return std::calloc(size, 1);
}
void heapRelease(void* block) {
    std::free(block);
}

// Odd windows too: below the 1024 floor, between levels, and above 65536 (offset width 10).
constexpr uint32_t OTHER_WINDOWS[] = {1, 1500, 2048, 5000, 65537, 70000, 100000, 0xFFFFFFFFu};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t pick = data[0];
    const uint32_t window =
        pick < 128 ? kelp::windowSizeForLevel(static_cast<int32_t>(pick % 11) - 1)
                   : OTHER_WINDOWS[pick % (sizeof OTHER_WINDOWS / sizeof OTHER_WINDOWS[0])];
    const int32_t noChecksum = data[1] & 1;
    const std::vector<uint8_t> input(data + 2, data + size);
    const auto length = static_cast<uint32_t>(input.size());

    // Exactly the room the compressor is promised, so that any write past it is seen.
    std::vector<uint8_t> fast(input.size() + 8);
    std::vector<uint8_t> plain(input.size() + 8);
    const int32_t fastSize = kelp::compressBlock(input.data(), length, fast.data(), window,
                                                 zeroAllocate, heapRelease, nullptr, noChecksum);
    const int32_t plainSize = kelp::reference::compressBlock(
        input.data(), length, plain.data(), window, zeroAllocate, heapRelease, nullptr, noChecksum);
    if (fastSize != plainSize) std::abort();
    if (fastSize > 0 &&
        std::memcmp(fast.data(), plain.data(), static_cast<size_t>(fastSize)) != 0) {
        std::abort();
    }
    return 0;
}
