#include "core/package_builder.h"

#include "core/package_reader.h"
#include "test_support.h"
#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kelp {
namespace {

using test::FaultyFiles;
using test::ObservedCall;
using test::Op;
using test::RecordingObserver;
using test::TempDir;

using Kind = ObservedCall::Kind;
using Create = BuildOutput::Create;

const std::string EMPTY_PACKAGE = test::le32(0) + "Kelp\xA9"
                                                  "Copper Fern Industries\r\n";

uint32_t crcOf(const std::string& bytes) {
    return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool isWritten(EntryOutcome outcome) {
    return outcome == EntryOutcome::RECORDED || outcome == EntryOutcome::PLACEHOLDER;
}

// What the observer heard of each entry, the way the program shows it: "size|packed|crc" of
// a written entry, empty for one that was not written (or not heard of).
std::string shown(const RecordingObserver& observer, size_t k) {
    const ObservedCall* call = observer.finishedEntry(k);
    if (!call || !call->record) return "";
    return std::to_string(call->record->sourceSize) + "|" + std::to_string(call->packedSize) + "|" +
           crcText(call->record->crc);
}

// What every build tells its observer, whatever it was asked to do: the overall progress
// before each catalogue entry in order, up to where the build ended; each reached entry
// finished once, after its own overall call, in catalogue order, with its outcome and its
// record; file progress only for an included entry and before it finished.
void expectObserverAgrees(const RecordingObserver& observer, const BuildPlan& plan,
                          const BuildReport& report) {
    const size_t n = plan.entries.size();
    size_t overall = 0, written = 0;
    std::set<size_t> finished;
    for (const ObservedCall& call : observer.calls) {
        switch (call.kind) {
        case Kind::OVERALL:
            EXPECT_EQ(call.position, overall);
            EXPECT_EQ(call.percent, int32_t(std::floor(double(overall) / double(n) * 100.0)))
                << overall;
            ++overall;
            break;
        case Kind::FILE:
            ASSERT_LT(call.position, n);
            EXPECT_TRUE(plan.entries[call.position].included) << call.position;
            EXPECT_FALSE(finished.count(call.position)) << "progress after entry " << call.position;
            EXPECT_GE(call.percent, 0);
            EXPECT_LE(call.percent, 100);
            break;
        case Kind::FINISHED: {
            ASSERT_LT(call.index, n);
            EXPECT_EQ(call.position, call.index);
            EXPECT_TRUE(finished.empty() || *finished.rbegin() < call.index) << call.index;
            finished.insert(call.index);
            EXPECT_EQ(call.outcome, report.outcomes[call.index]) << call.index;
            EXPECT_EQ(call.record.has_value(), isWritten(call.outcome)) << call.index;
            if (call.record && written < report.entries.size()) {
                const PackageEntry& e = report.entries[written++];
                EXPECT_EQ(call.record->name, e.name);
                EXPECT_EQ(call.record->folder, e.folder);
                EXPECT_EQ(call.record->storedSize, e.storedSize);
                EXPECT_EQ(call.record->offset, e.offset);
                EXPECT_EQ(call.record->crc, e.crc);
                EXPECT_EQ(call.packedSize, e.kind == KIND_PACKED ? int32_t(e.storedSize) : 0);
            }
            break;
        }
        }
    }
    EXPECT_LE(overall, n);
    EXPECT_EQ(written, report.entries.size());
    for (size_t k = 0; k < n; ++k) {
        const EntryOutcome outcome = report.outcomes[k];
        const bool reached =
            outcome != EntryOutcome::NOT_INCLUDED && outcome != EntryOutcome::NOT_REACHED;
        EXPECT_EQ(finished.count(k) == 1, reached) << k;
        EXPECT_EQ(outcome == EntryOutcome::NOT_INCLUDED, !plan.entries[k].included) << k;
    }
}

class Build : public ::testing::Test {
  protected:
    Build() {
        // The GUI's road: fixed names in a folder of one's own, the data file kept.
        output.dataFilePath = tmp.at("tmppackage.dat");
        output.packagePath = tmp.at("Kelp.bin");
        output.create = Create::REPLACE;
        output.keepDataFile = true;
    }

    // Scans the folder (with sub-folders) into the plan, every entry included.
    void scan(const TempDir& folder) {
        plan.entries = scanFolder(nativeFileServices(), folder.path(), true).catalogue;
    }
    void scan() { scan(src); }
    BuildReport build(int32_t level = 9, const BuildLimits& limits = {}, unsigned jobs = 1) {
        plan.level = level;
        plan.limits = limits;
        plan.jobs = jobs;
        return buildWith(files);
    }
    // Builds the plan as it stands through these file services, and checks what the
    // observer heard against the report.
    BuildReport buildWith(FileServices& services, RecordingObserver& watcher) {
        watcher.reset();
        BuildReport report = buildPackage(plan, output, watcher, services);
        expectObserverAgrees(watcher, plan, report);
        return report;
    }
    BuildReport buildWith(FileServices& services) { return buildWith(services, observer); }

    std::string package() const { return test::readFile(output.packagePath); }
    PackageReader reader(std::string& bytes) const {
        bytes = package();
        PackageProblem problem;
        auto r = PackageReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size(), problem);
        EXPECT_TRUE(r) << problem.message;
        return std::move(*r);
    }
    // The plan's entry with this relative path ("A\\x").
    size_t entry(const std::string& path) const {
        for (size_t k = 0; k < plan.entries.size(); ++k)
            if (plan.entries[k].folder + plan.entries[k].name == path) return k;
        ADD_FAILURE() << "no entry " << path;
        return 0;
    }
    std::string shown(size_t k) const { return kelp::shown(observer, k); }

    TempDir src, tmp;
    FaultyFiles files;
    BuildPlan plan;
    BuildOutput output;
    RecordingObserver observer;
};

TEST_F(Build, NoIncludedEntryGivesThe33BytePackage) {
    src.write("a", "alpha");
    src.write("b/c", "gamma");
    scan();
    for (CatalogueEntry& e : plan.entries)
        e.included = 0;
    BuildReport report = build();
    ASSERT_TRUE(report.packageWritten());
    EXPECT_EQ(package(), EMPTY_PACKAGE);
    EXPECT_EQ(report.outcomes, std::vector<EntryOutcome>(2, EntryOutcome::NOT_INCLUDED));
    EXPECT_TRUE(observer.finished().empty());
    EXPECT_EQ(observer.overallPercents(), (std::vector<int32_t>{0, 50}));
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
        EXPECT_EQ(e.name, plan.entries[i].name);
        EXPECT_EQ(e.folder, plan.entries[i].folder);
        EXPECT_EQ(e.offset, offset);
        offset += e.storedSize;
    }
    EXPECT_EQ(offset, r.dataAreaSize());
    const PackageEntry& top = r.entries()[entry("top.txt")];
    EXPECT_EQ(top.kind, KIND_PACKED);
    EXPECT_EQ(top.sourceSize, text.size());
    EXPECT_LT(top.storedSize, text.size());
    // The CRC covers the packed block as stored.
    EXPECT_EQ(top.crc, crcOf(bytes.substr(r.dataAreaStart() + top.offset, top.storedSize)));
    EXPECT_EQ(r.entries()[entry("gfx\\same")].folder, "gfx\\");
    EXPECT_EQ(r.entries()[entry("gfx\\icons\\same")].folder, "gfx\\icons\\");
    EXPECT_EQ(shown(entry("top.txt")), std::to_string(text.size()) + "|" +
                                           std::to_string(top.storedSize) + "|" + crcText(top.crc));
    ASSERT_EQ(observer.finished().size(), 3u);
    EXPECT_EQ(observer.finished().back().index, 2u);

