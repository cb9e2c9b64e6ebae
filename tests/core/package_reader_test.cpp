#include "core/package_reader.h"
#include "core/stored_entry_stream.h"

#include "core/package_builder.h"
#include "test_support.h"
#include "transforms/block_compressor.h"
#include "transforms/block_stream.h"
#include "transforms/crc32.h"
#include "transforms/packed_block.h"
#include "transforms/password_cipher.h"

#include "tests/transforms/block_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace kelp {
namespace {

using test::RawRecord;

uint32_t crcOf(const std::string& bytes) {
    return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A pointer and a size are handed over here, not a string, so the callers keep their bytes in a
// variable that outlives the reader. Keep that order in new tests.
std::optional<PackageReader> open(const std::string& bytes, PackageProblem& problem) {
    return PackageReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     problem);
}

PackageError openError(const std::string& bytes) {
    PackageProblem problem;
    auto reader = open(bytes, problem);
    // A reader must come back exactly when the error is NONE, and a refusal must carry a message,
    // so a test that goes through this helper checks both besides the error code it compares.
    EXPECT_EQ(reader.has_value(), problem.error == PackageError::NONE);
    if (!reader) {
        EXPECT_FALSE(problem.message.empty());
    }
    return problem.error;
}

std::string packed(const std::string& plain) {
    // The output buffer is 8 bytes longer than the input. packBlock returns the length it used,
    // and the string is cut to that, because the records take their stored size and CRC from the
    // whole string.
    std::string block(plain.size() + 8, '\0');
    int32_t n = packBlock(reinterpret_cast<const uint8_t*>(plain.data()),
                          reinterpret_cast<uint8_t*>(block.data()), uint32_t(plain.size()), 9);
    EXPECT_GT(n, 0);
    block.resize(size_t(n));
    return block;
}

// A sound package of three entries: packed, stored, placeholder.
struct Sample {
    // Members are initialised in the order they are declared, and block is made from text, so text
    // has to stay above it.
    std::string text = test::textBytes(4000);
    std::string block = packed(text);
    std::string raw = "raw bytes";
    // The offsets count from the start of the data area and run end to end: with a block of B
    // bytes the entries start at 0, B and B + 9, since "raw bytes" has 9. The packed entry's CRC
    // is taken over the block as stored, not over the text it expands to.
    std::vector<RawRecord> records() const {
        return {{KIND_PACKED, "t.txt", "doc\\", uint32_t(text.size()), uint32_t(block.size()), 0,
                 crcOf(block)},
                {KIND_STORED, "r", "", uint32_t(raw.size()), uint32_t(raw.size()),
                 uint32_t(block.size()), crcOf(raw)},
                {KIND_STORED, "e", "", 1, 1, uint32_t(block.size() + raw.size()), PLACEHOLDER_CRC}};
    }
    // The order must match the offsets in records(). The closing space is the one stored byte of
    // the placeholder entry.
    std::string data() const { return block + raw + " "; }
    std::string bytes() const { return test::packageBytes(records(), data()); }
};

// extractTo hands over what extract gives: a stored entry in pieces no larger than
// EXTRACT_PIECE, deciphered and checked as they go (the answer comes after the last one), and
// every other entry whole.
TEST(PackageReader, ExtractToGivesExtractsBytesAStoredEntryInBoundedPieces) {
    // Two and a half pieces long, so a stored entry has to arrive as two full pieces and a half
    // one, which gives the count of 3 expected below.
    const std::string big = test::noiseBytes(PackageReader::EXTRACT_PIECE * 5 / 2, 7);
    const std::string text = test::textBytes(4000);
    const std::string block = packed(text);
    for (const std::optional<std::string>& password :
         {std::optional<std::string>(), std::optional<std::string>("tide pool")}) {
        SCOPED_TRACE(password ? "enciphered" : "plain");
        // The copies are enciphered in place while big and block stay plain. The records below
        // take their CRCs from the plain ones, because a CRC covers the bytes before enciphering
        // and, for a packed entry, after packing.
        std::string stored = big, storedBlock = block;
        if (password) {
            encipher(reinterpret_cast<uint8_t*>(stored.data()), int32_t(stored.size()), *password);
            encipher(reinterpret_cast<uint8_t*>(storedBlock.data()), int32_t(storedBlock.size()),
                     *password);
        }
        const std::vector<RawRecord> records = {
            {KIND_STORED, "big", "", uint32_t(big.size()), uint32_t(big.size()), 0, crcOf(big)},
            {KIND_PACKED, "t", "", uint32_t(text.size()), uint32_t(block.size()),
             uint32_t(big.size()), crcOf(block)},
            {KIND_STORED, "e", "", 1, 1, uint32_t(big.size() + block.size()), PLACEHOLDER_CRC}};
        const std::string bytes = test::packageBytes(records, stored + storedBlock + " ");
        PackageProblem problem;
        auto reader = open(bytes, problem);
        ASSERT_TRUE(reader) << problem.message;
        // Entry 0 is stored, 1 is packed and 2 is the placeholder, for which both ways of
        // extracting must give no bytes.
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            std::string got;
            size_t largest = 0, pieces = 0;
            ASSERT_EQ(reader->extractTo(i, password,
                                        [&](const uint8_t* data, size_t size) {
                                            got.append(reinterpret_cast<const char*>(data), size);
                                            largest = std::max(largest, size);
                                            ++pieces;
                                            return true;
                                        }),
                      EntryError::NONE);
            EntryData whole;
            ASSERT_EQ(reader->extract(i, password, whole), EntryError::NONE);
            EXPECT_TRUE(got == whole.view());
            // The piece size and count are checked for the big stored entry alone; the packed
            // entry and the placeholder are held just to the right bytes.
            if (i == 0) {
                EXPECT_LE(largest, PackageReader::EXTRACT_PIECE);
                EXPECT_EQ(pieces, 3u);
            }
        }
        // A wrong password, and a sink that gives up.
        const auto keep = [](const uint8_t*, size_t) { return true; };
        // This holds in the plain round too: a given password is applied even to an entry that was
        // never enciphered, which scrambles its bytes and fails the CRC.
        EXPECT_EQ(reader->extractTo(0, std::string("wrong"), keep), EntryError::CRC_MISMATCH);
        EXPECT_EQ(reader->extractTo(0, password, [](const uint8_t*, size_t) { return false; }),
                  EntryError::SINK_FAILED);
        // There are three entries, so 3 is the first index past the end.
        EXPECT_EQ(reader->extractTo(3, password, keep), EntryError::NO_SUCH_ENTRY);
    }
}

