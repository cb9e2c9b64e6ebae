// Packages mounted through Debian's PhysFS with the archiver: every folder walked, every file
// read whole, in pieces and by random seeks, compared with the files it was packed from;
// enciphered packages, packages inside a zip and inside another package, and hostile ones.

#include <kelp/physfs.h>

#include "core/entry_stream.h"
#include "core/pack_folder.h"
#include "core/package_reader.h"
#include "test_support.h"
#include "transforms/block_compressor.h"
#include "transforms/crc32.h"
#include "transforms/little_endian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace kelp {
namespace {

using test::RawRecord;

const char* const PASSWORD = "tide pool";

// The folder the packages are made of: packed and stored entries, an empty file, a one-byte
// file, folders three deep, and files large enough to need several reads.
const std::map<std::string, std::string>& sourceTree() {
    // Built once at the first call and kept to the end of the program, so references to its paths
    // and contents stay valid, also on the reader threads. The map is ordered by path, which makes
    // loops over it run in the same order each time.
    static const std::map<std::string, std::string> tree = {
        {"readme.txt", test::textBytes(3000, 1)},
        {"noise.bin", test::noiseBytes(70000, 2)},
        {"empty.txt", ""},
        {"gfx/ship.dat", test::textBytes(200000, 3)},
        {"gfx/icons/icon.raw", test::noiseBytes(5000, 4)},
        {"gfx/icons/one.txt", "a"},
        {"sound/deep/er/voice.txt", test::textBytes(12000, 5)},
        {"sound/ogg.bin", test::noiseBytes(300 * 1024, 6)},
    };
    return tree;
}

// Must name every parent of a file in sourceTree(). "sound/deep" holds no file of its own, only
// "er", so it shows up in a walk only if the archiver makes folders from whole paths.
const std::set<std::string> SOURCE_FOLDERS = {"gfx", "gfx/icons", "sound", "sound/deep",
                                              "sound/deep/er"};

uint32_t crcOf(const std::string& bytes) {
    return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A package of stored entries, folders and names written as given (in package order).
struct StoredItem {
    // The folder comes before the name here, while RawRecord takes the name first.
    std::string folder, name, bytes;
};
std::string storedPackage(const std::vector<StoredItem>& items) {
    std::vector<RawRecord> records;
    std::string data;
    for (const StoredItem& item : items) {
        // The offset is the size of the data so far, so the record has to be made before the
        // item's bytes are appended. Items of 7 and 25 bytes get the offsets 0 and 7. A stored
        // entry carries the same number as source size and stored size.
        records.push_back({KIND_STORED, item.name, item.folder, uint32_t(item.bytes.size()),
                           uint32_t(item.bytes.size()), uint32_t(data.size()), crcOf(item.bytes)});
        data += item.bytes;
    }
    return test::packageBytes(records, data);
}

std::string packedBlock(const std::string& plain) {
    // Gives packBlock more room than the input has, then cuts the string to the length it
    // returned. The check is an EXPECT because a fatal gtest assertion cannot be used in a
    // function that returns a value.
    std::string block(plain.size() + 64, '\0');
    const int32_t n =
        packBlock(reinterpret_cast<const uint8_t*>(plain.data()),
                  reinterpret_cast<uint8_t*>(block.data()), uint32_t(plain.size()), 9);
    EXPECT_GT(n, 0);
    block.resize(size_t(n));
    return block;
}

std::string errorText() {
    // Reading the last error code also clears it, so a failure can be asked for its code only
    // once. In the assertions here the text is streamed after <<, which gtest evaluates only when
    // the check fails, so passing checks leave the code alone.
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "?";
}

// A stored-only zip archive, written here so that the test needs no outside tool.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    // Braces make a string of exactly two characters, low byte first, also when one of them is
    // zero.
    auto le16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    std::string out, central;
    for (const auto& [name, bytes] : files) {
        // These 26 bytes are the same in the local header and in the central one, so they are made
        // once. Both sizes are equal because nothing is compressed.
        const std::string common = le16(10) + le16(0) + le16(0) + le16(0) + le16(0x21) +
                                   test::le32(crcOf(bytes)) + test::le32(uint32_t(bytes.size())) +
                                   test::le32(uint32_t(bytes.size())) +
                                   le16(uint16_t(name.size())) + le16(0);
        // The central record holds the offset of the local header, so it is made before that
        // header is appended. With "a.txt" of 3 bytes first, the local part takes 30 + 5 + 3 = 38
        // bytes, and the next file's record says 38.
        central += test::le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) +
                   test::le32(0) + test::le32(uint32_t(out.size())) + name;
        out += test::le32(0x04034b50) + common + name + bytes;
    }
    // Taken before the central directory is appended, because the end record has to say where that
    // directory starts and how long it is.
    const uint32_t centralAt = uint32_t(out.size());
    out += central + test::le32(0x06054b50) + le16(0) + le16(0) + le16(uint16_t(files.size())) +
           le16(uint16_t(files.size())) + test::le32(uint32_t(central.size())) +
           test::le32(centralAt) + le16(0);
    return out;
}

// The packages of the source tree, made once for the whole program.
struct Packages {
    // The folders are members and not locals of the constructor, since tests mount the packages by
    // path long after it has returned. Output goes to a folder apart from the source, so the
    // second package does not take in the first.
    test::TempDir source, out;
    std::string plain, enciphered;
    std::string plainBytes, encipheredBytes;

    Packages() {
        // All files have to be written before the first pack() call, as both packages are made
        // from this one folder.
        for (const auto& [path, bytes] : sourceTree())
            source.write(path, bytes);
        plain = pack("plain.bin", std::nullopt);
        enciphered = pack("enciphered.bin", std::string(PASSWORD));
        plainBytes = test::readFile(plain);
        encipheredBytes = test::readFile(enciphered);
    }

    // With nullopt the package is plain, with a password it is enciphered. Returns the path that
    // packFolder reports, which the tests then mount.
    std::string pack(const std::string& name, std::optional<std::string> password) {
        PackFolderOptions options;
        options.folder = source.path();
        options.output = out.at(name);
        options.password = std::move(password);
        const PackFolderResult result = packFolder(options);
        EXPECT_TRUE(result.done()) << int(result.status);
        return result.output;
    }
};

const Packages& packages() {
    // Made at the first call, which comes from inside a test, so a failed check in pack() is
    // reported by that test. Later tests share the result and must not change the files.
    static const Packages made;
    return made;
}