    for (size_t i = 0; i < r.entries().size(); ++i) {
        EntryData out;
        ASSERT_EQ(r.extract(i, std::nullopt, out), EntryError::NONE);
        EXPECT_EQ(out.view(), test::readFile(plan.entries[i].sourcePath()));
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
        scan(folder);
        plan.password = encrypt ? std::optional<std::string>("secret") : std::nullopt;
        BuildReport report = build();
        ASSERT_TRUE(report.packageWritten());
        std::string bytes;
        PackageReader r = reader(bytes);
        const size_t k = entry("empty");
        const PackageEntry& e = r.entries()[k];
        EXPECT_EQ(e.kind, KIND_STORED);
        EXPECT_EQ(e.sourceSize, 1u);
        EXPECT_EQ(e.storedSize, 1u);
        EXPECT_EQ(e.crc, 0xE96CCF45u);
        EXPECT_EQ(bytes[r.dataAreaStart() + e.offset], ' ');
        EXPECT_EQ(report.outcomes[k], EntryOutcome::PLACEHOLDER);
        EXPECT_EQ(shown(k), "1|0|E96CCF45");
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
    EXPECT_EQ(shown(0), "20000|0|" + crcText(crcOf(noise)));
}

TEST_F(Build, EncipheredEntriesCarryTheCrcOfTheirPlainBytes) {
    const std::string noise = test::noiseBytes(3000), text = test::textBytes(6000);
    src.write("noise", noise);
    src.write("text", text);
    scan();
    plan.password = "pw";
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

// A package whose entries were enciphered under different passwords could not be read with
// any one of them.
TEST_F(Build, ThePlansPasswordEnciphersEveryEntry) {
    for (int i = 0; i < 4; ++i)
        src.write(test::numbered("f", i), test::textBytes(2000, i));
    scan();
    plan.password = "first";
    ASSERT_TRUE(build().packageWritten());
    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EntryData out;
        EXPECT_EQ(r.extract(i, std::string("first"), out), EntryError::NONE) << i;
        EXPECT_EQ(out.view(), test::readFile(plan.entries[i].sourcePath())) << i;
    }
}

TEST_F(Build, EntriesLeftOutOfThePlanAreSkippedButCountedByTheOverallProgress) {
    for (const char* name : {"a", "b", "c", "d"})
        src.write(name, test::textBytes(500));
    scan();
    plan.entries[1].included = 0;
    plan.entries[3].included = 0;
    BuildReport report = build();
    EXPECT_EQ(observer.overallPercents(), (std::vector<int32_t>{0, 25, 50, 75}));
    std::string bytes;
    PackageReader r = reader(bytes);
    ASSERT_EQ(r.entries().size(), 2u);
    EXPECT_EQ(r.entries()[0].name, plan.entries[0].name);
    EXPECT_EQ(r.entries()[1].name, plan.entries[2].name);
    EXPECT_EQ(report.outcomes[1], EntryOutcome::NOT_INCLUDED);
    EXPECT_EQ(report.outcomes[3], EntryOutcome::NOT_INCLUDED);
    EXPECT_EQ(shown(1), "");
    EXPECT_EQ(shown(3), "");
    EXPECT_NE(shown(2), "");
}

// An answer of false stops the build; the package holds the entries recorded until then.
TEST_F(Build, ObserverStopsTheBuildWhereItAnswersFalse) {
    for (int i = 0; i < 5; ++i)
        src.write(test::numbered("f", i), test::textBytes(40000, i));
    struct Case {
        const char* what;
        std::function<void(RecordingObserver&)> arm;
        size_t written;
        bool lastStored; // the last entry went in unchanged: the compressor gave up on it
    };
    const Case cases[] = {
        {"while the second file is packed", [](RecordingObserver& o) { o.stopWhilePacking(1); }, 2,
         true},
        // A close request is one event: the build stops though later answers are true.
        {"once while the second file is packed",
         [](RecordingObserver& o) {
             o.stopWhilePacking(1);
             o.stopOnce = true;
         },
         2, true},
        {"before the third file", [](RecordingObserver& o) { o.stopBefore(2); }, 2, false},
        {"after the third file", [](RecordingObserver& o) { o.stopAfter(2); }, 3, false},
        {"before the first file", [](RecordingObserver& o) { o.stopBefore(0); }, 0, false},
        {"after the last file", [](RecordingObserver& o) { o.stopAfter(4); }, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scan();
        observer = RecordingObserver();
        c.arm(observer);
        BuildReport report = build();
        ASSERT_TRUE(report.packageWritten());
        EXPECT_TRUE(report.cancelled);
        ASSERT_GE(observer.stoppedAt, 0);
        std::string bytes;
        PackageReader r = reader(bytes);
        ASSERT_EQ(r.entries().size(), c.written);
        for (size_t k = 0; k < c.written; ++k) {
            const PackageEntry& e = r.entries()[k];
            EXPECT_EQ(e.name, plan.entries[k].name);
            const bool stored = c.lastStored && k + 1 == c.written;
            EXPECT_EQ(e.kind, stored ? KIND_STORED : KIND_PACKED) << k;
            EntryData out;
            ASSERT_EQ(r.extract(k, std::nullopt, out), EntryError::NONE);
            EXPECT_EQ(out.view(), test::readFile(plan.entries[k].sourcePath()));
        }
        if (c.lastStored) {
            EXPECT_EQ(r.entries()[c.written - 1].storedSize, 40000u);
            EXPECT_EQ(shown(c.written - 1), "40000|0|" + crcText(r.entries()[c.written - 1].crc));
        }
        for (size_t k = c.written; k < 5; ++k) {
            EXPECT_EQ(report.outcomes[k], EntryOutcome::NOT_REACHED) << k;
            EXPECT_EQ(shown(k), "") << k;
        }
        // Nothing is asked past the entry the stop came at.
        for (size_t i = size_t(observer.stoppedAt); i < observer.calls.size(); ++i)
            EXPECT_EQ(observer.calls[i].position,
                      observer.calls[size_t(observer.stoppedAt)].position)
                << i;
    }
}

// True between files (or anywhere) never stops a build.
TEST_F(Build, AnswersOfTrueNeverStopTheBuild) {
    for (int i = 0; i < 3; ++i)
        src.write(test::numbered("f", i), test::textBytes(300, i));
    scan();
    BuildReport report = build();
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.entries.size(), 3u);
    EXPECT_EQ(observer.overallPercents(), (std::vector<int32_t>{0, 33, 66}));
    EXPECT_EQ(observer.finished().size(), 3u);
}

TEST_F(Build, FileProgressComesOnlyFromTheCompressor) {
    src.write("empty", "");
    scan();
    build();
    EXPECT_TRUE(observer.filePercents().empty());

    src.write("big", test::textBytes(50000));
    scan();
    build();
    const std::vector<int32_t> percents = observer.filePercents();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    for (const ObservedCall& call : observer.calls) {
        if (call.kind == Kind::FILE) {
            EXPECT_EQ(call.position, entry("big"));
        }
    }
}

// The CRC a build records and shows, against CRC-32 values known apart from this program:
// the check value of the common CRC-32 ("123456789"), and one with five leading zeros.
TEST_F(Build, RecordsAndShowsTheCrcWithItsLeadingZeros) {
    const struct {
        const char* file;
        const char* content;
        uint32_t crc;
        const char* text;
    } cases[] = {{"check", "123456789", 0xCBF43926u, "CBF43926"},
                 {"zeros", "n62534", 0x0000047Bu, "0000047B"}};
    for (const auto& c : cases)
        src.write(c.file, c.content);
    scan();
    ASSERT_TRUE(build().packageWritten());
    ASSERT_EQ(observer.finished().size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t k = entry(c.file);
        const ObservedCall* call = observer.finishedEntry(k);
        ASSERT_TRUE(call && call->record);
        EXPECT_EQ(call->record->crc, c.crc);
        EXPECT_EQ(crcText(call->record->crc), c.text);
        EXPECT_EQ(shown(k), std::to_string(std::string(c.content).size()) + "|0|" + c.text);
    }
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
// Files that change between the scan and the end of their read, made to change at a known
// call through the file services' hooks, on one thread and on several. One rule: a file gone
// at its open has vanished (even when another of its name is there again before the build
// ends); a file that shrank or grew while it was read goes in as it was read, and is named
// in changedWhileRead; one that is there and refuses is CANNOT_OPEN with the system's reason.
TEST_F(Build, FilesThatChangeDuringTheBuildGoInAsReadOrAreToldApartAtTheOpen) {
    const std::string first = test::textBytes(1000, 1), second = test::textBytes(1000, 2);
    struct Case {
        const char* what;
        // Arms the hooks; `victim` is the first entry's path.
        std::function<void(FaultyFiles&, const std::string& victim)> arm;
        EntryOutcome outcome;
        std::optional<std::string> stored; // what the package holds for the first entry
        bool changed;
    };
    const Case cases[] = {
        {"vanished before its open",
         [](FaultyFiles& f, const std::string& victim) {
             f.beforeOpen = [victim](const std::string& path) {
                 if (path == victim) std::filesystem::remove(victim);
             };
         },
         EntryOutcome::VANISHED, std::nullopt, false},
        {"vanished, and made again before the build ends",
         [](FaultyFiles& f, const std::string& victim) {
             f.beforeOpen = [victim](const std::string& path) {
                 if (path == victim)
                     std::filesystem::remove(victim);
                 else if (!std::filesystem::exists(victim))
                     std::ofstream(victim) << "made again";
             };
         },
         EntryOutcome::VANISHED, std::nullopt, false},
        {"a folder in its place",
         [](FaultyFiles& f, const std::string& victim) {
             f.beforeOpen = [victim](const std::string& path) {
                 if (path != victim) return;
                 std::filesystem::remove(victim);
                 std::filesystem::create_directory(victim);
             };
         },
         EntryOutcome::CANNOT_OPEN, std::nullopt, false},
        // Measured larger than it is: the read comes up short of what the open measured,
        // and the file's length asked again is what it holds. (Windows keeps a file that is
        // open for shared reading from changing, so the length is what the hook changes.)
        {"shrank while it was read",
         [](FaultyFiles& f, const std::string&) {
             auto lengths = std::make_shared<int>(0);
             f.onLength = [lengths](FileHandle, int64_t size) {
                 return (*lengths)++ == 0 ? size + 990 : size;
             };
         },
         EntryOutcome::RECORDED, first, true},
        {"grew while it was read",
         [](FaultyFiles& f, const std::string&) {
             auto lengths = std::make_shared<int>(0);
             f.onLength = [lengths](FileHandle, int64_t size) {
                 return (*lengths)++ == 0 ? size - 500 : size;
             };
         },
         EntryOutcome::RECORDED, first.substr(0, 500), true},
    };
    for (const Case& c : cases)
        for (unsigned jobs : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(jobs));
            src.write("a", first);
            src.write("b", second);
            scan();
            std::sort(plan.entries.begin(), plan.entries.end(),
                      [](const CatalogueEntry& x, const CatalogueEntry& y) { return x.name < y.name; });
            FaultyFiles faulty;
            c.arm(faulty, plan.entries[0].sourcePath());
            plan.jobs = jobs;
            const BuildReport report = buildWith(faulty);
            std::filesystem::remove_all(plan.entries[0].sourcePath());
            EXPECT_EQ(report.outcomes[0], c.outcome);
            EXPECT_EQ(report.outcomes[1], EntryOutcome::RECORDED);
            EXPECT_EQ(report.changedWhileRead, c.changed ? std::vector<size_t>{0}
                                                         : std::vector<size_t>{});
            // Only a file that is there and refuses has a reason to give.
            const bool refused = c.outcome == EntryOutcome::CANNOT_OPEN;
            ASSERT_EQ(report.reasons.size(), refused ? 1u : 0u);
            if (refused) {
                EXPECT_EQ(report.reasons[0].index, 0u);
                EXPECT_FALSE(report.reasons[0].reason.empty());
            }
            std::string bytes;
            PackageReader r = reader(bytes);
            ASSERT_EQ(r.entries().size(), c.stored ? 2u : 1u);
            if (c.stored) {
                EntryData data;
                ASSERT_EQ(r.extract(0, std::nullopt, data), EntryError::NONE);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()),
                          *c.stored);
            }
        }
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
        EXPECT_EQ(report.outcomes[entry("huge")], EntryOutcome::TOO_LARGE);
        EXPECT_EQ(shown(entry("huge")), "");
        ASSERT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(report.entries[0].name, "small");
    }
}

