#include "core/package_builder.h"

#include "core/package_reader.h"
#include "test_support.h"
#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace kelp {
namespace {

using test::FaultyFiles;
using test::Op;
using test::ScriptedHost;
using test::TempDir;

class Build : public ::testing::Test {
  protected:
    Build() : host(tmp) {}

    // Scans the source folder (with sub-folders) into the catalogue and the list.
    void scan() { scanFolder(nativeFileServices(), src.path(), true, catalogue, list); }
    BuildReport build(int32_t level = 9, const BuildLimits& limits = {}, unsigned jobs = 1) {
        return buildPackage(level, files, catalogue, list, host, limits, jobs);
    }
    std::string package() const { return test::readFile(host.packagePath); }
    PackageReader reader(std::string& bytes) const {
        bytes = package();
        PackageProblem problem;
        auto r = PackageReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size(), problem);
        EXPECT_TRUE(r) << problem.message;
        return std::move(*r);
    }
    // The row of the catalogue entry with this relative path ("A\\x").
    int32_t row(const std::string& path) const {
        for (const auto& e : catalogue)
            if (e.folder + e.name == path) return e.index;
        ADD_FAILURE() << "no entry " << path;
        return -1;
    }
    std::string cells(int32_t r) const {
        return list.cellText(r, COLUMN_ORIGINAL) + "|" + list.cellText(r, COLUMN_COMPRESSED) + "|" +
               list.cellText(r, COLUMN_CRC);
    }
    static uint32_t crcOf(const std::string& bytes) {
        return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    TempDir src, tmp;
    FaultyFiles files;
    FileCatalogue catalogue;
    MemoryFileList list;
    ScriptedHost host;
};

TEST_F(Build, NoCheckedRowGivesThe33BytePackage) {
    src.write("a", "alpha");
    src.write("b/c", "gamma");
    scan();
    for (int32_t r = 0; r < list.countRows(); ++r)
        list.setRowState(r, 0);
    BuildReport report = build();
    ASSERT_TRUE(report.packageWritten());
    EXPECT_EQ(package(), test::le32(0) + "Kelp\xA9"
                                         "Copper Fern Industries\r\n");
    for (int32_t r = 0; r < list.countRows(); ++r)
        EXPECT_EQ(cells(r), "||");
    EXPECT_EQ(host.opened, 1);
    EXPECT_EQ(host.closed, 1);
}

TEST_F(Build, RecordsFieldsOffsetsAndDataInTableOrder) {
    const std::string text = test::textBytes(5000, 3);
    src.write("top.txt", text);
    src.write("gfx/same", "first file named same");
    src.write("gfx/icons/same", "second one");
    scan();
    BuildReport report = build();
    ASSERT_TRUE(report.packageWritten());

    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 3u);
    uint64_t offset = 0;
    for (size_t i = 0; i < r.entries().size(); ++i) {
        const PackageEntry& e = r.entries()[i];
        EXPECT_EQ(e.name, catalogue[i].name);
        EXPECT_EQ(e.folder, catalogue[i].folder);
        EXPECT_EQ(e.offset, offset);
        offset += e.storedSize;
    }
    EXPECT_EQ(offset, r.dataAreaSize());
    const PackageEntry& top = r.entries()[row("top.txt")];
    EXPECT_EQ(top.kind, KIND_PACKED);
    EXPECT_EQ(top.sourceSize, text.size());
    EXPECT_LT(top.storedSize, text.size());
    // The CRC covers the packed block as stored.
    EXPECT_EQ(top.crc, crcOf(bytes.substr(r.dataAreaStart() + top.offset, top.storedSize)));
    EXPECT_EQ(r.entries()[row("gfx\\same")].folder, "gfx\\");
    EXPECT_EQ(r.entries()[row("gfx\\icons\\same")].folder, "gfx\\icons\\");
    EXPECT_EQ(cells(row("top.txt")), std::to_string(text.size()) + "|" +
                                         std::to_string(top.storedSize) + "|" + crcText(top.crc));
    EXPECT_EQ(list.shownRow(), 2);

    for (size_t i = 0; i < r.entries().size(); ++i) {
        EntryData out;
        ASSERT_EQ(r.extract(i, std::nullopt, out), EntryError::NONE);
        EXPECT_EQ(out.view(), test::readFile(catalogue[i].directory + catalogue[i].name));
    }
}

TEST_F(Build, ExactBytesOfAOneFilePackage) {
    src.write("ab", "xy"); // too short to pack: stored as it is
    scan();
    ASSERT_TRUE(build().packageWritten());
    const std::string expected = test::le32(1) +
                                 "Kelp\xA9"
                                 "Copper Fern Industries\r\n" +
                                 '\0' + "ab\r\n\r\n" + test::le32(2) + test::le32(2) +
                                 test::le32(0) + test::le32(crcOf("xy")) + "xy";
    EXPECT_EQ(package(), expected);
}

