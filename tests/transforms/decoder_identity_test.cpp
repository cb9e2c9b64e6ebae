// The fast block decoder must answer exactly what the plain reference decoder answers, for
// sound blocks and for every damaged one: the same result, and the same bytes on success.

#include "transforms/block_compressor.h"
#include "transforms/optimal_parser.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"
#include "transforms/packed_block_watch.h"

#include "tests/transforms/block_builder.h"
#include "tests/transforms/pack_helper.h"
#include "tests/transforms/reference_decoder.h"
#include "tests/transforms/test_inputs.h"
#include "tests/transforms/token_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kelp {
namespace {

using test::BlockBuilder;

using test::pack;

void expectSameWatched(const std::vector<uint8_t>& block, size_t capacity, size_t step,
                       const std::string& what);

// Both decoders on one block, each into a destination of `capacity` bytes that starts with
// the same filler (the checksum covers bytes a short stream never writes).
void expectSameAnswer(const std::vector<uint8_t>& block, size_t capacity, const std::string& what) {
    std::vector<uint8_t> fast(capacity, 0xA5);
    std::vector<uint8_t> plain(capacity, 0xA5);
    const int32_t fastResult =
        unpackBlockBounded(block.data(), block.size(), fast.data(), fast.size());
    const int32_t plainResult =
        reference::unpackBlockBounded(block.data(), block.size(), plain.data(), plain.size());
    ASSERT_EQ(fastResult, plainResult) << what;
    // Reports after every token for half the blocks (by their length), after a step of a
    // few hundred bytes for the others.
    const size_t step = block.size() % 2 == 0 ? 1 : 300;
    expectSameWatched(block, capacity, step,
                      what + ", watched in steps of " + std::to_string(step));
    if (fastResult > 0) {
        ASSERT_TRUE(fast == plain) << what;
        // A block the bounded form accepts reads the same through the trusting form.
        std::vector<uint8_t> trusting(capacity, 0xA5);
        ASSERT_EQ(unpackBlock(block.data(), trusting.data()), fastResult) << what;
        ASSERT_TRUE(trusting == plain) << what;
    }
}

// What a watcher of the expansion sees: the bytes each report makes final, copied at once,
// and the block's checksum taken in steps over them.
struct Watcher {
    const uint8_t* destination = nullptr;
    std::vector<uint8_t> seen;
    BlockChecksum checksum;
    size_t reports = 0;
    bool steady = true; // every report at least a step past the one before
    size_t step = 1;
    size_t stopAt = SIZE_MAX; // the report that answers false