// A packed block of a few MiB built token by token (packing that much would take the
// sanitizer build long): literals and long matches at distances on both sides of 128.
std::string largeBlock(bool withChecksum) {
    test::BlockBuilder tokens;
    tokens.literalMode8();
    // The literals come first so that the matches have something to copy from: the first one
    // reaches 100 bytes back, which needs at least that much output before it.
    for (uint32_t n = 0; n < 300; ++n)
        tokens.literal((n * 37 + 11) & 0xFF, 8);
    // Distances run from 100 to 337 and pass 128 between k = 9 (127) and k = 10 (130). Lengths run
    // from 65000 to 143763, so 80 rounds give about 8.35 million bytes from a short token stream.
    // The one-byte copies reach 1 to 14 bytes back.
    for (uint32_t k = 0; k < 80; ++k) {
        tokens.literal(k, 8).match(100 + 3 * k, 65000 + 997 * k, 8).oneByteCopy(1 + k % 14);
    }
    tokens.end();
    std::vector<uint8_t> block = tokens.block(0);
    // The size and checksum come from a first expansion.
    std::vector<uint8_t> bytes(PackageReader::OVERLAP_SIZE * 2);
    // The block was built with a declared size of 0, so the size field at offset 2 is first set to
    // the capacity of the buffer. The expansion then returns the true length, which goes into the
    // block built below.
    storeLe32(block.data() + 2, uint32_t(bytes.size()));
    const int32_t size = unpackBlockBounded(block.data(), block.size(), bytes.data(), bytes.size());
    // The overlapped test depends on this: an entry that is not large enough is handed over whole
    // even with the setting on, as its small entry shows.
    EXPECT_GT(size_t(size), PackageReader::OVERLAP_SIZE);
    // The same tokens are built again with the true size. A checksum of 0 makes a block without
    // one, which the reader must accept.
    block =
        tokens.block(uint32_t(size), withChecksum ? blockChecksum(bytes.data(), size_t(size)) : 0);
    return std::string(block.begin(), block.end());
}

// Holds an overlapped expansion at each progress report until the sink has taken every byte
// reported, so that each report becomes a piece of its own however the threads run. Every
// sink used with it calls took(); one that gives up or throws also calls release() before it
// does, since the expansion it leaves may report once more before it sees the stop.
class Lockstep {
  public:
    std::function<void(size_t)> hook() {
        return [this](size_t produced) {
            std::unique_lock<std::mutex> hold(lock_);
            ++reports_;
            moved_.wait(hold, [&] { return released_ || taken_ >= produced; });
        };
    }
    void took(size_t size) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            taken_ += size;
        }
        moved_.notify_all();
    }
    void release() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            released_ = true;
        }
        moved_.notify_all();
    }
    // For the next extraction, which counts from 0 again.
    void restart() {
        const std::lock_guard<std::mutex> hold(lock_);
        taken_ = 0;
        reports_ = 0;
        released_ = false;
    }
    size_t reports() {
        const std::lock_guard<std::mutex> hold(lock_);
        return reports_;
    }

  private:
    std::mutex lock_;
    std::condition_variable moved_;
    size_t taken_ = 0;
    size_t reports_ = 0;
    bool released_ = false;
};