TEST_F(Build, EmptyFileBecomesTheUnencipheredPlaceholder) {
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt);
        TempDir folder;
        folder.write("empty", "");
        folder.write("full", test::textBytes(3000));
        scanFolder(nativeFileServices(), folder.path(), true, catalogue, list);
        host.encrypt = encrypt;
        host.passwordText = "secret";
        ASSERT_TRUE(build().packageWritten());
        std::string bytes;
        PackageReader r = reader(bytes);
        const int32_t k = row("empty");
        const PackageEntry& e = r.entries()[k];
        EXPECT_EQ(e.kind, KIND_STORED);
        EXPECT_EQ(e.sourceSize, 1u);
        EXPECT_EQ(e.storedSize, 1u);
        EXPECT_EQ(e.crc, 0xE96CCF45u);
        EXPECT_EQ(bytes[r.dataAreaStart() + e.offset], ' ');
        EXPECT_EQ(cells(k), "1|0|E96CCF45");
        EXPECT_TRUE(r.isEmptyFile(k));
    }
}

TEST_F(Build, IncompressibleFileIsStoredUnchanged) {
    const std::string noise = test::noiseBytes(20000);
    src.write("noise", noise);
    scan();
    ASSERT_TRUE(build().packageWritten());
    std::string bytes;
    PackageReader r = reader(bytes);
    const PackageEntry& e = r.entries()[0];
    EXPECT_EQ(e.kind, KIND_STORED);
    EXPECT_EQ(e.sourceSize, noise.size());
    EXPECT_EQ(e.storedSize, noise.size());
    EXPECT_EQ(e.crc, crcOf(noise));
    EXPECT_EQ(bytes.substr(r.dataAreaStart()), noise);
    EXPECT_EQ(cells(0), "20000|0|" + crcText(crcOf(noise)));
}

TEST_F(Build, EncipheredEntriesCarryTheCrcOfTheirPlainBytes) {
    const std::string noise = test::noiseBytes(3000), text = test::textBytes(6000);
    src.write("noise", noise);
    src.write("text", text);
    scan();
    host.encrypt = true;
    host.passwordText = "pw";
    ASSERT_TRUE(build().packageWritten());
    std::string bytes;
    PackageReader r = reader(bytes);
    for (size_t i = 0; i < 2; ++i) {
        const PackageEntry& e = r.entries()[i];
        std::string stored = bytes.substr(r.dataAreaStart() + e.offset, e.storedSize);
        EXPECT_NE(crcOf(stored), e.crc);
        encipher(reinterpret_cast<uint8_t*>(stored.data()), int32_t(stored.size()), "pw");
        EXPECT_EQ(crcOf(stored), e.crc);
        EntryData out;
        EXPECT_EQ(r.extract(i, std::string("wrong"), out), EntryError::CRC_MISMATCH);
        ASSERT_EQ(r.extract(i, std::string("pw"), out), EntryError::NONE);
        EXPECT_EQ(out.view(), e.name == "noise" ? noise : text);
    }
}

// A host whose password changes after the first time it is read, as the GUI's field can
// while a build runs.
class ChangingHost : public ScriptedHost {
  public:
    using ScriptedHost::ScriptedHost;
    bool encryptionOn() override { return ScriptedHost::encryptionOn() || encryptionReads > 1; }
    std::string password() override {
        ScriptedHost::password();
        return passwordReads == 1 ? "first" : "second";
    }
};

TEST_F(Build, EncryptionSettingAndPasswordAreTakenOncePerBuild) {
    for (int i = 0; i < 4; ++i)
        src.write(test::numbered("f", i), test::textBytes(2000, i));
    scan();
    ChangingHost changing(tmp);
    changing.encrypt = true;
    ASSERT_TRUE(buildPackage(9, files, catalogue, list, changing).packageWritten());
    EXPECT_EQ(changing.encryptionReads, 1);
    EXPECT_EQ(changing.passwordReads, 1);
    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EntryData out;
        EXPECT_EQ(r.extract(i, std::string("first"), out), EntryError::NONE) << i;
    }
}