    static bool report(void* context, size_t produced) {
        auto& w = *static_cast<Watcher*>(context);
        if (produced < w.seen.size() + w.step) w.steady = false;
        w.seen.insert(w.seen.end(), w.destination + w.seen.size(), w.destination + produced);
        w.checksum.advance(w.destination, produced);
        return ++w.reports != w.stopAt;
    }
};

// The watched form answers what the bounded form answers, but for a failing checksum, which
// it leaves to the watcher: the bytes reported were final when reported, and the watcher's
// checksum in steps is the block's. Without the checksum the reference decoder tells what a
// watched success must give.
void expectSameWatched(const std::vector<uint8_t>& block, size_t capacity, size_t step,
                       const std::string& what) {
    std::vector<uint8_t> fast(capacity, 0xA5);
    const int32_t fastResult =
        unpackBlockBounded(block.data(), block.size(), fast.data(), fast.size());
    std::vector<uint8_t> watched(capacity, 0xA5);
    Watcher watcher;
    watcher.destination = watched.data();
    watcher.step = step;
    const int32_t result = unpackBlockWatched(block.data(), block.size(), watched.data(),
                                              watched.size(), {&Watcher::report, &watcher, step});
    ASSERT_TRUE(watcher.steady) << what;
    ASSERT_LE(watcher.seen.size(), capacity) << what;
    ASSERT_TRUE(std::equal(watcher.seen.begin(), watcher.seen.end(), watched.begin())) << what;
    const auto header = readBlockHeader(block.data(), block.size());
    if (fastResult > 0) {
        ASSERT_EQ(result, fastResult) << what;
        ASSERT_TRUE(watched == fast) << what;
        if (header->checksum != 0) {
            EXPECT_EQ(watcher.checksum.finish(watched.data(), header->unpackedSize),
                      header->checksum)
                << what;
        }
        return;
    }
    if (result == 0) return;
    // Only the checksum failed: the same stream without one succeeds with these bytes.
    ASSERT_TRUE(header && header->checksum != 0) << what;
    EXPECT_NE(blockChecksum(watched.data(), header->unpackedSize), header->checksum) << what;
    auto unchecked = block;
    std::fill(unchecked.begin() + 6, unchecked.begin() + 10, 0);
    std::vector<uint8_t> plain(capacity, 0xA5);
    ASSERT_EQ(reference::unpackBlockBounded(unchecked.data(), unchecked.size(), plain.data(),
                                            plain.size()),
              result)
        << what;
    ASSERT_TRUE(plain == watched) << what;
}

size_t capacityFor(const std::vector<uint8_t>& block) {
    const auto header = readBlockHeader(block.data(), block.size());
    if (!header) return 1;
    return header->unpackedSize < 70000 ? header->unpackedSize : 70000;
}

// A token's kind with what sets its decoding path apart: a literal mode's width, an offset
// width below, at or above the compressor's, a copy's distance class and whether it overlaps.
using TokenKindAndForm = std::pair<test::TokenKind, int>;

// `distance`: the copy's distance, which a repeat match takes from the token before.
TokenKindAndForm formOf(const test::Token& token, uint64_t distance) {
    using test::TokenKind;
    switch (token.kind) {
    case TokenKind::LITERAL_MODE:
        return {token.kind, static_cast<int>(token.value)};
    case TokenKind::OFFSET_WIDTH:
        return {token.kind, token.value < 8 ? 0 : token.value <= 10 ? 1 : 2};
    case TokenKind::MATCH:
    case TokenKind::REPEAT_MATCH:
        return {token.kind, (distance < 8       ? 0
                             : distance < 65536 ? 1
                                                : 2) +
                                (token.length > distance ? 3 : 0)};
    default:
        return {token.kind, 0};
    }
}

std::vector<TokenKindAndForm> everyForm() {
    using test::TokenKind;
    std::vector<TokenKindAndForm> forms = {
        {TokenKind::LITERAL, 0},      {TokenKind::ZERO_BYTE, 0},      {TokenKind::ONE_BYTE_COPY, 0},
        {TokenKind::SHORT_MATCH, 0},  {TokenKind::LITERAL_BLOCKS, 0}, {TokenKind::END, 0},
        {TokenKind::LITERAL_MODE, 7}, {TokenKind::LITERAL_MODE, 8},   {TokenKind::OFFSET_WIDTH, 0},
        {TokenKind::OFFSET_WIDTH, 2}};
    for (int form : {0, 1, 2, 3, 4})
        forms.push_back({TokenKind::MATCH, form});
    for (int form : {0, 1, 3, 4})
        forms.push_back({TokenKind::REPEAT_MATCH, form});
    return forms;
}

std::vector<std::vector<uint8_t>> soundBlocks() {
    std::vector<std::vector<uint8_t>> blocks;
    const std::vector<std::vector<uint8_t>> inputs = {
        test::textInput(3000, 2), test::binaryInput(2000), test::runsInput(),
        test::concat(test::textInput(700), std::vector<uint8_t>(900, 0xE1)),
        test::concat(test::binaryInput(30000), test::textInput(40000, 9))};
    for (const auto& input : inputs) {
        for (int32_t level : {0, 5, 9}) {
            auto packed = pack(input, level);
            if (!packed.empty()) blocks.push_back(std::move(packed));
        }
    }
    // What the compressor never writes: literal blocks, the 5- and 6-bit offset-width forms,
    // long overlapping copies, no checksum.
    std::vector<uint8_t> raw = test::randomBytes(512, 4);
    std::vector<uint8_t> expected = raw;
    expected.insert(expected.end(), {'a', 0});
    blocks.push_back(
        BlockBuilder().literalBlocks(raw).literalMode7('a').literal(0, 7).zeroByte().end().block(
            static_cast<uint32_t>(expected.size()),
            blockChecksum(expected.data(), expected.size())));
    blocks.push_back(BlockBuilder()
                         .literalMode8()
                         .literal('x', 8)
                         .literal('y', 8)
                         .literal('z', 8)
                         .repeatMatch(300)
                         .shortMatch(2, 5)
                         .offsetWidth(5, 9)
                         .match(3, 40, 9)
                         .offsetWidth(6, 4)
                         .match(20, 7, 4)
                         .oneByteCopy(14)
                         .end()
                         .block(364));
    return blocks;
}

TEST(DecoderIdentity, SameAnswerOnSoundBlocks) {
    for (const auto& block : soundBlocks()) {
        const size_t capacity = capacityFor(block);
        expectSameAnswer(block, capacity, "sound block of " + std::to_string(block.size()));
        // A destination larger than needed changes nothing.
        expectSameAnswer(block, capacity + 100, "roomy destination");
    }
}

TEST(DecoderIdentity, SameAnswerOnEveryTruncationAndTrailingBytes) {
    for (const auto& block : soundBlocks()) {
        const size_t capacity = capacityFor(block);
        // Every cut of the small blocks, a spread of cuts of the large ones.
        const size_t stride = block.size() > 3000 ? 97 : 1;
        for (size_t length = 0; length < block.size(); length += stride) {
            const std::vector<uint8_t> cut(block.begin(), block.begin() + length);
            expectSameAnswer(cut, capacity, "cut to " + std::to_string(length));
        }
        for (size_t extra = 1; extra <= 5; ++extra) {
            auto longer = block;
            longer.insert(longer.end(), extra, 0xFF);
            expectSameAnswer(longer, capacity, "trailing " + std::to_string(extra));
        }
    }
}

TEST(DecoderIdentity, SameAnswerOnEveryBitFlipAndCheckslessDamage) {
    for (const auto& sound : soundBlocks()) {
        if (sound.size() > 3000) continue; // the small ones cover every token kind
        for (bool keepChecksum : {true, false}) {
            auto block = sound;
            // Without a checksum a damaged stream can succeed with other bytes: both must
            // then give the same ones.
            if (!keepChecksum) {
                for (size_t n = 6; n < 10 && n < block.size(); ++n)
                    block[n] = 0;
            }
            for (size_t bit = 2 * 8; bit < block.size() * 8; ++bit) {
                auto flipped = block;
                flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                expectSameAnswer(flipped, capacityFor(flipped), "bit " + std::to_string(bit));
            }
        }
    }
}

TEST(DecoderIdentity, SameAnswerOnDamagedTokens) {
    struct Case {
        std::string name;
        std::vector<uint8_t> block;
    };
    const std::vector<Case> cases = {
        {"literal before any literal mode", BlockBuilder().literal(1, 8).end().block(1)},
        {"copy before the first byte",
         BlockBuilder().literalMode8().shortMatch(1, 2).end().block(2)},
        {"distance 0",
         BlockBuilder().literalMode8().literal(1, 8).rawMatch(3, 0, 8, 2).end().block(9)},
        {"output beyond the size",
         BlockBuilder().literalMode8().literal(1, 8).repeatMatch(10).end().block(5)},
        {"offset width 0", BlockBuilder().literalMode8().offsetWidth(4, 0).end().block(1)},
        {"gamma beyond 32 bits", BlockBuilder()
                                     .literalMode8()
                                     .literal(1, 8)
                                     .prefix(PREFIX_MATCH)
                                     .bits(0xFFFFFFFFFFull, 40)
                                     .end()
                                     .block(9)},
        {"no end marker (the stream fills its word exactly)",
         BlockBuilder().literalMode8().literal(1, 8).zeroByte().zeroByte().block(3)},
        {"gamma of 31 value bits, a distance far before the first byte",
         BlockBuilder()
             .literalMode8()
             .literal(1, 8)
             .prefix(PREFIX_MATCH)
             .bits(0x3FFFFFFFFFFFFFFEull, 62)
             .bits(0, 8)
             .bits(0, 2)
             .end()
             .block(9)},
        {"literal blocks cut short", BlockBuilder()
                                         .literalMode8()
                                         .escape()
                                         .bits(ESCAPE_LITERAL_BLOCKS, 1)
                                         .bits(0xAB, 8)
                                         .block(256)},
    };
    for (const Case& c : cases) {
        expectSameAnswer(c.block, capacityFor(c.block), c.name);
        std::vector<uint8_t> out(capacityFor(c.block));
        EXPECT_EQ(unpackBlockBounded(c.block.data(), c.block.size(), out.data(), out.size()), 0)
            << c.name;
    }
}

// Inputs of random pieces: text in either case, noise (literal blocks), runs, near and far
// repeats of earlier bytes, so that the optimal parser's whole-format output takes every
// token kind and offset width where it pays.
std::vector<uint8_t> randomPieces(uint32_t seed, size_t length) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < length) {
        const uint32_t kind = test::nextRandom(seed) % 6;
        const size_t size = 16 + test::nextRandom(seed) % 3000;
        if (kind == 0) {
            auto text = test::textInput(size, seed);
            if (test::nextRandom(seed) % 2 == 0) {
                for (uint8_t& c : text)
                    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
            }
            bytes = test::concat(bytes, text);
        } else if (kind == 1) {
            bytes = test::concat(bytes, test::randomBytes(size, seed));
        } else if (kind == 2) {
            bytes.insert(bytes.end(), size % 400, static_cast<uint8_t>(test::nextRandom(seed)));
        } else if (!bytes.empty()) { // a copy from anywhere before, often overlapping its end
            const size_t from = test::nextRandom(seed) % bytes.size();
            const size_t count = kind == 3 ? size % 40 + 2 : size;
            for (size_t n = 0; n < count; ++n)
                bytes.push_back(bytes[from + n]);
        }
    }
    bytes.resize(length);
    return bytes;
}

