/*
 * Counts the processors in the affinity mask on Linux, else takes the standard library's figure,
 * whose 0 for unknown becomes 1.
 */
#include "core/processors.h"

#include <sched.h>

#include <thread>

namespace kelp {

unsigned usableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

} // namespace kelp