TEST_F(Build, FilesThatWouldOverflowTheDataAreaAreLeftOut) {
    src.write("a", test::noiseBytes(400, 1));
    src.write("b", test::noiseBytes(400, 2));
    src.write("c", "");
    scan();
    // With a 401-byte data area only the first noise file and the placeholder fit.
    BuildReport report = build(9, BuildLimits{FILE_SIZE_LIMIT, 401});
    ASSERT_TRUE(report.packageWritten());
    size_t full = 0;
    for (size_t k = 0; k < report.outcomes.size(); ++k) {
        if (report.outcomes[k] != EntryOutcome::DATA_AREA_FULL) continue;
        ++full;
        EXPECT_EQ(shown(k), ""); // left out: nothing to show
    }
    EXPECT_EQ(full, 1u);
    EXPECT_EQ(report.dataAreaSize, 401u);
    std::string bytes;
    PackageReader r = reader(bytes);
    EXPECT_EQ(r.entries().size(), 2u);
}

#ifndef _WIN32
// A '\' is an ordinary byte in a POSIX name but a folder separator to every reader, and CR
// or LF would end a record's text field: such entries never reach a record.
TEST_F(Build, NamesARecordCannotHoldAreLeftOut) {
    for (const char* name : {"a\\b", "d\\e/f", "c\rr", "n\nl", "g/h\ri/j"})
        src.write(name, "refused");
    src.write("ok", "kept");
    src.write("sub/ok", "kept too");
    scan();
    BuildReport report = build();
    ASSERT_TRUE(report.packageWritten());
    for (const auto& e : plan.entries) {
        const bool fits = e.name == "ok";
        EXPECT_EQ(report.outcomes[size_t(e.index)],
                  fits ? EntryOutcome::RECORDED : EntryOutcome::BAD_NAME)
            << e.folder << e.name;
        if (!fits) {
            EXPECT_EQ(shown(size_t(e.index)), "");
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

// Sound behaviour: every failing create, write, close or read-back leaves no package, so that
// a caller never copies a broken one. Over a REPLACE output even one an earlier build left is
// gone; a NEW output never had one there.
TEST_F(Build, EveryWriteFailureLeavesNoPackage) {
    src.write("a", test::textBytes(3000, 1));
    src.write("b/c", test::noiseBytes(3000, 2));
    src.write("d", "");
    scan();
    for (Create create : {Create::REPLACE, Create::NEW}) {
        SCOPED_TRACE(create == Create::NEW ? "new" : "replace");
        output.create = create;
        const Op createOp = create == Create::NEW ? Op::CREATE_NEW : Op::CREATE_WRITE;
        const auto prepare = [&] {
            std::filesystem::remove(output.dataFilePath);
            if (create == Create::NEW)
                std::filesystem::remove(output.packagePath);
            else
                std::ofstream(output.packagePath, std::ios::binary) << "stale package";
        };
        prepare();
        FaultyFiles clean;
        ASSERT_TRUE(buildWith(clean).packageWritten());
        const std::string good = package();
        EXPECT_EQ(clean.calls(create == Create::NEW ? Op::CREATE_WRITE : Op::CREATE_NEW), 0);
        struct Fault {
            Op op;
            bool mustFail; // false: the build may leave the file out instead
        };
        for (Fault fault :
             {Fault{Op::WRITE, true}, Fault{Op::CLOSE, false}, Fault{Op::READ, false},
              Fault{Op::OPEN_READ, false}, Fault{createOp, true}, Fault{Op::LENGTH, false}}) {
            for (int index = 0; index < clean.calls(fault.op); ++index) {
                // Every file-service call comes from the calling thread in the same order
                // whatever the number of jobs, so a fault hits the same file and fails the
                // same way.
                BuildReport oneThread;
                for (unsigned jobs : {1u, 3u}) {
                    SCOPED_TRACE(::testing::Message()
                                 << int(fault.op) << " call " << index << ", jobs " << jobs);
                    FaultyFiles faulty;
                    faulty.failCall(fault.op, index);
                    prepare();
                    plan.jobs = jobs;
                    BuildReport report = buildWith(faulty);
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
                        EXPECT_FALSE(test::fileExists(output.packagePath));
                    }
                }
            }
        }
        plan.jobs = 1;
        prepare();
        ASSERT_TRUE(buildWith(files).packageWritten());
        EXPECT_EQ(package(), good);
    }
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
        ASSERT_EQ(r.extract(entry(test::numbered("n", i)), std::nullopt, out), EntryError::NONE);
        EXPECT_EQ(out.view(), noise[i]);
    }
}

// ---- Where the build writes ----

// What a path held before a build, as seen without following a link.
struct PathState {
    PathKind kind = PathKind::MISSING;
    std::string bytes;  // a file's
    std::string target; // a link's
};

PathState stateOf(const std::string& path) {
    PathState state;
    state.kind = nativeFileServices().pathKind(path);
    if (state.kind == PathKind::FILE) state.bytes = test::readFile(path);
    if (state.kind == PathKind::LINK) state.target = std::filesystem::read_symlink(path).string();
    return state;
}

bool operator==(const PathState& a, const PathState& b) {
    return a.kind == b.kind && a.bytes == b.bytes && a.target == b.target;
}

// A NEW output takes only names nobody uses: whatever is at either path (a file, a link to a
// file, a link to nowhere) stays as it was, the file behind a link too, and the build fails
// without deleting what it did not create.
TEST_F(Build, NewOutputNeverReplacesOrFollowsWhatIsThere) {
    src.write("a", test::textBytes(3000, 1));
    src.write("b", "");
    scan();
    output.create = Create::NEW;
    output.keepDataFile = false;
    struct Case {
        const char* what;
        bool atPackage; // else at the data file's path
        enum { FILE, LINK_TO_FILE, DANGLING_LINK } thing;
    };
    std::vector<Case> cases = {{"file at the data path", false, Case::FILE},
                               {"file at the package path", true, Case::FILE}};
#ifndef _WIN32
    cases.push_back({"link at the data path", false, Case::LINK_TO_FILE});
    cases.push_back({"link at the package path", true, Case::LINK_TO_FILE});
    cases.push_back({"dangling link at the data path", false, Case::DANGLING_LINK});
    cases.push_back({"dangling link at the package path", true, Case::DANGLING_LINK});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir place;
        output.dataFilePath = place.at("data.dat");
        output.packagePath = place.at("out.bin");
        const std::string& taken = c.atPackage ? output.packagePath : output.dataFilePath;
        const std::string victim = place.at("victim");
        switch (c.thing) {
        case Case::FILE:
            place.write(c.atPackage ? "out.bin" : "data.dat", "somebody's file");
            break;
        case Case::LINK_TO_FILE:
            place.write("victim", "somebody's file");
            std::filesystem::create_symlink(victim, taken);
            break;
        case Case::DANGLING_LINK:
            std::filesystem::create_symlink(victim, taken);
            break;
        }
        const PathState before = stateOf(taken), victimBefore = stateOf(victim);
        FaultyFiles faulty;
        BuildReport report = buildWith(faulty);
        EXPECT_EQ(report.failure,
                  c.atPackage ? BuildFailure::PACKAGE_CREATE : BuildFailure::DATA_FILE_CREATE);
        EXPECT_TRUE(stateOf(taken) == before);
        EXPECT_TRUE(stateOf(victim) == victimBefore);
        EXPECT_EQ(faulty.calls(Op::CREATE_WRITE), 0);
        // The data file the build made goes as it should; the package path it never had.
        const std::string& other = c.atPackage ? output.dataFilePath : output.packagePath;
        EXPECT_FALSE(test::fileExists(other));
        EXPECT_FALSE(report.dataFileLeft);
    }
}