TEST(DecoderIdentity, SameBytesOnRandomWholeFormatBlocks) {
    OptimalParser parser;
    std::set<TokenKindAndForm> seen;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        const std::vector<uint8_t> input = randomPieces(seed, 20000 + seed * 8000);
        const uint32_t window = OPTIMAL_WINDOW_SMALLEST << (seed % 11);
        std::vector<uint8_t> block(input.size() + 8);
        const int32_t size = parser.pack(input.data(), block.data(),
                                         static_cast<uint32_t>(input.size()), {window, true});
        ASSERT_GT(size, 0) << seed;
        block.resize(static_cast<size_t>(size));
        const std::string what = "seed " + std::to_string(seed);
        expectSameAnswer(block, input.size(), what);
        std::vector<uint8_t> out(input.size());
        ASSERT_EQ(unpackBlockBounded(block.data(), block.size(), out.data(), out.size()),
                  static_cast<int32_t>(input.size()))
            << what;
        ASSERT_TRUE(out == input) << what;
        uint64_t lastDistance = LAST_DISTANCE_INITIAL;
        for (const test::Token& token : test::traceTokens(block).tokens) {
            if (token.kind == test::TokenKind::MATCH || token.kind == test::TokenKind::SHORT_MATCH)
                lastDistance = token.value;
            seen.insert(formOf(token, token.kind == test::TokenKind::REPEAT_MATCH ? lastDistance
                                                                                  : token.value));
        }
    }
    // The generator reaches every form the decoder tells apart.
    for (const TokenKindAndForm& form : everyForm())
        EXPECT_TRUE(seen.count(form) != 0) << static_cast<int>(form.first) << " " << form.second;
}

