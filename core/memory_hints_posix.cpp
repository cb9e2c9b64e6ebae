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

} // namespace kelp