// A large packed entry reaches the sink in pieces as it expands, each no larger than the
// stream's buffer, the same bytes as extract gives; with overlapped expansion each piece is
// made on a second thread. A damaged block or checksum and a sink that gives up (at its first
// piece, a later one or the last) are told alike either way.
TEST(PackageReader, OverlappedExpansionHandsOverALargePackedEntryAsItExpands) {
    struct Case {
        const char* name;
        bool checksum;
        int damage; // 0: none, 1: a wrong checksum, 2: the stream cut in half
        EntryError expected;
    };
    const Case cases[] = {{"sound", true, 0, EntryError::NONE},
                          {"sound, no checksum", false, 0, EntryError::NONE},
                          {"wrong checksum", true, 1, EntryError::BAD_BLOCK},
                          {"stream cut short", true, 2, EntryError::BAD_BLOCK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block = largeBlock(c.checksum);
        const uint32_t size = loadLe32(reinterpret_cast<const uint8_t*>(block.data()) + 2);
        if (c.damage == 1) block[6] ^= 1;
        if (c.damage == 2) block.resize(block.size() / 2);
        const std::string small = packed(test::textBytes(3000));
        const std::vector<RawRecord> records = {
            {KIND_PACKED, "big", "", size, uint32_t(block.size()), 0, crcOf(block)},
            {KIND_PACKED, "small", "", 3000, uint32_t(small.size()), uint32_t(block.size()),
             crcOf(small)}};
        const std::string bytes = test::packageBytes(records, block + small);
        PackageProblem problem;
        auto reader = open(bytes, problem);
        ASSERT_TRUE(reader) << problem.message;
        EntryData whole;
        ASSERT_EQ(reader->extract(0, std::nullopt, whole), c.expected);
        Lockstep lockstep;
        reader->setExpansionHook(lockstep.hook());
        for (bool overlapped : {false, true}) {
            SCOPED_TRACE(overlapped ? "overlapped" : "on this thread");
            reader->setOverlappedExpansion(overlapped);
            EXPECT_TRUE(reader->extractsInPieces(0));
            EXPECT_FALSE(reader->extractsInPieces(1));
            std::string got;
            size_t pieces = 0, largest = 0;
            lockstep.restart();
            ASSERT_EQ(reader->extractTo(0, std::nullopt,
                                        [&](const uint8_t* data, size_t n) {
                                            lockstep.took(n);
                                            got.append(reinterpret_cast<const char*>(data), n);
                                            ++pieces;
                                            largest = std::max(largest, n);
                                            return true;
                                        }),
                      c.expected);
            if (c.expected != EntryError::NONE) continue;
            EXPECT_TRUE(got == whole.view());
            // Pieces of the stream's buffer, its first window and a chunk at most: at least
            // three of them in an entry over OVERLAP_SIZE.
            EXPECT_GE(pieces, 3u);
            EXPECT_LE(largest, BlockStream::FIRST_WINDOW + BlockStream::CHUNK + 1024);
            // Overlapped, a report after each piece, which waited for the sink to take it.
            EXPECT_EQ(lockstep.reports(), overlapped ? pieces : 0u);
            // A sink that gives up is not called again, at its first piece, its second (with
            // more to come), or its last; one that never does sees every piece.
            std::vector<size_t> giveUps = {1, pieces, pieces + 1};
            if (pieces >= 3) giveUps.push_back(2);
            for (size_t giveUpAt : giveUps) {
                SCOPED_TRACE("give up at piece " + std::to_string(giveUpAt));
                size_t calls = 0;
                lockstep.restart();
                const EntryError error =
                    reader->extractTo(0, std::nullopt, [&](const uint8_t*, size_t n) {
                        lockstep.took(n);
                        if (++calls < giveUpAt) return true;
                        lockstep.release();
                        return false;
                    });
                EXPECT_EQ(calls, std::min(giveUpAt, pieces));
                EXPECT_EQ(error, giveUpAt <= pieces ? EntryError::SINK_FAILED : EntryError::NONE);
            }
            // A sink that throws: the exception reaches the caller, the expansion is stopped
            // and joined, and the reader serves the next call.
            lockstep.restart();
            EXPECT_THROW(reader->extractTo(0, std::nullopt,
                                           [&](const uint8_t*, size_t n) -> bool {
                                               lockstep.took(n);
                                               lockstep.release();
                                               throw std::runtime_error("sink");
                                           }),
                         std::runtime_error);
            EntryData again;
            EXPECT_EQ(reader->extract(0, std::nullopt, again), EntryError::NONE);
        }
    }
}

// A packed entry streams, so a damaged block is found before its CRC-32 is known: the stream
// reads the rest of the stored bytes, and a CRC-32 that fails as well names the fault, as
// when the CRC was checked first. The same answer from extract, extractTo and the stream.
TEST(PackageReader, ADamagedBlockIsToldAsIfItsCrcWereCheckedFirst) {
    const std::string sound = largeBlock(true);
    const uint32_t size = loadLe32(reinterpret_cast<const uint8_t*>(sound.data()) + 2);
    struct Case {
        const char* name;
        int damage;    // 0: none, 1: stream cut early, 2: checksum, 3: the header's size
        bool crcFixed; // the record's CRC-32 is that of the damaged bytes
        EntryError expected;
    };
    const Case cases[] = {{"sound", 0, true, EntryError::NONE},
                          {"cut, CRC fixed", 1, true, EntryError::BAD_BLOCK},
                          {"cut, CRC of the sound block", 1, false, EntryError::CRC_MISMATCH},
                          {"checksum, CRC fixed", 2, true, EntryError::BAD_BLOCK},
                          {"checksum, CRC of the sound block", 2, false, EntryError::CRC_MISMATCH},
                          {"size, CRC fixed", 3, true, EntryError::SIZE_MISMATCH},
                          {"size, CRC of the sound block", 3, false, EntryError::CRC_MISMATCH}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block = sound;
        // Zero words from a third of the way: the copies then run past the block's size.
        if (c.damage == 1)
            std::fill(block.begin() + long(block.size() / 3), block.end(), '\0');
        if (c.damage == 2) block[7] ^= 4;
        if (c.damage == 3) block[3] ^= 1;
        const std::vector<RawRecord> records = {{KIND_PACKED, "big", "", size,
                                                 uint32_t(block.size()), 0,
                                                 crcOf(c.crcFixed ? block : sound)}};
        const std::string bytes = test::packageBytes(records, block);
        PackageProblem problem;
        auto reader = open(bytes, problem);
        ASSERT_TRUE(reader) << problem.message;
        EntryData whole;
        EXPECT_EQ(reader->extract(0, std::nullopt, whole), c.expected);
        size_t received = 0;
        EXPECT_EQ(reader->extractTo(0, std::nullopt,
                                    [&](const uint8_t*, size_t n) {
                                        received += n;
                                        return true;
                                    }),
                  c.expected);
        if (c.expected == EntryError::NONE) {
            EXPECT_EQ(received, size);
        }
        if (c.damage == 3) {
            EXPECT_EQ(received, 0u); // told before a byte is made
        }
        // The stream answers the same at its end, and again after it.
        auto stream = reader->openStream(0, std::nullopt);
        ASSERT_TRUE(stream);
        EntryError error = EntryError::NONE;
        for (;;) {
            const uint8_t* piece = nullptr;
            size_t n = 0;
            error = stream->next(piece, n);
            if (error != EntryError::NONE || n == 0) break;
        }
        EXPECT_EQ(error, c.expected);
        const uint8_t* piece = nullptr;
        size_t n = 1;
        EXPECT_EQ(stream->next(piece, n), c.expected);
        EXPECT_EQ(n, 0u);
    }
    PackageProblem problem;
    auto reader = open(test::packageBytes({{KIND_PACKED, "big", "", size, uint32_t(sound.size()),
                                            0, crcOf(sound)}},
                                          sound),
                       problem);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->openStream(1, std::nullopt));
}

