// The streaming decoder against the whole-block one: the same answer and the same bytes on
// every block, whatever the pieces, and memory that follows the distances the block takes.

#include "transforms/block_stream.h"
#include "transforms/optimal_parser.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"

#include "tests/transforms/block_builder.h"
#include "tests/transforms/pack_helper.h"
#include "tests/transforms/test_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kelp {
namespace {

using test::BlockBuilder;

constexpr size_t CHUNK = BlockStream::CHUNK;
constexpr size_t WINDOW = BlockStream::FIRST_WINDOW;

// A block in memory, read in the pieces the stream asks for; it can fail after some bytes.
class MemoryInput final : public BlockStream::Input {
  public:
    explicit MemoryInput(const std::vector<uint8_t>& block, size_t failAfter = SIZE_MAX,
                         bool canRewind = true)
        : block_(block), failAfter_(failAfter), canRewind_(canRewind) {}
    bool read(uint8_t* to, size_t count) override {
        if (count > block_.size() - at_ || at_ + count > failAfter_) return false;
        std::memcpy(to, block_.data() + at_, count);
        at_ += count;
        return true;
    }
    bool rewind() override {
        ++rewinds;
        at_ = 0;
        return canRewind_;
    }
    int rewinds = 0;

  private:
    const std::vector<uint8_t>& block_;
    size_t at_ = 0;
    size_t failAfter_;
    bool canRewind_;
};

struct Streamed {
    BlockStream::Step last = BlockStream::Step::PIECE;
    std::vector<uint8_t> bytes;
    uint64_t produced = 0;
    size_t largestWindow = 0;
    size_t largestPiece = 0;
    int rewinds = 0;
    // What unpackBlockBounded would answer.
    int32_t answer() const {
        return last == BlockStream::Step::END ? static_cast<int32_t>(produced) : 0;
    }
};

Streamed stream(const std::vector<uint8_t>& block, size_t failAfter = SIZE_MAX,
                bool canRewind = true, size_t chunk = CHUNK, size_t window = WINDOW) {
    MemoryInput input(block, failAfter, canRewind);
    BlockStream s(input, block.size(), chunk, window);
    Streamed out;
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t size = 0;
        out.last = s.next(piece, size);
        out.largestWindow = std::max(out.largestWindow, s.window());
        if (out.last != BlockStream::Step::PIECE) break;
        EXPECT_GT(size, 0u);
        out.largestPiece = std::max(out.largestPiece, size);
        out.bytes.insert(out.bytes.end(), piece, piece + size);
    }
    // Once done it stays done.
    const uint8_t* piece = nullptr;
    size_t size = 0;
    EXPECT_EQ(s.next(piece, size), out.last);
    out.produced = s.produced();
    out.rewinds = input.rewinds;
    return out;
}

// The whole-block answer, into a zero-filled destination of the block's expanded size.
int32_t whole(const std::vector<uint8_t>& block, std::vector<uint8_t>& destination) {
    const auto header = readBlockHeader(block.data(), block.size());
    destination.assign(header ? header->unpackedSize : 1, 0);
    return unpackBlockBounded(block.data(), block.size(), destination.data(), destination.size());
}

// Returns the streamed result for further checks.
Streamed expectSameAnswer(const std::vector<uint8_t>& block, const std::string& what) {
    std::vector<uint8_t> expected;
    const int32_t result = whole(block, expected);
    Streamed s = stream(block);
    EXPECT_EQ(s.answer(), result) << what;
    if (result > 0) {
        EXPECT_EQ(s.bytes.size(), static_cast<size_t>(result)) << what;
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), expected.begin())) << what;
    }
    // Small pieces and a small first window: many ends of pieces, and the buffer grown or
    // the block read again wherever a copy reaches further back.
    const Streamed small = stream(block, SIZE_MAX, true, 1000, BlockStream::SMALLEST_WINDOW);
    EXPECT_EQ(small.answer(), result) << what << ", small pieces";
    if (result > 0) {
        EXPECT_EQ(small.bytes, s.bytes) << what << ", small pieces";
    }
    return s;
}

// Long-range repeats: text in which stretches come back `distance` bytes later.
std::vector<uint8_t> farRepeats(size_t length, size_t distance) {
    std::vector<uint8_t> bytes = test::randomBytes(length, 9);
    for (size_t at = distance; at + 4096 <= length; at += 3 * 4096)
        std::memcpy(bytes.data() + at, bytes.data() + at - distance, 4096);
    return bytes;
}

