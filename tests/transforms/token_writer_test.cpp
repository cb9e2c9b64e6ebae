// The compressor's token writer against the tests' own block builder: the same tokens give the
// same block, word packing and zero fill included, and a full destination is refused.

#include "transforms/token_writer.h"

#include "tests/transforms/block_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelp {
namespace {

using test::BlockBuilder;

// Three literal blocks' worth of bytes, every value in them.
const std::vector<uint8_t>& rawBytes() {
    // Built once and kept, so the pointers that everyToken passes on stay valid.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(3 * LITERAL_BLOCK_SIZE);
        // As 7 is odd, each stretch of 256 bytes holds every value once, and n / 256 shifts each
        // stretch against the one before: byte 0 is 0, byte 256 is 1793 mod 256 = 1.
        for (size_t n = 0; n < b.size(); ++n)
            b[n] = static_cast<uint8_t>(n * 7 + n / 256);
        return b;
    }();
    return bytes;
}

// Every token kind the compressor writes, with fields at their edges; `tokens` writes the
// stream only, without header or end marker.
template <typename Writer> void everyToken(Writer& tokens) {
    // Both writers must get the same calls in this order: a literal or match is given the width
    // that the last mode token set, since the stream itself does not repeat it.
    tokens.literalMode(LITERAL_WIDTH_NARROW, 0x41);
    tokens.literal(0x05, LITERAL_WIDTH_NARROW);
    tokens.literalMode(LITERAL_WIDTH_WIDE, 0);
    tokens.literal(0xFF, LITERAL_WIDTH_WIDE);
    tokens.zeroByte();
    tokens.oneByteCopy(1);
    tokens.oneByteCopy(14);
    tokens.shortMatch(127, 5);
    tokens.shortMatch(1, 2);
    tokens.repeatMatch(2);
    tokens.repeatMatch(0x7FFFFFFF); // a gamma code of 60 bits, put in two parts
    tokens.match(128, 2, 8);
    tokens.offsetWidth(9);
    // At width 9 the distance 65535 splits into a high part of 127 for the gamma code and low bits
    // of 511. Further down, 0x7FFFFFFF at width 31 has a high part of 0.
    tokens.match(65535, 70, 9);
    tokens.offsetWidth(10);
    tokens.match(0x0FFFFFFE, 1000, 10);
    // The parser's own: literal-block runs of one and of three blocks, and widths past 15.
    tokens.literalBlocks(rawBytes().data(), 1);
    tokens.literalBlocks(rawBytes().data(), 3);
    tokens.offsetWidth(20);
    tokens.match(0x00FFFFFF, 9, 20);
    tokens.offsetWidth(31);
    tokens.match(0x7FFFFFFF, 40, 31);
    tokens.offsetWidth(15);
    tokens.match(0x7FFF, 3, 15);
}

// The same tokens through the builder's own names.
struct BuilderTokens {
    // Has the method names and parameters everyToken calls on TokenWriter, so one template drives
    // both. The differences in what the two take are evened out here.
    BlockBuilder builder;
    void literalMode(unsigned width, uint32_t base) {
        if (width == LITERAL_WIDTH_WIDE) {
            builder.literalMode8();
        } else {
            builder.literalMode7(static_cast<uint8_t>(base));
        }
    }
    void literal(uint32_t field, unsigned width) { builder.literal(field, width); }
    void zeroByte() { builder.zeroByte(); }
    void oneByteCopy(uint32_t distance) { builder.oneByteCopy(distance); }
    void shortMatch(uint32_t distance, uint32_t length) { builder.shortMatch(distance, length); }
    void repeatMatch(uint32_t length) { builder.repeatMatch(length); }
    void match(uint32_t distance, uint32_t length, unsigned width) {
        // The builder takes the length as it is coded, while the writer takes the full match
        // length; the decoding side adds the bonus back.
        builder.match(distance, length - lengthBonus(distance), width);
    }
    // Widths up to 15 fit the 4-bit form; 20 and 31 need the 5-bit one.
    void offsetWidth(unsigned width) { builder.offsetWidth(width < 16 ? 4 : 5, width); }
    void literalBlocks(const uint8_t* bytes, uint32_t count) {
        builder.literalBlocks({bytes, bytes + count * LITERAL_BLOCK_SIZE});
    }
};