TEST_F(Build, UncheckedRowsAreSkippedButCountedByTheOverallBar) {
    for (const char* name : {"a", "b", "c", "d"})
        src.write(name, test::textBytes(500));
    scan();
    list.setRowState(1, 0);
    list.setRowState(3, ROW_SELECTED);
    BuildReport report = build();
    EXPECT_EQ(host.overallPercents, (std::vector<int32_t>{0, 25, 50, 75}));
    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 2u);
    EXPECT_EQ(r.entries()[0].name, catalogue[0].name);
    EXPECT_EQ(r.entries()[1].name, catalogue[2].name);
    EXPECT_EQ(cells(1), "||");
    EXPECT_EQ(cells(3), "||");
    EXPECT_EQ(report.outcomes[1], EntryOutcome::NOT_INCLUDED);
    EXPECT_EQ(catalogue[1].included, 0);
    EXPECT_EQ(catalogue[2].included, 1);
}

TEST_F(Build, InvalidHiddenIndexCellsAreIgnored) {
    for (const char* name : {"a", "b", "c"})
        src.write(name, test::textBytes(100));
    scan();
    // Row 0 names entry 2, the others hold nothing usable.
    list.setCellText(0, "2", COLUMN_INDEX);
    list.setCellText(1, "3", COLUMN_INDEX);
    list.setCellText(2, "-1", COLUMN_INDEX);
    list.addRow("x\n\n\n\n\n1x");
    list.addRow("y\n\n\n\n\n99999999999999999999");
    list.setRowState(3, ROW_CHECKED);
    list.setRowState(4, ROW_CHECKED);
    BuildReport report = build();
    ASSERT_TRUE(report.packageWritten());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].name, catalogue[2].name);
}

TEST_F(Build, FileDeletedAfterTheScanIsLeftOut) {
    src.write("a", "first file");
    src.write("b", "second file");
    src.write("c", "third file");
    scan();
    const int32_t gone = 1;
    std::filesystem::remove(catalogue[gone].directory + catalogue[gone].name);
    BuildReport report = build();
    EXPECT_EQ(report.outcomes[gone], EntryOutcome::CANNOT_OPEN);
    EXPECT_EQ(cells(gone), "||");
    std::string bytes;
    PackageReader r = reader(bytes); // checks contiguous offsets
    EXPECT_EQ(r.entries().size(), 2u);
}

TEST_F(Build, CloseWhileTheSecondOfFiveFilesIsPackedCancelsAfterIt) {
    for (int i = 0; i < 5; ++i)
        src.write(test::numbered("f", i), test::textBytes(40000, i));
    scan();
    host.closeWhilePacking = 1;
    BuildReport report = build();
    ASSERT_TRUE(report.packageWritten());
    EXPECT_TRUE(report.cancelled);
    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 2u);
    EXPECT_EQ(r.entries()[0].kind, KIND_PACKED);
    EXPECT_EQ(r.entries()[1].kind, KIND_STORED);
    EXPECT_EQ(r.entries()[1].name, catalogue[1].name);
    EXPECT_EQ(r.entries()[1].storedSize, 40000u);
    EXPECT_EQ(cells(1), "40000|0|" + crcText(r.entries()[1].crc));
    for (int32_t k = 2; k < 5; ++k)
        EXPECT_EQ(cells(k), "||");
    EXPECT_EQ(host.closed, 1);
}

TEST_F(Build, CloseRequestsBetweenFilesAreDiscarded) {
    for (int i = 0; i < 3; ++i)
        src.write(test::numbered("f", i), test::textBytes(300, i));
    scan();
    host.closesWhileDraining = 5;
    BuildReport report = build();
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.entries.size(), 3u);
    EXPECT_EQ(host.closesWhileDraining, 0);
}

TEST_F(Build, PerFileBarMovesOnlyFromTheCompressor) {
    src.write("empty", "");
    scan();
    build();
    EXPECT_TRUE(host.filePercents.empty());

    src.write("big", test::textBytes(50000));
    scan();
    build();
    ASSERT_FALSE(host.filePercents.empty());
    EXPECT_EQ(host.filePercents.back(), 100);
    EXPECT_TRUE(std::is_sorted(host.filePercents.begin(), host.filePercents.end()));
}

TEST_F(Build, CrcCellKeepsLeadingZeros) {
    // Find a short content whose CRC-32 is below 0x10000000.
    std::string content;
    for (uint32_t i = 0;; ++i) {
        content = test::numbered("n", i);
        if (crcOf(content) < 0x10000000u) break;
    }
    src.write("small", content);
    scan();
    build();
    const std::string crc = list.cellText(0, COLUMN_CRC);
    EXPECT_EQ(crc.size(), 8u);
    EXPECT_EQ(crc[0], '0');
    EXPECT_EQ(crc, crcText(crcOf(content)));
    EXPECT_EQ(crcText(0xABCD), "0000ABCD");
}

