// The optimal parser: its blocks expand with both decoders to the input, its costs are the
// bits the writer emits, the default settings keep to what level-9 blocks use, and the packer
// behind --optimal is never larger than level 9.

#include "transforms/optimal_parser.h"

#include "transforms/bit_costs.h"
#include "transforms/crc32.h"
#include "transforms/packed_block.h"

#include "tests/transforms/pack_helper.h"
#include "tests/transforms/reference_decoder.h"
#include "tests/transforms/test_inputs.h"
#include "tests/transforms/token_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelp {
namespace {

using test::TokenKind;

// The name labels failures through SCOPED_TRACE and is also a key: BeatsLevel9 picks its inputs by
// comparing it with a list of strings. Rename an entry in both places, because a listed name that
// matches no entry is passed over without a comparison.
struct Input {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Text whose words go from lower case to upper case halfway, so that literal modes change.
std::vector<uint8_t> shiftingText() {
    // From index 15000 on, each lower-case letter loses 32, so 'a' (97) becomes 'A' (65). Other
    // bytes stay as they are, and the length stays 30000.
    std::vector<uint8_t> bytes = test::textInput(30000, 7);
    for (size_t n = 15000; n < bytes.size(); ++n)
        if (bytes[n] >= 'a' && bytes[n] <= 'z') bytes[n] = static_cast<uint8_t>(bytes[n] - 32);
    return bytes;
}

// Noise, then the same noise again: only a window of more than its length finds the copy.
std::vector<uint8_t> farRepeat(size_t length) {
    // With length 70000 each byte of the second half has its copy exactly 70000 back: beyond a
    // 65536-byte window, within one of 1 << 20. The seed is fixed, so the table entry and the test
    // that builds its own far repeat work on the same bytes.
    std::vector<uint8_t> noise = test::randomBytes(length, 23);
    return test::concat(noise, noise);
}

// Text with stretches of noise: where literal blocks pay.
std::vector<uint8_t> textAndNoise() {
    std::vector<uint8_t> bytes;
    // The noise stretches grow from 1500 to 3000 bytes in steps of 300, 13500 bytes in all among
    // 18000 of text, which makes 31500. UsesLiteralBlocksWhereTheyPay and the segment counts
    // further down lean on these sizes.
    for (uint32_t k = 0; k < 6; ++k) {
        bytes = test::concat(bytes, test::textInput(3000, k + 1));
        bytes = test::concat(bytes, test::randomBytes(1500 + 300 * k, k + 40));
    }
    return bytes;
}

const std::vector<Input>& inputs() {
    // Built once, at the first call, and handed out by const reference, so the tests share one set
    // of bytes and none of them can change what another sees.
    static const std::vector<Input> table = {
        {"fourteen bytes", {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
        {"twenty zeros", std::vector<uint8_t>(20, 0)},
        {"short text", test::textInput(700)},
        {"text", test::textInput(120000)},
        {"shifting text", shiftingText()},
        {"binary", test::binaryInput(90000)},
        {"runs", test::runsInput()},
        {"zeros", std::vector<uint8_t>(300000, 0)},
        {"text and noise", textAndNoise()},
        {"noise", test::randomBytes(20000)},
        {"far repeat", farRepeat(70000)},
        {"text then binary", test::concat(test::textInput(60000, 3), test::binaryInput(80000))},
    };
    return table;
}

struct Setting {
    const char* name;
    OptimalSettings settings;
};

const std::vector<Setting>& settings() {
    // The first field is the window in bytes, the second is wholeFormat, and a third, the segment,
    // is left at its default here. The empty braces take the defaults for all of them, the
    // settings held to level-9 limits.
    static const std::vector<Setting> table = {
        {"level-9 readers", {}},
        {"whole format, 64 KiB", {65536, true}},
        {"whole format, 1 MiB", {1u << 20, true}},
        {"whole format, 1 KiB", {1024, true}},
    };
    return table;
}

std::vector<uint8_t> parse(const std::vector<uint8_t>& input, const OptimalSettings& settings) {
    // The block is written into a buffer of packDestinationSize bytes and then cut to the size the
    // parser returned. A result of zero or less becomes an empty vector, which is how the callers
    // recognise that the input was refused. Each call uses a new parser, so no state passes from
    // one input to the next.
    std::vector<uint8_t> block(packDestinationSize(input.size()));
    OptimalParser parser;
    const int32_t size =
        parser.pack(input.data(), block.data(), static_cast<uint32_t>(input.size()), settings);
    block.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return block;
}

void expectExpandsToInput(const std::vector<uint8_t>& block, const std::vector<uint8_t>& input) {
    // The 0xEE fill makes a byte that a decoder leaves unwritten differ from the input, unless the
    // input holds 0xEE there. The buffers are one byte longer than the limit given to the
    // decoders, and that byte is dropped before the comparison because comparing vectors also
    // compares their lengths.
    std::vector<uint8_t> fast(input.size() + 1, 0xEE), plain(input.size() + 1, 0xEE);
    // These are EXPECT checks, not ASSERT, so when one decoder fails the other still runs, and the
    // messages tell whether one or both disagree with the block.
    EXPECT_EQ(unpackBlockBounded(block.data(), block.size(), fast.data(), input.size()),
              static_cast<int32_t>(input.size()));
    EXPECT_EQ(reference::unpackBlockBounded(block.data(), block.size(), plain.data(), input.size()),
              static_cast<int32_t>(input.size()));
    fast.pop_back();
    plain.pop_back();
    EXPECT_EQ(fast, input) << "fast decoder";
    EXPECT_EQ(plain, input) << "reference decoder";
}

TEST(OptimalParser, EveryBlockExpandsToItsInputWithBothDecoders) {
    for (const Input& input : inputs()) {
        for (const Setting& setting : settings()) {
            SCOPED_TRACE(input.name + ", " + setting.name);
            const std::vector<uint8_t> block = parse(input.bytes, setting.settings);
            if (block.empty()) continue; // did not pay: checked below
            EXPECT_LE(block.size(), input.bytes.size());
            expectExpandsToInput(block, input.bytes);
        }
    }
}

// Checks both answers of the parser, so that the `continue` on an empty block in the other tests
// cannot hide a parser that refuses too much or too little. Nine bytes are too few, while twenty
// zeros have to pack.
TEST(OptimalParser, PacksWhatPaysAndRefusesWhatDoesNot) {
    EXPECT_TRUE(parse(test::randomBytes(20000), {}).empty()) << "noise does not pay";
    EXPECT_TRUE(parse({1, 2, 3, 4, 5, 6, 7, 8, 9}, {}).empty()) << "too short for a block";
    EXPECT_FALSE(parse(std::vector<uint8_t>(20, 0), {}).empty());
    // A copy 70,000 bytes back: out of reach of the default window, in reach of 1 MiB.
    const std::vector<uint8_t> far = farRepeat(70000);
    EXPECT_TRUE(parse(far, {}).empty());
    const std::vector<uint8_t> wide = parse(far, {1u << 20, true});
    ASSERT_FALSE(wide.empty());
    // The limit is 140000 * 6 / 10 = 84000 bytes. The first half is noise and takes about its own
    // 70000, so the limit leaves some 14000 for the second half and is met only if that half is
    // mostly copied.
    EXPECT_LT(wide.size(), far.size() * 6 / 10);
}

// Each token's cost in the parser's model, from what the trace read back.
uint64_t modelCost(const test::Token& token, unsigned literalWidth, unsigned offsetWidth) {
    // What `value` means depends on the kind: the offset for a match, the new width for the two
    // mode tokens. Only a literal's cost depends on the literal width in force, and only a full
    // match's on the offset width in force. The other kinds cost the same under any widths.
    const auto length = static_cast<uint32_t>(token.length);
    const auto value = static_cast<uint32_t>(token.value);
    switch (token.kind) {
    case TokenKind::LITERAL:
        return bits::literal(literalWidth);
    case TokenKind::ZERO_BYTE:
        return bits::ZERO_BYTE;
    case TokenKind::ONE_BYTE_COPY:
        return bits::ONE_BYTE_COPY;
    case TokenKind::SHORT_MATCH:
        return bits::SHORT_MATCH;
    case TokenKind::REPEAT_MATCH:
        return bits::repeatMatch(length);
    case TokenKind::MATCH:
        return bits::match(value, length, offsetWidth);
    case TokenKind::LITERAL_MODE:
        return bits::literalMode(value);
    case TokenKind::OFFSET_WIDTH:
        return bits::offsetWidth(value);
    case TokenKind::LITERAL_BLOCKS:
        // A run of blocks pays its start once, then a fixed price for each LITERAL_BLOCK_SIZE
        // bytes. The division is exact as long as the run is a whole number of blocks.
        return bits::LITERAL_BLOCK_RUN_START + length / LITERAL_BLOCK_SIZE * bits::LITERAL_BLOCK;
    case TokenKind::END:
        return bits::END_MARKER;
    }
    // Reached only for a kind the switch does not list. Zero cannot equal the bits such a token
    // took in the stream, so a new kind without a cost here fails the comparison instead of
    // passing unnoticed.
    return 0;
}

TEST(OptimalParser, CostModelIsTheBitsTheWriterEmitsTokenByToken) {
    for (const Input& input : inputs()) {
        for (const Setting& setting : settings()) {
            SCOPED_TRACE(input.name + ", " + setting.name);
            const std::vector<uint8_t> block = parse(input.bytes, setting.settings);
            if (block.empty()) continue;
            const test::Trace trace = test::traceTokens(block);
            ASSERT_TRUE(trace.complete);
            // The widths start as a block starts, literal width 0 and the initial offset width,
            // and then follow the mode tokens. They have to be updated after the comparison, since
            // a token that changes a width is priced in the state before it.
            unsigned literalWidth = 0, offsetWidth = OFFSET_WIDTH_INITIAL;
            uint64_t bitsBefore = 0;
            for (size_t t = 0; t < trace.tokens.size(); ++t) {
                const test::Token& token = trace.tokens[t];
                // The width in force is the one before the token: an offset-width token's
                // own cost depends only on the width it carries.
                EXPECT_EQ(token.bitEnd - bitsBefore, modelCost(token, literalWidth, offsetWidth))
                    << "token " << t << " at output " << token.position;
                if (token.kind == TokenKind::LITERAL_MODE)
                    literalWidth = static_cast<unsigned>(token.value);
                if (token.kind == TokenKind::OFFSET_WIDTH)
                    offsetWidth = static_cast<unsigned>(token.value);
                // bitEnd counts from the start of the stream, so a token's own size is the
                // difference from the previous token's end. This has to move on for every kind of
                // token, or the next difference would cover two.
                bitsBefore = token.bitEnd;
            }
            // The stream is the tokens, filled to the next word and no further.
            EXPECT_EQ(block.size(), BLOCK_HEADER_SIZE + (bitsBefore + 31) / 32 * 4);
        }
    }
}

TEST(OptimalParser, DefaultSettingsKeepToWhatLevel9BlocksUse) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        const std::vector<uint8_t> block = parse(input.bytes, {});
        if (block.empty()) continue;
        const std::optional<BlockHeader> header = readBlockHeader(block.data(), block.size());
        ASSERT_TRUE(header);
        // The header's checksum is taken over the unpacked input, not over the packed stream.
        EXPECT_EQ(header->checksum, blockChecksum(input.bytes.data(), input.bytes.size()));
        const test::Trace trace = test::traceTokens(block);
        ASSERT_TRUE(trace.complete);
        ASSERT_FALSE(trace.tokens.empty());
        EXPECT_EQ(trace.tokens.front().kind, TokenKind::LITERAL_MODE);
        // `width` is the offset width in force, needed to see that the next one is larger.
        // bitsBefore gives each token's size, as in the cost test.
        uint64_t width = OFFSET_WIDTH_INITIAL, bitsBefore = 0;
        for (const test::Token& token : trace.tokens) {
            switch (token.kind) {
            case TokenKind::OFFSET_WIDTH:
                EXPECT_EQ(token.bitEnd - bitsBefore, 16u) << "the 4-bit form";
                EXPECT_GT(token.value, width) << "widths only grow";
                EXPECT_LE(token.value, 10u);
                // A wider offset may only appear once the output is long enough to need it: width
                // 9 after position 49152, width 10 after 65536. A switch at exactly 49152 would
                // already fail.
                if (token.value == 9) {
                    EXPECT_GT(token.position, 49152u);
                }
                if (token.value == 10) {
                    EXPECT_GT(token.position, 65536u);
                }
                width = token.value;
                break;
            case TokenKind::MATCH:
            case TokenKind::SHORT_MATCH:
            case TokenKind::ONE_BYTE_COPY:
                // For these three kinds `value` is the distance back. It has to stay under 65536
                // and may not exceed the bytes already put out, or the copy would start before the
                // output. Repeat matches fall to the default case and are not checked here.
                EXPECT_LT(token.value, 65536u) << "at output " << token.position;
                EXPECT_LE(token.value, token.position);
                break;
            default:
                break;
            }
            bitsBefore = token.bitEnd;
        }
    }
}

TEST(OptimalParser, WholeFormatUsesWiderOffsetsWhereTheyPay) {
    // Many copies from 70,000 bytes and more back, each from elsewhere, over a 1 MiB
    // window: a width beyond level 9's pays.
    std::vector<uint8_t> input = test::randomBytes(70000, 31);
    uint32_t seed = 5;
    for (int piece = 0; piece < 400; ++piece) {
        // The remainder is below 69900, so the 40 bytes copied end before 69940 and come from the
        // original noise, never from an earlier piece. How far back a source lies varies: the last
        // piece is appended at 86359, where sources up to 20823 are 65536 bytes or more away.
        const size_t from = test::nextRandom(seed) * 4 % 69900;
        input.insert(input.end(), input.begin() + static_cast<ptrdiff_t>(from),
                     input.begin() + static_cast<ptrdiff_t>(from + 40));
        // One byte after each copy, the low 8 bits of the piece number, ends the match there
        // unless it happens to equal the byte after the source. That keeps the copies apart as
        // many separate matches.
        input.push_back(static_cast<uint8_t>(piece));
    }
    const std::vector<uint8_t> block = parse(input, {1u << 20, true});
    ASSERT_FALSE(block.empty());
    expectExpandsToInput(block, input);
    bool farMatch = false, otherWidth = false;
    for (const test::Token& token : test::traceTokens(block).tokens) {
        if (token.kind == TokenKind::MATCH && token.value >= 65536) farMatch = true;
        // Default settings stop at width 10, so a width above it shows that wholeFormat lifted the
        // limit. One such token and one match of 65536 or more are enough.
        if (token.kind == TokenKind::OFFSET_WIDTH && token.value > 10) otherWidth = true;
    }
    EXPECT_TRUE(farMatch);
    EXPECT_TRUE(otherWidth);
}

TEST(OptimalParser, UsesLiteralBlocksWhereTheyPay) {
    const std::vector<uint8_t> input = textAndNoise();
    const std::vector<uint8_t> block = parse(input, {});
    ASSERT_FALSE(block.empty());
    // Counts the bytes carried by literal-block runs; bytes sent as single literals do not count.
    // The input has 13500 bytes of noise, and the test asks for 6144 of them or more in blocks, so
    // the exact split is left to the parser.
    uint64_t raw = 0;
    for (const test::Token& token : test::traceTokens(block).tokens)
        if (token.kind == TokenKind::LITERAL_BLOCKS) raw += token.length;
    EXPECT_GE(raw, 6 * 1024u);
}

TEST(OptimalParser, BeatsLevel9) {
    // Not a figure to hold it to, only the direction: text and binary data come out smaller.
    for (const char* name : {"text", "binary", "shifting text", "text then binary"}) {
        SCOPED_TRACE(name);
        for (const Input& input : inputs()) {
            if (input.name != name) continue;
            EXPECT_LT(parse(input.bytes, {}).size(), test::pack(input.bytes, 9).size());
        }
    }
}

TEST(OptimalCompressor, NeverLargerThanLevel9AndTheSameBytesEveryTime) {
    // Kept across the whole double loop, so before its last pack it has worked through 47 others
    // of different sizes and windows. Anything left over from one of them that influenced a choice
    // would show as a difference from the fresh compressor.
    OptimalCompressor reused;
    for (const Input& input : inputs()) {
        for (const Setting& setting : settings()) {
            SCOPED_TRACE(input.name + ", " + setting.name);
            const auto length = static_cast<uint32_t>(input.bytes.size());
            std::vector<uint8_t> first(packDestinationSize(length)),
                again(packDestinationSize(length));
            OptimalCompressor fresh;
            const int32_t size =
                fresh.pack(input.bytes.data(), first.data(), length, setting.settings);
            // A compressor that packed other inputs before gives the same bytes.
            const int32_t repeated =
                reused.pack(input.bytes.data(), again.data(), length, setting.settings);
            // An ASSERT, because both buffers are cut to the same `size` next, and comparing them
            // means nothing if the sizes differ.
            ASSERT_EQ(size, repeated);
            first.resize(static_cast<size_t>(size));
            again.resize(static_cast<size_t>(size));
            EXPECT_EQ(first, again);

            const std::vector<uint8_t> level9 = test::pack(input.bytes, 9);
            // Where level 9 refuses the input there is no size to compare with. The compressor may
            // refuse too, with 0, or succeed, and then the block still has to expand. Where level
            // 9 does pack, a refusal is an error.
            if (level9.empty()) {
                if (size != 0) expectExpandsToInput(first, input.bytes);
                continue;
            }
            ASSERT_NE(size, 0) << "level 9 packed it";
            EXPECT_LE(first.size(), level9.size());
            expectExpandsToInput(first, input.bytes);
        }
    }
}

// Frozen outputs: the same bytes on every platform and build (the Windows build runs this
// too), and any change to the parser's choices shows here; the last one in segments of
// 4 KiB, so that the writing across segment boundaries is frozen too.
TEST(OptimalParser, OutputIsFrozen) {
    // The expected values depend on the input generators and their seeds as much as on the parser:
    // a change to textInput, binaryInput or runsInput moves them as well. After an intended
    // change, replace size and crc together for each setting.
    const auto input = test::concat(
        test::concat(test::textInput(90000, 8), test::binaryInput(30000)), test::runsInput());
    struct Frozen {
        OptimalSettings settings;
        size_t size;
        uint32_t crc;
    };
    for (const Frozen& f :
         {Frozen{{}, 30118, 0xCA8DECEFu}, Frozen{{1u << 20, true}, 30030, 0xC8627647u},
          Frozen{{4096, true, 4096}, 31706, 0x6B6E3615u}}) {
        const std::vector<uint8_t> block = parse(input, f.settings);
        EXPECT_EQ(block.size(), f.size) << f.settings.wholeFormat << " " << f.settings.window;
        EXPECT_EQ(crc32(block.data(), block.size()), f.crc)
            << f.settings.wholeFormat << " " << f.settings.window;
    }
}

// Progress callback and its record in one. `report` is static so that it can be passed as a plain
// function, and finds its log through the context pointer; the log therefore has to outlive the
// pack call. It answers 1 to go on and 0 to stop. With stopAfter at SIZE_MAX it never stops.
struct ProgressLog {
    std::vector<int32_t> consumed;
    size_t stopAfter = SIZE_MAX;
    static int32_t report(void* context, int32_t consumed, int32_t) {
        auto& log = *static_cast<ProgressLog*>(context);
        log.consumed.push_back(consumed);
        return log.consumed.size() >= log.stopAfter ? 0 : 1;
    }
};

TEST(OptimalCompressor, ReportsProgressAndStopsWhenAsked) {
    const std::vector<uint8_t> input = test::textInput(200000);
    const auto length = static_cast<uint32_t>(input.size());
    std::vector<uint8_t> block(packDestinationSize(length));
    OptimalCompressor compressor;

    ProgressLog log;
    ASSERT_NE(compressor.pack(input.data(), block.data(), length, {}, {ProgressLog::report, &log}),
              0);
    ASSERT_FALSE(log.consumed.empty());
    // The last report has to name the full length, so a caller showing progress ends at the whole
    // input. Equal neighbours are allowed below, falling ones are not.
    EXPECT_EQ(log.consumed.back(), static_cast<int32_t>(length));
    for (size_t n = 1; n < log.consumed.size(); ++n)
        EXPECT_GE(log.consumed[n], log.consumed[n - 1]);

    ProgressLog stop;
    // The very first report already answers 0. The pack then returns 0, the same value as for
    // input that does not pay, so a caller that needs to tell the two apart has to remember that
    // it asked for the stop.
    stop.stopAfter = 1;
    EXPECT_EQ(compressor.pack(input.data(), block.data(), length, {}, {ProgressLog::report, &stop}),
              0);
}

// Segments: the same bytes however the runner runs the parses, on inputs that cross many
// segment boundaries (small segments through the setting).
namespace segments {

// Runs the parses on `threads` threads, each taking the next index left, so that parses
// finish out of order and at once; checks every index is run exactly once.
RunSegments threaded(unsigned threads) {
    // `threads` is captured by value because the returned function outlives this call. The
    // counter, mutex and set below are captured by reference in the workers, which is sound
    // because they are joined before the function returns.
    return [threads](size_t count, const std::function<void(size_t)>& parse) {
        std::atomic<size_t> next{0};
        std::mutex seenMutex;
        std::multiset<size_t> seen;
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                // fetch_add hands out the old value, so no two threads get the same index. With a
                // count of 3 and 4 threads, three of the calls return 0, 1 and 2; later ones
                // return 3 or more and end their thread.
                for (size_t i; (i = next.fetch_add(1)) < count;) {
                    parse(i);
                    // Locked only after the parse, to guard the set. Holding it during the parse
                    // would run the segments one at a time and defeat the purpose of this runner.
                    const std::lock_guard<std::mutex> lock(seenMutex);
                    seen.insert(i);
                }
            });
        }
        for (std::thread& thread : pool)
            thread.join();
        // Read without the lock, since the threads are joined. A multiset keeps repeats: the total
        // together with one of each index below `count` rules out missing, doubled and
        // out-of-range indices.
        EXPECT_EQ(seen.size(), count);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(seen.count(i), 1u) << i;
    };
}

