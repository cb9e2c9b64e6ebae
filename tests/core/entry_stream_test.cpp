#include "core/entry_stream.h"

#include "test_support.h"
#include "transforms/block_compressor.h"
#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelp {
namespace {

using test::RawRecord;

uint32_t crcOf(const std::string& bytes) {
    return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string packed(const std::string& plain) {
    std::string block(plain.size() + 64, '\0');
    const int32_t n =
        packBlock(reinterpret_cast<const uint8_t*>(plain.data()),
                  reinterpret_cast<uint8_t*>(block.data()), uint32_t(plain.size()), 9);
    EXPECT_GT(n, 0);
    block.resize(size_t(n));
    return block;
}

// Entries of every kind, small (read whole) and above EntryStream::WHOLE (read in pieces),
// enciphered with the password when one is given.
struct Fixture {
    struct Item {
        std::string name, plain;
        bool pack;
    };
    std::vector<Item> items = {
        {"small.txt", test::textBytes(4000, 1), true},
        {"raw", "raw bytes", false},
        {"large.txt", test::textBytes(3 << 20, 2), true},
        {"large.bin", test::noiseBytes(EntryStream::WHOLE * 3 / 2, 3), false},
        {"empty", "", false},
    };
    std::string bytes;

    explicit Fixture(const std::optional<std::string>& password) {
        std::vector<RawRecord> records;
        std::string data;
        for (const Item& item : items) {
            const bool empty = item.plain.empty();
            std::string stored = empty ? " " : item.pack ? packed(item.plain) : item.plain;
            const uint32_t crc = empty ? PLACEHOLDER_CRC : crcOf(stored);
            if (password && !empty)
                encipher(reinterpret_cast<uint8_t*>(stored.data()), int32_t(stored.size()),
                         *password);
            records.push_back({item.pack ? KIND_PACKED : KIND_STORED, item.name, "",
                               uint32_t(empty ? 1 : item.plain.size()), uint32_t(stored.size()),
                               uint32_t(data.size()), crc});
            data += stored;
        }
        bytes = test::packageBytes(records, data);
    }
    PackageReader reader() const {
        PackageProblem problem;
        auto opened = PackageReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), problem);
        EXPECT_TRUE(opened) << problem.message;
        return std::move(*opened);
    }
};

// Reads from the position to the end in pieces of `piece` bytes; the first failure in *error.
std::string readRest(EntryStream& stream, size_t piece, EntryError* error = nullptr) {
    std::string out, buffer(piece, '\0');
    for (;;) {
        size_t got = 99;
        const EntryError e = stream.read(buffer.data(), piece, got);
        if (error) *error = e;
        if (e != EntryError::NONE) {
            EXPECT_EQ(got, 0u);
            break;
        }
        if (got == 0) break;
        out.append(buffer, 0, got);
    }
    return out;
}

std::unique_ptr<EntryStream> openOrFail(const PackageReader& reader, size_t index,
                                        const std::optional<std::string>& password) {
    EntryError error = EntryError::NO_MEMORY;
    auto stream = EntryStream::open(reader, index, password, error);
    EXPECT_TRUE(stream);
    EXPECT_EQ(error, EntryError::NONE);
    return stream;
}

TEST(EntryStream, ReadsInAnyPiecesGiveExtractsBytes) {
    for (const std::optional<std::string>& password :
         {std::optional<std::string>(), std::optional<std::string>("tide pool")}) {
        SCOPED_TRACE(password ? "enciphered" : "plain");
        const Fixture fixture(password);
        const PackageReader reader = fixture.reader();
        for (size_t i = 0; i < fixture.items.size(); ++i) {
            SCOPED_TRACE(fixture.items[i].name);
            EntryData whole;
            ASSERT_EQ(reader.extract(i, password, whole), EntryError::NONE);
            ASSERT_TRUE(whole.view() == fixture.items[i].plain);
            for (const size_t piece : {size_t(1), size_t(333), size_t(65537), size_t(1 << 21)}) {
                if (piece == 1 && whole.size() > 100000) continue; // quick enough elsewhere
                SCOPED_TRACE(piece);
                auto stream = openOrFail(reader, i, password);
                ASSERT_TRUE(stream);
                EXPECT_EQ(stream->size(), whole.size());
                EntryError error = EntryError::NO_MEMORY;
                EXPECT_TRUE(readRest(*stream, piece, &error) == whole.view());
                EXPECT_EQ(error, EntryError::NONE);
                EXPECT_EQ(stream->tell(), whole.size());
            }
        }
    }
}