// A stored entry damaged anywhere is found out after its last piece.
TEST(PackageReader, ExtractToFindsADamagedStoredEntryAtTheEnd) {
    const std::string big = test::noiseBytes(PackageReader::EXTRACT_PIECE * 2, 9);
    std::string data = big;
    // One bit is changed in the last piece, while the record keeps the CRC of the undamaged bytes.
    data[data.size() - 10] ^= 1;
    const std::string bytes = test::packageBytes(
        {{KIND_STORED, "big", "", uint32_t(big.size()), uint32_t(big.size()), 0, crcOf(big)}}, data);
    PackageProblem problem;
    auto reader = open(bytes, problem);
    ASSERT_TRUE(reader) << problem.message;
    size_t received = 0;
    EXPECT_EQ(reader->extractTo(0, std::nullopt,
                                [&](const uint8_t*, size_t size) {
                                    received += size;
                                    return true;
                                }),
              EntryError::CRC_MISMATCH);
    // The sink has had the full length by the time the error is returned, so a caller must not
    // rely on what it received until extractTo answers NONE.
    EXPECT_EQ(received, big.size());
}

TEST(PackageReader, ReadsASoundPackage) {
    Sample s;
    const std::string bytes = s.bytes();
    PackageProblem problem;
    auto reader = open(bytes, problem);
    ASSERT_TRUE(reader) << problem.message;
    ASSERT_EQ(reader->entries().size(), 3u);
    EXPECT_EQ(reader->find("doc\\", "t.txt"), 0u);
    EXPECT_EQ(reader->find("", "e"), 2u);
    // The name exists, but in the folder "doc\\", so asking for it at the top level finds nothing.
    EXPECT_FALSE(reader->find("", "t.txt"));
    // One EntryData serves the extractions in turn, so each must replace the earlier content: the
    // placeholder has to leave size 0 although out held "raw bytes" just before.
    EntryData out;
    ASSERT_EQ(reader->extract(0, std::nullopt, out), EntryError::NONE);
    EXPECT_EQ(out.view(), s.text);
    ASSERT_EQ(reader->extract(1, std::nullopt, out), EntryError::NONE);
    EXPECT_EQ(out.view(), s.raw);
    ASSERT_EQ(reader->extract(2, std::nullopt, out), EntryError::NONE);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(reader->extract(3, std::nullopt, out), EntryError::NO_SUCH_ENTRY);
}