TEST(BlockStream, MatchesTheWholeBlockDecoderOnPackedBlocks) {
    struct Case {
        const char* data;
        size_t size;
        int level; // 0: --optimal with the whole format and the window below
        uint32_t window;
    };
    const size_t edge = WINDOW + CHUNK; // where the first piece ends
    const Case cases[] = {
        {"text", 300, 9, 0},
        {"text", 1000, 9, 0},
        {"text", WINDOW - 1, 9, 0},
        {"text", WINDOW + 1, 9, 0},
        {"text", CHUNK, 5, 0},
        {"text", edge - 1, 1, 0},
        {"text", edge, 1, 0},
        {"text", edge + 1, 1, 0},
        {"text", edge + 2048, 9, 0}, // past the slack: a second piece
        {"text", 3 * CHUNK + 12345, 9, 0},
        {"binary", 2 * CHUNK + 7, 9, 0},
        {"binary", edge + 100, 1, 0},
        {"runs", 4 * CHUNK + 3, 9, 0},
        {"far", 2 * CHUNK + 5000, 0, 1u << 20},
        {"far", 3 * CHUNK, 0, 2u << 20},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> input;
        const std::string data = c.data;
        if (data == "text") input = test::textInput(c.size);
        if (data == "binary") input = test::binaryInput(c.size);
        if (data == "runs") input.assign(c.size, 'r'), input[c.size / 2] = 'x';
        if (data == "far") input = farRepeats(c.size, c.window - 4096);
        std::vector<uint8_t> block;
        if (c.level > 0) {
            block = test::pack(input, c.level);
        } else {
            OptimalCompressor compressor;
            block.resize(input.size() + 8);
            const int32_t size = compressor.pack(
                input.data(), block.data(), static_cast<uint32_t>(input.size()),
                OptimalSettings{c.window, true});
            block.resize(size > 0 ? static_cast<size_t>(size) : 0);
        }
        ASSERT_FALSE(block.empty()) << data << " " << c.size; // packing paid
        const std::string what = data + " " + std::to_string(c.size) + " level " +
                                 std::to_string(c.level) + " window " + std::to_string(c.window);
        const Streamed s = expectSameAnswer(block, what);
        EXPECT_EQ(s.bytes, input) << what;
        // The memory follows the window the block takes, not its size.
        EXPECT_LE(s.largestPiece, std::max<size_t>(WINDOW + CHUNK + 1024, c.window + c.window / 4 + 1024)) << what;
        if (c.level > 0) {
            EXPECT_EQ(s.rewinds, 0) << what;
            EXPECT_LE(s.largestWindow, std::max<size_t>(WINDOW, c.size < edge + 1024 ? c.size : 0))
                << what;
        } else {
            EXPECT_GT(s.largestWindow, WINDOW) << what; // it grew to the distances taken
            EXPECT_LE(s.largestWindow, 2 * size_t{c.window}) << what;
        }
    }
}

