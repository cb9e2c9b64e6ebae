// The fast block decoder must answer exactly what the plain reference decoder answers, for
// sound blocks and for every damaged one: the same result, and the same bytes on success.

#include "transforms/block_compressor.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include "tests/transforms/block_builder.h"
#include "tests/transforms/pack_helper.h"
#include "tests/transforms/reference_decoder.h"
#include "tests/transforms/test_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp {
namespace {

using test::BlockBuilder;

using test::pack;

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
    if (fastResult > 0) {
        ASSERT_TRUE(fast == plain) << what;
        // A block the bounded form accepts reads the same through the trusting form.
        std::vector<uint8_t> trusting(capacity, 0xA5);
        ASSERT_EQ(unpackBlock(block.data(), trusting.data()), fastResult) << what;
        ASSERT_TRUE(trusting == plain) << what;
    }
}

size_t capacityFor(const std::vector<uint8_t>& block) {
    const auto header = readBlockHeader(block.data(), block.size());
    if (!header) return 1;
    return header->unpackedSize < 70000 ? header->unpackedSize : 70000;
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

} // namespace
} // namespace kelp