// An in-memory PHYSFS_Io: to call the archiver's table without PhysFS in between, and to
// mount bytes (PhysFS 3.0's own PHYSFS_mountMemory leaks its Io).
struct MemoryIo {
    // Holds the bytes, the position and the callback table in one object, with opaque pointing
    // back at it. A copied or moved MemoryIo would still have opaque pointing at the old object,
    // so it has to stay where it was made. The callbacks capture nothing, because the table takes
    // plain function pointers.
    std::string bytes;
    uint64_t position = 0;
    PHYSFS_Io io{};
    bool deleteOnDestroy = false;
    int destroyed = 0;

    explicit MemoryIo(std::string data) : bytes(std::move(data)) {
        io.opaque = this;
        io.read = [](PHYSFS_Io* self, void* buffer, PHYSFS_uint64 length) -> PHYSFS_sint64 {
            auto& m = *static_cast<MemoryIo*>(self->opaque);
            // The subtraction cannot wrap, because seek refuses positions beyond the size. With 10
            // bytes, position 7 and a length of 5, three bytes are copied; at the end the answer
            // is 0.
            const size_t n = size_t(std::min<uint64_t>(length, m.bytes.size() - m.position));
            std::memcpy(buffer, m.bytes.data() + m.position, n);
            m.position += n;
            return PHYSFS_sint64(n);
        };
        io.seek = [](PHYSFS_Io* self, PHYSFS_uint64 offset) -> int {
            auto& m = *static_cast<MemoryIo*>(self->opaque);
            // The end itself is a valid position, one byte more is not, and a refused seek leaves
            // the position as it was.
            if (offset > m.bytes.size()) return 0;
            m.position = offset;
            return 1;
        };
        io.tell = [](PHYSFS_Io* self) -> PHYSFS_sint64 {
            return PHYSFS_sint64(static_cast<MemoryIo*>(self->opaque)->position);
        };
        io.length = [](PHYSFS_Io* self) -> PHYSFS_sint64 {
            return PHYSFS_sint64(static_cast<MemoryIo*>(self->opaque)->bytes.size());
        };
        // Unless it is to be deleted, the test owns it: closing only counts.
        io.destroy = [](PHYSFS_Io* self) {
            // Counts first, since the object is gone after the delete. Tests that keep a MemoryIo
            // on the stack leave deleteOnDestroy false and read the count afterwards.
            auto* m = static_cast<MemoryIo*>(self->opaque);
            m->destroyed++;
            if (m->deleteOnDestroy) delete m;
        };
    }
};

// Mounts a copy of the bytes; PhysFS owns its Io once the mount succeeds.
bool mountBytes(const std::string& bytes, const char* name) {
    // On the heap because the mount outlives this call. After a successful mount the destroy
    // callback deletes the object; after a refused one it still belongs to this function, which
    // deletes it. The PhysFS error code stays for the caller to read.
    auto* io = new MemoryIo(bytes);
    io->deleteOnDestroy = true;
    if (PHYSFS_mountIo(&io->io, name, "/", 1)) return true;
    delete io;
    return false;
}

// Gives each test a freshly started PhysFS with the archiver registered. Mounts that a test leaves
// behind go when PhysFS is shut down in TearDown, so many tests do not unmount.
class PhysfsArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        // PhysFS has to be running before an archiver can be registered, and shutting it down
        // drops the registration, so both are done for each test.
        ASSERT_NE(PHYSFS_init(nullptr), 0) << errorText();
        ASSERT_NE(PHYSFS_registerArchiver(kelp_physfs_archiver()), 0) << errorText();
        kelp_physfs_set_password(nullptr);
        kelp_physfs_set_expand_limit(KELP_PHYSFS_DEFAULT_EXPAND_LIMIT);
    }
    void TearDown() override {
        // The password and the expand limit are set for the whole program, not for one mount, so
        // they would carry over into the next test.
        kelp_physfs_set_password(nullptr);
        kelp_physfs_set_expand_limit(KELP_PHYSFS_DEFAULT_EXPAND_LIMIT);
        EXPECT_NE(PHYSFS_deinit(), 0) << errorText();
    }
};

struct Walk {
    // Sets, so the order in which PhysFS lists names does not matter in a comparison.
    std::set<std::string> files, folders;
};

// Every folder and file under dir, by their paths below it.
void walk(const std::string& dir, const std::string& below, Walk& seen) {
    // The list ends with a null pointer and belongs to the caller, who gives it back with
    // PHYSFS_freeList. A failed ASSERT leaves only this level of the recursion; the levels above
    // go on.
    char** names = PHYSFS_enumerateFiles(dir.c_str());
    ASSERT_NE(names, nullptr) << dir << ": " << errorText();
    for (char** name = names; *name; ++name) {
        // PhysFS is asked with the full path, while the result is kept relative to the start.
        // Below "data/game", the file "data/game/gfx/ship.dat" is recorded as "gfx/ship.dat", so
        // one expected set fits every mount point.
        const std::string path = dir.empty() ? *name : dir + "/" + *name;
        const std::string relative = below.empty() ? *name : below + "/" + *name;
        PHYSFS_Stat stat;
        ASSERT_NE(PHYSFS_stat(path.c_str(), &stat), 0) << path << ": " << errorText();
        EXPECT_NE(stat.readonly, 0) << path;
        if (stat.filetype == PHYSFS_FILETYPE_DIRECTORY) {
            seen.folders.insert(relative);
            walk(path, relative, seen);
        } else {
            EXPECT_EQ(stat.filetype, PHYSFS_FILETYPE_REGULAR) << path;
            seen.files.insert(relative);
        }
    }
    PHYSFS_freeList(names);
}

std::optional<std::string> readWhole(const std::string& path) {
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file) return std::nullopt;
    // PhysFS gives -1 when the length is not known, so it is raised to 0 for the buffer and
    // checked again at the end, after the file is closed.
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    std::string bytes(size_t(std::max<PHYSFS_sint64>(length, 0)), '\0');
    const PHYSFS_sint64 got = PHYSFS_readBytes(file, bytes.data(), bytes.size());
    char extra;
    // One read beyond the reported length shows that the file ends there. The read has to come
    // before PHYSFS_eof, which only tells of an end that a read has met.
    const bool atEnd = PHYSFS_readBytes(file, &extra, 1) == 0 && PHYSFS_eof(file);
    PHYSFS_close(file);
    if (length < 0 || got != length || !atEnd) return std::nullopt;
    return bytes;
}