// Entries found by folder and name, or by one path, with either separator.
TEST(PackageReader, FindsEntriesByFolderAndNameOrPath) {
    // Three entries share the name fr.po and differ in folder alone, so a lookup that ignored or
    // shortened the folder would return the wrong index.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"data\\po\\", "fr.po"},
        {"data\\", "fr.po"},
        {"", "fr.po"},
        {"", "readme"},
        // Another writer's folder without the last separator.
        {"odd", "x"}};
    std::vector<RawRecord> records;
    std::string data;
    for (const auto& [folder, name] : stored) {
        // Entry i holds one letter, 'a' for 0 up to 'e' for 4. Its offset is the length of data
        // before the letter is added, so the append has to come after the record.
        const std::string byte(1, char('a' + records.size()));
        records.push_back({KIND_STORED, name, folder, 1, 1, uint32_t(data.size()), crcOf(byte)});
        data += byte;
    }
    const std::string bytes = test::packageBytes(records, data);
    PackageProblem problem;
    auto reader = open(bytes, problem);
    ASSERT_TRUE(reader) << problem.message;

    const std::optional<size_t> none;
    // Separators may be mixed and the last one left out, on either side: "data/po" finds the
    // stored "data\\po\\", and "odd" finds a folder stored without one. The folder must still
    // match from its start, so "po" does not find "data\\po\\".
    const struct {
        std::string folder, name;
        std::optional<size_t> found;
    } byFolder[] = {
        {"data\\po\\", "fr.po", 0}, {"data/po/", "fr.po", 0},
        {"data\\po", "fr.po", 0},   {"data/po", "fr.po", 0},
        {"data\\po/", "fr.po", 0},  {"data/po\\", "fr.po", 0},
        {"data", "fr.po", 1},       {"data/", "fr.po", 1},
        {"data\\", "fr.po", 1},     {"", "fr.po", 2},
        {"", "readme", 3},          {"odd", "x", 4},
        {"data", "readme", none},   {"po", "fr.po", none},
        {"data/po", "fr", none},    {"", "x", none},
    };
    for (const auto& c : byFolder)
        EXPECT_EQ(reader->find(c.folder, c.name), c.found) << c.folder << " | " << c.name;

    // A path has to match a folder and a full name together. "data/po/" ends in a separator and
    // leaves no name, so it finds nothing, although that folder holds an entry.
    const struct {
        std::string path;
        std::optional<size_t> found;
    } byPath[] = {
        {"data/po/fr.po", 0},
        {"data\\po\\fr.po", 0},
        {"data/po\\fr.po", 0},
        {"data/fr.po", 1},
        {"data\\fr.po", 1},
        {"fr.po", 2},
        {"readme", 3},
        {"data/po/", none},
        {"po/fr.po", none},
        {"data/readme", none},
        {"", none},
    };
    for (const auto& c : byPath)
        EXPECT_EQ(reader->findPath(c.path), c.found) << c.path;
}

TEST(PackageReader, ReadsFromAFileThroughTheFileServices) {
    test::TempDir dir;
    Sample s;
    const std::string path = dir.write("p.bin", s.bytes());
    PackageProblem problem;
    auto reader = PackageReader::openFile(path, problem);
    ASSERT_TRUE(reader) << problem.message;
    EntryData out;
    ASSERT_EQ(reader->extract(0, std::nullopt, out), EntryError::NONE);
    EXPECT_EQ(out.view(), s.text);

    // The same problem object is used again for each failed open, so each failure has to set its
    // own error.
    EXPECT_FALSE(PackageReader::openFile(dir.at("missing.bin"), problem));
    EXPECT_EQ(problem.error, PackageError::CANNOT_OPEN);

    test::FaultyFiles faulty;
    // Call numbers start at 0, so this makes the very first read fail, while the package is being
    // opened.
    faulty.failCall(test::Op::READ, 0);
    EXPECT_FALSE(PackageReader::openFile(path, problem, faulty));
    EXPECT_EQ(problem.error, PackageError::READ_FAILED);

    // Declared before the reader because extraction still goes through these file services after
    // the open.
    test::FaultyFiles failingData;
    auto late = PackageReader::openFile(path, problem, failingData);
    ASSERT_TRUE(late);
    // The number of reads made so far is also the number of the next one: after reads 0 to 2 it
    // would be 3. Setting the failure after the open thus hits the first read of the extraction,
    // and shows that entry data is read at that point.
    failingData.failCall(test::Op::READ, failingData.calls(test::Op::READ));
    EXPECT_EQ(late->extract(1, std::nullopt, out), EntryError::READ_FAILED);
}