TEST_F(Build, LevelsGiveReadablePackages) {
    const std::string text = test::textBytes(70000, 9);
    src.write("t", text);
    scan();
    std::vector<uint32_t> sizes;
    for (int32_t level : {0, 1, 5, 9}) {
        ASSERT_TRUE(build(level).packageWritten());
        std::string bytes;
        PackageReader r = reader(bytes);
        EntryData out;
        ASSERT_EQ(r.extract(0, std::nullopt, out), EntryError::NONE);
        EXPECT_EQ(out.view(), text);
        sizes.push_back(r.entries()[0].storedSize);
    }
    EXPECT_EQ(sizes[0], sizes[1]); // level 1 behaves as level 0
}

// Sound behaviour: a file that shrinks after it was measured is left out instead of going in
// padded with zero bytes under its own name.
TEST_F(Build, FileShrinkingWhileReadIsLeftOut) {
    src.write("a", test::textBytes(1000, 1));
    src.write("b", test::textBytes(1000, 2));
    scan();
    int lengths = 0;
#ifndef _WIN32
    const std::string victim = catalogue[0].directory + catalogue[0].name;
    files.onLength = [&](FileHandle, int64_t size) {
        if (lengths++ == 0) std::filesystem::resize_file(victim, 10);
        return size;
    };
#else
    // Windows keeps a file that is open for shared reading from shrinking; report it as
    // measured larger than it now is instead.
    files.onLength = [&](FileHandle, int64_t size) { return lengths++ == 0 ? size + 990 : size; };
#endif
    BuildReport report = build();
    EXPECT_EQ(report.outcomes[0], EntryOutcome::SHORT_READ);
    EXPECT_EQ(cells(0), "||");
    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 1u);
    EXPECT_EQ(r.entries()[0].name, catalogue[1].name);
}

TEST_F(Build, FailedReadLeavesTheFileOut) {
    src.write("a", test::textBytes(1000, 1));
    scan();
    files.failCall(Op::READ, 0);
    BuildReport report = build();
    EXPECT_EQ(report.outcomes[0], EntryOutcome::SHORT_READ);
    EXPECT_TRUE(report.entries.empty());
    EXPECT_TRUE(report.packageWritten());
}

// Sound behaviour: sizes are signed 32-bit in the format's builder, so a 2 GiB file would
// turn negative (an empty placeholder) and a 4 GiB + 5 file would go in as 5 bytes.
TEST_F(Build, FilesOfTwoGibibytesOrMoreAreLeftOut) {
    for (int64_t claimed : {int64_t(0x80000000), int64_t(0x100000005), int64_t(0xFFFFFFFF)}) {
        SCOPED_TRACE(claimed);
        src.write("huge", "stand-in");
        src.write("small", "kept");
        scan();
        files.onLength = [&](FileHandle, int64_t size) { return size == 8 ? claimed : size; };
        BuildReport report = build();
        ASSERT_TRUE(report.packageWritten());
        EXPECT_EQ(report.outcomes[row("huge")], EntryOutcome::TOO_LARGE);
        EXPECT_EQ(cells(row("huge")), "||");
        ASSERT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(report.entries[0].name, "small");
    }
}

TEST_F(Build, FilesThatWouldOverflowTheDataAreaAreLeftOut) {
    src.write("a", test::noiseBytes(400, 1));
    src.write("b", test::noiseBytes(400, 2));
    src.write("c", "");
    scan();
    // With a 500-byte data area only the first noise file and the placeholder fit.
    BuildReport report = build(9, BuildLimits{FILE_SIZE_LIMIT, 401});
    ASSERT_TRUE(report.packageWritten());
    size_t full = 0;
    for (size_t k = 0; k < report.outcomes.size(); ++k) {
        if (report.outcomes[k] != EntryOutcome::DATA_AREA_FULL) continue;
        ++full;
        EXPECT_EQ(cells(int32_t(k)), "||"); // left out silently: the row is untouched
    }
    EXPECT_EQ(full, 1u);
    EXPECT_EQ(report.dataAreaSize, 401u);
    std::string bytes;
    PackageReader r = reader(bytes);
    EXPECT_EQ(r.entries().size(), 2u);
}

#ifndef _WIN32
// A '\' is an ordinary byte in a POSIX name but a folder separator to every reader, and CR
// or LF would end a record's text field: such entries never reach a record, and their rows
// stay as the scan left them.
TEST_F(Build, NamesARecordCannotHoldAreLeftOut) {
    for (const char* name : {"a\\b", "d\\e/f", "c\rr", "n\nl", "g/h\ri/j"})
        src.write(name, "refused");
    src.write("ok", "kept");
    src.write("sub/ok", "kept too");
    scan();
    BuildReport report = build();
    ASSERT_TRUE(report.packageWritten());
    std::vector<std::string> kept;
    for (const auto& e : catalogue) {
        const bool fits = e.name == "ok";
        EXPECT_EQ(report.outcomes[size_t(e.index)],
                  fits ? EntryOutcome::RECORDED : EntryOutcome::BAD_NAME)
            << e.folder << e.name;
        if (!fits) {
            EXPECT_EQ(cells(e.index), "||");
        }
    }
    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 2u);
    for (const auto& record : r.entries()) {
        EXPECT_EQ(record.name, "ok");
        EXPECT_TRUE(record.folder.empty() || record.folder == "sub\\");
    }
}
#endif

