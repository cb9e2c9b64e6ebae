// Parsed in segments across threads, the level coder must give the bytes of the one-thread
// coder. Segments are made small, so that every input is split many times, and the overrun
// short, so that many parses also fail to meet and the calling thread parses on.

#include "core/ordered_pool.h"
#include "transforms/block_compressor.h"
#include "transforms/segment_splice.h"

#include "tests/transforms/identity_cases.h"
#include "tests/transforms/pathological_inputs.h"
#include "tests/transforms/test_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelp {
namespace {

struct Split {
    unsigned jobs;
    uint32_t segmentBytes;
    uint32_t overrunBytes;
    bool onPool = true; // the segments on the ordered pool's threads; else on the calling thread
};

// Short overruns force parses on; segments below the overrun end before the next one meets.
// The last runs the splice with no runner given, each segment parsed as it is awaited.
const std::vector<Split> SPLITS = {
    {3, 2000, 600}, {4, 1777, 40}, {2, 1000, 3000}, {4, 1777, 40, false}};

std::vector<uint8_t> packOneThread(const std::vector<uint8_t>& input, int32_t level,
                                   int32_t& size) {
    std::vector<uint8_t> out(packDestinationSize(input.size()));
    CompressorContext context;
    size = context.pack(input.data(), out.data(), static_cast<uint32_t>(input.size()), level);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return out;
}

std::vector<uint8_t> packSplit(const std::vector<uint8_t>& input, int32_t level, const Split& split,
                               int32_t& size, PackProgress progress = {}) {
    std::vector<uint8_t> out(packDestinationSize(input.size()));
    CompressorContext context;
    OrderedPool pool;
    SegmentSettings settings;
    settings.jobs = split.jobs;
    settings.threshold = 0;
    settings.segmentBytes = split.segmentBytes;
    settings.overrunBytes = split.overrunBytes;
    if (split.onPool) settings.runner = &pool;
    size = context.pack(input.data(), out.data(), static_cast<uint32_t>(input.size()), level,
                        progress, settings);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return out;
}

void expectSameAsOneThread(const std::vector<uint8_t>& input, const std::string& name,
                           int32_t level) {
    {
        int32_t oneSize = 0;
        const std::vector<uint8_t> one = packOneThread(input, level, oneSize);
        for (const Split& split : SPLITS) {
            SCOPED_TRACE(name + ", level " + std::to_string(level) + ", segments of " +
                         std::to_string(split.segmentBytes) + ", overrun " +
                         std::to_string(split.overrunBytes) +
                         (split.onPool ? "" : ", on the calling thread"));
            int32_t splitSize = 0;
            const std::vector<uint8_t> spliced = packSplit(input, level, split, splitSize);
            ASSERT_EQ(splitSize, oneSize);
            if (spliced != one) {
                size_t at = 0;
                while (spliced[at] == one[at])
                    ++at;
                FAIL() << "first difference at byte " << at << " of " << oneSize;
            }
        }
    }
}

// One test per level, so that they can run side by side.
class SegmentSpliceLevel : public testing::TestWithParam<int32_t> {};

TEST_P(SegmentSpliceLevel, SameBytesAsOneThreadOnTheIdentityCases) {
    static const std::vector<test::Case> cases = test::identityCases();
    for (const test::Case& c : cases)
        expectSameAsOneThread(c.bytes, c.name, GetParam());
}

TEST_P(SegmentSpliceLevel, SameBytesAsOneThreadOnThePathologicalInputs) {
    static const std::vector<test::NamedInput> inputs = test::pathologicalInputs(24000);
    for (const test::NamedInput& input : inputs)
        expectSameAsOneThread(input.bytes, input.name, GetParam());
    // The run-end index is built from the window before a segment, as the chains are.
    uint32_t seed = 5;
    for (const test::RunShape& shape : test::runShapes())
        expectSameAsOneThread(test::shapedRuns(shape, 24000, seed++), shape.name, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Levels, SegmentSpliceLevel, testing::Range(0, 10));

// Random bytes fail the size rule near the end; random bytes after packable ones may or may
// not, depending on the output so far, which only the in-order emitter knows.
TEST(SegmentSplice, SameAnswerWhenPackingDoesNotPay) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
        {"random", test::randomBytes(30000, 3)},
        {"text then random", test::concat(test::textInput(9000, 2), test::randomBytes(30000, 4))},
        {"random then zeros",
         test::concat(test::randomBytes(30000, 5), std::vector<uint8_t>(3000, 0))},
    };
    int32_t size = 0;
    packOneThread(inputs[0].second, 9, size);
    EXPECT_EQ(size, 0); // the case that must fail does
    for (const auto& [name, bytes] : inputs) {
        for (int32_t level = 0; level <= 9; ++level)
            expectSameAsOneThread(bytes, name, level);
    }
}

