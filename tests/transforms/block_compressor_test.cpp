/*
 * Tests the block compressor from outside: inputs are packed by level with pack or by window size
 * with compress, then unpacked again or split into tokens by traceTokens to see which choices the
 * coder made. An empty vector stands for a failed or refused compression throughout. Progress and
 * memory tests hand the compressor callbacks that write to two global logs, which must be reset
 * before each measured call. The last test pins exact sizes and checksums, so a change in the
 * coder's choices shows even when the round trip still works.
 */
#include "transforms/block_compressor.h"
#include "transforms/crc32.h"
#include "transforms/packed_block.h"

#include "tests/transforms/block_builder.h"
#include "tests/transforms/pack_helper.h"
#include "tests/transforms/test_inputs.h"
#include "tests/transforms/token_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kelp {
namespace {

using test::binaryInput;
using test::BlockBuilder;
using test::concat;
using test::randomBytes;
using test::runsInput;
using test::textInput;
using test::TokenKind;
using test::traceTokens;

using test::pack;

// Calls compressBlock with a window size directly, which reaches windows that no level maps to.
// The output buffer has 8 bytes more than the input, the bound that the round trip test also
// checks. A result of 0 or less becomes an empty vector, so callers test for failure with empty().
std::vector<uint8_t> compress(const std::vector<uint8_t>& input, uint32_t window,
                              int32_t noChecksum = 0, AllocateCallback allocate = nullptr,
                              ReleaseCallback release = nullptr) {
    std::vector<uint8_t> out(input.size() + 8);
    const int32_t size = compressBlock(
        input.data(), static_cast<uint32_t>(input.size()), out.data(), window,
        allocate ? allocate : [](size_t size) { return std::calloc(size, 1); },
        release ? release : [](void* block) { std::free(block); }, nullptr, noChecksum);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return out;
}

// mustPack is set where the input has to shrink enough to be accepted; without it an empty result
// is also allowed, and the round trip is then skipped.
struct Input {
    std::string name;
    std::vector<uint8_t> bytes;
    bool mustPack;
};

// Each input aims at a choice of the coder: literal modes that must change with the data, long
// runs, and lengths past 49152 and 65536, where large windows bring offset-width changes into
// play.
std::vector<Input> roundTripInputs() {
    std::vector<uint8_t> loneHigh = textInput(3000);
    loneHigh.push_back(0xE9);
    std::vector<uint8_t> digits;
    // Squares modulo 977 give digits with a varied but reproducible order. The size is tested
    // between numbers, so the result can pass 4000 by a digit or two.
    for (int n = 0; digits.size() < 4000; ++n) {
        for (char c : std::to_string(n * n % 977))
            digits.push_back(static_cast<uint8_t>(c));
    }
    return {
        {"text", textInput(20000), true},
        {"zeros", std::vector<uint8_t>(5000, 0), true},
        {"runs", runsInput(), true},
        {"binary records", binaryInput(30000), true},
        {"text then bytes above 0x7F", concat(textInput(2500), std::vector<uint8_t>(3000, 0xC8)),
         true},
        {"text then varied high bytes", concat(textInput(1500), binaryInput(1500)), true},
        {"lone high byte after 7-bit text", loneHigh, true},
        {"digits only (7-bit with a base)", digits, true},
        {"one byte value then another",
         concat(std::vector<uint8_t>(2000, 'a'), std::vector<uint8_t>(2000, 0xF0)), true},
        {"above 49152 bytes", concat(textInput(30000, 2), binaryInput(30000)), true},
        {"above 65536 bytes", concat(binaryInput(40000), textInput(60000, 3)), true},
        {"short text", textInput(40), false},
        {"eleven bytes", {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}, false},
    };
}

// Includes -1 and 10, one step outside 0 to 9, which must behave like the largest window.
const std::vector<int32_t> LEVELS = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// What every block of ours keeps: literal mode first, no literal blocks, an end marker, and
// a size that is the header plus the words the stream needs, no more.
void expectWellFormed(const std::vector<uint8_t>& packed) {
    // The fatal assertions leave only this helper, not the test that called it.
    const auto trace = traceTokens(packed);
    ASSERT_TRUE(trace.complete);
    ASSERT_FALSE(trace.tokens.empty());
    EXPECT_EQ(trace.tokens.front().kind, TokenKind::LITERAL_MODE);
    for (const auto& token : trace.tokens) {
        EXPECT_NE(token.kind, TokenKind::LITERAL_BLOCKS);
        // The token format can state other widths, but the compressor only ever changes to 9 or
        // 10.
        if (token.kind == TokenKind::OFFSET_WIDTH) {
            EXPECT_TRUE(token.value == 9 || token.value == 10);
        }
    }
    // Rounds the end marker's last bit up to whole 32-bit words: 70 bits need (70 + 31) / 32 = 3
    // words, so the block has 10 + 12 = 22 bytes.
    const uint64_t endBits = trace.tokens.back().bitEnd;
    EXPECT_EQ(packed.size(), BLOCK_HEADER_SIZE + (endBits + 31) / 32 * 4);
}

TEST(BlockCompressor, RoundTripsEveryInputAtEveryLevel) {
    for (const Input& input : roundTripInputs()) {
        for (int32_t level : LEVELS) {
            SCOPED_TRACE(input.name + ", level " + std::to_string(level));
            const auto packed = pack(input.bytes, level);
            if (input.mustPack) {
                ASSERT_FALSE(packed.empty());
            }
            if (packed.empty()) continue;
            EXPECT_LE(packed.size(), input.bytes.size() + 8);
            expectWellFormed(packed);

            // Both decoders must agree: the bounded one is told the sizes of its buffers, while
            // the unbounded one goes by the block alone.
            std::vector<uint8_t> bounded(input.bytes.size());
            EXPECT_EQ(
                unpackBlockBounded(packed.data(), packed.size(), bounded.data(), bounded.size()),
                static_cast<int32_t>(input.bytes.size()));
            EXPECT_EQ(bounded, input.bytes);
            std::vector<uint8_t> unbounded(input.bytes.size());
            EXPECT_EQ(unpackBlock(packed.data(), unbounded.data()),
                      static_cast<int32_t>(input.bytes.size()));
            EXPECT_EQ(unbounded, input.bytes);
        }
    }
}

// Level 1 maps to 204, which is below the smallest window the coder works with; compressBlock
// raises it, not this mapping.
TEST(BlockCompressor, MapsLevelsToWindows) {
    const std::vector<std::pair<int32_t, uint32_t>> table = {
        {0, 1024},
        {1, 204},
        {2, 4096},
        {3, 8192},
        {4, 16384},
        {5, 32768},
        {6, 40960},
        {7, 57344},
        {8, 65536},
        {9, 65536},
        {10, 65536},
        {-1, 65536},
        {std::numeric_limits<int32_t>::min(), 65536}};
    for (const auto& [level, window] : table)
        EXPECT_EQ(windowSizeForLevel(level), window) << level;
}

// The input has 80000 bytes, more than the largest window here, so the windows compared are not
// cut down to the input's length.
TEST(BlockCompressor, LevelsThatShareAWindowGiveTheSameBytes) {
    const auto input = concat(textInput(40000), binaryInput(40000));
    const auto level8 = pack(input, 8);
    ASSERT_FALSE(level8.empty());
    for (int32_t level : {9, 10, -1, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(pack(input, level), level8) << level;
    }
    EXPECT_EQ(pack(input, 1), pack(input, 0));
    // 204 is raised to the 1024 minimum; a real 2048 window would differ.
    EXPECT_NE(compress(input, 2048), pack(input, 0));
    // Shows that the window matters for this input at all; without it the equalities above could
    // hold for a coder that ignored the level.
    EXPECT_NE(pack(input, 2), pack(input, 0));
}

TEST(BlockCompressor, WindowIsClampedToTheInputAndTheBounds) {
    // At 900 bytes the input is shorter than the smallest window of 1024, so no level can make a
    // difference.
    const auto small = textInput(900);
    const auto reference = pack(small, 0);
    ASSERT_FALSE(reference.empty());
    for (int32_t level : LEVELS)
        EXPECT_EQ(pack(small, level), reference) << level;

    // Windows 0 and 1000 are raised to 1024, and the two huge values are cut to the input's 5000
    // bytes.
    const auto input = textInput(5000);
    EXPECT_EQ(compress(input, 0), compress(input, 1024));
    EXPECT_EQ(compress(input, 1000), compress(input, 1024));
    EXPECT_EQ(compress(input, 0xFFFFFFFFu), compress(input, 5000));
    EXPECT_EQ(compress(input, 0x0FFFFFFEu), compress(input, 5000));
}

// Zero is the answer for data that would not shrink enough as well as for null pointers and an
// empty input, so a caller cannot tell these cases apart by the result.
TEST(BlockCompressor, InputsThatCannotPayGiveZero) {
    for (uint32_t length = 1; length < 10; ++length) {
        for (uint8_t fill : {uint8_t{0}, uint8_t{'a'}}) {
            EXPECT_TRUE(pack(std::vector<uint8_t>(length, fill), 9).empty()) << length;
        }
        EXPECT_TRUE(pack(textInput(length), 9).empty()) << length;
    }
    EXPECT_TRUE(pack(std::vector<uint8_t>(10, 'a'), 9).empty());
    for (int32_t level : LEVELS)
        EXPECT_TRUE(pack(randomBytes(20000), level).empty()) << level;

    uint8_t byte = 1;
    uint8_t out[16];
    EXPECT_EQ(packBlock(nullptr, out, 1, 0), 0);
    EXPECT_EQ(packBlock(&byte, nullptr, 1, 0), 0);
    EXPECT_EQ(packBlock(&byte, out, 0, 0), 0);
}

TEST(BlockCompressor, TwentyEqualBytesPackIntoEighteen) {
    // The tokens cover 1 + 18 + 1 = 20 bytes, and the 18 bytes of output are the 10-byte header
    // plus two 32-bit words of stream.
    const std::vector<uint8_t> input(20, 'a');
    // Literal mode, byte 0, a repeat match at the initial distance 1 found 1 byte short of
    // the limit 19, then a one-byte copy for the last byte.
    const auto expected =
        BlockBuilder().literalMode8().literal('a', 8).repeatMatch(18).oneByteCopy(1).end().block(
            20, blockChecksum(input.data(), 20));
    EXPECT_EQ(pack(input, 5), expected);
    EXPECT_EQ(expected.size(), 18u);
}

TEST(BlockCompressor, RunsAreRepeatMatchesFoundUpToFourBytesShortOfTheLimit) {
    const std::vector<uint8_t> input(5000, 'z');
    const auto packed = pack(input, 0);
    ASSERT_FALSE(packed.empty());
    const auto trace = traceTokens(packed);
    size_t repeats = 0;
    for (const auto& token : trace.tokens) {
        EXPECT_NE(token.kind, TokenKind::MATCH);
        if (token.kind != TokenKind::REPEAT_MATCH) continue;
        ++repeats;
        // Level 0 has a window of 1024, and a match is at most one less, 1023, or whatever input
        // is left. At position 1 the limit is 1023, so the repeat must be at least 1019 long.
        const uint64_t limit = std::min<uint64_t>(1023, input.size() - token.position);
        EXPECT_LE(token.length, 1023u);
        // Near the end of the input the limit gets so small that the allowance of 4 would say
        // little, so those tokens are not checked.
        if (limit > 8) {
            EXPECT_GE(token.length + 4, limit) << "at " << token.position;
        }
    }
    // After byte 0 there are 4999 bytes left, and at 1023 each they cannot be covered by fewer
    // than 5 matches.
    EXPECT_GE(repeats, 5u);
}

TEST(BlockCompressor, LiteralModeFollowsTheBytes) {
    // 7-bit text, then bytes above 0x7F: the mode must change before the first high literal.
    const auto input = concat(textInput(2000), std::vector<uint8_t>(100, 0xC8));
    const auto trace = traceTokens(pack(input, 5));
    ASSERT_TRUE(trace.complete);
    ASSERT_EQ(trace.tokens.front().kind, TokenKind::LITERAL_MODE);
    EXPECT_EQ(trace.tokens.front().value, 7u);
    size_t modes = 0;
    for (const auto& token : trace.tokens)
        modes += token.kind == TokenKind::LITERAL_MODE;
    // One mode token opens the stream, so a count of 2 proves that the mode was changed later on.
    EXPECT_GE(modes, 2u);
}

// The length of the text moves the start of the run byte by byte over 101 positions, so that some
// of them meet a mode evaluation at its awkward moment. A literal above 0x7F written in 7-bit mode
// would come back as another byte, which the comparison catches.
TEST(BlockCompressor, ModeChangeBeforeARunOfHighBytesCanCodeIt) {
    // Where a mode evaluation sees only the run, the 7-bit mode of the text cannot stay.
    for (size_t textLength = 1000; textLength <= 1100; ++textLength) {
        const auto input = concat(textInput(textLength, 9), std::vector<uint8_t>(300, 0xC8));
        const auto packed = pack(input, 0);
        ASSERT_FALSE(packed.empty());
        std::vector<uint8_t> back(input.size());
        ASSERT_EQ(unpackBlockBounded(packed.data(), packed.size(), back.data(), back.size()),
                  static_cast<int32_t>(input.size()))
            << textLength;
        EXPECT_EQ(back, input) << textLength;
    }
}

TEST(BlockCompressor, OffsetWidthSwitchesOnceToNineForLargeWindows) {
    const auto input = textInput(80000, 4);
    for (int32_t level : LEVELS) {
        SCOPED_TRACE(level);
        const auto trace = traceTokens(pack(input, level));
        ASSERT_TRUE(trace.complete);
        std::vector<test::Token> switches;
        uint64_t previousStep = 0;
        uint64_t stepBeforeSwitch = 0;
        // The step position is saved when the width token appears, before any later output token
        // overwrites it. Width tokens output nothing themselves, so previousStep still belongs to
        // the last token that did.
        for (const auto& token : trace.tokens) {
            if (token.kind == TokenKind::OFFSET_WIDTH) {
                switches.push_back(token);
                stepBeforeSwitch = previousStep;
            }
            if (test::outputsBytes(token.kind)) previousStep = token.position;
        }
        // Levels 0 to 6 have windows of up to 40960 and keep the initial width throughout; levels
        // 7 to 10 and -1 must switch.
        if (windowSizeForLevel(level) <= 49152) {
            EXPECT_TRUE(switches.empty());
            continue;
        }
        ASSERT_EQ(switches.size(), 1u);
        EXPECT_EQ(switches[0].value, 9u);
        // Together these two place the switch exactly: the last step before it starts at or below
        // 49152, and the switch itself comes at the first step beyond.
        EXPECT_GT(switches[0].position, 49152u);
        EXPECT_LE(stepBeforeSwitch, 49152u);
    }
}

TEST(BlockCompressor, OffsetWidthReachesTenOnlyWithAWindowAbove65536) {
    // The second half repeats the first at a distance of 70000, out of reach of a 65536 window but
    // within the 131072 given here. Levels stop at 65536, hence the direct call to compress.
    const auto input = concat(textInput(70000, 6), textInput(70000, 6));
    const auto packed = compress(input, 0x20000);
    ASSERT_FALSE(packed.empty());
    std::vector<uint64_t> widths;
    for (const auto& token : traceTokens(packed).tokens) {
        if (token.kind == TokenKind::OFFSET_WIDTH) widths.push_back(token.value);
    }
    EXPECT_EQ(widths, (std::vector<uint64_t>{9, 10}));
    std::vector<uint8_t> back(input.size());
    EXPECT_EQ(unpackBlockBounded(packed.data(), packed.size(), back.data(), back.size()),
              static_cast<int32_t>(input.size()));
    EXPECT_EQ(back, input);
}

TEST(BlockCompressor, EndMarkerAddsAWordOnlyWhenBitsAreLeft) {
    // Among many prefixes some end exactly on a word boundary; expectWellFormed checks that
    // the size is then the stream's own words and no extra one.
    const auto text = textInput(700);
    size_t onBoundary = 0;
    for (size_t length = 12; length <= text.size(); ++length) {
        const std::vector<uint8_t> input(text.begin(), text.begin() + length);
        const auto packed = pack(input, 9);
        if (packed.empty()) continue;
        expectWellFormed(packed);
        // A stream of exactly 96 bits must give 10 + 12 = 22 bytes; a coder that always flushed
        // one more word would give 26. The count makes sure that at least one prefix really ends
        // that way.
        onBoundary += traceTokens(packed).tokens.back().bitEnd % 32 == 0;
    }
    EXPECT_GT(onBoundary, 0u);
}

TEST(BlockCompressor, NoChecksumOneWritesZero) {
    const auto input = textInput(5000);
    const auto with = compress(input, 4096, 0);
    const auto without = compress(input, 4096, 1);
    const auto two = compress(input, 4096, 2);
    ASSERT_FALSE(with.empty());
    EXPECT_EQ(readBlockHeader(with.data(), with.size())->checksum,
              blockChecksum(input.data(), input.size()));
    EXPECT_EQ(readBlockHeader(without.data(), without.size())->checksum, 0u);
    // Only the value 1 turns the checksum off; 2 gives the same block as 0.
    EXPECT_EQ(two, with);
    // The first 10 bytes are the header with the checksum in its last four, so everything compared
    // here is stream, which must not depend on the flag.
    EXPECT_TRUE(std::equal(with.begin() + 10, with.end(), without.begin() + 10, without.end()));
}

// Progress calls as the compressor makes them.
struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    size_t cancelAtCall = 0; // 1-based; 0 never
    int32_t cancelWhenConsumed = -1;
};
// Global because the stored callback is a plain function that receives just two counts and has no
// pointer to its log.
ProgressLog progressLog;

// Records the call before deciding on the answer, so a cancelled call is in the log too and the
// first call has number 1. Returning 0 asks the compressor to stop.
int32_t recordProgress(int32_t consumed, int32_t produced) {
    progressLog.calls.emplace_back(consumed, produced);
    if (progressLog.calls.size() == progressLog.cancelAtCall) return 0;
    return consumed == progressLog.cancelWhenConsumed ? 0 : 1;
}

// The stored callback outlives a test, so TearDown removes it; otherwise later tests would go on
// writing to the log.
class PackProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        progressLog = {};
        setPackProgressCallback(recordProgress);
    }
    void TearDown() override { setPackProgressCallback(nullptr); }
};