#ifndef _WIN32
// The data file holds the files' bytes, deciphered: a NEW one is the owner's alone; the
// package gets the access a new file normally has.
TEST_F(Build, NewDataFileIsPrivate) {
    src.write("a", test::textBytes(3000, 1));
    scan();
    output.create = Create::NEW;
    output.keepDataFile = true;
    std::filesystem::remove(output.dataFilePath);
    std::filesystem::remove(output.packagePath);
    const mode_t mask = ::umask(022);
    const BuildReport report = build();
    ::umask(mask);
    ASSERT_TRUE(report.packageWritten());
    struct stat data, package;
    ASSERT_EQ(::stat(output.dataFilePath.c_str(), &data), 0);
    ASSERT_EQ(::stat(output.packagePath.c_str(), &package), 0);
    EXPECT_EQ(data.st_mode & 0777, 0600u);
    EXPECT_EQ(package.st_mode & 0777, 0644u);
}
#endif

// The data file goes at the end of every build that made it unless the caller keeps it, and
// the report says when it could not be removed.
TEST_F(Build, DataFileIsRemovedOnEveryPathUnlessKept) {
    src.write("a", test::textBytes(3000, 1));
    src.write("b", test::noiseBytes(3000, 2));
    src.write("c", "");
    scan();
    FaultyFiles clean;
    ASSERT_TRUE(buildWith(clean).packageWritten());
    struct Case {
        const char* what;
        std::function<void(FaultyFiles&, RecordingObserver&)> arm;
        BuildFailure failure;
        bool cancelled;
    };
    const int writes = clean.calls(Op::WRITE), opens = clean.calls(Op::OPEN_READ);
    const Case cases[] = {
        {"success", [](FaultyFiles&, RecordingObserver&) {}, BuildFailure::NONE, false},
        {"data file write fails",
         [](FaultyFiles& f, RecordingObserver&) { f.failCall(Op::WRITE, 0); },
         BuildFailure::DATA_FILE_WRITE, false},
        {"package create fails",
         [](FaultyFiles& f, RecordingObserver&) {
             f.failCall(Op::CREATE_WRITE, 1);
             f.failCall(Op::CREATE_NEW, 1);
         },
         BuildFailure::PACKAGE_CREATE, false},
        // The last write copies the data area into the package.
        {"package write fails",
         [writes](FaultyFiles& f, RecordingObserver&) { f.failCall(Op::WRITE, writes - 1); },
         BuildFailure::PACKAGE_WRITE, false},
        // The last open reads the data file back.
        {"data file read-back fails",
         [opens](FaultyFiles& f, RecordingObserver&) { f.failCall(Op::OPEN_READ, opens - 1); },
         BuildFailure::DATA_FILE_READ, false},
        {"stopped before an entry", [](FaultyFiles&, RecordingObserver& o) { o.stopBefore(1); },
         BuildFailure::NONE, true},
        {"stopped after an entry", [](FaultyFiles&, RecordingObserver& o) { o.stopAfter(0); },
         BuildFailure::NONE, true},
    };
    for (Create create : {Create::REPLACE, Create::NEW}) {
        output.create = create;
        for (const Case& c : cases) {
            for (bool keep : {false, true}) {
                for (bool deleteFails : {false, true}) {
                    for (unsigned jobs : {1u, 3u}) {
                        SCOPED_TRACE(::testing::Message()
                                     << c.what << (create == Create::NEW ? ", new" : ", replace")
                                     << (keep ? ", kept" : ", not kept")
                                     << (deleteFails ? ", delete fails" : "") << ", jobs " << jobs);
                        std::filesystem::remove(output.dataFilePath);
                        std::filesystem::remove(output.packagePath);
                        output.keepDataFile = keep;
                        plan.jobs = jobs;
                        FaultyFiles faulty;
                        RecordingObserver watcher;
                        c.arm(faulty, watcher);
                        int dataDeletes = 0;
                        faulty.onDelete = [&](const std::string& path) {
                            if (path != output.dataFilePath) return true;
                            ++dataDeletes;
                            return !deleteFails;
                        };
                        const BuildReport report = buildWith(faulty, watcher);
                        EXPECT_EQ(report.failure, c.failure);
                        EXPECT_EQ(report.cancelled, c.cancelled);
                        EXPECT_EQ(report.packageWritten(), test::fileExists(output.packagePath));
                        EXPECT_EQ(dataDeletes, keep ? 0 : 1);
                        EXPECT_EQ(test::fileExists(output.dataFilePath), keep || deleteFails);
                        EXPECT_EQ(report.dataFileLeft, !keep && deleteFails);
                    }
                }
            }
        }
    }
}