void reversed(size_t count, const std::function<void(size_t)>& parse) {
    // The test sits before the decrement takes effect, so the unsigned index works down to 0 and
    // stops: a count of 3 gives 2, 1, 0, and a count of 0 gives nothing. A parse that relied on an
    // earlier segment being finished would give other bytes here.
    for (size_t i = count; i-- > 0;)
        parse(i);
}

struct Runner {
    const char* name;
    RunSegments run;
};

const std::vector<Runner>& runners() {
    static const std::vector<Runner> table = {
        {"reverse order", reversed}, {"4 threads", threaded(4)}, {"7 threads", threaded(7)}};
    return table;
}

// Noise alone does not pay, but each repeat lies one piece length back. For the 3000-byte piece
// used below that is well inside the 8 KiB window, so the block packs and has matches that reach
// across segment boundaries.
std::vector<uint8_t> tenTimes(const std::vector<uint8_t>& piece) {
    std::vector<uint8_t> bytes;
    for (int n = 0; n < 10; ++n)
        bytes = test::concat(bytes, piece);
    return bytes;
}

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    OptimalSettings settings;
    size_t segmentsAtLeast; // boundaries the input crosses + 1, with the segment in force
};

const std::vector<Case>& cases() {
    // The expected counts are lower bounds from length over segment width: 30000 / 4096 gives 7
    // and 50000 / 4096 gives 12. The repeated noise asks for 4096-byte segments but has an
    // 8192-byte window, which sets the width, so 30000 / 8192 gives 3. A new case has to follow
    // the same rule.
    static const std::vector<Case> table = {
        // The default window: a segment is never narrower than it.
        {"text, binary, runs; level-9 readers",
         test::concat(test::concat(test::textInput(150000, 4), test::binaryInput(100000)),
                      test::runsInput()),
         {OPTIMAL_WINDOW_COMPATIBLE, false, OPTIMAL_SEGMENT_SMALLEST},
         4},
        {"shifting text; whole format, 4 KiB", shiftingText(), {4096, true, 4096}, 7},
        {"text and noise; whole format, 1 KiB, 5000-byte segments",
         textAndNoise(),
         {1024, true, 5000},
         5},
        {"noise ten times; whole format, 8 KiB",
         tenTimes(test::randomBytes(3000, 8)),
         {8192, true, 4096},
         3},
        {"zeros; whole format, 4 KiB", std::vector<uint8_t>(50000, 0), {4096, true, 4096}, 12},
    };
    return table;
}