TEST_F(PackProgress, IsCalledAfterEvery96thStepAndOnceAtTheEnd) {
    const auto input = concat(textInput(20000), binaryInput(10000));
    const auto packed = pack(input, 6);
    ASSERT_FALSE(packed.empty());

    // Steps are the tokens that output bytes, except the setup's byte 0.
    const auto trace = traceTokens(packed);
    std::vector<std::pair<int32_t, int32_t>> expected;
    size_t steps = 0;
    bool firstByte = true;
    for (const auto& token : trace.tokens) {
        if (!test::outputsBytes(token.kind)) continue;
        if (firstByte) {
            firstByte = false;
            continue;
        }
        // The count reported as consumed is where the 96th step starts, not where it ends. The
        // produced count holds the 10 header bytes and only the words already full: at bit 100
        // that is 10 + 3 * 4 = 22.
        if (++steps % 96 == 0) {
            expected.emplace_back(static_cast<int32_t>(token.position),
                                  static_cast<int32_t>(10 + token.bitEnd / 32 * 4));
        }
    }
    // The last token is the end marker, and the final call comes before it is written, so the bits
    // are taken from the token before it.
    const uint64_t bitsBeforeEnd = trace.tokens[trace.tokens.size() - 2].bitEnd;
    expected.emplace_back(static_cast<int32_t>(input.size()),
                          static_cast<int32_t>(10 + bitsBeforeEnd / 32 * 4));
    // Guards against an input so short that the comparison would cover little more than the final
    // call.
    ASSERT_GT(expected.size(), 10u);
    EXPECT_EQ(progressLog.calls, expected);

    // The callback only watches: without it the bytes are the same.
    setPackProgressCallback(nullptr);
    EXPECT_EQ(pack(input, 6), packed);
}