// Every segment after the first is joined: either where its parse met the one before, or
// passed over (its parse ended first) while the parse before went on.
TEST(SegmentSplice, EverySegmentAccountedForAndMostMeetEarly) {
    const std::vector<uint8_t> input = test::mutatedText(200000, 8);
    std::vector<uint8_t> out(packDestinationSize(input.size()));
    FinderMemory memory;
    SpliceReport report;
    OrderedPool pool;
    SegmentSettings settings;
    settings.jobs = 4;
    settings.runner = &pool;
    settings.segmentBytes = 10000;
    settings.overrunBytes = 2000;
    const auto packed =
        packInSegments(input.data(), out.data(), static_cast<uint32_t>(input.size()), 65536, 0, {},
                       settings, memory, &report);
    ASSERT_TRUE(packed.has_value());
    EXPECT_GT(*packed, 0);
    EXPECT_EQ(report.segments, 20u);
    EXPECT_EQ(report.distances.size() + report.neverMet, 19u);
    EXPECT_EQ(report.parsedOn, 0u);
    for (uint32_t distance : report.distances)
        EXPECT_LT(distance, settings.segmentBytes);
}

struct Calls {
    std::vector<std::pair<int32_t, int32_t>> seen;
    size_t cancelAt = 0; // 1-based; 0 never
};

int32_t recordCall(void* context, int32_t consumed, int32_t produced) {
    auto& calls = *static_cast<Calls*>(context);
    calls.seen.emplace_back(consumed, produced);
    return calls.seen.size() == calls.cancelAt ? 0 : 1;
}

TEST(SegmentSplice, ProgressOncePerSegmentAndCancelEndsTheCall) {
    const std::vector<uint8_t> input = test::textInput(50000, 9);
    const Split split{3, 5000, 500};
    Calls calls;
    int32_t size = 0;
    packSplit(input, 9, split, size, {recordCall, &calls});
    ASSERT_GT(size, 0);
    ASSERT_GE(calls.seen.size(), 3u);
    EXPECT_LE(calls.seen.size(), 12u); // 4 rounds of 3 segments of at most 5000 bytes
    for (size_t n = 1; n < calls.seen.size(); ++n) {
        EXPECT_GT(calls.seen[n].first, calls.seen[n - 1].first);
        EXPECT_GE(calls.seen[n].second, calls.seen[n - 1].second);
    }
    EXPECT_EQ(calls.seen.back().first, 50000);
    // The last call comes before the end marker, as on one thread.
    EXPECT_LE(calls.seen.back().second, size);
    EXPECT_GE(calls.seen.back().second, size - 8);

    Calls cancelling;
    cancelling.cancelAt = 1;
    packSplit(input, 9, split, size, {recordCall, &cancelling});
    EXPECT_EQ(size, 0);
    EXPECT_EQ(cancelling.seen.size(), 1u);
}

// Below the threshold, or with one job, the one-thread coder runs, progress every 96 steps.
TEST(SegmentSplice, SmallInputsAndOneJobStayOnOneThread) {
    const std::vector<uint8_t> input = test::textInput(50000, 9);
    std::vector<uint8_t> out(packDestinationSize(input.size()));
    CompressorContext context;
    SegmentSettings settings;
    settings.jobs = 4;
    settings.threshold = 50001;
    settings.segmentBytes = 5000;
    Calls calls;
    ASSERT_GT(context.pack(input.data(), out.data(), 50000, 9, {recordCall, &calls}, settings), 0);
    EXPECT_GT(calls.seen.size(), 11u); // more than once per segment
}

} // namespace
} // namespace kelp
