// The default job count follows the processors the process may run on, not the machine's.

#include "core/processors.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <thread>

namespace kelp {
namespace {

TEST(UsableProcessors, AtLeastOneAndAtMostTheMachines) {
    const unsigned usable = usableProcessors();
    EXPECT_GE(usable, 1u);
    // hardware_concurrency() may answer 0 when the machine's count can't be determined, so the
    // upper bound is checked only for a real number.
    const unsigned machine = std::thread::hardware_concurrency();
    if (machine > 0) {
        EXPECT_LE(usable, machine);
    }
}

#ifdef _WIN32
TEST(UsableProcessors, FollowsTheAffinityMask) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system), 0);
    // Keeps just the lowest set bit: for 0b1100, ~process + 1 ends in 0100, and the AND leaves
    // 0b0100. If that equals the whole mask, there is one processor and nothing to narrow.
    const DWORD_PTR lowest = process & (~process + 1);
    if (lowest == process) GTEST_SKIP() << "one processor only";
    ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), lowest), 0);
    const unsigned narrowed = usableProcessors();
    // The mask holds for the whole process, so it is put back before the expectation; otherwise
    // later tests would run on one processor.
    SetProcessAffinityMask(GetCurrentProcess(), process);
    EXPECT_EQ(narrowed, 1u);
}
#elif defined(__linux__)
TEST(UsableProcessors, FollowsTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int count = CPU_COUNT(&all);
    EXPECT_EQ(usableProcessors(), static_cast<unsigned>(count));
    if (count < 2) GTEST_SKIP() << "one processor only";
    // Two of them: the count follows the set, whichever processors are in it.
    cpu_set_t two;
    CPU_ZERO(&two);
    int kept = 0;
    // Walks down from the highest number, so with processors 0 to 7 the set becomes 7 and 6.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && kept < 2; --cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const unsigned narrowed = usableProcessors();
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(narrowed, 2u);
}
#endif

} // namespace
} // namespace kelp