std::vector<uint8_t> parseWith(const std::vector<uint8_t>& input, const OptimalSettings& settings,
                               const RunSegments& run, size_t* segmentCount = nullptr) {
    std::vector<uint8_t> block(packDestinationSize(input.size()));
    OptimalParser parser;
    // Wraps the runner to note how many segments the parser asks for, then passes the call on. An
    // empty `run` means the sequential runSegmentsInOrder. If the parser never calls the runner,
    // *segmentCount keeps the caller's value, which is why callers start it at 0.
    const RunSegments counting = [&](size_t count, const std::function<void(size_t)>& parse) {
        if (segmentCount) *segmentCount = count;
        if (run)
            run(count, parse);
        else
            runSegmentsInOrder(count, parse);
    };
    const int32_t size = parser.pack(input.data(), block.data(),
                                     static_cast<uint32_t>(input.size()), settings, {}, counting);
    block.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return block;
}

TEST(OptimalSegments, EveryRunnerGivesTheBytesOfTheSequentialOne) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        size_t count = 0;
        const std::vector<uint8_t> sequential = parseWith(c.bytes, c.settings, {}, &count);
        // Checked before the runners are compared, since two refused inputs would give equal empty
        // vectors and prove nothing.
        ASSERT_FALSE(sequential.empty());
        EXPECT_GE(count, c.segmentsAtLeast);
        expectExpandsToInput(sequential, c.bytes);
        for (const Runner& runner : runners()) {
            SCOPED_TRACE(runner.name);
            EXPECT_EQ(parseWith(c.bytes, c.settings, runner.run), sequential);
        }
        // One segment for the whole input: another cut, other bytes, the same input back.
        OptimalSettings whole = c.settings;
        whole.segment = static_cast<uint32_t>(c.bytes.size());
        size_t one = 0;
        const std::vector<uint8_t> unsplit = parseWith(c.bytes, whole, {}, &one);
        EXPECT_EQ(one, 1u);
        expectExpandsToInput(unsplit, c.bytes);
    }
}

