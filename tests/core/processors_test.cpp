// The default job count follows the processors the process may run on, not the machine's.

#include "core/processors.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelp {
namespace {

TEST(UsableProcessors, AtLeastOneAndAtMostTheMachines) {
    const unsigned usable = usableProcessors();
    EXPECT_GE(usable, 1u);
    const unsigned machine = std::thread::hardware_concurrency();
    if (machine > 0) {
        EXPECT_LE(usable, machine);
    }
}

#ifdef _WIN32
TEST(UsableProcessors, FollowsTheAffinityMask) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system), 0);
    const DWORD_PTR lowest = process & (~process + 1);
    if (lowest == process) GTEST_SKIP() << "one processor only";
    ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), lowest), 0);
    const unsigned narrowed = usableProcessors();
    SetProcessAffinityMask(GetCurrentProcess(), process);
    EXPECT_EQ(narrowed, 1u);
}
#elif defined(__linux__)
// The processors this thread may run on, as the kernel lists them for it
// ("Cpus_allowed_list:\t0-3,8,10-11"), counted apart from any affinity call; 0 when the
// listing is not there.
unsigned listedProcessors() {
    std::ifstream status("/proc/thread-self/status");
    const std::string field = "Cpus_allowed_list:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size(), field) != 0) continue;
        std::istringstream ranges(line.substr(field.size()));
        unsigned count = 0;
        for (std::string range; std::getline(ranges, range, ',');) {
            const size_t dash = range.find('-');
            const unsigned long first = std::stoul(range.substr(0, dash));
            const unsigned long last =
                dash == std::string::npos ? first : std::stoul(range.substr(dash + 1));
            count += unsigned(last - first + 1);
        }
        return count;
    }
    return 0;
}

TEST(UsableProcessors, FollowsTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int count = CPU_COUNT(&all);
    const unsigned listed = listedProcessors();
    if (listed > 0) {
        EXPECT_EQ(usableProcessors(), listed);
    }
    if (count < 2) GTEST_SKIP() << "one processor only";
    // Narrowed to one, to two and to all but one, whichever processors are in the set (the
    // highest ones, so that processor 0 is not always among them); then the whole set again,
    // so an answer kept from an earlier call shows.
    std::vector<int> allowed;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    for (const int size : {1, 2, count - 1}) {
        SCOPED_TRACE(size);
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int k = 0; k < size; ++k)
            CPU_SET(allowed[size_t(k)], &narrow);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
        const unsigned narrowed = usableProcessors();
        const unsigned narrowedListed = listedProcessors();
        sched_setaffinity(0, sizeof all, &all);
        EXPECT_EQ(narrowed, unsigned(size));
        if (listed > 0) {
            EXPECT_EQ(narrowedListed, unsigned(size));
        }
    }
    EXPECT_EQ(usableProcessors(), static_cast<unsigned>(count));
}
#endif

} // namespace
} // namespace kelp