TEST(DecoderIdentity, WatchedExpansionStopsWhenTheWatcherSaysSo) {
    const std::vector<uint8_t> block = pack(test::textInput(20000, 3), 9);
    ASSERT_FALSE(block.empty());
    const auto header = readBlockHeader(block.data(), block.size());
    for (size_t stopAt : {size_t{1}, size_t{3}}) {
        std::vector<uint8_t> out(header->unpackedSize);
        Watcher watcher;
        watcher.destination = out.data();
        watcher.step = 1000;
        watcher.stopAt = stopAt;
        EXPECT_EQ(unpackBlockWatched(block.data(), block.size(), out.data(), out.size(),
                                     {&Watcher::report, &watcher, 1000}),
                  0);
        EXPECT_EQ(watcher.reports, stopAt);
    }
    // No way to report, or no step, is refused.
    std::vector<uint8_t> out(header->unpackedSize);
    EXPECT_EQ(unpackBlockWatched(block.data(), block.size(), out.data(), out.size(),
                                 {nullptr, nullptr, 1}),
              0);
    Watcher watcher;
    EXPECT_EQ(unpackBlockWatched(block.data(), block.size(), out.data(), out.size(),
                                 {&Watcher::report, &watcher, 0}),
              0);
}

// The checksum in steps equals the one-shot checksum for every length and every way of
// cutting it into steps, tails shorter than a word included.
TEST(DecoderIdentity, ChecksumInStepsIsTheBlocksChecksum) {
    const std::vector<uint8_t> bytes = test::randomBytes(67, 5);
    for (size_t length = 0; length <= bytes.size(); ++length) {
        for (size_t step : {1, 3, 4, 7, 64}) {
            BlockChecksum checksum;
            for (size_t available = 0; available < length; available += step)
                checksum.advance(bytes.data(), available);
            ASSERT_EQ(checksum.finish(bytes.data(), length), blockChecksum(bytes.data(), length))
                << length << " in steps of " << step;
        }
    }
}

} // namespace
} // namespace kelp
