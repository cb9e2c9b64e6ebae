// A CompressorContext keeps its working memory from one pack to the next; none of that may
// show in the bytes, on any thread, after a cancel or after its memory was released.

#include "transforms/block_compressor.h"

#include "tests/transforms/pack_helper.h"
#include "tests/transforms/reference_compressor.h"
#include "tests/transforms/test_inputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelp {
namespace {

using test::binaryInput;
using test::concat;
using test::randomBytes;
using test::runsInput;
using test::textInput;

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    int32_t level;
};

// Sizes and windows that grow and shrink from one case to the next, so that a reused
// context works in areas left larger, or smaller, and full of an earlier input's chains.
// The random case gives up half-way and leaves its chains behind too.
std::vector<Case> cases() {
    return {
        {"text", textInput(5000, 1), 9},
        {"mixed, above 65536 bytes", concat(binaryInput(40000), textInput(60000, 3)), 9},
        {"short text", textInput(900, 2), 0},
        {"binary records", binaryInput(70000), 5},
        {"random (does not pay)", randomBytes(20000, 7), 8},
        {"runs", runsInput(), 2},
        {"twenty equal bytes", std::vector<uint8_t>(20, 'a'), 3},
        {"text again, larger", textInput(120000, 4), 7},
        {"text then high bytes", concat(textInput(2500), std::vector<uint8_t>(3000, 0xC8)), 1},
        {"five bytes", {1, 2, 3, 4, 5}, 9},
        {"binary, small window", binaryInput(30000), 0},
    };
}

std::vector<uint8_t> packIn(CompressorContext& context, const std::vector<uint8_t>& input,
                            int32_t level, PackProgress progress = {}) {
    std::vector<uint8_t> out(packDestinationSize(input.size()));
    const int32_t size = context.pack(input.data(), out.data(), static_cast<uint32_t>(input.size()),
                                      level, progress);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return out;
}

std::vector<uint8_t> packFresh(const std::vector<uint8_t>& input, int32_t level) {
    CompressorContext context;
    return packIn(context, input, level);
}

TEST(CompressorContext, ReusedGivesTheBytesOfAFreshContextAndOfPackBlock) {
    setPackProgressCallback(nullptr);
    CompressorContext reused;
    // Twice through, so that every case also follows every other.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.name + ", level " + std::to_string(c.level) + ", pass " +
                         std::to_string(pass));
            const auto fresh = packFresh(c.bytes, c.level);
            EXPECT_TRUE(packIn(reused, c.bytes, c.level) == fresh);
            EXPECT_TRUE(test::pack(c.bytes, c.level) == fresh);
        }
    }
}

TEST(CompressorContext, GivesTheBytesOfThePlainCoder) {
    CompressorContext context;
    for (const Case& c : cases()) {
        std::vector<uint8_t> plain(packDestinationSize(c.bytes.size()));
        const int32_t size = reference::packBlock(c.bytes.data(), plain.data(),
                                                  static_cast<uint32_t>(c.bytes.size()), c.level);
        plain.resize(size > 0 ? static_cast<size_t>(size) : 0);
        EXPECT_TRUE(packIn(context, c.bytes, c.level) == plain) << c.name;
    }
}

TEST(CompressorContext, RefusesWhatPackBlockRefuses) {
    CompressorContext context;
    uint8_t byte = 1;
    uint8_t out[16];
    EXPECT_EQ(context.pack(nullptr, out, 1, 0), 0);
    EXPECT_EQ(context.pack(&byte, nullptr, 1, 0), 0);
    EXPECT_EQ(context.pack(&byte, out, 0, 0), 0);
    // Still sound afterwards.
    const auto input = textInput(3000);
    EXPECT_EQ(packIn(context, input, 5), packFresh(input, 5));
}

TEST(CompressorContext, TwoContextsOnTwoThreadsGiveTheBytesOfOneThread) {
    const std::vector<Case> all = cases();
    std::vector<std::vector<uint8_t>> expected;
    for (const Case& c : all)
        expected.push_back(packFresh(c.bytes, c.level));

    // Each thread packs every case a few times, starting at a different one, so that the two
    // are busy with different inputs and windows at the same time.
    const auto work = [&](size_t start, std::vector<std::vector<uint8_t>>& results) {
        CompressorContext context;
        for (size_t n = 0; n < 3 * all.size(); ++n) {
            const size_t k = (start + n) % all.size();
            results.push_back(packIn(context, all[k].bytes, all[k].level));
        }
    };
    std::vector<std::vector<uint8_t>> first;
    std::vector<std::vector<uint8_t>> second;
    std::thread a(work, size_t{0}, std::ref(first));
    std::thread b(work, all.size() / 2, std::ref(second));
    a.join();
    b.join();

    ASSERT_EQ(first.size(), 3 * all.size());
    ASSERT_EQ(second.size(), 3 * all.size());
    for (size_t n = 0; n < first.size(); ++n) {
        EXPECT_TRUE(first[n] == expected[n % all.size()]) << all[n % all.size()].name;
        EXPECT_TRUE(second[n] == expected[(all.size() / 2 + n) % all.size()])
            << all[(all.size() / 2 + n) % all.size()].name;
    }
}