TEST_F(Build, FailingProgressDisplayWritesNothing) {
    src.write("a", "x");
    scan();
    host.openSucceeds = false;
    BuildReport report = build();
    EXPECT_EQ(report.failure, BuildFailure::PROGRESS);
    EXPECT_TRUE(files.created.empty());
    EXPECT_FALSE(test::fileExists(host.packagePath));
    EXPECT_EQ(host.closed, 0);
}

// Sound behaviour: every failing write, close or read-back leaves no temporary package, even
// where an earlier build left one, so that a caller never copies a broken package.
TEST_F(Build, EveryWriteFailureLeavesNoTemporaryPackage) {
    src.write("a", test::textBytes(3000, 1));
    src.write("b/c", test::noiseBytes(3000, 2));
    src.write("d", "");
    scan();
    ASSERT_TRUE(build().packageWritten());
    const std::string good = package();
    const int writes = files.calls(Op::WRITE), closes = files.calls(Op::CLOSE),
              reads = files.calls(Op::READ), opens = files.calls(Op::OPEN_READ),
              creates = files.calls(Op::CREATE_WRITE), lengths = files.calls(Op::LENGTH);
    struct Fault {
        Op op;
        int calls;
        bool mustFail; // false: the build may leave the file out instead
    };
    for (Fault fault :
         {Fault{Op::WRITE, writes, true}, Fault{Op::CLOSE, closes, false},
          Fault{Op::READ, reads, false}, Fault{Op::OPEN_READ, opens, false},
          Fault{Op::CREATE_WRITE, creates, true}, Fault{Op::LENGTH, lengths, false}}) {
        for (int index = 0; index < fault.calls; ++index) {
            // Every file-service call comes from the calling thread in the same order whatever
            // the number of jobs, so a fault hits the same file and fails the same way.
            BuildReport oneThread;
            for (unsigned jobs : {1u, 3u}) {
                SCOPED_TRACE(::testing::Message()
                             << int(fault.op) << " call " << index << ", jobs " << jobs);
                FaultyFiles faulty;
                faulty.failCall(fault.op, index);
                std::ofstream(host.packagePath, std::ios::binary) << "stale package";
                BuildReport report = buildPackage(9, faulty, catalogue, list, host, {}, jobs);
                if (jobs == 1) {
                    oneThread = report;
                } else {
                    EXPECT_EQ(report.failure, oneThread.failure);
                    EXPECT_EQ(report.outcomes, oneThread.outcomes);
                }
                if (report.packageWritten()) {
                    EXPECT_FALSE(fault.mustFail);
                    PackageProblem problem;
                    const std::string bytes = package();
                    EXPECT_TRUE(PackageReader::openMemory(
                        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), problem))
                        << problem.message;
                } else {
                    EXPECT_FALSE(test::fileExists(host.packagePath));
                }
            }
        }
    }
    ASSERT_TRUE(build().packageWritten());
    EXPECT_EQ(package(), good);
}

TEST_F(Build, DataAreaIsCopiedInBoundedPieces) {
    // Three files of 600 000 bytes that do not pack: each is read whole, the 1.8 MB data
    // area must go over in pieces of at most 1 MiB.
    std::vector<std::string> noise;
    for (uint32_t i = 0; i < 3; ++i) {
        noise.push_back(test::noiseBytes(600000, i));
        src.write(test::numbered("n", i), noise.back());
    }
    scan();
    ASSERT_TRUE(build().packageWritten());
    EXPECT_GE(files.largestRead, 600000u);
    EXPECT_LE(files.largestRead, size_t(1) << 20);
    std::string bytes;
    PackageReader r = reader(bytes);
    EXPECT_EQ(r.dataAreaSize(), 1800000u);
    for (uint32_t i = 0; i < 3; ++i) {
        EntryData out;
        ASSERT_EQ(r.extract(size_t(row(test::numbered("n", i))), std::nullopt, out),
                  EntryError::NONE);
        EXPECT_EQ(out.view(), noise[i]);
    }
}

// ---- Several files at once ----

