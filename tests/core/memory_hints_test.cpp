#include "core/memory_hints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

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

// A fresh buffer asked for ahead of its first write takes the write as any other.
TEST(MemoryHints, AFreshBufferPrefaultedHoldsWhatIsWritten) {
    const size_t size = size_t{6} << 20;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    adviseLargeBuffer(bytes.get(), size);
    prefaultBuffer(bytes.get(), size);
    for (size_t n = 0; n < size; n += 4093)
        bytes[n] = static_cast<uint8_t>(n >> 12);
    size_t wrong = 0;
    for (size_t n = 0; n < size; n += 4093)
        wrong += bytes[n] != static_cast<uint8_t>(n >> 12);
    EXPECT_EQ(wrong, 0u);
}

} // namespace
} // namespace kelp