// The process-wide progress callback of the two-thread test: the first thread to report waits
// there, inside its pack, until the other thread reports from inside a pack of its own. Both
// are then in packBlock at once, so one of them has found the shared context busy.
struct Overlap {
    std::mutex lock;
    std::condition_variable reported;
    std::thread::id first;
    bool secondReported = false;
    bool gaveUpWaiting = false;
};
Overlap overlap;

int32_t holdUntilBothPack(int32_t, int32_t) {
    std::unique_lock<std::mutex> hold(overlap.lock);
    if (overlap.first == std::thread::id()) {
        overlap.first = std::this_thread::get_id();
        // Not a timing: the bound only turns a second pack that waits for the shared context
        // (a deadlock here) into a failure, and is far above any scheduling delay.
        overlap.gaveUpWaiting = !overlap.reported.wait_for(hold, std::chrono::seconds(60),
                                                           [] { return overlap.secondReported; });
    } else if (overlap.first != std::this_thread::get_id() && !overlap.secondReported) {
        overlap.secondReported = true;
        overlap.reported.notify_all();
    }
    return 1;
}

TEST(CompressorContext, PackBlockOnTwoThreadsGivesTheBytesOfOneThread) {
    const auto text = textInput(80000, 5);
    const auto binary = binaryInput(60000);
    const auto textPacked = packFresh(text, 9);
    const auto binaryPacked = packFresh(binary, 6);
    // Two threads through packBlock at once: one has the shared context, the other finds it
    // busy and packs beside it; the second also packs in a context of its own afterwards.
    overlap.first = std::thread::id();
    overlap.secondReported = false;
    overlap.gaveUpWaiting = false;
    setPackProgressCallback(holdUntilBothPack);
    std::vector<uint8_t> textOut, binaryOut, binaryOwn;
    std::thread a([&] { textOut = test::pack(text, 9); });
    std::thread b([&] {
        binaryOut = test::pack(binary, 6);
        binaryOwn.resize(packDestinationSize(binary.size()));
        CompressorContext own;
        const int32_t size =
            own.pack(binary.data(), binaryOwn.data(), static_cast<uint32_t>(binary.size()), 6);
        binaryOwn.resize(size > 0 ? static_cast<size_t>(size) : 0);
    });
    a.join();
    b.join();
    setPackProgressCallback(nullptr);
    EXPECT_TRUE(overlap.secondReported);
    EXPECT_FALSE(overlap.gaveUpWaiting) << "the second pack waited for the first one";
    EXPECT_TRUE(textOut == textPacked);
    EXPECT_TRUE(binaryOut == binaryPacked);
    EXPECT_TRUE(binaryOwn == binaryPacked);
    // Once the two have left, the shared context serves again.
    EXPECT_TRUE(test::pack(text, 9) == textPacked);
    EXPECT_TRUE(test::pack(binary, 6) == binaryPacked);
}

// What a progress report saw, through its context pointer.
struct Watcher {
    std::vector<std::pair<int32_t, int32_t>> calls;
    size_t cancelAtCall = 0; // 1-based; 0 never
    const void* self = nullptr;
    bool wrongContext = false;
};

int32_t watch(void* context, int32_t consumed, int32_t produced) {
    auto* watcher = static_cast<Watcher*>(context);
    if (watcher->self != watcher) watcher->wrongContext = true;
    watcher->calls.emplace_back(consumed, produced);
    return watcher->calls.size() == watcher->cancelAtCall ? 0 : 1;
}

std::vector<std::pair<int32_t, int32_t>> plainCalls;
int32_t recordPlain(int32_t consumed, int32_t produced) {
    plainCalls.emplace_back(consumed, produced);
    return 1;
}