// A folder of mixed files: empty ones, too short to pack, text, noise, runs, one much larger
// than the rest, sub-folders, and enough small files to fill the workers' queue many times.
void writeMixedTree(const TempDir& dir) {
    dir.write("empty", "");
    dir.write("ab", "xy");
    dir.write("big.txt", test::textBytes(150000, 7));
    dir.write("noise", test::noiseBytes(30000, 8));
    dir.write("sub/empty", "");
    dir.write("sub/runs", std::string(40000, 'r') + test::noiseBytes(100, 9));
    dir.write("sub/deeper/text", test::textBytes(9000, 10));
    for (uint32_t i = 0; i < 24; ++i) {
        const std::string name = test::numbered("many/f", i);
        dir.write(name, i % 3 ? test::textBytes(137 * i + 1, i) : test::noiseBytes(97 * i, i));
    }
}

// Everything a build leaves to be seen: the package, the report, the rows, the bars.
struct BuildResult {
    BuildFailure failure = BuildFailure::NONE;
    bool cancelled = false;
    std::string package;
    std::vector<EntryOutcome> outcomes;
    std::string entries; // the records, one per line
    uint64_t dataAreaSize = 0;
    std::vector<std::string> cells;
    std::vector<int32_t> overallPercents;
    int opened = 0, closed = 0;
};

class ParallelBuild : public Build {
  protected:
    // Scans afresh (so that no row keeps cells of an earlier build) and builds.
    BuildResult buildWith(unsigned jobs, int32_t level = 9, const BuildLimits& limits = {},
                          const std::function<void(FaultyFiles&)>& arm = {}) {
        scan();
        host.overallPercents.clear();
        host.opened = host.closed = 0;
        std::filesystem::remove(host.packagePath);
        FaultyFiles faulty;
        if (arm) arm(faulty);
        const BuildReport report = buildPackage(level, faulty, catalogue, list, host, limits, jobs);
        BuildResult result;
        result.failure = report.failure;
        result.cancelled = report.cancelled;
        if (test::fileExists(host.packagePath)) result.package = package();
        result.outcomes = report.outcomes;
        std::ostringstream entries;
        for (const PackageEntry& e : report.entries)
            entries << int(e.kind) << ' ' << e.folder << e.name << ' ' << e.sourceSize << ' '
                    << e.storedSize << ' ' << crcText(e.crc) << '\n';
        result.entries = entries.str();
        result.dataAreaSize = report.dataAreaSize;
        for (int32_t r = 0; r < list.countRows(); ++r)
            result.cells.push_back(cells(r));
        result.overallPercents = host.overallPercents;
        result.opened = host.opened;
        result.closed = host.closed;
        return result;
    }

    static void expectSame(const BuildResult& got, const BuildResult& want) {
        EXPECT_EQ(got.failure, want.failure);
        EXPECT_EQ(got.cancelled, want.cancelled);
        EXPECT_TRUE(got.package == want.package) << "package bytes differ";
        EXPECT_EQ(got.outcomes, want.outcomes);
        EXPECT_EQ(got.entries, want.entries);
        EXPECT_EQ(got.dataAreaSize, want.dataAreaSize);
        EXPECT_EQ(got.cells, want.cells);
        EXPECT_EQ(got.overallPercents, want.overallPercents);
        EXPECT_EQ(got.opened, want.opened);
        EXPECT_EQ(got.closed, want.closed);
    }

    // After a cancel: the entries written are the first of the included ones in catalogue
    // order, the rest are NOT_REACHED with their rows untouched, and the package holds
    // exactly the recorded ones, each with its file's bytes.
    void expectWrittenPrefix(const BuildReport& report, size_t atLeast) {
        ASSERT_TRUE(report.packageWritten());
        EXPECT_TRUE(report.cancelled);
        std::vector<size_t> recorded;
        bool reached = true;
        for (size_t k = 0; k < report.outcomes.size(); ++k) {
            const EntryOutcome outcome = report.outcomes[k];
            if (outcome == EntryOutcome::NOT_INCLUDED) continue;
            if (outcome == EntryOutcome::NOT_REACHED) {
                reached = false;
                EXPECT_EQ(cells(int32_t(k)), "||") << k;
                continue;
            }
            EXPECT_TRUE(reached) << "entry " << k << " written after one that was not reached";
            if (outcome == EntryOutcome::RECORDED || outcome == EntryOutcome::PLACEHOLDER)
                recorded.push_back(k);
        }
        EXPECT_GE(recorded.size(), atLeast);
        std::string bytes;
        PackageReader r = reader(bytes);
        ASSERT_EQ(r.entries().size(), recorded.size());
        for (size_t i = 0; i < recorded.size(); ++i) {
            const CatalogueEntry& c = catalogue[recorded[i]];
            EXPECT_EQ(r.entries()[i].folder + r.entries()[i].name, c.folder + c.name);
            EntryData out;
            ASSERT_EQ(r.extract(i, std::nullopt, out), EntryError::NONE) << c.name;
            EXPECT_EQ(out.view(), test::readFile(c.directory + c.name)) << c.name;
        }
    }
};