// Forward seeks expand on; a seek back within the piece in hand is free; one further back
// starts again from the first byte. The restarts say which happened.
TEST(EntryStream, SeeksLandWhereAskedAndStartAgainOnlyWhenBehindThePiece) {
    const Fixture fixture(std::string("tide pool"));
    const PackageReader reader = fixture.reader();
    for (const size_t index : {size_t(2), size_t(3)}) {
        const std::string& plain = fixture.items[index].plain;
        SCOPED_TRACE(fixture.items[index].name);
        auto stream = openOrFail(reader, index, std::string("tide pool"));
        ASSERT_TRUE(stream);
        const auto readAt = [&](uint64_t offset, size_t length) {
            EXPECT_TRUE(stream->seek(offset));
            EXPECT_EQ(stream->tell(), offset);
            std::string out(length, '\0');
            size_t total = 0, got = 0;
            while (total < length &&
                   stream->read(out.data() + total, length - total, got) == EntryError::NONE &&
                   got != 0)
                total += got;
            out.resize(total);
            return out;
        };
        const size_t size = plain.size();
        struct Step {
            uint64_t offset;
            size_t length;
            unsigned restarts; // after the step
        };
        const Step steps[] = {
            {0, 10, 1},             // the first read opens the stream
            {size / 2, 1000, 1},    // forward: expanded on
            {size / 2 + 20, 10, 1}, // forward within the piece
            {size / 2 + 5, 10, 1},  // back within the piece in hand: free
            {size - 50, 10, 1},     // forward into the last piece (past the first MiB)
            {100, 50, 2},           // behind it: from the start again
            {size - 3, 100, 2},     // to the end, the last byte taken: checked
            {size, 10, 2},          // at the end: nothing
            {size - 1, 1, 3},       // back after the end: from the start again
            {0, 0, 3},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.offset);
            const size_t want = size_t(std::min<uint64_t>(step.length, size - step.offset));
            EXPECT_TRUE(readAt(step.offset, step.length) == plain.substr(step.offset, want));
            EXPECT_EQ(stream->tell(), step.offset + want);
            EXPECT_EQ(stream->restarts(), step.restarts);
        }
        EXPECT_FALSE(stream->seek(size + 1));
        EXPECT_EQ(stream->tell(), 0u);
    }
}

// A wrong password, or a block damaged in its last bytes, fails when the reading reaches the
// end (never an end that succeeds), and on every read after it until a seek; after a seek
// back the reading fails there again.
TEST(EntryStream, DamageFailsAtTheEndAndAgainAfter) {
    const Fixture fixture(std::string("tide pool"));
    struct Case {
        const char* what;
        size_t index;
        std::optional<std::string> password;
        bool damageLastByte;
    };
    const Case cases[] = {
        {"wrong password, packed", 2, std::string("tide poo"), false},
        {"wrong password, stored", 3, std::string("tide poo"), false},
        {"wrong password, small", 0, std::string("tide poo"), false},
        {"last stored byte damaged", 3, std::string("tide pool"), true},
        {"last block byte damaged", 2, std::string("tide pool"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = fixture.bytes;
        if (c.damageLastByte) {
            // The large entries lie before the placeholder's one byte at the end.
            size_t end = bytes.size() - 1;
            if (c.index == 2) end -= fixture.items[3].plain.size();
            bytes[end - 1] ^= 0x21;
        }
        PackageProblem problem;
        auto reader = PackageReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), problem);
        ASSERT_TRUE(reader) << problem.message;
        auto stream = openOrFail(*reader, c.index, c.password);
        ASSERT_TRUE(stream);
        for (int pass = 0; pass < 2; ++pass) {
            EntryError error = EntryError::NONE;
            const std::string got = readRest(*stream, 40000, &error);
            EXPECT_TRUE(error == EntryError::CRC_MISMATCH || error == EntryError::BAD_BLOCK)
                << describe(error);
            EXPECT_LT(got.size(), stream->size());
            EXPECT_EQ(stream->tell(), got.size()) << "a failed read moves nothing";
            // A stored entry's bytes before the end are given (and are the package's).
            if (c.index == 3 && c.damageLastByte) {
                EXPECT_GT(got.size() + 40000, stream->size());
                EXPECT_TRUE(got == fixture.items[3].plain.substr(0, got.size()));
            }
            char one;
            size_t n = 5;
            EXPECT_EQ(stream->read(&one, 1, n), error);
            EXPECT_EQ(n, 0u);
            ASSERT_TRUE(stream->seek(0));
        }
    }
}

TEST(EntryStream, OpenRefusesWhatItCannotRead) {
    const Fixture fixture(std::nullopt);
    PackageReader reader = fixture.reader();
    EntryError error = EntryError::NONE;
    EXPECT_FALSE(EntryStream::open(reader, fixture.items.size(), std::nullopt, error));
    EXPECT_EQ(error, EntryError::NO_SUCH_ENTRY);
    reader.setEntrySizeLimit(4000);
    EXPECT_FALSE(EntryStream::open(reader, 2, std::nullopt, error));
    EXPECT_EQ(error, EntryError::TOO_LARGE);
    EXPECT_TRUE(EntryStream::open(reader, 0, std::nullopt, error)); // exactly the limit
    EXPECT_EQ(error, EntryError::NONE);
    // The placeholder is empty whatever its stored byte.
    auto empty = EntryStream::open(reader, 4, std::nullopt, error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    char byte;
    size_t got = 1;
    EXPECT_EQ(empty->read(&byte, 1, got), EntryError::NONE);
    EXPECT_EQ(got, 0u);
}

} // namespace
} // namespace kelp