TEST(OptimalSegments, WrittenStreamKeepsToTheFormatAcrossSegmentBoundaries) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> block = parseWith(c.bytes, c.settings, threaded(3));
        ASSERT_FALSE(block.empty());
        const test::Trace trace = test::traceTokens(block);
        ASSERT_TRUE(trace.complete);
        ASSERT_FALSE(trace.tokens.empty());
        EXPECT_EQ(trace.tokens.front().kind, TokenKind::LITERAL_MODE);
        // No token that changes nothing: a literal between two literal modes, a match between
        // two offset widths, and for level-9 readers widths that only grow.
        uint64_t width = OFFSET_WIDTH_INITIAL;
        // Both start as true because the first change of each kind after the opening token needs
        // nothing before it.
        bool literalSince = true, matchSince = true;
        for (size_t t = 1; t < trace.tokens.size(); ++t) {
            const test::Token& token = trace.tokens[t];
            switch (token.kind) {
            case TokenKind::LITERAL_MODE:
                EXPECT_TRUE(literalSince) << "token " << t;
                literalSince = false;
                break;
            // Literal blocks do not count here: their cost does not depend on the literal width,
            // so a mode followed only by blocks would be wasted bits. For the same reason only
            // MATCH, not short or repeat matches, justifies an offset width below.
            case TokenKind::LITERAL:
                literalSince = true;
                break;
            case TokenKind::OFFSET_WIDTH:
                EXPECT_TRUE(matchSince) << "token " << t;
                // With wholeFormat a width may also shrink, so the general rule is only that it
                // changes. The stricter rule of growing up to 10 applies to the case with level-9
                // readers.
                EXPECT_NE(token.value, width) << "token " << t;
                if (!c.settings.wholeFormat) {
                    EXPECT_GT(token.value, width) << "widths only grow for level-9 readers";
                    EXPECT_LE(token.value, 10u);
                }
                width = token.value;
                matchSince = false;
                break;
            case TokenKind::MATCH:
                matchSince = true;
                break;
            default:
                break;
            }
        }
    }
}