TEST_F(ParallelBuild, EveryJobCountGivesTheOneThreadPackageReportAndRows) {
    writeMixedTree(src);
    host.passwordText = "tide pool";
    for (int32_t level : {0, 5, 9}) {
        for (bool encrypt : {false, true}) {
            host.encrypt = encrypt;
            const BuildResult oneThread = buildWith(1, level);
            ASSERT_EQ(oneThread.failure, BuildFailure::NONE);
            ASSERT_FALSE(oneThread.cancelled);
            for (unsigned jobs : {2u, 3u, 8u}) {
                SCOPED_TRACE(::testing::Message()
                             << "level " << level << ", password " << encrypt << ", jobs " << jobs);
                expectSame(buildWith(jobs, level), oneThread);
            }
        }
    }
    // Unticked rows are skipped alike.
    host.encrypt = false;
    scan();
    for (int32_t r = 0; r < list.countRows(); r += 3)
        list.setRowState(r, 0);
    ASSERT_TRUE(build(9, {}, 1).packageWritten());
    const std::string oneThread = package();
    const BuildReport report = build(9, {}, 4);
    ASSERT_TRUE(report.packageWritten());
    EXPECT_EQ(report.outcomes[0], EntryOutcome::NOT_INCLUDED);
    EXPECT_TRUE(package() == oneThread);
}

