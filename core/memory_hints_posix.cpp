#include "core/memory_hints.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kelp {

void adviseLargeBuffer([[maybe_unused]] void* buffer, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole large pages inside the buffer: the advice covers pages, and a page shared
    // with a neighbouring allocation is left as it is.
    constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t from = (start + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t to = (start + size) & ~(LARGE_PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

void prefaultBuffer([[maybe_unused]] void* buffer, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Whole pages inside the buffer only. A kernel without this advice refuses it, and the
    // pages then come as they are first written.
    constexpr uintptr_t PAGE = 4096;
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t from = (start + PAGE - 1) & ~(PAGE - 1);
    const uintptr_t to = (start + size) & ~(PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

} // namespace kelp
