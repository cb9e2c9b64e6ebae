/*
 * Counts the bits set in the affinity mask (0x0B gives 3), or else asks the standard library.
 */
#include "core/processors.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace kelp {

unsigned usableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    // This may be 0 when unknown.
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

} // namespace kelp