// Entries left out on the way come out as on one thread: the same outcome, and the entries
// after them in the same places.
TEST_F(ParallelBuild, LeftOutEntriesGetTheOneThreadOutcomes) {
    writeMixedTree(src);
#ifndef _WIN32
    src.write("sub/back\\slash", "refused");
    src.write("cr\rname", "refused");
#endif
    struct Case {
        const char* what;
        EntryOutcome expected;
        BuildLimits limits;
        std::function<void(FaultyFiles&)> arm;
    };
    const Case cases[] = {
        {"cannot open",
         EntryOutcome::CANNOT_OPEN,
         {},
         [](FaultyFiles& f) { f.failCall(Op::OPEN_READ, 3); }},
        {"length fails",
         EntryOutcome::CANNOT_OPEN,
         {},
         [](FaultyFiles& f) { f.failCall(Op::LENGTH, 5); }},
        {"read fails",
         EntryOutcome::SHORT_READ,
         {},
         [](FaultyFiles& f) { f.failCall(Op::READ, 2); }},
        {"short read", EntryOutcome::SHORT_READ, {}, [](FaultyFiles& f) { f.shortenRead(6); }},
        {"shrank after it was measured",
         EntryOutcome::SHORT_READ,
         {},
         [](FaultyFiles& f) {
             f.onLength = [](FileHandle, int64_t size) { return size == 9000 ? size + 10 : size; };
         }},
        {"too large", EntryOutcome::TOO_LARGE, {20000, DATA_AREA_LIMIT}, {}},
        {"data area full", EntryOutcome::DATA_AREA_FULL, {FILE_SIZE_LIMIT, 60000}, {}},
#ifndef _WIN32
        {"bad name", EntryOutcome::BAD_NAME, {}, {}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuildResult oneThread = buildWith(1, 9, c.limits, c.arm);
        ASSERT_EQ(oneThread.failure, BuildFailure::NONE);
        EXPECT_NE(std::find(oneThread.outcomes.begin(), oneThread.outcomes.end(), c.expected),
                  oneThread.outcomes.end());
        for (unsigned jobs : {2u, 3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "jobs " << jobs);
            expectSame(buildWith(jobs, 9, c.limits, c.arm), oneThread);
        }
    }
}

// A failing write of the data file while other files are still packing or queued: the same
// failure as on one thread, no temporary package, and no worker left behind (the sanitizer
// builds run this).
TEST_F(ParallelBuild, DataFileWriteFailureWhileFilesArePackingEndsCleanly) {
    writeMixedTree(src);
    scan();
    const size_t entries = catalogue.size();
    for (size_t index = 0; index < entries; index += 3) {
        const auto arm = [index](FaultyFiles& f) { f.failCall(Op::WRITE, int(index)); };
        const BuildResult oneThread = buildWith(1, 9, {}, arm);
        ASSERT_EQ(oneThread.failure, BuildFailure::DATA_FILE_WRITE) << index;
        for (unsigned jobs : {2u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "write " << index << ", jobs " << jobs);
            std::ofstream(host.packagePath, std::ios::binary) << "stale package";
            const BuildResult result = buildWith(jobs, 9, {}, arm);
            expectSame(result, oneThread);
            EXPECT_FALSE(test::fileExists(host.packagePath));
        }
    }
}

// A host whose cancel (the command line's Ctrl+C) arrives when a condition holds.
class CancellingHost : public ScriptedHost {
  public:
    using ScriptedHost::ScriptedHost;
    bool cancelRequested() override {
        ++cancelPolls;
        return cancelWhen && cancelWhen();
    }
    std::function<bool()> cancelWhen;
    int cancelPolls = 0;
};

TEST_F(ParallelBuild, CancelWritesTheFilesInProgressAndStopsInCatalogueOrder) {
    writeMixedTree(src);
    for (uint32_t i = 0; i < 4; ++i)
        src.write(test::numbered("large/t", i), test::textBytes(300000, 20 + i));
    struct Case {
        const char* what;
        size_t atLeast; // entries recorded at least
        bool mayFinish; // the cancel may come too late to stop anything
        std::function<void(CancellingHost&, FaultyFiles&)> arm;
    };
    const Case cases[] = {
        {"before the first file", 0, false,
         [](CancellingHost& h, FaultyFiles&) { h.cancelWhen = [] { return true; }; }},
        {"after three polls", 0, false,
         [](CancellingHost& h, FaultyFiles&) {
             h.cancelWhen = [&h] { return h.cancelPolls > 3; };
         }},
        {"after the first file is written", 1, false,
         [](CancellingHost& h, FaultyFiles& f) {
             h.cancelWhen = [&f] { return f.calls(Op::WRITE) >= 1; };
         }},
        {"after the seventh file is written", 7, false,
         [](CancellingHost& h, FaultyFiles& f) {
             h.cancelWhen = [&f] { return f.calls(Op::WRITE) >= 7; };
         }},
        {"after thirty polls", 0, false,
         [](CancellingHost& h, FaultyFiles&) {
             h.cancelWhen = [&h] { return h.cancelPolls > 30; };
         }},
        // A close request while the large file packs: the polls of the calling thread as it
        // waits take the place of the compressor's callback (when the file is done before the
        // first of them, the build goes on to the end).
        {"a close request while a file packs", 0, true,
         [this](CancellingHost& h, FaultyFiles&) { h.closeWhilePacking = row("large\\t0"); }},
    };
    for (const Case& c : cases) {
        for (unsigned jobs : {2u, 3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", jobs " << jobs);
            scan();
            CancellingHost cancelling(tmp);
            FaultyFiles faulty;
            faulty.failCall(Op::LENGTH, 20); // one entry left out on the way
            c.arm(cancelling, faulty);
            const BuildReport report =
                buildPackage(9, faulty, catalogue, list, cancelling, {}, jobs);
            if (c.mayFinish && !report.cancelled) {
                ASSERT_TRUE(report.packageWritten());
                EXPECT_EQ(report.entries.size(), catalogue.size() - 1);
                continue;
            }
            expectWrittenPrefix(report, c.atLeast);
            EXPECT_EQ(cancelling.closed, 1);
        }
    }
}

// Two workers, four slots: while the first file packs, the second packs too and the third
// waits in the queue; the fourth is left out at once. A cancel while the calling thread
// waits for the first drops the third, so the fourth must stay NOT_REACHED, not be reported
// as left out past a file that was never written. (When the first file is packed before the
// first poll, the cancel comes later and the build only stops later.)
TEST_F(ParallelBuild, NothingPastADroppedFileCountsAsReached) {
    for (uint32_t i = 0; i < 6; ++i)
        src.write(test::numbered("t", i), test::textBytes(2000000, 30 + i));
    scan();
    CancellingHost cancelling(tmp);
    cancelling.cancelWhen = [&cancelling] { return cancelling.cancelPolls > 1; };
    FaultyFiles faulty;
    faulty.failCall(Op::LENGTH, 3);
    const BuildReport report = buildPackage(9, faulty, catalogue, list, cancelling, {}, 2);
    expectWrittenPrefix(report, 1);
    EXPECT_EQ(report.outcomes[5], EntryOutcome::NOT_REACHED);
}

TEST_F(ParallelBuild, PerFileBarShowsTheFileBeingWaitedFor) {
    src.write("empty", "");
    src.write("empty2", "");
    scan();
    ASSERT_TRUE(build(9, {}, 2).packageWritten());
    EXPECT_TRUE(host.filePercents.empty()); // no compressor ran

    src.write("big", test::textBytes(200000, 1));
    src.write("big2", test::textBytes(200000, 2));
    scan();
    ASSERT_TRUE(build(9, {}, 2).packageWritten());
    ASSERT_FALSE(host.filePercents.empty());
    EXPECT_EQ(host.filePercents.back(), 100);
    for (int32_t percent : host.filePercents) {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
}

} // namespace
} // namespace kelp