// Blocks built token by token: what the compressor never writes, and what a hostile
// package can hold.
TEST(BlockStream, MatchesTheWholeBlockDecoderOnBuiltBlocks) {
    struct Case {
        std::string what;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases;
    const std::vector<uint8_t> raw = test::randomBytes(12 * LITERAL_BLOCK_SIZE * 1024 / 4);
    // One literal, then one copy from distance 1 far longer than any piece (a bomb's shape).
    for (uint32_t length : {uint32_t{7} << 20, uint32_t(WINDOW + CHUNK + 1024 - 1)}) {
        BlockBuilder b;
        b.literalMode8().literal('a', 8).match(1, length - 1 - 4, OFFSET_WIDTH_INITIAL).end();
        cases.push_back({"bomb " + std::to_string(length), b.block(length)});
        cases.push_back({"bomb, size one short", b.block(length - 1)});
        cases.push_back({"bomb, size one over", b.block(length + 1)});
    }
    // Literal blocks that run across piece ends, then copies back into them.
    {
        BlockBuilder b;
        b.literalMode8().literalBlocks(raw).offsetWidth(5, 16);
        b.match(40000, 3000, 16).repeatMatch(5000).shortMatch(3, 5).oneByteCopy(9).zeroByte();
        b.end();
        const uint32_t size = static_cast<uint32_t>(raw.size() + 3000 + 2 + 5000 + 5 + 2);
        std::vector<uint8_t> expected;
        cases.push_back({"literal blocks", b.block(size)});
        const int32_t n = whole(cases.back().block, expected);
        ASSERT_EQ(n, static_cast<int32_t>(size));
        cases.push_back({"literal blocks, checked",
                         b.block(size, blockChecksum(expected.data(), expected.size()))});
        cases.push_back({"literal blocks, wrong checksum",
                         b.block(size, blockChecksum(expected.data(), expected.size()) ^ 1)});
    }
    // Far distances: taken while still held (the buffer grows), and after they were dropped
    // (the block is read again with a larger buffer); one before the first output byte.
    for (uint32_t distance : {uint32_t(CHUNK - 100), uint32_t(2 * CHUNK), uint32_t(raw.size()),
                              uint32_t(raw.size() + 1)}) {
        BlockBuilder b;
        b.literalMode8().literalBlocks(raw).offsetWidth(5, 22).match(distance, 100, 22).end();
        cases.push_back({"distance " + std::to_string(distance),
                         b.block(static_cast<uint32_t>(raw.size() + 103))});
    }
    // A block that ends early: the checksum counts the bytes never written as zeros.
    {
        BlockBuilder b;
        b.literalMode8().literal('q', 8).literal('r', 8).literal('s', 8).end();
        std::vector<uint8_t> zeros(11, 0);
        zeros[0] = 'q', zeros[1] = 'r', zeros[2] = 's';
        cases.push_back({"ends early, unchecked", b.block(11)});
        cases.push_back({"ends early, checked", b.block(11, blockChecksum(zeros.data(), 11))});
        cases.push_back({"ends early, checked wrong", b.block(11, 12345)});
    }
    {
        BlockBuilder b;
        b.literalMode8().end();
        cases.push_back({"no bytes", b.block(0)});
        cases.push_back({"header only", BlockBuilder().block(5)});
        cases.push_back({"too short", {BLOCK_MAGIC_0, BLOCK_MAGIC_1, 1, 0}});
        cases.push_back({"no magic", BlockBuilder().literalMode8().literal(1, 8).end().block(1)});
        cases.back().block[0] ^= 1;
    }

    for (const Case& c : cases)
        expectSameAnswer(c.block, c.what);
}

TEST(BlockStream, MatchesTheWholeBlockDecoderOnDamagedBlocks) {
    const std::vector<uint8_t> input = test::textInput(WINDOW + CHUNK + 300000);
    const std::vector<uint8_t> block = test::pack(input, 9);
    ASSERT_FALSE(block.empty());
    // Cut short at the header, inside the first piece, around its end, and near the end.
    for (size_t keep : {size_t{9}, size_t{10}, size_t{14}, size_t{1000}, block.size() / 2,
                        block.size() - 5, block.size() - 4, block.size() - 1}) {
        const std::vector<uint8_t> cut(block.begin(), block.begin() + keep);
        expectSameAnswer(cut, "cut to " + std::to_string(keep));
    }
    // One flipped bit in the header's size (low bits: the whole-block decoder's destination
    // is that large) and checksum, and across the stream.
    uint32_t seed = 3;
    std::vector<size_t> flips = {2, 3, 6, 9};
    for (int n = 0; n < 24; ++n)
        flips.push_back(10 + test::nextRandom(seed) % (block.size() - 10));
    for (size_t at : flips) {
        std::vector<uint8_t> damaged = block;
        damaged[at] ^= static_cast<uint8_t>(1u << (at % 8));
        expectSameAnswer(damaged, "bit flipped at " + std::to_string(at));
    }
}

TEST(BlockStream, ReportsAFailingInput) {
    const std::vector<uint8_t> block = test::pack(test::textInput(3 * CHUNK), 9);
    for (size_t failAfter : {size_t{0}, size_t{5}, size_t{10}, block.size() / 3, block.size() - 4}) {
        const Streamed s = stream(block, failAfter);
        EXPECT_EQ(s.last, BlockStream::Step::READ_FAILED) << failAfter;
        EXPECT_LT(s.bytes.size(), 3 * CHUNK) << failAfter;
    }
    // A block that must be read again, from an input that cannot start over.
    const std::vector<uint8_t> raw = test::randomBytes(3 * CHUNK);
    BlockBuilder b;
    b.literalMode8().literalBlocks(raw).offsetWidth(5, 22).match(2 * CHUNK, 100, 22).end();
    const std::vector<uint8_t> far = b.block(static_cast<uint32_t>(raw.size() + 103));
    EXPECT_EQ(stream(far).last, BlockStream::Step::END);
    EXPECT_EQ(stream(far).rewinds, 1);
    EXPECT_EQ(stream(far, SIZE_MAX, false).last, BlockStream::Step::READ_FAILED);
}

} // namespace
} // namespace kelp

namespace kelp {
namespace {

// A caller that keeps the whole output lends its buffer: a block that fits is expanded there,
// one larger than the first window's room still goes through the stream's own buffer.
TEST(BlockStream, ExpandsIntoALentBufferWhereTheWholeOutputFits) {
    for (size_t size : {size_t{5000}, WINDOW + CHUNK, WINDOW + CHUNK + 1024 + 1}) {
        const std::vector<uint8_t> input = test::textInput(size);
        const std::vector<uint8_t> block = test::pack(input, 1);
        ASSERT_FALSE(block.empty());
        std::vector<uint8_t> lent(size + 1, 0xEE);
        MemoryInput in(block);
        BlockStream s(in, block.size());
        s.setDestination(lent.data(), size);
        std::vector<uint8_t> got;
        const uint8_t* piece = nullptr;
        size_t n = 0;
        bool inLent = true;
        while (s.next(piece, n) == BlockStream::Step::PIECE) {
            inLent = inLent && piece == lent.data() + got.size();
            got.insert(got.end(), piece, piece + n);
        }
        EXPECT_EQ(got, input) << size;
        EXPECT_EQ(inLent, size <= WINDOW + CHUNK + 1024) << size;
        EXPECT_EQ(lent[size], 0xEE) << size; // nothing past the room lent
    }
}

} // namespace
} // namespace kelp