// Reads in pieces of an odd size until the end.
std::optional<std::string> readInPieces(const std::string& path, size_t piece) {
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file) return std::nullopt;
    std::string bytes, buffer(piece, '\0');
    // Kept outside the loop, because its last value tells a clean end (0) from a failed read (-1).
    // A file of 3000 bytes in pieces of 777 gives 777 three times, then 669, then 0.
    PHYSFS_sint64 got;
    while ((got = PHYSFS_readBytes(file, buffer.data(), piece)) > 0)
        bytes.append(buffer, 0, size_t(got));
    PHYSFS_close(file);
    if (got < 0) return std::nullopt;
    return bytes;
}

// Random seeks, each followed by a read, against the source bytes; backwards and forwards, to
// the very end and past it.
void checkSeeks(const std::string& path, const std::string& source, uint32_t seed) {
    SCOPED_TRACE(path);
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    ASSERT_NE(file, nullptr) << errorText();
    // A fixed seed gives the same offsets on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::string buffer;
    for (int i = 0; i < 60; ++i) {
        // Adding one to the size lets the end itself be drawn. For the one-byte file the offsets
        // are 0 and 1, and an empty source has only 0.
        const size_t at = source.empty() ? 0 : random() % (source.size() + 1);
        const size_t want = random() % 3000 + 1;
        ASSERT_NE(PHYSFS_seek(file, at), 0) << at << ": " << errorText();
        EXPECT_EQ(PHYSFS_tell(file), PHYSFS_sint64(at));
        buffer.assign(want, '\0');
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, buffer.data(), want);
        // A read that reaches beyond the end gives what is left. With 5000 bytes, an offset of
        // 4000 and 2500 wanted, 1000 are expected; at the very end it is 0.
        const size_t expected = std::min(want, source.size() - at);
        ASSERT_EQ(got, PHYSFS_sint64(expected)) << "at " << at << ": " << errorText();
        EXPECT_EQ(buffer.substr(0, expected), source.substr(at, expected)) << "at " << at;
    }
    // Seeking to the end works and the next read gives nothing, while one byte further is refused.
    // The buffer still has at least one byte, since no draw of want is below 1.
    EXPECT_NE(PHYSFS_seek(file, source.size()), 0);
    EXPECT_EQ(PHYSFS_readBytes(file, buffer.data(), 1), 0);
    EXPECT_EQ(PHYSFS_seek(file, source.size() + 1), 0);
    PHYSFS_close(file);
}

// Walks the mounted tree under dir and reads every file every way.
void checkMountedTree(const std::string& dir,
                      const std::map<std::string, std::string>& tree = sourceTree(),
                      const std::set<std::string>& folders = SOURCE_FOLDERS) {
    // The walk has to give exactly the expected names, so a file or folder too many fails here as
    // well as a missing one.
    Walk seen;
    walk(dir, "", seen);
    std::set<std::string> expectedFiles;
    for (const auto& [path, bytes] : tree)
        expectedFiles.insert(path);
    EXPECT_EQ(seen.files, expectedFiles);
    EXPECT_EQ(seen.folders, folders);

    // Goes up by one per file, so each file is tried at other offsets but at the same ones on each
    // run.
    uint32_t seed = 1;
    for (const auto& [relative, bytes] : tree) {
        const std::string path = dir.empty() ? relative : dir + "/" + relative;
        SCOPED_TRACE(path);
        PHYSFS_Stat stat;
        ASSERT_NE(PHYSFS_stat(path.c_str(), &stat), 0);
        // For a packed entry this must be the size after unpacking, not the size it takes in the
        // package.
        EXPECT_EQ(stat.filesize, PHYSFS_sint64(bytes.size()));
        // Three ways through the same entry: one large read, reads of 777 bytes that do not line
        // up with round block sizes, and jumps. Each opens the file anew, so no position carries
        // over.
        const std::optional<std::string> whole = readWhole(path);
        ASSERT_TRUE(whole) << errorText();
        EXPECT_TRUE(*whole == bytes) << "read whole";
        const std::optional<std::string> pieces = readInPieces(path, 777);
        ASSERT_TRUE(pieces) << errorText();
        EXPECT_TRUE(*pieces == bytes) << "read in pieces";
        checkSeeks(path, bytes, seed++);
    }
    for (const std::string& folder : folders) {
        PHYSFS_Stat stat;
        const std::string path = dir.empty() ? folder : dir + "/" + folder;
        ASSERT_NE(PHYSFS_stat(path.c_str(), &stat), 0) << path;
        EXPECT_EQ(stat.filetype, PHYSFS_FILETYPE_DIRECTORY) << path;
        // A folder can be asked about but not opened as a file.
        EXPECT_EQ(PHYSFS_openRead(path.c_str()), nullptr) << path;
    }
}

TEST_F(PhysfsArchive, ThePackagesHoldEveryKindOfEntry) {
    // Otherwise the tests below would not reach both ways of reading, plain and enciphered.
    for (const std::string* path : {&packages().plain, &packages().enciphered}) {
        PackageProblem problem;
        // No password is given for either package: the kinds of the entries are expected to be
        // readable from an enciphered one without it.
        const auto reader = PackageReader::openFile(*path, problem);
        ASSERT_TRUE(reader) << problem.message;
        std::set<uint8_t> kinds;
        bool empty = false;
        for (size_t i = 0; i < reader->entries().size(); ++i) {
            kinds.insert(reader->entries()[i].kind);
            empty = empty || reader->isEmptyFile(i);
        }
        EXPECT_EQ(kinds, (std::set<uint8_t>{KIND_STORED, KIND_PACKED})) << *path;
        EXPECT_TRUE(empty) << *path;
    }
    // Shows that the password changed the bytes; otherwise the enciphered cases would only repeat
    // the plain ones.
    EXPECT_NE(packages().plainBytes, packages().encipheredBytes);
}

TEST_F(PhysfsArchive, MountsAPackageAndReadsEveryFileEveryWay) {
    const struct {
        const char* what;
        const std::string& path;
        const char* password;
    } cases[] = {{"plain", packages().plain, nullptr},
                 {"enciphered", packages().enciphered, PASSWORD}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the mount, because the mount takes the password that is in force at that
        // moment. Null clears the one from the case before.
        ASSERT_NE(kelp_physfs_set_password(c.password), 0);
        ASSERT_NE(PHYSFS_mount(c.path.c_str(), "/", 1), 0) << errorText();
        checkMountedTree("");
        // Without this the first package would stay ahead in the search path and answer for the
        // second, which holds the same names.
        ASSERT_NE(PHYSFS_unmount(c.path.c_str()), 0) << errorText();
    }
}