TEST_F(PackProgress, CountsNoStepForByteZero) {
    // 97 bytes with no repeats within reach make 96 steps after byte 0, each one byte.
    std::vector<uint8_t> input;
    // All 200 values differ: multiples of 5 from 0 to 245, raised by 0 to 3 in each group of 50.
    // No match is possible, so step n starts at position n.
    for (int n = 0; n < 200; ++n)
        input.push_back(static_cast<uint8_t>(n % 50 * 5 + n / 50));
    pack(input, 0);
    ASSERT_FALSE(progressLog.calls.empty());
    // If byte 0 counted as a step, the 96th would start at 95.
    EXPECT_EQ(progressLog.calls[0].first, 96);
}

TEST_F(PackProgress, ZeroAnswerCancels) {
    const auto input = textInput(30000);
    progressLog.cancelAtCall = 1;
    EXPECT_TRUE(pack(input, 5).empty());
    // The cancelling call must be the last one, so the final report at the end of the input is not
    // made either.
    EXPECT_EQ(progressLog.calls.size(), 1u);

    progressLog = {};
    progressLog.cancelAtCall = 3;
    EXPECT_TRUE(pack(input, 5).empty());
    EXPECT_EQ(progressLog.calls.size(), 3u);
}

TEST_F(PackProgress, FinalCallsAnswerIsIgnored) {
    const auto input = textInput(30000);
    // Calls during the work report the start of a step, which lies below the input's size, so only
    // the final call is answered with 0.
    progressLog.cancelWhenConsumed = static_cast<int32_t>(input.size());
    const auto packed = pack(input, 5);
    EXPECT_FALSE(packed.empty());
    EXPECT_EQ(progressLog.calls.back().first, static_cast<int32_t>(input.size()));
}