TEST(CompressorContext, ReportsToItsContextAndAZeroAnswerCancelsThatPackOnly) {
    const auto input = concat(textInput(30000, 6), binaryInput(20000));
    const auto packed = packFresh(input, 6);
    ASSERT_FALSE(packed.empty());

    // The calls are those the plain coder makes to a plain callback.
    plainCalls.clear();
    std::vector<uint8_t> plain(packDestinationSize(input.size()));
    reference::packBlock(input.data(), plain.data(), static_cast<uint32_t>(input.size()), 6,
                         recordPlain);
    ASSERT_GT(plainCalls.size(), 10u);

    CompressorContext context;
    Watcher watcher;
    watcher.self = &watcher;
    EXPECT_TRUE(packIn(context, input, 6, {watch, &watcher}) == packed);
    EXPECT_FALSE(watcher.wrongContext);
    EXPECT_EQ(watcher.calls, plainCalls);

    for (size_t cancelAt : {size_t{1}, size_t{4}}) {
        SCOPED_TRACE("cancel at call " + std::to_string(cancelAt));
        Watcher cancelling;
        cancelling.self = &cancelling;
        cancelling.cancelAtCall = cancelAt;
        EXPECT_TRUE(packIn(context, input, 6, {watch, &cancelling}).empty());
        EXPECT_EQ(cancelling.calls.size(), cancelAt);
        EXPECT_FALSE(cancelling.wrongContext);
        // The next pack on the same context, with or without a report, is whole.
        EXPECT_TRUE(packIn(context, input, 6) == packed);
        Watcher after;
        after.self = &after;
        EXPECT_TRUE(packIn(context, input, 6, {watch, &after}) == packed);
        EXPECT_EQ(after.calls, plainCalls);
    }

    // A report with a context but no function is no report.
    EXPECT_TRUE(packIn(context, input, 6, {nullptr, &watcher}) == packed);
}

int32_t refuse(int32_t, int32_t) {
    return 0;
}

TEST(CompressorContext, PackBlockCancelledByItsCallbackLeavesTheNextPackWhole) {
    const auto input = textInput(30000, 8);
    const auto packed = packFresh(input, 5);
    setPackProgressCallback(refuse);
    EXPECT_TRUE(test::pack(input, 5).empty());
    setPackProgressCallback(nullptr);
    EXPECT_TRUE(test::pack(input, 5) == packed);
}

// A progress callback that packs again through packBlock, as one that pumps the user
// interface might: the inner pack cannot have the busy shared context, and needs none. The
// inner pack's own first report packs once more, one level deeper.
std::vector<uint8_t> innerInput;
std::vector<uint8_t> innerPacked;
int innerPacks = 0;
int32_t packAgain(int32_t, int32_t) {
    if (innerPacks++ < 2) innerPacked = test::pack(innerInput, 4);
    return 1;
}

TEST(CompressorContext, PackBlockFromInsideItsOwnProgressCallback) {
    const auto outer = textInput(40000, 9);
    innerInput = binaryInput(20000);
    const auto outerExpected = packFresh(outer, 8);
    const auto innerExpected = packFresh(innerInput, 4);
    innerPacks = 0;
    innerPacked.clear();
    setPackProgressCallback(packAgain);
    const auto outerPacked = test::pack(outer, 8);
    setPackProgressCallback(nullptr);
    EXPECT_GT(innerPacks, 2);
    EXPECT_TRUE(outerPacked == outerExpected);
    EXPECT_TRUE(innerPacked == innerExpected);
}

TEST(CompressorContext, PacksAfterItsMemoryWasReleasedAndAfterAMove) {
    const auto large = concat(textInput(60000, 10), binaryInput(30000));
    const auto small = textInput(4000, 11);
    const auto largePacked = packFresh(large, 9);
    const auto smallPacked = packFresh(small, 9);

    CompressorContext context;
    context.releaseMemory(); // nothing held yet
    EXPECT_TRUE(packIn(context, large, 9) == largePacked);
    context.releaseMemory();
    EXPECT_TRUE(packIn(context, small, 9) == smallPacked);
    EXPECT_TRUE(packIn(context, large, 9) == largePacked);
    context.releaseMemory();
    context.releaseMemory();
    EXPECT_TRUE(packIn(context, large, 9) == largePacked);

    // The memory moves with the context; the one moved from starts again with none.
    CompressorContext moved(std::move(context));
    EXPECT_TRUE(packIn(moved, small, 9) == smallPacked);
    EXPECT_TRUE(packIn(context, large, 9) == largePacked);
    CompressorContext assigned;
    EXPECT_TRUE(packIn(assigned, small, 9) == smallPacked);
    assigned = std::move(moved);
    EXPECT_TRUE(packIn(assigned, large, 9) == largePacked);
    EXPECT_TRUE(packIn(moved, small, 9) == smallPacked);
}

} // namespace
} // namespace kelp