// Every open file reads through the one package: reads on several threads at once must not
// mix their positions.
TEST_F(PhysfsArchive, FilesReadOnSeveralThreadsAtOnce) {
    ASSERT_NE(kelp_physfs_set_password(PASSWORD), 0);
    ASSERT_NE(PHYSFS_mount(packages().enciphered.c_str(), "/", 1), 0) << errorText();
    // Sized before any thread starts, so the references handed out stay valid. Each thread writes
    // only its own element, so no lock is needed.
    std::vector<std::string> wrong(sourceTree().size());
    std::vector<std::thread> readers;
    size_t k = 0;
    for (const auto& [path, bytes] : sourceTree()) {
        // The names are bound again in the capture list because a structured binding cannot be
        // captured by name in every C++ version. They refer to elements of the map, which outlives
        // the threads.
        readers.emplace_back([&path = path, &bytes = bytes, &verdict = wrong[k]] {
            for (size_t piece : {4096, 1000, 65536}) {
                const std::optional<std::string> read = readInPieces(path, piece);
                if (!read || *read != bytes) verdict = path;
            }
        });
        ++k;
    }
    // All threads have to be joined before the verdicts are read. An empty string means that the
    // file matched at all three piece sizes; otherwise it holds the file's path.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, std::vector<std::string>(sourceTree().size()));
}

// A 64 MiB packed entry streams through PhysFS: read in pieces, seeks forward and back and to
// the end land on the bytes at that offset, and a copy reads on its own. (Its memory, a
// window and a chunk per open file, is shown by bench/stream_memory.sh.)
TEST_F(PhysfsArchive, ALargePackedEntryStreamsAndSeeks) {
    constexpr size_t SIZE = size_t(64) << 20;
    // A pattern that packs: text with a line number every 64 bytes, the same at every run.
    const auto byteAt = [](uint64_t i) {
        // The exclusive or with the number of the 4096-byte run, modulo 16, makes neighbouring
        // runs differ, so a seek that lands one run off is seen. Byte 5000 is line[904] ^ 1. The
        // pattern comes round again after 65536 bytes.
        static const std::string line = test::textBytes(4096, 11);
        return char(line[i % line.size()] ^ char((i / 4096) & 0x0F));
    };
    test::TempDir source, out;
    {
        // The inner block frees this string before packing starts. Later checks compute the
        // expected bytes with byteAt and need no second copy.
        std::string bytes(SIZE, '\0');
        for (size_t i = 0; i < SIZE; ++i)
            bytes[i] = byteAt(i);
        source.write("big.dat", bytes);
    }
    PackFolderOptions options;
    options.folder = source.path();
    options.output = out.at("big.bin");
    options.level = 1;
    options.jobs = 4;
    const PackFolderResult result = packFolder(options);
    ASSERT_TRUE(result.done()) << int(result.status);
    ASSERT_NE(PHYSFS_mount(result.output.c_str(), "/", 1), 0) << errorText();

    PHYSFS_File* file = PHYSFS_openRead("big.dat");
    ASSERT_NE(file, nullptr) << errorText();
    EXPECT_EQ(PHYSFS_fileLength(file), PHYSFS_sint64(SIZE));
    const auto matches = [&](const std::string& got, uint64_t at) {
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != byteAt(at + i)) return false;
        return true;
    };
    // The whole entry in pieces of an odd size, to its checked end.
    std::string buffer(700001, '\0');
    uint64_t total = 0;
    PHYSFS_sint64 got;
    bool same = true;
    // Mismatches are gathered in one flag, so the entry is read to its end whatever happens. There
    // 0 means that it ended well, while -1 would mean that its last check failed.
    while ((got = PHYSFS_readBytes(file, buffer.data(), buffer.size())) > 0) {
        same = same && matches(buffer.substr(0, size_t(got)), total);
        total += uint64_t(got);
    }
    EXPECT_EQ(got, 0) << errorText();
    EXPECT_EQ(total, SIZE);
    EXPECT_TRUE(same);

    // The steps go to the middle, a little forward, far back, almost to the end, back into the
    // middle and to the start. At SIZE - 3 a read of 5000 bytes gives 3.
    const uint64_t steps[] = {SIZE / 2, SIZE / 2 + 100000, 1000, SIZE - 3, 40u << 20, 0};
    for (const uint64_t at : steps) {
        SCOPED_TRACE(at);
        ASSERT_NE(PHYSFS_seek(file, at), 0) << errorText();
        EXPECT_EQ(PHYSFS_tell(file), PHYSFS_sint64(at));
        std::string piece(5000, '\0');
        const PHYSFS_sint64 n = PHYSFS_readBytes(file, piece.data(), piece.size());
        ASSERT_EQ(n, PHYSFS_sint64(std::min<uint64_t>(5000, SIZE - at))) << errorText();
        piece.resize(size_t(n));
        EXPECT_TRUE(matches(piece, at));
    }
    EXPECT_EQ(PHYSFS_seek(file, SIZE + 1), 0);
    PHYSFS_close(file);

    // A copy starts where the original is and then goes its own way.
    const PHYSFS_Archiver* archiver = kelp_physfs_archiver();
    // Stays on the stack: deleteOnDestroy is false, so closing the archive only counts. It has to
    // outlive the archive and the entries read through it.
    MemoryIo io(test::readFile(result.output));
    int claimed = 0;
    void* opened = archiver->openArchive(&io.io, "big.bin", 0, &claimed);
    ASSERT_NE(opened, nullptr) << errorText();
    PHYSFS_Io* entry = archiver->openRead(opened, "big.dat");
    ASSERT_NE(entry, nullptr) << errorText();
    // Moved away from the start first, so the copy must take over a position that is not 0.
    ASSERT_NE(entry->seek(entry, 30u << 20), 0);
    PHYSFS_Io* copy = entry->duplicate(entry);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tell(copy), PHYSFS_sint64(30u << 20));
    std::string a(3000, '\0'), b(3000, '\0');
    ASSERT_EQ(copy->read(copy, b.data(), b.size()), 3000);
    EXPECT_TRUE(matches(b, 30u << 20));
    // Moves the original between two reads of the copy. If both shared one position, the copy's
    // second read would not go on at 30 MiB + 3000.
    ASSERT_NE(entry->seek(entry, 10), 0);
    ASSERT_EQ(entry->read(entry, a.data(), a.size()), 3000);
    EXPECT_TRUE(matches(a, 10));
    ASSERT_EQ(copy->read(copy, b.data(), b.size()), 3000);
    EXPECT_TRUE(matches(b, (30u << 20) + 3000));
    // The seek to 10 plus the 3000 bytes read; the copy's reads must not show here.
    EXPECT_EQ(entry->tell(entry), 3010);
    EXPECT_EQ(entry->length(entry), PHYSFS_sint64(SIZE));
    EXPECT_EQ(copy->length(copy), PHYSFS_sint64(SIZE));
    // The entries read through the opened archive, so they are destroyed before it is closed.
    copy->destroy(copy);
    entry->destroy(entry);
    archiver->closeArchive(opened);
}