TEST_F(PackProgress, IncompressibleInputFailsBeforeTheEnd) {
    const auto input = randomBytes(30000);
    EXPECT_TRUE(pack(input, 5).empty());
    ASSERT_FALSE(progressLog.calls.empty());
    // The compressor gives up as soon as it cannot win, without reaching the final call that
    // reports the whole input.
    EXPECT_LT(progressLog.calls.back().first, static_cast<int32_t>(input.size()));
}

// A context's own progress report takes the place of the stored callback.
TEST_F(PackProgress, AContextsReportTakesThePlaceOfTheStoredOne) {
    const auto input = textInput(30000);
    const auto packed = pack(input, 6);
    const auto stored = progressLog.calls;
    ASSERT_FALSE(stored.empty());

    // The type is qualified because the fixture has the same name. The lambda drops the context
    // pointer and logs like the stored callback, so the two lists of calls can be compared
    // directly.
    const kelp::PackProgress report{
        [](void*, int32_t consumed, int32_t produced) { return recordProgress(consumed, produced); },
        nullptr};
    CompressorContext context;
    progressLog = {};
    std::vector<uint8_t> out(input.size() + 8);
    setPackProgressCallback(nullptr); // the stored callback must not be what is called
    const int32_t size =
        context.pack(input.data(), out.data(), static_cast<uint32_t>(input.size()), 6, report);
    ASSERT_GT(size, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), packed);
    EXPECT_EQ(progressLog.calls, stored);

    // The same context is used again after a finished pack, and a cancelled one must return 0
    // without another report.
    progressLog = {};
    progressLog.cancelAtCall = 2;
    EXPECT_EQ(context.pack(input.data(), out.data(), static_cast<uint32_t>(input.size()), 6, report),
              0);
    EXPECT_EQ(progressLog.calls.size(), 2u);
}