// A data file that cannot be made leaves nothing to remove, and a REPLACE package path is
// cleared as on every other failure.
TEST_F(Build, DataFileThatCannotBeCreatedIsNotRemoved) {
    src.write("a", "x");
    scan();
    for (Create create : {Create::REPLACE, Create::NEW}) {
        SCOPED_TRACE(create == Create::NEW ? "new" : "replace");
        output.create = create;
        output.keepDataFile = false;
        std::filesystem::remove(output.dataFilePath);
        std::filesystem::remove(output.packagePath);
        if (create == Create::REPLACE)
            std::ofstream(output.packagePath, std::ios::binary) << "stale package";
        FaultyFiles faulty;
        faulty.failCall(create == Create::NEW ? Op::CREATE_NEW : Op::CREATE_WRITE, 0);
        const BuildReport report = buildWith(faulty);
        EXPECT_EQ(report.failure, BuildFailure::DATA_FILE_CREATE);
        EXPECT_EQ(faulty.calls(Op::DELETE), create == Create::REPLACE ? 1 : 0);
        EXPECT_FALSE(test::fileExists(output.packagePath));
        EXPECT_FALSE(report.dataFileLeft);
        EXPECT_TRUE(observer.calls.empty());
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

// Everything a build leaves to be seen: the package, the report, what the observer heard of
// each entry and of the overall progress.
struct BuildResult {
    BuildFailure failure = BuildFailure::NONE;
    bool cancelled = false;
    std::string package;
    std::vector<EntryOutcome> outcomes;
    std::string entries; // the records, one per line
    uint64_t dataAreaSize = 0;
    std::string finished; // the observer's entry results, one per line
    std::vector<int32_t> overallPercents;
};

class ParallelBuild : public Build {
  protected:
    // Scans afresh (so that no entry keeps an earlier case's flags) and builds.
    BuildResult buildWith(unsigned jobs, int32_t level = 9, const BuildLimits& limits = {},
                          const std::function<void(FaultyFiles&)>& arm = {}) {
        scan();
        std::filesystem::remove(output.packagePath);
        FaultyFiles faulty;
        if (arm) arm(faulty);
        plan.level = level;
        plan.limits = limits;
        plan.jobs = jobs;
        const BuildReport report = Build::buildWith(faulty);
        BuildResult result;
        result.failure = report.failure;
        result.cancelled = report.cancelled;
        if (test::fileExists(output.packagePath)) result.package = package();
        result.outcomes = report.outcomes;
        std::ostringstream entries;
        for (const PackageEntry& e : report.entries)
            entries << int(e.kind) << ' ' << e.folder << e.name << ' ' << e.sourceSize << ' '
                    << e.storedSize << ' ' << crcText(e.crc) << '\n';
        result.entries = entries.str();
        result.dataAreaSize = report.dataAreaSize;
        std::ostringstream finished;
        for (const ObservedCall& call : observer.finished())
            finished << call.index << ' ' << int(call.outcome) << ' ' << shown(call.index) << '\n';
        result.finished = finished.str();
        result.overallPercents = observer.overallPercents();
        return result;
    }

    static void expectSame(const BuildResult& got, const BuildResult& want) {
        EXPECT_EQ(got.failure, want.failure);
        EXPECT_EQ(got.cancelled, want.cancelled);
        EXPECT_TRUE(got.package == want.package) << "package bytes differ";
        EXPECT_EQ(got.outcomes, want.outcomes);
        EXPECT_EQ(got.entries, want.entries);
        EXPECT_EQ(got.dataAreaSize, want.dataAreaSize);
        EXPECT_EQ(got.finished, want.finished);
        EXPECT_EQ(got.overallPercents, want.overallPercents);
    }

    // After a stop: the entries written are the first of the included ones in catalogue
    // order, the rest are NOT_REACHED and never heard of, and the package holds exactly the
    // recorded ones, each with its file's bytes. The entries before `reachedBefore` were
    // all dealt with.
    void expectWrittenPrefix(const BuildReport& report, const RecordingObserver& watcher,
                             size_t reachedBefore) {
        ASSERT_TRUE(report.packageWritten());
        EXPECT_TRUE(report.cancelled);
        std::vector<size_t> recorded;
        bool reached = true;
        for (size_t k = 0; k < report.outcomes.size(); ++k) {
            const EntryOutcome outcome = report.outcomes[k];
            if (outcome == EntryOutcome::NOT_INCLUDED) continue;
            if (outcome == EntryOutcome::NOT_REACHED) {
                EXPECT_GE(k, reachedBefore);
                reached = false;
                EXPECT_EQ(kelp::shown(watcher, k), "") << k;
                continue;
            }
            EXPECT_TRUE(reached) << "entry " << k << " written after one that was not reached";
            if (isWritten(outcome)) recorded.push_back(k);
        }
        std::string bytes;
        PackageReader r = reader(bytes);
        ASSERT_EQ(r.entries().size(), recorded.size());
        for (size_t i = 0; i < recorded.size(); ++i) {
            const CatalogueEntry& c = plan.entries[recorded[i]];
            EXPECT_EQ(r.entries()[i].folder + r.entries()[i].name, c.folder + c.name);
            EntryData out;
            ASSERT_EQ(r.extract(i, std::nullopt, out), EntryError::NONE) << c.name;
            EXPECT_EQ(out.view(), test::readFile(c.sourcePath())) << c.name;
        }
    }
};

TEST_F(ParallelBuild, EveryJobCountGivesTheOneThreadPackageReportAndResults) {
    writeMixedTree(src);
    for (int32_t level : {0, 5, 9}) {
        for (bool encrypt : {false, true}) {
            plan.password = encrypt ? std::optional<std::string>("tide pool") : std::nullopt;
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
    // Entries left out of the plan are skipped alike.
    plan.password.reset();
    scan();
    for (size_t k = 0; k < plan.entries.size(); k += 3)
        plan.entries[k].included = 0;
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
// failure as on one thread, no package, and no worker left behind (the sanitizer builds run
// this).
TEST_F(ParallelBuild, DataFileWriteFailureWhileFilesArePackingEndsCleanly) {
    writeMixedTree(src);
    scan();
    const size_t entries = plan.entries.size();
    for (size_t index = 0; index < entries; index += 3) {
        const auto arm = [index](FaultyFiles& f) { f.failCall(Op::WRITE, int(index)); };
        const BuildResult oneThread = buildWith(1, 9, {}, arm);
        ASSERT_EQ(oneThread.failure, BuildFailure::DATA_FILE_WRITE) << index;
        for (unsigned jobs : {2u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "write " << index << ", jobs " << jobs);
            std::ofstream(output.packagePath, std::ios::binary) << "stale package";
            const BuildResult result = buildWith(jobs, 9, {}, arm);
            expectSame(result, oneThread);
            EXPECT_FALSE(test::fileExists(output.packagePath));
        }
    }
}

TEST_F(ParallelBuild, StopWritesTheFilesInProgressAndEndsInCatalogueOrder) {
    writeMixedTree(src);
    for (uint32_t i = 0; i < 4; ++i)
        src.write(test::numbered("large/t", i), test::textBytes(300000, 20 + i));
    scan();
    const size_t middle = plan.entries.size() / 2;
    struct Case {
        const char* what;
        size_t reachedBefore; // the entries before it are all dealt with
        bool mayFinish;       // the stop may come too late to stop anything
        std::function<void(RecordingObserver&, FaultyFiles&)> arm;
    };
    const Case cases[] = {
        {"at the first call", 0, false,
         [](RecordingObserver& o, FaultyFiles&) {
             o.stopWhen = [](const ObservedCall&) { return true; };
         }},
        {"after three calls", 0, false,
         [](RecordingObserver& o, FaultyFiles&) {
             o.stopWhen = [&o](const ObservedCall&) { return o.calls.size() > 3; };
         }},
        {"after the first file is written", 1, false,
         [](RecordingObserver& o, FaultyFiles& f) {
             o.stopWhen = [&f](const ObservedCall&) { return f.calls(Op::WRITE) >= 1; };
         }},
        {"after the seventh file is written", 7, false,
         [](RecordingObserver& o, FaultyFiles& f) {
             o.stopWhen = [&f](const ObservedCall&) { return f.calls(Op::WRITE) >= 7; };
         }},
        {"after thirty calls", 0, false,
         [](RecordingObserver& o, FaultyFiles&) {
             o.stopWhen = [&o](const ObservedCall&) { return o.calls.size() > 30; };
         }},
        {"before the middle entry", middle, false,
         [middle](RecordingObserver& o, FaultyFiles&) { o.stopBefore(middle); }},
        {"after the middle entry", middle + 1, false,
         [middle](RecordingObserver& o, FaultyFiles&) { o.stopAfter(middle); }},
        // A stop while the large file packs: the calls of the calling thread as it waits take
        // the place of the compressor's callback (when the file is done before the first of
        // them, the build goes on to the end).
        {"once while a large file packs", 0, true,
         [this](RecordingObserver& o, FaultyFiles&) {
             o.stopWhilePacking(entry("large\\t0"));
             o.stopOnce = true;
         }},
    };
    for (const Case& c : cases) {
        for (unsigned jobs : {2u, 3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", jobs " << jobs);
            scan();
            plan.jobs = jobs;
            RecordingObserver watcher;
            FaultyFiles faulty;
            faulty.failCall(Op::LENGTH, 20); // one entry left out on the way
            c.arm(watcher, faulty);
            const BuildReport report = Build::buildWith(faulty, watcher);
            if (c.mayFinish && !report.cancelled) {
                ASSERT_TRUE(report.packageWritten());
                EXPECT_EQ(report.entries.size(), plan.entries.size() - 1);
                continue;
            }
            ASSERT_GE(watcher.stoppedAt, 0);
            expectWrittenPrefix(report, watcher, c.reachedBefore);
        }
    }
}

// Two workers, four slots: while the first file packs, the second packs too and the third
// waits in the queue; the fourth is left out at once. A stop while the calling thread waits
// for the first drops the third, so the fourth must stay NOT_REACHED, not be reported as left
// out past a file that was never written. (When the first file is packed before the first
// call, the stop comes later and the build only stops later.)
TEST_F(ParallelBuild, NothingPastADroppedFileCountsAsReached) {
    for (uint32_t i = 0; i < 6; ++i)
        src.write(test::numbered("t", i), test::textBytes(2000000, 30 + i));
    scan();
    plan.jobs = 2;
    RecordingObserver watcher;
    watcher.stopWhen = [&watcher](const ObservedCall&) { return watcher.calls.size() > 1; };
    FaultyFiles faulty;
    faulty.failCall(Op::LENGTH, 3);
    const BuildReport report = Build::buildWith(faulty, watcher);
    expectWrittenPrefix(report, watcher, 1);
    EXPECT_EQ(report.outcomes[5], EntryOutcome::NOT_REACHED);
}

// The file progress is that of the file the build waits for, and each packed file's ends at
// 100 at its own place in the catalogue, on one thread or several.
TEST_F(ParallelBuild, FileProgressShowsTheFileBeingWaitedFor) {
    src.write("empty", "");
    src.write("empty2", "");
    scan();
    ASSERT_TRUE(build(9, {}, 2).packageWritten());
    EXPECT_TRUE(observer.filePercents().empty()); // no compressor ran

    for (uint32_t i = 0; i < 4; ++i)
        src.write(test::numbered("big", i), test::textBytes(200000, 1 + i));
    scan();
    for (unsigned jobs : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "jobs " << jobs);
        const BuildReport report = build(9, {}, jobs);
        ASSERT_TRUE(report.packageWritten());
        for (size_t k = 0; k < plan.entries.size(); ++k) {
            std::vector<int32_t> percents;
            for (const ObservedCall& call : observer.calls)
                if (call.kind == Kind::FILE && call.position == k) percents.push_back(call.percent);
            if (plan.entries[k].name.rfind("empty", 0) == 0) {
                EXPECT_TRUE(percents.empty()) << k;
                continue;
            }
            ASSERT_FALSE(percents.empty()) << k;
            EXPECT_EQ(percents.back(), 100) << k;
        }
    }
}

} // namespace
} // namespace kelp