TEST_F(PhysfsArchive, MountsAtAMountPoint) {
    ASSERT_NE(PHYSFS_mount(packages().plain.c_str(), "/data/game", 1), 0) << errorText();
    // PhysFS paths need no leading slash, so "/data/game" is walked as "data/game".
    checkMountedTree("data/game");
    // The same file must not also be found at the root.
    EXPECT_EQ(PHYSFS_openRead("readme.txt"), nullptr);
}

TEST_F(PhysfsArchive, ThePasswordMustFit) {
    // A password set for a plain package is refused as well, so a program that mounts both kinds
    // has to clear it before the plain one.
    const struct {
        const char* what;
        const std::string& path;
        const char* password;
    } refused[] = {{"wrong password", packages().enciphered, "tide poo1"},
                   {"no password", packages().enciphered, nullptr},
                   {"a password for a plain package", packages().plain, PASSWORD}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Setting a password that does not fit succeeds; only the mount can tell.
        ASSERT_NE(kelp_physfs_set_password(c.password), 0);
        EXPECT_EQ(PHYSFS_mount(c.path.c_str(), "/", 1), 0);
        EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_BAD_PASSWORD);
        EXPECT_EQ(PHYSFS_openRead("readme.txt"), nullptr);
    }
    // A mount keeps the password it was made with.
    ASSERT_NE(kelp_physfs_set_password(PASSWORD), 0);
    ASSERT_NE(PHYSFS_mount(packages().enciphered.c_str(), "/", 1), 0) << errorText();
    ASSERT_NE(kelp_physfs_set_password("something else"), 0);
    // Opened and read after the password was changed, so it comes out right only if the mount kept
    // its own.
    const std::optional<std::string> bytes = readWhole("sound/ogg.bin");
    ASSERT_TRUE(bytes) << errorText();
    EXPECT_TRUE(*bytes == sourceTree().at("sound/ogg.bin"));
}

TEST_F(PhysfsArchive, WritingIsRefused) {
    ASSERT_NE(PHYSFS_mount(packages().plain.c_str(), "/", 1), 0) << errorText();
    // (PHYSFS_setWriteDir is not tried on the package: PhysFS opens a file it is given there
    // for writing, which empties it, before any archiver sees it.)
    EXPECT_EQ(PHYSFS_openWrite("readme.txt"), nullptr);
    EXPECT_EQ(PHYSFS_openAppend("readme.txt"), nullptr);
    EXPECT_EQ(PHYSFS_mkdir("gfx/new"), 0);
    EXPECT_EQ(PHYSFS_delete("readme.txt"), 0);
    PHYSFS_File* file = PHYSFS_openRead("readme.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PHYSFS_writeBytes(file, "x", 1), -1);
    PHYSFS_close(file);
    // Read again after the refused calls, to see that the contents are unchanged.
    EXPECT_TRUE(readWhole("readme.txt") == sourceTree().at("readme.txt"));
}

TEST_F(PhysfsArchive, OnlyPackagesAreClaimed) {
    const PHYSFS_Archiver* archiver = kelp_physfs_archiver();
    EXPECT_EQ(archiver->version, 0u);
    EXPECT_STREQ(archiver->info.extension, "BIN");
    const std::string package = packages().plainBytes;
    // PhysFS tries further archivers when claimed is 0 and stops when it is 1. So bytes without a
    // whole, correct header have to be left to others, while a package with a good header and a
    // bad rest is claimed and reported as corrupt.
    const struct {
        const char* what;
        std::string bytes;
        bool claimed;
    } refused[] = {
        {"nothing", "", false},
        {"a zip archive", zipArchive({{"a.txt", "abc"}}), false},
        {"a tag one byte off", package.substr(0, 6) + "x" + package.substr(7), false},
        {"the header alone, cut short", package.substr(0, 32), false},
        {"a package cut short", package.substr(0, package.size() - 1), true},
        {"a count far too large", std::string("\xFF\xFF\xFF\x0F") + package.substr(4), true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        MemoryIo io(c.bytes);
        // Starts at -1, which is neither answer, so an archiver that left it unset would fail the
        // check below.
        int claimed = -1;
        EXPECT_EQ(archiver->openArchive(&io.io, "x.bin", 0, &claimed), nullptr);
        EXPECT_EQ(claimed, c.claimed ? 1 : 0);
        EXPECT_EQ(PHYSFS_getLastErrorCode(),
                  c.claimed ? PHYSFS_ERR_CORRUPT : PHYSFS_ERR_UNSUPPORTED);
        EXPECT_EQ(io.destroyed, 0) << "a refused Io stays the caller's";
    }

    MemoryIo io(package);
    int claimed = 0;
    // Refused for writing, the Io still belongs to the test, which opens the same one for reading
    // right after.
    EXPECT_EQ(archiver->openArchive(&io.io, "x.bin", 1, &claimed), nullptr) << "for writing";
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_READ_ONLY);
    void* opened = archiver->openArchive(&io.io, "x.bin", 0, &claimed);
    ASSERT_NE(opened, nullptr) << errorText();
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(archiver->openWrite(opened, "new.txt"), nullptr);
    EXPECT_EQ(archiver->openAppend(opened, "readme.txt"), nullptr);
    EXPECT_EQ(archiver->remove(opened, "readme.txt"), 0);
    EXPECT_EQ(archiver->mkdir(opened, "gfx2"), 0);
    // Only the error of the last call, mkdir, is looked at; the calls before are checked by their
    // results.
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_READ_ONLY);

    PHYSFS_Io* entry = archiver->openRead(opened, "gfx/icons/icon.raw");
    ASSERT_NE(entry, nullptr) << errorText();
    EXPECT_EQ(entry->write(entry, "x", 1), -1);
    EXPECT_EQ(entry->length(entry), 5000);
    // A copy reads on its own from where the original was.
    char first[10], second[10];
    // Leaves the original at 10, so the copy must give bytes 10 to 19 and the original must still
    // be at 10 afterwards.
    ASSERT_EQ(entry->read(entry, first, 10), 10);
    PHYSFS_Io* copy = entry->duplicate(entry);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->read(copy, second, 10), 10);
    EXPECT_EQ(std::string(second, 10), sourceTree().at("gfx/icons/icon.raw").substr(10, 10));
    EXPECT_EQ(entry->tell(entry), 10);
    copy->destroy(copy);
    entry->destroy(entry);
    // A folder and a missing path both give null and are told apart by the error code.
    EXPECT_EQ(archiver->openRead(opened, "gfx"), nullptr);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_NOT_A_FILE);
    EXPECT_EQ(archiver->openRead(opened, "missing"), nullptr);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_NOT_FOUND);
    archiver->closeArchive(opened);
    // Once the archive has been opened it owns the Io, and closing destroys it exactly once.
    EXPECT_EQ(io.destroyed, 1);
}