TEST(PackageReader, EveryTruncationIsAnError) {
    const std::string bytes = Sample().bytes();
    // Covers lengths from 0 to one byte short, which cut the header, the table and the data area
    // in turn. The full length is checked last to show that the sample itself is sound.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const PackageError error = openError(bytes.substr(0, n));
        EXPECT_NE(error, PackageError::NONE);
    }
    EXPECT_EQ(openError(bytes), PackageError::NONE);
}

TEST(PackageReader, HostileTablesAreRefused) {
    Sample s;
    struct Case {
        const char* what;
        std::function<void(std::vector<RawRecord>&, std::string&, uint32_t&)> damage;
        PackageError expected;
    };
    // Entries must lie end to end, so raising the second offset by 1 leaves a gap, and an offset
    // of 0 for the third overlaps the first. A stored size of 0xFFFFFFF0 added to the third offset
    // passes 2^32: a 32-bit sum would wrap to a small end that seems to fit, yet OUTSIDE_DATA is
    // required.
    const std::vector<Case> cases = {
        {"count far larger than the file",
         [](auto&, auto&, uint32_t& count) { count = 0xFFFFFFFF; }, PackageError::COUNT_TOO_LARGE},
        // The data area's first byte, the block's 'Q', is then read as a storage kind.
        {"count one larger", [](auto&, auto&, uint32_t& count) { ++count; },
         PackageError::BAD_KIND},
        {"unknown kind", [](auto& r, auto&, auto&) { r[1].kind = 2; }, PackageError::BAD_KIND},
        {"stray LF in a name", [](auto& r, auto&, auto&) { r[0].name = "a\nb"; },
         PackageError::BAD_TEXT},
        {"stray CR in a folder", [](auto& r, auto&, auto&) { r[0].folder = "a\rb\\"; },
         PackageError::BAD_TEXT},
        {"stored entry with two sizes", [](auto& r, auto&, auto&) { r[1].sourceSize = 99; },
         PackageError::BAD_SIZES},
        {"zero stored size", [](auto& r, auto&, auto&) { r[1].storedSize = r[1].sourceSize = 0; },
         PackageError::BAD_SIZES},
        {"packed entry shorter than a block header",
         [](auto& r, auto&, auto&) { r[0].storedSize = 4; }, PackageError::BAD_SIZES},
        {"gap between entries", [](auto& r, auto&, auto&) { r[1].offset += 1; },
         PackageError::BAD_OFFSET},
        {"overlapping entries", [](auto& r, auto&, auto&) { r[2].offset = 0; },
         PackageError::BAD_OFFSET},
        {"offset far out", [](auto& r, auto&, auto&) { r[2].offset = 0xFFFFFF00; },
         PackageError::BAD_OFFSET},
        {"stored size past the end",
         [](auto& r, auto&, auto&) { r[2].storedSize = r[2].sourceSize = 0xFFFFFFF0; },
         PackageError::OUTSIDE_DATA},
        {"data area cut short", [](auto&, std::string& data, auto&) { data.pop_back(); },
         PackageError::OUTSIDE_DATA},
        {"bytes after the last entry", [](auto&, std::string& data, auto&) { data += "x"; },
         PackageError::TRAILING_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto records = s.records();
        std::string data = s.data();
        // The count is passed apart from the records so that a case can make the header disagree
        // with the table that follows it.
        uint32_t count = uint32_t(records.size());
        c.damage(records, data, count);
        EXPECT_EQ(openError(test::packageBytes(records, data, count)), c.expected);
    }
    std::string badTag = s.bytes();
    badTag[5] = 'X';
    EXPECT_EQ(openError(badTag), PackageError::BAD_TAG);
    std::string badTagEnd = s.bytes();
    // Byte 31 still belongs to the tag, so the comparison has to reach this far and not stop after
    // the readable start.
    badTagEnd[31] = '\n';
    EXPECT_EQ(openError(badTagEnd), PackageError::BAD_TAG);
}

// Names and paths that no file system can take are refused when the table is read, with the
// entry named; the longest that can be taken are read. A path's limit is the platform's:
// PATH_MAX, or the long-path form's limit on Windows, less the terminating NUL.
TEST(PackageReader, NamesAndPathsBeyondTheFileSystemsAreRefused) {
#ifdef _WIN32
    constexpr size_t LONGEST_PATH = 32766; // the long-path form's 32,767 units less the NUL
#else
    constexpr size_t LONGEST_PATH = 4095;
#endif
    auto repeated = [](const std::string& unit, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    // A path of exactly n bytes: folders of up to 200 bytes, then a name of 1 to 200.
    auto pathOf = [&](size_t n) {
        std::string folder;
        while (n - folder.size() > 200)
            folder += std::string(std::min<size_t>(200, n - folder.size() - 2), 'p') + "\\";
        return std::pair{folder, std::string(n - folder.size(), 'n')};
    };
    const auto [longestFolder, longestName] = pathOf(LONGEST_PATH);
    const auto [overFolder, overName] = pathOf(LONGEST_PATH + 1);
    struct Case {
        const char* what;
        std::string folder, name;
        const char* message; // empty when the entry is sound
    };
    const std::vector<Case> cases = {
        {"name of 255 bytes", "", std::string(255, 'n'), ""},
        {"folder name of 255 bytes", std::string(255, 'f') + "\\", "x", ""},
        {"the longest path", longestFolder, longestName, ""},
        {"name of 256 bytes", "", std::string(256, 'n'),
         "a name of 256 bytes on the path, longer than 255"},
        {"folder name of 256 bytes", std::string(256, 'f') + "\\", "x",
         "a name of 256 bytes on the path, longer than 255"},
        {"name of 256 bytes in a folder", "a\\", std::string(256, 'n'),
         "a name of 256 bytes on the path, longer than 255"},
        {"folder name of 256 bytes parted by '/'", std::string(256, 'f') + "/", "x",
         "a name of 256 bytes on the path, longer than 255"},
        {"a byte past the longest path", overFolder, overName, "bytes, longer than"},
        {"folder 150,000 deep", repeated("d\\", 150000), "x", "path of 300001 bytes, longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sample s;
        auto records = s.records();
        records[1].folder = c.folder; // the second entry, so that the message must say which
        records[1].name = c.name;
        const std::string bytes = test::packageBytes(records, s.data());
        PackageProblem problem;
        auto reader = open(bytes, problem);
        if (!*c.message) {
            ASSERT_TRUE(reader) << problem.message;
            EXPECT_EQ(reader->entries()[1].folder + reader->entries()[1].name, c.folder + c.name);
            continue;
        }
        EXPECT_FALSE(reader);
        EXPECT_EQ(problem.error, PackageError::PATH_TOO_LONG);
        const std::string start = (c.folder + c.name).substr(0, 20);
        EXPECT_EQ(problem.message.rfind("entry 1 (" + start, 0), 0u) << problem.message;
        EXPECT_NE(problem.message.find(c.message), std::string::npos) << problem.message;
        EXPECT_LT(problem.message.size(), 200u) << "the message holds the whole path";
    }
}

TEST(PackageReader, EmptyPackageIs33Bytes) {
    const std::string bytes = test::packageBytes({}, "");
    // A count of zero is valid, and nothing follows the header.
    EXPECT_EQ(bytes.size(), PACKAGE_HEADER_SIZE);
    PackageProblem problem;
    auto reader = open(bytes, problem);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->entries().empty());
}

// Rewrites the sample's packed entry: new block bytes, CRC fixed so that only the block's
// own checks can catch it.
std::string withBlock(const Sample& s, const std::string& block, uint32_t sourceSize) {
    auto records = s.records();
    // The other two entries are dropped because their offsets depend on the length of the old
    // block; the first starts at 0 whatever its size. The source size comes from the caller so
    // that it can differ from the one in the block's header.
    records.resize(1);
    records[0].storedSize = uint32_t(block.size());
    records[0].sourceSize = sourceSize;
    records[0].crc = crcOf(block);
    return test::packageBytes(records, block);
}

TEST(PackageReader, DamagedBlocksAreRefusedWhenExtracted) {
    Sample s;
    struct Case {
        const char* what;
        std::string block;
        uint32_t sourceSize;
        EntryError expected;
    };
    std::string flipped = s.block;
    flipped[flipped.size() / 2] ^= 0x5A;
    std::string noMagic = s.block;
    noMagic[0] = 'X';
    std::string huge = s.block;
    // Offset 2 holds the four-byte size in the block's header. The entry is given the same value
    // in the table below, so the size limit has to refuse it, not the comparison of the two sizes.
    huge.replace(2, 4, test::le32(0xFFFFFFF0));
    std::string claimsMore = s.block;
    // Header and entry agree on a thousand times the real size, so neither the comparison nor the
    // limit objects. The expansion must notice that the stream ends early.
    claimsMore.replace(2, 4, test::le32(uint32_t(s.text.size() * 1000)));
    std::string cut = s.block.substr(0, s.block.size() - 8);
    const uint32_t n = uint32_t(s.text.size());
    const std::vector<Case> cases = {
        {"stream damaged", flipped, n, EntryError::BAD_BLOCK},
        {"no magic", noMagic, n, EntryError::BAD_BLOCK},
        {"stream cut short", cut, n, EntryError::BAD_BLOCK},
        {"header claims a huge size", huge, 0xFFFFFFF0, EntryError::TOO_LARGE},
        {"header and entry claim much more than the stream gives", claimsMore, n * 1000,
         EntryError::BAD_BLOCK},
        {"header disagrees with the entry", s.block, n + 1, EntryError::SIZE_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = withBlock(s, c.block, c.sourceSize);
        PackageProblem problem;
        auto reader = open(bytes, problem);
        // The open has to succeed, since the table is sound and opening does not judge what is
        // inside a block.
        ASSERT_TRUE(reader) << problem.message;
        EntryData out;
        EXPECT_EQ(reader->extract(0, std::nullopt, out), c.expected);
        EXPECT_EQ(out.size(), 0u);
    }
}

TEST(PackageReader, CallerSetsTheSizeLimit) {
    Sample s;
    const std::string bytes = s.bytes();
    PackageProblem problem;
    auto reader = open(bytes, problem);
    ASSERT_TRUE(reader);
    // The limit is inclusive: with 4000 bytes of text, 3999 refuses the entry and 4000 lets it
    // through. The 9-byte entry passes under both, and a new limit takes effect without reopening.
    reader->setEntrySizeLimit(s.text.size() - 1);
    EntryData out;
    EXPECT_EQ(reader->extract(0, std::nullopt, out), EntryError::TOO_LARGE);
    EXPECT_EQ(reader->extract(1, std::nullopt, out), EntryError::NONE);
    reader->setEntrySizeLimit(s.text.size());
    EXPECT_EQ(reader->extract(0, std::nullopt, out), EntryError::NONE);
}

TEST(PackageReader, DamagedStoredBytesFailTheirCrc) {
    Sample s;
    std::string bytes = s.bytes();
    // The data area ends in "raw bytes" and the placeholder's space, so the third byte from the
    // end is the 'e', which becomes 'd'.
    bytes[bytes.size() - 3] ^= 1; // inside "raw bytes"
    PackageProblem problem;
    auto reader = open(bytes, problem);
    ASSERT_TRUE(reader);
    EntryData out;
    EXPECT_EQ(reader->extract(1, std::nullopt, out), EntryError::CRC_MISMATCH);
}

// The placeholder and a file holding one space look the same in a package; both read back
// as an empty file, with and without a password.
TEST(PackageReader, PlaceholderReadsBackAsAnEmptyFile) {
    for (const std::optional<std::string>& password :
         {std::optional<std::string>(), std::optional<std::string>("pw")}) {
        // The space is stored as it is in both rounds, never enciphered, so a given password must
        // not turn it into a damaged entry.
        auto records = std::vector<RawRecord>{{KIND_STORED, "e", "", 1, 1, 0, PLACEHOLDER_CRC}};
        const std::string bytes = test::packageBytes(records, " ");
        PackageProblem problem;
        auto reader = open(bytes, problem);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->isEmptyFile(0));
        EntryData out;
        ASSERT_EQ(reader->extract(0, password, out), EntryError::NONE);
        EXPECT_EQ(out.size(), 0u);
    }
    // An enciphered one-byte file is not a placeholder: its stored byte is not the space.
    std::string one = "A";
    // encipher overwrites the string in place, so the CRC of the plain byte has to be taken first.
    // The sizes are 1 and 1 as for a placeholder, which leaves the content to tell the two apart.
    const uint32_t crc = crcOf(one);
    encipher(reinterpret_cast<uint8_t*>(one.data()), 1, "pw");
    const std::string bytes = test::packageBytes({{KIND_STORED, "a", "", 1, 1, 0, crc}}, one);
    PackageProblem problem;
    auto reader = open(bytes, problem);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->isEmptyFile(0));
    EntryData out;
    ASSERT_EQ(reader->extract(0, std::string("pw"), out), EntryError::NONE);
    EXPECT_EQ(out.view(), "A");
}

TEST(PackageReader, EveryByteFlipIsCaughtOrHarmless) {
    // A sweep over single-byte damage: each open either fails cleanly or gives entries that
    // extract or fail cleanly (the sanitizer build watches for overreads).
    const std::string sound = Sample().bytes();
    // Taking every seventh byte keeps the sweep short while still reaching the header, the table
    // and the data area.
    for (size_t i = 0; i < sound.size(); i += 7) {
        std::string bytes = sound;
        bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
        PackageProblem problem;
        auto reader = open(bytes, problem);
        if (!reader) continue;
        for (size_t e = 0; e < reader->entries().size(); ++e) {
            EntryData out;
            // The result is ignored because either outcome is allowed. What must hold is the bound
            // below: a failure or a placeholder gives 0 bytes, and a success gives no more than
            // the entry declares.
            reader->extract(e, std::nullopt, out);
            EXPECT_LE(out.size(), reader->entries()[e].sourceSize);
        }
    }
}

} // namespace
} // namespace kelp
