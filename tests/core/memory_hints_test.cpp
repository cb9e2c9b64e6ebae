#include "core/memory_hints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace kelp {
namespace {

// The hints change no byte, whatever the buffer's start and size: inside a page, across
// pages, and over whole large pages with ragged ends.
TEST(MemoryHints, ChangeNoByteOfTheBuffer) {
    struct Span {
        size_t offset;
        size_t size;
    };
    const Span spans[] = {{0, 1}, {3, 100}, {4095, 2}, {1, 3 * 4096}, {17, (size_t{5} << 20) + 9}};
    for (const Span& span : spans) {
        SCOPED_TRACE(span.size);
        const size_t total = span.offset + span.size + 64;
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[total]);
        for (size_t n = 0; n < total; ++n)
            bytes[n] = static_cast<uint8_t>(n * 131 + 7);
        adviseLargeBuffer(bytes.get() + span.offset, span.size);
        prefaultBuffer(bytes.get() + span.offset, span.size);
        size_t changed = 0;
        for (size_t n = 0; n < total; ++n)
            changed += bytes[n] != static_cast<uint8_t>(n * 131 + 7);
        EXPECT_EQ(changed, 0u);
    }
}

#if defined(__linux__)
// A fresh anonymous mapping of its own, so that which of its pages are backed, and what the
// kernel has marked on it, is this test's alone.
class Mapping {
  public:
    explicit Mapping(size_t size) : size_(size) {
        void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
    }
    ~Mapping() {
        if (bytes_) munmap(bytes_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }

  private:
    uint8_t* bytes_ = nullptr;
    size_t size_;
};

uintptr_t roundUp(uintptr_t value, uintptr_t unit) {
    return (value + unit - 1) / unit * unit;
}

// A fresh buffer asked for ahead of its first write has every whole page inside it backed by
// memory at once, no page outside it, and still reads as zeros.
TEST(MemoryHints, PrefaultBacksEveryWholePageOfAFreshBufferAndNothingOutside) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = 64;
    Mapping mapping(pages * page);
    ASSERT_NE(mapping.bytes(), nullptr);
    // Small pages only, so that what is backed is what was asked for, not a large page
    // around it.
    madvise(mapping.bytes(), mapping.size(), MADV_NOHUGEPAGE);
    uint8_t* const base = mapping.bytes();
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(base, mapping.size(), resident.data()), 0);
    for (size_t p = 0; p < pages; ++p)
        ASSERT_EQ(resident[p] & 1, 0) << "page " << p << " backed before any hint";
    {
        Mapping probe(page);
        ASSERT_NE(probe.bytes(), nullptr);
        if (madvise(probe.bytes(), page, MADV_POPULATE_WRITE) != 0)
            GTEST_SKIP() << "this kernel backs pages only as they are written";
    }

    // Ragged ends: from inside page 4 to inside page 58, so pages 5 to 57 are whole.
    uint8_t* const buffer = base + 4 * page + 100;
    const size_t size = 54 * page;
    prefaultBuffer(buffer, size);
    ASSERT_EQ(mincore(base, mapping.size(), resident.data()), 0);
    for (size_t p = 0; p < pages; ++p) {
        if (p >= 5 && p <= 57) {
            EXPECT_EQ(resident[p] & 1, 1) << "whole page " << p << " of the buffer not backed";
        } else if (p < 4 || p > 58) {
            EXPECT_EQ(resident[p] & 1, 0) << "page " << p << " outside the buffer backed";
        }
    }
    size_t nonZero = 0;
    for (size_t n = 0; n < mapping.size(); ++n)
        nonZero += base[n] != 0;
    EXPECT_EQ(nonZero, 0u);
}

// The process's areas as /proc/self/smaps lists them, each with whether the kernel has
// marked it for large pages ("hg" among its VmFlags).
struct Area {
    uintptr_t start, end;
    bool largePages;
};
std::vector<Area> areas() {
    std::vector<Area> found;
    std::ifstream smaps("/proc/self/smaps");
    for (std::string line; std::getline(smaps, line);) {
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find(':') > space) {
            // An area's first line: "start-end perms offset device inode path".
            found.push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                             std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16),
                             false});
        } else if (!found.empty() && line.compare(0, 8, "VmFlags:") == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                found.back().largePages = found.back().largePages || flag == "hg";
        }
    }
    return found;
}

// The advice covers every whole large page inside the buffer and nothing beside them: the
// ragged ends are pages shared with whatever lies next to the buffer.
TEST(MemoryHints, LargePagesAreAskedForTheWholeLargePagesInsideTheBufferOnly) {
    constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    {
        Mapping probe(LARGE_PAGE);
        ASSERT_NE(probe.bytes(), nullptr);
        if (madvise(probe.bytes(), probe.size(), MADV_HUGEPAGE) != 0)
            GTEST_SKIP() << "no large pages to ask for on this kernel";
    }
    Mapping mapping(6 * LARGE_PAGE);
    ASSERT_NE(mapping.bytes(), nullptr);
    const auto base = reinterpret_cast<uintptr_t>(mapping.bytes());
    // From 3000 bytes before a large page's start to 3000 bytes past the second after it:
    // two whole large pages inside.
    const uintptr_t firstWhole = roundUp(base + page, LARGE_PAGE);
    const uintptr_t endWhole = firstWhole + 2 * LARGE_PAGE;
    adviseLargeBuffer(reinterpret_cast<void*>(firstWhole - 3000), 2 * LARGE_PAGE + 6000);
    const std::vector<Area> listed = areas();
    for (uintptr_t at = base; at < base + mapping.size(); at += page) {
        const auto area = std::find_if(listed.begin(), listed.end(),
                                       [&](const Area& a) { return a.start <= at && at < a.end; });
        ASSERT_NE(area, listed.end()) << "no area holds offset " << at - base;
        EXPECT_EQ(area->largePages, at >= firstWhole && at < endWhole) << "offset " << at - base;
    }
}
#endif

} // namespace
} // namespace kelp