TEST_F(PhysfsArchive, EnumerationStopsWhenTheCallbackSays) {
    ASSERT_NE(PHYSFS_mount(packages().plain.c_str(), "/", 1), 0) << errorText();
    // Carries the answer into the callback and the number of calls out of it, through the data
    // pointer, as the callback cannot capture anything.
    struct Count {
        int calls = 0;
        PHYSFS_EnumerateCallbackResult answer;
    };
    const auto callback = [](void* data, const char*, const char*) {
        auto& count = *static_cast<Count*>(data);
        ++count.calls;
        return count.answer;
    };
    // Stopping early counts as success, while an error from the callback makes the enumeration
    // fail with a code of its own. Either way no second name may be handed over, although the root
    // holds several.
    Count stop{0, PHYSFS_ENUM_STOP};
    EXPECT_NE(PHYSFS_enumerate("", callback, &stop), 0);
    EXPECT_EQ(stop.calls, 1);
    Count error{0, PHYSFS_ENUM_ERROR};
    EXPECT_EQ(PHYSFS_enumerate("", callback, &error), 0);
    EXPECT_EQ(error.calls, 1);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_APP_CALLBACK);
    Count all{0, PHYSFS_ENUM_OK};
    EXPECT_NE(PHYSFS_enumerate("gfx", callback, &all), 0);
    EXPECT_EQ(all.calls, 2); // ship.dat and icons
}

TEST_F(PhysfsArchive, MountsAPackageFromInsideAZip) {
    const struct {
        const char* what;
        const std::string& bytes;
        const char* password;
    } cases[] = {{"plain", packages().plainBytes, nullptr},
                 {"enciphered", packages().encipheredBytes, PASSWORD}};
    // Outside the loop, so the zip files stay in place while they are mounted.
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip =
            dir.write(std::string(c.what) + ".zip",
                      zipArchive({{"note.txt", "hello"}, {"data/game.bin", c.bytes}}));
        ASSERT_NE(PHYSFS_mount(zip.c_str(), "/", 1), 0) << errorText();
        EXPECT_TRUE(readWhole("note.txt") == std::string("hello"));

        // The zip is already mounted, so the password matters only for the package mounted from
        // inside it.
        ASSERT_NE(kelp_physfs_set_password(c.password), 0);
        PHYSFS_File* inner = PHYSFS_openRead("data/game.bin");
        ASSERT_NE(inner, nullptr) << errorText();
        // A successful mount takes over the file handle, which must then not be closed here. After
        // a refused one it is still the test's, so the failure is added and the handle closed
        // instead of leaving with an ASSERT.
        if (PHYSFS_mountHandle(inner, "game.bin", "/game", 1) == 0) {
            ADD_FAILURE() << errorText();
            PHYSFS_close(inner);
            continue;
        }
        checkMountedTree("game");
        // The inner package goes first: it holds a file open inside the zip, and PhysFS does not
        // unmount an archive that has open files.
        EXPECT_NE(PHYSFS_unmount("game.bin"), 0) << errorText();
        EXPECT_NE(PHYSFS_unmount(zip.c_str()), 0) << errorText();
    }
}