std::vector<uint8_t> written(TokenWriter& writer, const std::vector<uint8_t>& destination) {
    return {destination.begin(), destination.begin() + static_cast<ptrdiff_t>(writer.produced())};
}

TEST(TokenWriter, WritesTheBlockTheBuilderBuilds) {
    BuilderTokens expected;
    everyToken(expected);
    const std::vector<uint8_t> block = expected.builder.end().block(1234, 0xCAFEF00D);

    // The writer is told of the 16 spare bytes, so its capacity check cannot hide an extra word:
    // that would change produced() and overwrite the 0xAA after the block.
    std::vector<uint8_t> destination(block.size() + 16, 0xAA);
    TokenWriter writer(destination.data(), destination.size());
    writer.header(1234, 0xCAFEF00D);
    everyToken(writer);
    writer.end();
    ASSERT_FALSE(writer.failed());
    EXPECT_EQ(written(writer, destination), block);
    EXPECT_EQ(destination[block.size()], 0xAA) << "wrote past the block";
}

TEST(TokenWriter, EndsOnAWordBoundaryWithoutAnEmptyWord) {
    // A wide literal takes 1 + 8 = 9 bits. As 9 and 32 share no factor, any 32 counts in a row end
    // at every bit position of a word, the exactly full one included.
    for (unsigned literals = 0; literals < 40; ++literals) {
        SCOPED_TRACE(literals);
        BlockBuilder expected;
        expected.literalMode8();
        std::vector<uint8_t> destination(64);
        TokenWriter writer(destination.data(), destination.size());
        writer.header(literals, 0);
        writer.literalMode(LITERAL_WIDTH_WIDE, 0);
        for (unsigned n = 0; n < literals; ++n) {
            expected.literal(n, 8);
            writer.literal(n, LITERAL_WIDTH_WIDE);
        }
        writer.end();
        const std::vector<uint8_t> block = expected.end().block(literals);
        EXPECT_EQ(written(writer, destination), block);
        // The bit count, taken after end(), is rounded up to whole words: 32 bits give 4 bytes, 33
        // give 8. An empty word after a full one would break this.
        EXPECT_EQ(writer.produced(), BLOCK_HEADER_SIZE + (expected.bitCount() + 31) / 32 * 4);
    }
}

TEST(TokenWriter, RefusesToWritePastItsCapacity) {
    BuilderTokens expected;
    everyToken(expected);
    const std::vector<uint8_t> block = expected.builder.end().block(5, 0);
    // Each capacity is below the block's size, down to a single byte short, so every round has to
    // fail.
    for (size_t capacity :
         {size_t{0}, size_t{9}, size_t{10}, size_t{13}, block.size() - 4, block.size() - 1}) {
        SCOPED_TRACE(capacity);
        // The 8 bytes past the stated capacity are real memory, so a write beyond it shows up as a
        // changed 0xAA.
        std::vector<uint8_t> destination(capacity + 8, 0xAA);
        TokenWriter writer(destination.data(), capacity);
        writer.header(5, 0);
        // Nothing is checked between the calls: the writer must put up with further tokens after
        // it has run out of room, and failed() must still tell of it after end().
        everyToken(writer);
        writer.end();
        EXPECT_TRUE(writer.failed());
        EXPECT_LE(writer.produced(), capacity);
        for (size_t n = capacity; n < destination.size(); ++n)
            EXPECT_EQ(destination[n], 0xAA) << "wrote at " << n;
    }
}

} // namespace
} // namespace kelp