// Working memory as the compressor asks for it.
struct AllocationLog {
    int requests = 0;
    int failAt = 0; // 1-based; 0 never
    std::vector<void*> live;
    int releases = 0;
};
AllocationLog allocationLog;

// A refused request is counted as well but never enters the live list, so a compressor that
// released it would trip the check in countingRelease.
void* countingAllocate(size_t size) {
    if (++allocationLog.requests == allocationLog.failAt) return nullptr;
    void* block = std::malloc(size);
    std::memset(block, 0xFF, size); // the compressor must not rely on a zeroing allocator
    allocationLog.live.push_back(block);
    return block;
}

void countingRelease(void* block) {
    ++allocationLog.releases;
    auto it = std::find(allocationLog.live.begin(), allocationLog.live.end(), block);
    // The fatal assertion returns from this function at once, which keeps erase and free away from
    // an unknown pointer.
    ASSERT_NE(it, allocationLog.live.end()) << "released a block it never obtained";
    allocationLog.live.erase(it);
    std::free(block);
}

TEST(BlockCompressor, ReleasesWorkingMemoryOnEveryPath) {
    const auto input = textInput(5000);
    allocationLog = {};
    // One side works in memory filled with 0xFF and the other in zeroed memory, so equal blocks
    // show that the output does not depend on what the memory held.
    EXPECT_EQ(compress(input, 4096, 0, countingAllocate, countingRelease), compress(input, 4096));
    EXPECT_EQ(allocationLog.requests, 3);
    EXPECT_TRUE(allocationLog.live.empty());

    // With the third request refused there are 3 requests and 2 releases: the compressor stops
    // asking at the first failure and gives back just what it had obtained.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        allocationLog = {};
        allocationLog.failAt = failAt;
        EXPECT_TRUE(compress(input, 4096, 0, countingAllocate, countingRelease).empty());
        EXPECT_EQ(allocationLog.requests, failAt);
        EXPECT_EQ(allocationLog.releases, failAt - 1);
        EXPECT_TRUE(allocationLog.live.empty());
    }

    // Giving up on incompressible data comes after all three allocations, so all three must be
    // released although no block results.
    allocationLog = {};
    EXPECT_TRUE(compress(randomBytes(5000), 4096, 0, countingAllocate, countingRelease).empty());
    EXPECT_EQ(allocationLog.releases, 3);
    EXPECT_TRUE(allocationLog.live.empty());
}

// Frozen outputs: any change to the coder's choices shows here, on every platform and build.
TEST(BlockCompressor, OutputIsFrozen) {
    // The frozen values also depend on the input generators, so a change in those breaks this test
    // without any change in the coder. The length of over 120000 bytes leaves the windows of the
    // three levels, 1024, 32768 and 65536, at their full size.
    const auto input = concat(concat(textInput(90000, 8), binaryInput(30000)), runsInput());
    struct Frozen {
        int32_t level;
        size_t size;
        uint32_t crc;
    };
    for (const Frozen& f : {Frozen{0, 35734, 0x3D71776Eu}, Frozen{5, 32310, 0x9DC091F4u},
                            Frozen{9, 32050, 0x7C6F5E92u}}) {
        const auto packed = pack(input, f.level);
        EXPECT_EQ(packed.size(), f.size) << f.level;
        EXPECT_EQ(crc32(packed.data(), packed.size()), f.crc) << f.level;
    }
}

} // namespace
} // namespace kelp