TEST_F(PhysfsArchive, MountsAPackageFromInsideAPackage) {
    // The inner packages are entries of the outer one, read through the archiver's own Io:
    // the source tree's package stored as it is, and a package of text packed.
    const std::map<std::string, std::string> textTree = {
        {"doc/long.txt", test::textBytes(60000, 9)}, {"short.txt", "short"}};
    std::vector<RawRecord> textRecords;
    std::string textData;
    for (const auto& [path, bytes] : textTree) {
        // Splits a path into the name and the folder as it is stored. "doc/long.txt" becomes
        // "long.txt" in "doc\", and "short.txt", which has no slash, keeps its whole name and gets
        // an empty folder.
        const size_t cut = path.rfind('/');
        textRecords.push_back({KIND_STORED, path.substr(cut == std::string::npos ? 0 : cut + 1),
                               cut == std::string::npos ? "" : path.substr(0, cut) + "\\",
                               uint32_t(bytes.size()), uint32_t(bytes.size()),
                               uint32_t(textData.size()), crcOf(bytes)});
        textData += bytes;
    }
    const std::string stored = packages().plainBytes;
    // The whole inner package becomes one packed block, so each seek of the inner mount is a seek
    // in unpacked data of the outer entry.
    const std::string block = packedBlock(test::packageBytes(textRecords, textData));
    // The second entry starts where the first ends, at stored.size(). Its source size is that of
    // the unpacked inner package, but its stored size and checksum are those of the block.
    const std::vector<RawRecord> records = {
        {KIND_STORED, "stored.bin", "inner\\", uint32_t(stored.size()), uint32_t(stored.size()), 0,
         crcOf(stored)},
        {KIND_PACKED, "packed.bin", "inner\\",
         uint32_t(test::packageBytes(textRecords, textData).size()), uint32_t(block.size()),
         uint32_t(stored.size()), crcOf(block)}};
    const std::string outer = test::packageBytes(records, stored + block);
    ASSERT_TRUE(mountBytes(outer, "outer.bin")) << errorText();
    const struct {
        const char* name;
        const std::map<std::string, std::string>& tree;
        std::set<std::string> folders;
    } cases[] = {{"stored.bin", sourceTree(), SOURCE_FOLDERS}, {"packed.bin", textTree, {"doc"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PHYSFS_File* inner = PHYSFS_openRead((std::string("inner/") + c.name).c_str());
        ASSERT_NE(inner, nullptr) << errorText();
        // Each inner package gets a mount point of its own, apart from "inner", where the outer
        // one shows it as a file.
        const std::string point = std::string("/") + c.name;
        if (PHYSFS_mountHandle(inner, c.name, point.c_str(), 1) == 0) {
            ADD_FAILURE() << errorText();
            PHYSFS_close(inner);
            continue;
        }
        checkMountedTree(c.name, c.tree, c.folders);
        EXPECT_NE(PHYSFS_unmount(c.name), 0) << errorText();
    }
}

TEST_F(PhysfsArchive, PackedEntriesAboveTheLimitDoNotOpen) {
    // Below the 200000 bytes of gfx/ship.dat and set before the mount, which takes the limit over.
    kelp_physfs_set_expand_limit(100000);
    EXPECT_EQ(kelp_physfs_expand_limit(), 100000u);
    ASSERT_NE(PHYSFS_mount(packages().plain.c_str(), "/", 1), 0) << errorText();
    kelp_physfs_set_expand_limit(KELP_PHYSFS_DEFAULT_EXPAND_LIMIT); // the mount keeps its own

    PHYSFS_Stat stat;
    // The limit holds for opening only; the entry is still listed with its full size.
    ASSERT_NE(PHYSFS_stat("gfx/ship.dat", &stat), 0);
    EXPECT_EQ(stat.filesize, 200000);
    EXPECT_EQ(PHYSFS_openRead("gfx/ship.dat"), nullptr);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_OUT_OF_MEMORY);
    // Entries read from the package as they are take no memory of their size.
    EXPECT_TRUE(readWhole("sound/ogg.bin") == sourceTree().at("sound/ogg.bin"));
    EXPECT_TRUE(readWhole("readme.txt") == sourceTree().at("readme.txt"));
}

TEST_F(PhysfsArchive, AnEmptyPackageMountsEmpty) {
    const std::string empty = test::packageBytes({}, "");
    // A count and a tag with no records and no data: the smallest package there is.
    ASSERT_EQ(empty.size(), PACKAGE_HEADER_SIZE);
    ASSERT_TRUE(mountBytes(empty, "empty.bin")) << errorText();
    char** names = PHYSFS_enumerateFiles("");
    // An empty folder gives a list whose first element is null; a null list would mean that the
    // call failed.
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names[0], nullptr);
    PHYSFS_freeList(names);
}

// Folders as other writers may store them, and paths no PhysFS path can name.
TEST_F(PhysfsArchive, PathsAreTheEntriesFoldersAndNames) {
    // Of these ten entries four are reachable. The root file "a" gives way to the folder of that
    // name, the second "x" to the first, and entries with "..", ".", an empty folder name or a
    // colon are left out. Separators may be of either kind, also inside a name, and the last one
    // may be missing.
    const std::vector<StoredItem> items = {
        {"a\\", "x", "first x"},
        {"", "a", "a file where a folder is"},
        {"a\\", "x", "second x"},
        {"b", "y", "folder without its last separator"},
        {"c/d\\", "z", "folder written with a slash"},
        {"..\\", "up", "outside"},
        {"e\\.\\", "dot", "dot folder"},
        {"f\\\\", "gap", "empty folder name"},
        {"", "colon:name", "colon"},
        {"g\\", "h\\i", "a separator in the name"},
    };
    const std::string package = storedPackage(items);
    ASSERT_TRUE(mountBytes(package, "p.bin")) << errorText();
    Walk seen;
    walk("", "", seen);
    // The folders "e" and "f" must not appear: an entry that is left out leaves no empty folders
    // behind. "g/h" comes from the separator inside a name.
    EXPECT_EQ(seen.files, (std::set<std::string>{"a/x", "b/y", "c/d/z", "g/h/i"}));
    EXPECT_EQ(seen.folders, (std::set<std::string>{"a", "b", "c", "c/d", "g", "g/h"}));
    // Of two entries with one path the earlier in package order is read.
    EXPECT_TRUE(readWhole("a/x") == std::string("first x"));
    EXPECT_TRUE(readWhole("c/d/z") == std::string("folder written with a slash"));
    EXPECT_TRUE(readWhole("g/h/i") == std::string("a separator in the name"));
}

// PhysFS takes and gives UTF-8: names stored in a code page are decoded (cp1252 here, as
// for every package whose names are not all UTF-8), and found by their UTF-8; a name that is
// no text in it is left out rather than handed over as bytes PhysFS cannot take.
TEST_F(PhysfsArchive, NamesAreDecodedToUtf8) {
    const std::vector<StoredItem> items = {
        {"r\xE9sum\xE9\\", "caf\xE9.txt", "cafe in cp1252"},
        {"", "\x81.txt", "no character in cp1252"},
        {"", "plain.txt", "plain"},
    };
    ASSERT_TRUE(mountBytes(storedPackage(items), "names.bin")) << errorText();
    // In cp1252 the byte E9 is one character, which takes the two bytes C3 A9 in UTF-8.
    const std::string folder = "r\xC3\xA9sum\xC3\xA9", file = folder + "/caf\xC3\xA9.txt";
    Walk seen;
    walk("", "", seen);
    // The name that cannot be decoded is missing here, but it does not keep the package from being
    // mounted.
    EXPECT_EQ(seen.files, (std::set<std::string>{file, "plain.txt"}));
    EXPECT_EQ(seen.folders, (std::set<std::string>{folder}));
    // Lookup has to work with the decoded name as well, not only listing.
    EXPECT_NE(PHYSFS_exists(file.c_str()), 0);
    EXPECT_TRUE(readWhole(file) == std::string("cafe in cp1252"));
    PHYSFS_Stat stat;
    ASSERT_NE(PHYSFS_stat(folder.c_str(), &stat), 0);
    EXPECT_EQ(stat.filetype, PHYSFS_FILETYPE_DIRECTORY);
}