TEST(OptimalSegments, CompressorGivesTheSameBytesForEveryRunnerAndStopsWhenAsked) {
    // The first case is the one with wholeFormat off, and its input crosses several segment
    // boundaries, so there are reports from more than one parse.
    const Case& c = cases().front();
    const auto length = static_cast<uint32_t>(c.bytes.size());
    const auto packWith = [&](const RunSegments& run, PackProgress progress = {}) {
        std::vector<uint8_t> block(packDestinationSize(length));
        OptimalCompressor compressor;
        const int32_t size =
            compressor.pack(c.bytes.data(), block.data(), length, c.settings, progress, run);
        block.resize(size > 0 ? static_cast<size_t>(size) : 0);
        return block;
    };
    const std::vector<uint8_t> sequential = packWith({});
    ASSERT_FALSE(sequential.empty());
    EXPECT_LE(sequential.size(), test::pack(c.bytes, 9).size());
    expectExpandsToInput(sequential, c.bytes);
    for (const Runner& runner : runners()) {
        SCOPED_TRACE(runner.name);
        EXPECT_EQ(packWith(runner.run), sequential);

        // Reports come one at a time from the parses' threads and reach the whole input; a
        // stop asked by the second report makes the pack answer 0.
        struct Log {
            std::atomic<int> inside{0};
            std::atomic<bool> overlapped{false};
            std::mutex mutex;
            std::vector<int32_t> consumed;
            size_t stopAt = SIZE_MAX;
            static int32_t report(void* context, int32_t consumed, int32_t) {
                auto& log = *static_cast<Log*>(context);
                // fetch_add returns how many calls were already inside, so anything but 0 means
                // two reports ran at once. The flag is only ever set, never cleared, so a single
                // overlap is still seen after the pack.
                if (log.inside.fetch_add(1) != 0) log.overlapped = true;
                size_t reports;
                {
                    // The lock keeps the vector intact even if reports do overlap, so that shows
                    // as a failed check and not as a data race. The count is read under the same
                    // lock, so each report decides on its own number.
                    const std::lock_guard<std::mutex> lock(log.mutex);
                    log.consumed.push_back(consumed);
                    reports = log.consumed.size();
                }
                log.inside.fetch_sub(1);
                return reports >= log.stopAt ? 0 : 1;
            }
        };
        Log all;
        EXPECT_EQ(packWith(runner.run, {Log::report, &all}), sequential);
        EXPECT_FALSE(all.overlapped);
        ASSERT_FALSE(all.consumed.empty());
        EXPECT_EQ(all.consumed.back(), static_cast<int32_t>(length));
        // This holds for the reversed runner too, where the last segment is parsed first.
        // `consumed` therefore has to be a running total of work done, not the position of the
        // segment that reports.
        EXPECT_TRUE(std::is_sorted(all.consumed.begin(), all.consumed.end()));
        Log stop;
        stop.stopAt = 2;
        EXPECT_TRUE(packWith(runner.run, {Log::report, &stop}).empty());
    }
}

} // namespace segments

} // namespace
} // namespace kelp
