/*
 * Checks the block decoders against streams built token by token, with the expected bytes worked
 * out apart from the decoder. goodBlocks and damagedBlocks make tables of named cases. The cases
 * go through the bounded form, which is told the source length and the capacity, and, where the
 * case allows, through the unbounded form, which gets two bare pointers. Both answer the number of
 * bytes produced and 0 for a refusal, so an empty expansion and a refused block give the same
 * answer. The last tests take a block from packBlock and cut it short or flip one bit at a time.
 */
#include "transforms/block_compressor.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include "tests/transforms/block_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {
namespace {

using test::BlockBuilder;

// Copies the characters without a terminating zero, so the size of the result is the length of the
// text.
std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Distinct-looking bytes, so that a copy from the wrong distance shows.
std::vector<uint8_t> patternBytes(size_t count, uint32_t seed = 1) {
    // The generator wraps modulo 2^32, so a seed gives the same bytes on every run. Bits 16 to 23
    // are taken because the low byte of such a generator repeats after 256 steps, which would hide
    // a copy whose distance is wrong by 256.
    std::vector<uint8_t> bytes(count);
    for (size_t n = 0; n < count; ++n) {
        seed = seed * 1103515245u + 12345u;
        bytes[n] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// The copy rule, written out for expected results: byte by byte, low to high.
void appendCopy(std::vector<uint8_t>& out, size_t distance, size_t length) {
    // The source index is taken from the growing size, so it moves forward with the output and can
    // reach bytes this same call appended. The distance must lie between 1 and the size of out, or
    // the index falls outside the vector.
    for (size_t n = 0; n < length; ++n)
        out.push_back(out[out.size() - distance]);
}

// The size of the destination is the capacity handed to the decoder, so callers must size the
// vector before the call. It is not resized to the answer here.
int32_t unpackBounded(const std::vector<uint8_t>& block, std::vector<uint8_t>& destination) {
    return unpackBlockBounded(block.data(), block.size(), destination.data(), destination.size());
}

TEST(BlockChecksum, GivesTheWorkedExamples) {
    struct Case {
        std::string_view data;
        uint32_t checksum;
    };
    // Below four bytes there is no whole word and the checksum is 0. Five bytes already give two
    // words, at 0 and at 1, sharing the bytes "bcd".
    for (const Case& c : {Case{"", 0}, Case{"abc", 0}, Case{"abcd", 0xACA5A6A2u},
                          Case{"abcde", 0xD8C2CCC1u}, Case{"abcdefgh", 0xC5C3C1CCu}}) {
        const auto bytes = bytesOf(c.data);
        EXPECT_EQ(blockChecksum(bytes.data(), bytes.size()), c.checksum) << c.data;
    }
}

TEST(BlockChecksum, TailWordOverlapsTheWordBeforeIt) {
    // "abcdefg": words at 0 and at 3, so changing byte 3 changes both words.
    auto bytes = bytesOf("abcdefg");
    const uint32_t before = blockChecksum(bytes.data(), bytes.size());
    bytes[6] = 'G'; // only in the overlapping word
    EXPECT_NE(blockChecksum(bytes.data(), bytes.size()), before);
}

TEST(BlockHeader, ReadsMagicSizeAndChecksum) {
    // Two magic bytes come first, then the size and the checksum, four bytes each with the lowest
    // first: 04 03 02 01 reads as 0x01020304. That makes 10 bytes, and the two after them belong
    // to the token stream.
    const std::vector<uint8_t> block = {0x51, 0x4D, 0x04, 0x03, 0x02, 0x01,
                                        0xDD, 0xCC, 0xBB, 0xAA, 0x00, 0x00};
    const auto header = readBlockHeader(block.data(), block.size());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->unpackedSize, 0x01020304u);
    EXPECT_EQ(header->checksum, 0xAABBCCDDu);

    // One byte less than the header is refused, and so is a null pointer even when the length
    // given with it would be enough.
    EXPECT_FALSE(readBlockHeader(block.data(), 9).has_value());
    EXPECT_FALSE(readBlockHeader(nullptr, 10).has_value());
    auto wrong = block;
    wrong[1] = 'N';
    EXPECT_FALSE(readBlockHeader(wrong.data(), wrong.size()).has_value());
}

TEST(GammaCode, WritesTheWorkedExamplesAndTheDecoderReadsThem) {
    struct Case {
        uint32_t value;
        std::string_view bits;
    };
    // The value starts as 1. Each pair holds the next lower bit and then a flag, 1 when another
    // pair follows. For 10 the pairs 01 11 00 carry the bits 0, 1, 0, so the value goes 1, 2, 5,
    // 10. The smallest value a code can hold is therefore 2.
    const std::vector<Case> cases = {{2, "00"},     {3, "10"},     {4, "0100"},
                                     {5, "0110"},   {6, "1100"},   {7, "1110"},
                                     {8, "010100"}, {9, "010110"}, {10, "011100"}};
    for (const Case& c : cases) {
        EXPECT_EQ(BlockBuilder().gamma(c.value).bitString(), c.bits) << c.value;

        // A repeat match of that length after one byte repeats it value times.
        const auto block =
            BlockBuilder().literalMode8().literal('x', 8).repeatMatch(c.value).end().block(c.value +
                                                                                           1);
        // A repeat match is allowed here although no distance was coded before it, so the decoder
        // has to start out with distance 1. For value 4 the literal and the match give five bytes
        // of 'x'.
        std::vector<uint8_t> out(c.value + 1);
        EXPECT_EQ(unpackBounded(block, out), static_cast<int32_t>(c.value + 1));
        EXPECT_EQ(out, std::vector<uint8_t>(c.value + 1, 'x'));
    }
}

// The token codes are named once and shared by the coder, the decoders and the builder of
// the tests; here they meet the bit patterns of the format written out by hand.
TEST(TokenCodes, EveryTokenHasTheBitsOfTheFormat) {
    struct Case {
        std::string_view name;
        BlockBuilder tokens;
        std::string bits; // fields apart by spaces
    };
    // One literal block is 256 raw bytes, so its zeros are 2048 bits. A single flag bit after each
    // block says whether another one follows.
    const std::string block(2048, '0');
    // Some codes double as escapes. A short match holds its distance in 7 bits and its length less
    // 2 in 2 bits, and distance 0 turns those 2 bits into the end marker (00) or the size of an
    // offset width field (01, 10, 11). A one-byte copy stores its distance plus 1 in 4 bits, which
    // leaves 0001 for the zero byte and 0000 for literal modes and literal blocks.
    const std::vector<Case> cases = {
        {"8-bit literal", BlockBuilder().literal('A', 8), "1 01000001"},
        {"7-bit literal", BlockBuilder().literal(5, 7), "1 0000101"},
        {"zero byte", BlockBuilder().zeroByte(), "001 0001"},
        {"one-byte copy from 1", BlockBuilder().oneByteCopy(1), "001 0010"},
        {"one-byte copy from 14", BlockBuilder().oneByteCopy(14), "001 1111"},
        {"short match of 5 at 3", BlockBuilder().shortMatch(3, 5), "000 0000011 11"},
        {"short match of 2 at 127", BlockBuilder().shortMatch(127, 2), "000 1111111 00"},
        {"repeat match of 3", BlockBuilder().repeatMatch(3), "01 00 10"},
        // g = (300 >> 8) + 3 = 4, low part 300 & 0xFF = 0x2C.
        {"match at 300", BlockBuilder().match(300, 2, 8), "01 0100 00101100 00"},
        {"8-bit literal mode", BlockBuilder().literalMode8(), "001 0000 0 1"},
        {"7-bit literal mode, base 0x41", BlockBuilder().literalMode7(0x41),
         "001 0000 0 0 01000001"},
        {"offset width 9, 4-bit form", BlockBuilder().offsetWidth(4, 9), "000 0000000 01 1001"},
        {"offset width 17, 5-bit form", BlockBuilder().offsetWidth(5, 17), "000 0000000 10 10001"},
        {"offset width 31, 6-bit form", BlockBuilder().offsetWidth(6, 31), "000 0000000 11 011111"},
        {"one literal block", BlockBuilder().literalBlocks(std::vector<uint8_t>(256, 0)),
         "001 0000 1 " + block + " 0"},
        {"two literal blocks", BlockBuilder().literalBlocks(std::vector<uint8_t>(512, 0)),
         "001 0000 1 " + block + " 1 " + block + " 0"},
        {"end marker", BlockBuilder().end(), "000 0000000 00"},
    };
    for (const Case& c : cases) {
        // The spaces just set the fields apart for the reader and must go before the comparison,
        // because bitString gives the bits without gaps.
        std::string expected = c.bits;
        std::erase(expected, ' ');
        EXPECT_EQ(c.tokens.bitString(), expected) << c.name;
    }
}

struct GoodBlock {
    std::string name;
    std::vector<uint8_t> block;
    std::vector<uint8_t> expected;
};

// Size and checksum are both taken from the expected bytes. For four bytes or more, the decoder's
// own verification therefore has to agree with the expected result as well.
GoodBlock withChecksum(std::string name, const BlockBuilder& tokens,
                       const std::vector<uint8_t>& expected) {
    const uint32_t size = static_cast<uint32_t>(expected.size());
    return {std::move(name), tokens.block(size, blockChecksum(expected.data(), size)), expected};
}

std::vector<GoodBlock> goodBlocks() {
    std::vector<GoodBlock> cases;
    cases.push_back(withChecksum(
        "8-bit literals stand as they are",
        BlockBuilder().literalMode8().literal('A', 8).literal(0xFF, 8).end(), {'A', 0xFF}));
    // 0x41 + 0x05 is 0x46 and 0x41 + 0x7F is 0xC0. The second mode token replaces the base, and
    // 0xF0 + 0x20 = 0x110 keeps its low byte 0x10.
    cases.push_back(withChecksum("7-bit literals add the base modulo 256",
                                 BlockBuilder()
                                     .literalMode7(0x41)
                                     .literal(0x05, 7)
                                     .literal(0x7F, 7)
                                     .literalMode7(0xF0)
                                     .literal(0x20, 7)
                                     .end(),
                                 {0x46, 0xC0, 0x10}));
    // With a, b, 0, 0 written, the copy from 3 back reads index 4 - 3 = 1, which is 'b'.
    cases.push_back(withChecksum("zero byte and one-byte copies",
                                 BlockBuilder()
                                     .literalMode8()
                                     .literal('a', 8)
                                     .literal('b', 8)
                                     .zeroByte()
                                     .oneByteCopy(1)
                                     .oneByteCopy(3)
                                     .end(),
                                 {'a', 'b', 0, 0, 'b'}));
    {
        std::vector<uint8_t> expected = patternBytes(14);
        BlockBuilder tokens;
        tokens.literalMode8();
        for (uint8_t byte : expected)
            tokens.literal(byte, 8);
        // Distance 14 is the largest that the 4-bit field can hold. With 14 bytes written it
        // reaches exactly the first one.
        tokens.oneByteCopy(14).end();
        expected.push_back(expected[0]);
        cases.push_back(withChecksum("one-byte copy from 14 back", tokens, expected));
    }
    {
        // The literal gives one byte and the match 300. A repeat match gets no length bonus, so
        // its coded length is the full 300.
        std::vector<uint8_t> expected(301, 'q');
        cases.push_back(withChecksum(
            "repeat match of 300 at distance 1 after one byte",
            BlockBuilder().literalMode8().literal('q', 8).repeatMatch(300).end(), expected));
        // The same run as a new-distance match: 296 + the bonus 4 of distance 1.
        cases.push_back(withChecksum(
            "new-distance match of 300 at distance 1",
            BlockBuilder().literalMode8().literal('q', 8).rawMatch(3, 1, 8, 296).end(), expected));
    }
    // The short match adds "de", the one-byte copy reads index 8 - 5 = 3 and adds 'd', and the
    // repeat match then copies "dedd" from 3 back. Had the one-byte copy replaced the remembered
    // distance with 5, the last four bytes would be "efde".
    cases.push_back(
        withChecksum("repeat match reuses the short match's distance across a one-byte copy",
                     BlockBuilder()
                         .literalMode8()
                         .literal('a', 8)
                         .literal('b', 8)
                         .literal('c', 8)
                         .literal('d', 8)
                         .literal('e', 8)
                         .literal('f', 8)
                         .shortMatch(3, 2)
                         .oneByteCopy(5)
                         .repeatMatch(4)
                         .end(),
                     bytesOf("abcdefdeddedd")));
    {
        std::vector<uint8_t> expected = bytesOf("xyz");
        // Three bytes are there and five are copied, so the last two come from the copy itself and
        // the result is "xyzxyzxy".
        appendCopy(expected, 3, 5);
        cases.push_back(withChecksum("short match longer than its distance repeats",
                                     BlockBuilder()
                                         .literalMode8()
                                         .literal('x', 8)
                                         .literal('y', 8)
                                         .literal('z', 8)
                                         .shortMatch(3, 5)
                                         .end(),
                                     expected));
    }

    // New-distance matches in every length-bonus class, after raw literal blocks.
    struct BonusCase {
        uint32_t distance;
        uint32_t bonus;
    };
    // The distances sit on both sides of each step: up to 127 adds 4, 128 to 638 adds nothing, 639
    // to 14334 adds 1, 14335 to 65535 adds 2, and from 65536 on it is 3.
    for (const BonusCase& c : {BonusCase{127, 4}, BonusCase{128, 0}, BonusCase{638, 0},
                               BonusCase{639, 1}, BonusCase{14334, 1}, BonusCase{14335, 2},
                               BonusCase{65535, 2}, BonusCase{65536, 3}, BonusCase{70001, 3}}) {
        // Rounds up to whole literal blocks, and to more bytes than the distance, so that the
        // match starts inside the output. Distance 127 gets 256 bytes and distance 70001 gets 274
        // blocks, or 70144 bytes.
        std::vector<uint8_t> expected = patternBytes((c.distance / 256 + 1) * 256, c.distance);
        // The tokens have to be built before expected grows, since the literal blocks are taken
        // from it. The length coded is 2, and the decoder adds the bonus by itself: at distance
        // 127 the copy is 6 bytes long.
        const BlockBuilder tokens =
            BlockBuilder().literalBlocks(expected).literalMode8().match(c.distance, 2, 8).end();
        appendCopy(expected, c.distance, 2 + c.bonus);
        cases.push_back(
            withChecksum("match at distance " + std::to_string(c.distance), tokens, expected));
    }

    {
        // Two literal blocks in one run, then ordinary tokens; the base does not apply to them.
        std::vector<uint8_t> expected = patternBytes(512, 7);
        const BlockBuilder tokens = BlockBuilder()
                                        .literalMode7(0x41)
                                        .literalBlocks(expected)
                                        .literal(0x05, 7)
                                        .shortMatch(2, 3)
                                        .end();
        // 0x41 + 0x05 = 0x46 shows that the base set before the blocks is still in force after
        // them. The short match then alternates the last block byte and 0x46.
        expected.push_back(0x46);
        appendCopy(expected, 2, 3);
        cases.push_back(withChecksum("literal block run of two blocks", tokens, expected));
    }
    {
        // Raw blocks carry full bytes, so they need no literal mode, unlike the single literals
        // that damagedBlocks expects to be refused.
        const std::vector<uint8_t> expected = patternBytes(256, 9);
        cases.push_back(withChecksum("literal blocks before any literal-mode token",
                                     BlockBuilder().literalBlocks(expected).end(), expected));
    }

    // The offset width in each token form changes how later matches read their low part.
    struct WidthCase {
        unsigned form;
        uint32_t width;
        uint32_t distance;
    };
    // The width splits the distance. For 600 at width 9 the gamma part is (600 >> 9) + 3 = 4 and
    // the low part 600 - 512 = 88, while for 5 at width 1 they are 5 and 1. A decoder that stayed
    // at the starting width of 8 would read the fields apart at the wrong bits.
    for (const WidthCase& c : {WidthCase{4, 9, 600}, WidthCase{4, 10, 1000}, WidthCase{5, 1, 5},
                               WidthCase{5, 17, 300}, WidthCase{6, 31, 700}}) {
        // 1024 bytes are four whole literal blocks and more than the largest distance in the
        // table, 1000.
        std::vector<uint8_t> expected = patternBytes(1024, c.width);
        const BlockBuilder tokens = BlockBuilder()
                                        .literalBlocks(expected)
                                        .offsetWidth(c.form, c.width)
                                        .literalMode8()
                                        .match(c.distance, 3, c.width)
                                        .end();
        appendCopy(expected, c.distance, 3 + lengthBonus(c.distance));
        cases.push_back(withChecksum("offset width " + std::to_string(c.width) + " in the " +
                                         std::to_string(c.form) + "-bit form",
                                     tokens, expected));
    }

    // These last two cases skip withChecksum and leave the checksum argument out, so the header
    // holds 0 and the result is not verified.
    cases.push_back({"blocks below 4 bytes carry checksum 0 and are not verified",
                     BlockBuilder().literalMode8().literal('h', 8).literal('i', 8).end().block(2),
                     bytesOf("hi")});
    // With checksum 0 a stream that stops short still answers what it produced.
    cases.push_back({"checksum 0: short output answers its own count",
                     BlockBuilder().literalMode8().literal('a', 8).end().block(5), bytesOf("a")});
    return cases;
}

TEST(UnpackBlock, ExpandsEveryTokenKindInBothForms) {
    for (const GoodBlock& c : goodBlocks()) {
        SCOPED_TRACE(c.name);
        const auto header = readBlockHeader(c.block.data(), c.block.size());
        ASSERT_TRUE(header.has_value());
        const size_t size = header->unpackedSize;

        // The buffer follows the size in the header, which may be more than what is produced: one
        // case declares 5 bytes and yields 1. Hence the resize to the expected size before the
        // bytes are compared.
        std::vector<uint8_t> bounded(size);
        ASSERT_EQ(unpackBounded(c.block, bounded), static_cast<int32_t>(c.expected.size()));
        bounded.resize(c.expected.size());
        EXPECT_EQ(bounded, c.expected);

        std::vector<uint8_t> unbounded(size);
        ASSERT_EQ(unpackBlock(c.block.data(), unbounded.data()),
                  static_cast<int32_t>(c.expected.size()));
        unbounded.resize(c.expected.size());
        EXPECT_EQ(unbounded, c.expected);

        // Bytes after the last word belong to whatever follows the block.
        auto padded = c.block;
        padded.insert(padded.end(), {0xFF, 0xFF, 0xFF});
        // The bounded form is told the longer length here, so this also shows that decoding ends
        // at the end marker and not at the end of the source.
        std::vector<uint8_t> again(size);
        EXPECT_EQ(unpackBounded(padded, again), static_cast<int32_t>(c.expected.size()));
    }
}

TEST(UnpackBlock, EmptyExpansionAnswersZero) {
    const auto block = BlockBuilder().literalMode8().end().block(0);
    // One byte is allocated although the capacity passed is 0, because an empty vector may have a
    // null data pointer and a null destination is refused with the same answer.
    std::vector<uint8_t> out(1);
    EXPECT_EQ(unpackBlockBounded(block.data(), block.size(), out.data(), 0), 0);
    EXPECT_EQ(unpackBlock(block.data(), out.data()), 0);
}

// The capacity is kept apart from the size in the header because one case gives a destination
// smaller than the block asks for.
struct DamagedBlock {
    std::string name;
    std::vector<uint8_t> block;
    size_t capacity;
    bool streamOverrun = false; // only the bounded form may be handed these
};

// The checksum is left at 0, which is not verified, so a refusal has to come from the token stream
// itself and cannot be a mere checksum mismatch.
DamagedBlock damaged(std::string name, const BlockBuilder& tokens, uint32_t unpackedSize) {
    return {std::move(name), tokens.block(unpackedSize), unpackedSize};
}

std::vector<DamagedBlock> damagedBlocks() {
    std::vector<DamagedBlock> cases;
    // Sets a literal mode and writes one byte. After it the only distance inside the output is 1,
    // so the cases below use 2 or more to reach before the start.
    auto prefix = [] { return BlockBuilder().literalMode8().literal('a', 8); };

    // Both would expand to one byte if the decoder assumed some literal mode.
    cases.push_back(damaged("8-bit literal before any literal-mode token",
                            BlockBuilder().literal('a', 8).end(), 1));
    cases.push_back(damaged("bare literal prefix before any literal-mode token",
                            BlockBuilder().prefix(PREFIX_LITERAL).end(), 1));
    cases.push_back(damaged("one-byte copy with no output yet",
                            BlockBuilder().literalMode8().oneByteCopy(1).end(), 4));
    cases.push_back(
        damaged("one-byte copy before the first byte", prefix().oneByteCopy(2).end(), 4));
    cases.push_back(
        damaged("short match before the first byte", prefix().shortMatch(2, 2).end(), 4));
    cases.push_back(damaged("repeat match with no output yet",
                            BlockBuilder().literalMode8().repeatMatch(2).end(), 4));
    // The size of 400 leaves ample room for the match, so its distance is the one thing wrong with
    // it.
    cases.push_back(
        damaged("new-distance match before the first byte", prefix().match(300, 4, 8).end(), 400));
    // Gamma part 3 stands for a high part of 0, and with low part 0 the distance is 0.
    cases.push_back(damaged("copy of distance 0", prefix().rawMatch(3, 0, 8, 2).end(), 16));
    // The high part is 5 - 3 = 2, and 2 << 31 is 2^32, which wraps to 0 in 32-bit arithmetic.
    cases.push_back(damaged("distance beyond 32 bits",
                            prefix().offsetWidth(6, 31).rawMatch(5, 0, 31, 2).end(), 16));
    {
        BlockBuilder tokens = prefix();
        tokens.prefix(PREFIX_MATCH);
        // Each pair shifts one more 1 into the value and asks for another pair, so forty of them
        // carry it far past 32 bits before the closing 00.
        for (int n = 0; n < 40; ++n)
            tokens.bits(0b11, 2); // a gamma code that never ends
        cases.push_back(damaged("gamma code beyond 32 bits", tokens.bits(0, 2).end(), 16));
    }
    cases.push_back(damaged("literal beyond unpackedSize", prefix().literal('b', 8).end(), 1));
    cases.push_back(damaged("zero byte beyond unpackedSize", prefix().zeroByte().end(), 1));
    cases.push_back(damaged("one-byte copy beyond unpackedSize", prefix().oneByteCopy(1).end(), 1));
    // One literal and a match of 9 make 10 bytes, one more than the size of 9. The match begins
    // inside the output and has to be refused for where it ends.
    cases.push_back(damaged("repeat match beyond unpackedSize", prefix().repeatMatch(9).end(), 9));
    cases.push_back(damaged("literal block beyond unpackedSize",
                            BlockBuilder().literalBlocks(patternBytes(256)).end(), 255));
    // Widths 1 to 31 are accepted. 0 fits every form, but 32 and 63 need the 6-bit form, as the
    // 5-bit one ends at 31.
    cases.push_back(damaged("offset width 0", prefix().offsetWidth(4, 0).end(), 4));
    cases.push_back(damaged("offset width 32", prefix().offsetWidth(6, 32).end(), 4));
    cases.push_back(damaged("offset width 63", prefix().offsetWidth(6, 63).end(), 4));

    // Marks a stream that the decoder would read past. The size of 64 in two of the cases is far
    // more than they produce, so the output limit cannot be what stops them.
    auto overrun = [](std::string name, const BlockBuilder& tokens, uint32_t size) {
        DamagedBlock c = damaged(std::move(name), tokens, size);
        c.streamOverrun = true;
        return c;
    };
    // Padding the stream with ones makes the reader run on through literal tokens.
    BlockBuilder noEnd = prefix();
    // The prefix takes 9 + 9 = 18 bits, so 14 ones are added. They read as one whole literal,
    // 0xFF, and the first 5 bits of another.
    while (noEnd.bitCount() % 32 != 0)
        noEnd.bits(1, 1);
    // 18 + 7 + 7 bits fill the word exactly, so no zero fill can pose as an end marker.
    cases.push_back(overrun("no end marker", prefix().oneByteCopy(1).oneByteCopy(1), 64));
    cases.push_back(overrun("stream ends inside a literal", noEnd, 64));
    cases.push_back(overrun("header only", BlockBuilder(), 4));

    const auto good = BlockBuilder().literalMode8().literal('a', 8).repeatMatch(7).end();
    const std::vector<uint8_t> goodBytes(8, 'a');
    // This block carries its real checksum, so that the copies below differ from a valid block in
    // the one place each of them changes.
    const auto goodBlock = good.block(8, blockChecksum(goodBytes.data(), 8));
    {
        auto block = goodBlock;
        block[0] = 'q';
        cases.push_back({"wrong magic", block, 8});
        block = goodBlock;
        block[1] = 'm';
        cases.push_back({"wrong second magic byte", block, 8});
        block = goodBlock;
        // Offset 6 is the lowest byte of the stored checksum, after two bytes of magic and four of
        // size. The tokens still expand correctly, so the comparison at the end has to catch it.
        block[6] ^= 1;
        cases.push_back({"checksum mismatch", block, 8});
        cases.push_back({"destination smaller than unpackedSize", goodBlock, 7});
        // Nine bytes keep both magic bytes and the size intact and fall one short of the 10-byte
        // header.
        block.assign(goodBlock.begin(), goodBlock.begin() + 9);
        cases.push_back({"shorter than the header", block, 8});
    }
    return cases;
}

TEST(UnpackBlockBounded, RefusesEveryDamagedBlock) {
    for (const DamagedBlock& c : damagedBlocks()) {
        SCOPED_TRACE(c.name);
        // Exactly sized buffers, so that the sanitizers see any stray access.
        const std::vector<uint8_t> block = c.block;
        // The extra byte is a guard. The decoder is told a capacity that leaves it out, so it must
        // still hold 0xAA afterwards.
        std::vector<uint8_t> out(c.capacity + 1, 0xAA);
        EXPECT_EQ(unpackBlockBounded(block.data(), block.size(), out.data(), c.capacity), 0);
        EXPECT_EQ(out[c.capacity], 0xAA) << "wrote past the capacity";

        // The unbounded form knows neither length, so it must not get a stream that runs out or a
        // cut header. The capacity test keeps out the block of 8 bytes with a destination of 7,
        // which it would expand in full past the end. The cases with sizes of 1 and 4 are left out
        // along with it.
        if (!c.streamOverrun && block.size() >= BLOCK_HEADER_SIZE && c.capacity >= 8) {
            std::vector<uint8_t> unbounded(c.capacity);
            EXPECT_EQ(unpackBlock(block.data(), unbounded.data()), 0);
        }
    }
}

// Shows that both forms look at the magic before they write. The table test above checks just the
// byte past the capacity, so it would not notice output written before a refusal.
TEST(UnpackBlockBounded, WrongMagicLeavesTheDestinationUntouched) {
    auto block = BlockBuilder().literalMode8().literal('a', 8).end().block(1);
    block[0] = 'X';
    std::vector<uint8_t> out(4, 0xAA);
    EXPECT_EQ(unpackBlockBounded(block.data(), block.size(), out.data(), out.size()), 0);
    EXPECT_EQ(unpackBlock(block.data(), out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xAA));
}

TEST(UnpackBlockBounded, RefusesNullPointers) {
    const auto block = BlockBuilder().literalMode8().literal('a', 8).end().block(1);
    std::vector<uint8_t> out(1);
    // The lengths passed with the null pointers are those of a valid call, so the pointers alone
    // must cause the refusal.
    EXPECT_EQ(unpackBlockBounded(nullptr, block.size(), out.data(), 1), 0);
    EXPECT_EQ(unpackBlockBounded(block.data(), block.size(), nullptr, 1), 0);
    EXPECT_EQ(unpackBlock(nullptr, out.data()), 0);
    EXPECT_EQ(unpackBlock(block.data(), nullptr), 0);
}

// Joins three kinds of input so that the stream holds a mix of tokens: lines that recur every 13
// rounds, 300 bytes of noise and a run of 200 zeros. An empty result means packing failed, so
// callers assert the size before they use it.
std::vector<uint8_t> packedSample() {
    std::string text;
    for (int n = 0; n < 40; ++n)
        text += "line " + std::to_string(n * 7 % 13) + " of the sample\n";
    std::vector<uint8_t> input(text.begin(), text.end());
    const auto binary = patternBytes(300);
    input.insert(input.end(), binary.begin(), binary.end());
    input.insert(input.end(), 200, 0);
    std::vector<uint8_t> packed(input.size() + 8);
    const int32_t size =
        packBlock(input.data(), packed.data(), static_cast<uint32_t>(input.size()), 9);
    packed.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return packed;
}

TEST(UnpackBlockBounded, RefusesEveryTruncationOfASoundBlock) {
    const auto packed = packedSample();
    ASSERT_GT(packed.size(), BLOCK_HEADER_SIZE);
    const uint32_t size = readBlockHeader(packed.data(), packed.size())->unpackedSize;
    std::vector<uint8_t> out(size);
    // The whole block must expand first, or the refusals below would prove nothing about the cuts.
    ASSERT_EQ(unpackBounded(packed, out), static_cast<int32_t>(size));

    for (size_t length = 0; length < packed.size(); ++length) {
        // A fresh vector of the cut length leaves no readable bytes behind it. Length 0 is
        // included, where the data pointer may be null.
        const std::vector<uint8_t> cut(packed.begin(), packed.begin() + length);
        EXPECT_EQ(unpackBlockBounded(cut.data(), cut.size(), out.data(), out.size()), 0)
            << "cut to " << length << " bytes";
    }
}

TEST(UnpackBlockBounded, SurvivesEverySingleBitFlip) {
    const auto packed = packedSample();
    ASSERT_GT(packed.size(), BLOCK_HEADER_SIZE);
    // Starts after the 16 bits of magic. A flip there would make readBlockHeader answer empty, and
    // the size below is read from its result without a check.
    for (size_t bit = 2 * 8; bit < packed.size() * 8; ++bit) {
        auto block = packed;
        block[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        // Flips in the size field may ask for any capacity; give what the header asks,
        // capped, so that the bound is what is being tested.
        const uint32_t size = readBlockHeader(block.data(), block.size())->unpackedSize;
        std::vector<uint8_t> out(size < 65536 ? size : 65536);
        const int32_t result = unpackBounded(block, out);
        // A flip need not be noticed, so any count within the buffer passes. A negative answer
        // would become a huge size_t and fail here too.
        EXPECT_LE(static_cast<size_t>(result), out.size()) << "bit " << bit;
    }
}

} // namespace
} // namespace kelp