TEST_F(PhysfsArchive, HostilePackagesAreRefusedOrFailTheirReads) {
    const std::string text = test::textBytes(4000, 7);
    const std::string block = packedBlock(text);
    const std::string raw = "raw bytes, ten and more";
    // Makes a new table on each call, so the damage of one case does not reach the next. The
    // entries lie one after another without gaps, which several of the cases then break.
    const auto records = [&] {
        return std::vector<RawRecord>{
            {KIND_PACKED, "t.txt", "doc\\", uint32_t(text.size()), uint32_t(block.size()), 0,
             crcOf(block)},
            {KIND_STORED, "r", "", uint32_t(raw.size()), uint32_t(raw.size()),
             uint32_t(block.size()), crcOf(raw)},
            {KIND_STORED, "e", "", 1, 1, uint32_t(block.size() + raw.size()), PLACEHOLDER_CRC}};
    };
    // The blank is the one byte of entry "e", which has the placeholder checksum and reads as an
    // empty file.
    const std::string data = block + raw + " ";

    struct Case {
        const char* what;
        // Changes the records, the data area or the count in the header, each on its own, before
        // the package is put together.
        std::function<void(std::vector<RawRecord>&, std::string&, uint32_t&)> damage;
    };
    // Each case must stop the mount itself. Sizes and offsets close to the top of 32 bits are
    // there because a sum in 32 bits would wrap: entry "e" starts at 23 or later, and 0xFFFFFFF0
    // added to that gives a small number. The last case changes the first byte of "r", the
    // smallest entry with contents, which is checked at the mount.
    const std::vector<Case> refused = {
        {"count far larger than the file", [](auto&, auto&, uint32_t& count) { count = ~0u; }},
        {"count one larger", [](auto&, auto&, uint32_t& count) { ++count; }},
        {"unknown kind", [](auto& r, auto&, auto&) { r[1].kind = 2; }},
        {"stored entry with two sizes", [](auto& r, auto&, auto&) { r[1].sourceSize = 99; }},
        {"gap between entries", [](auto& r, auto&, auto&) { r[1].offset += 1; }},
        {"offset far out", [](auto& r, auto&, auto&) { r[2].offset = 0xFFFFFF00; }},
        {"stored size past the end",
         [](auto& r, auto&, auto&) { r[2].storedSize = r[2].sourceSize = 0xFFFFFFF0; }},
        {"data area cut short", [](auto&, std::string& d, auto&) { d.pop_back(); }},
        {"bytes after the last entry", [](auto&, std::string& d, auto&) { d += "x"; }},
        {"the smallest entry damaged", [&](auto&, std::string& d, auto&) { d[block.size()] ^= 1; }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        auto r = records();
        std::string d = data;
        uint32_t count = uint32_t(r.size());
        c.damage(r, d, count);
        // The count is passed apart from the records, so the header can disagree with the table.
        const std::string bytes = test::packageBytes(r, d, count);
        EXPECT_FALSE(mountBytes(bytes, "h.bin"));
        EXPECT_NE(PHYSFS_getLastErrorCode(), PHYSFS_ERR_OK);
    }

    // Damage the table leaves alone: the mount goes, the entry's reads fail.
    std::string damaged = data;
    damaged[block.size() / 2] ^= 0x10; // inside the packed block
    std::vector<RawRecord> r = records();
    // Above what a stream reads whole, so that it goes in pieces; and one that is read whole.
    const std::string longRaw = test::noiseBytes(EntryStream::WHOLE + 5000, 8);
    const std::string shortRaw = test::noiseBytes(5000, 9);
    // The bytes are good and the checksum in the table is off by one bit, so only a check over the
    // whole entry can tell. The offset may use data.size(), as damaged has the same length.
    r.push_back({KIND_STORED, "long", "", uint32_t(longRaw.size()), uint32_t(longRaw.size()),
                 uint32_t(data.size()), crcOf(longRaw) ^ 1});
    r.push_back({KIND_STORED, "short", "", 5000, 5000, uint32_t(data.size() + longRaw.size()),
                 crcOf(shortRaw) ^ 1});
    const std::string bytes = test::packageBytes(r, damaged + longRaw + shortRaw);
    ASSERT_TRUE(mountBytes(bytes, "h.bin")) << errorText();
    // Entries beside the damaged ones still read as they should.
    EXPECT_TRUE(readWhole("r") == raw);
    EXPECT_TRUE(readWhole("e") == std::string());

    PHYSFS_File* file = PHYSFS_openRead("doc/t.txt");
    ASSERT_NE(file, nullptr);
    char buffer[64];
    // Even a read of the first 64 bytes fails; no part of a damaged block is handed out here.
    EXPECT_EQ(PHYSFS_readBytes(file, buffer, sizeof buffer), -1);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_CORRUPT);
    PHYSFS_close(file);

    // A large stored entry reads until the end shows its CRC-32 wrong; that read fails, and so
    // does every read after it, also after a seek back.
    file = PHYSFS_openRead("long");
    ASSERT_NE(file, nullptr);
    std::string head(4000, '\0');
    ASSERT_EQ(PHYSFS_readBytes(file, head.data(), head.size()), 4000);
    EXPECT_EQ(head, longRaw.substr(0, 4000));
    // Larger than the part that is left after the first 4000 bytes, so this read runs into the
    // end, where the checksum is compared.
    std::string rest(longRaw.size(), '\0');
    EXPECT_EQ(PHYSFS_readBytes(file, rest.data(), rest.size()), -1);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_CORRUPT);
    // The seek itself works, but the stream keeps its failure, so going back does not make the
    // first bytes readable again.
    ASSERT_NE(PHYSFS_seek(file, 0), 0);
    EXPECT_EQ(PHYSFS_readBytes(file, head.data(), 1), -1);
    PHYSFS_close(file);
    // A small one is read and checked whole: its first read fails, and the ones after.
    file = PHYSFS_openRead("short");
    ASSERT_NE(file, nullptr);
    // Asks for only 10 of the 5000 bytes and still fails, since the entry is below
    // EntryStream::WHOLE and is checked before anything is given out.
    EXPECT_EQ(PHYSFS_readBytes(file, head.data(), 10), -1);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_CORRUPT);
    EXPECT_EQ(PHYSFS_readBytes(file, head.data(), 10), -1);
    PHYSFS_close(file);
}

} // namespace
} // namespace kelp
