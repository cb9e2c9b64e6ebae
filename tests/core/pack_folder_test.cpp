#include "core/pack_folder.h"

#include "core/package_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kelp {
namespace {

using test::FaultyFiles;
using test::Op;
using test::RecordingObserver;
using test::TempDir;

// Plain text, not a package, so an output that still holds it cannot pass for a newly packed one.
constexpr const char* PREVIOUS = "previous package";

class PackFolder : public ::testing::Test {
  protected:
    // The set covers a file at the top, an empty file, and a folder within a folder; f.tmp is the
    // one the "*.tmp" patterns leave out. The folder "out" has to be made here, since packing into
    // a missing folder is refused.
    PackFolder() {
        files["a.txt"] = test::textBytes(3000, 1);
        files["b/c.bin"] = test::noiseBytes(3000, 2);
        files["b/d"] = "";
        files["b/e/f.tmp"] = test::textBytes(20000, 3);
        for (const auto& [path, bytes] : files)
            work.write("src/" + path, bytes);
        options.folder = work.at("src");
        options.output = work.at("out/p.bin");
        options.temporaryFolder = work.makeFolder("tmp");
        work.makeFolder("out");
    }

    // The package's entries by path ('/' between names) and their bytes.
    std::map<std::string, std::string> packaged() const {
        std::map<std::string, std::string> out;
        for (auto& [stored, bytes] : test::packagedEntries(options.output, options.password)) {
            std::string path = stored;
            for (char& c : path)
                if (c == '\\') c = '/';
            out[path] = std::move(bytes);
        }
        return out;
    }

    // Nothing but the output (when there is one) in the output's folder and the temporary
    // folder.
    void expectNoTemporaries() const {
        // The output lies in the first folder, so any item at all in the temporary folder fails
        // the check.
        for (const std::string& folder : {work.at("out"), options.temporaryFolder}) {
            for (const auto& item : std::filesystem::directory_iterator(folder)) {
                EXPECT_EQ(item.path().string(), options.output) << "left behind";
            }
        }
    }

    // The output as it was: the previous bytes, or nothing.
    void expectOutputAsItWas(bool existed) const {
        if (existed) {
            EXPECT_EQ(test::readFile(options.output), PREVIOUS);
        } else {
            EXPECT_FALSE(test::fileExists(options.output));
        }
    }

    TempDir work;
    // What a full pack should hold: contents by path below src, with '/' between names.
    std::map<std::string, std::string> files;
    // Each test gets a new fixture, but within a test a changed option stays for the next round of
    // a loop.
    PackFolderOptions options;
};

TEST_F(PackFolder, PacksEveryFileAndReplacesTheOutputInOneRename) {
    options.password = "kelp";
    options.level = 5;
    // One job and several must give the same package contents and the same file calls.
    for (unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "jobs " << jobs);
        options.jobs = jobs;
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the pack starts.
        std::ofstream(options.output, std::ios::binary) << PREVIOUS;
        FaultyFiles faulty;
        RecordingObserver observer;
        const PackFolderResult result = packFolder(options, observer, faulty);
        ASSERT_TRUE(result.done()) << int(result.status);
        EXPECT_EQ(result.output, options.output);
        EXPECT_EQ(packaged(), files);
        // Built beside the output and renamed over it: the output is never written in place.
        EXPECT_EQ(faulty.calls(Op::RENAME), 1);
        // A copy over the output would leave a half-written file if it broke off, and createWrite
        // empties an existing file at once; neither may be used here.
        EXPECT_EQ(faulty.calls(Op::COPY), 0);
        EXPECT_EQ(faulty.calls(Op::CREATE_WRITE), 0);
        EXPECT_TRUE(result.leftBehind.empty());
        expectNoTemporaries();
        // Asked once more when the package is complete.
        ASSERT_FALSE(observer.calls.empty());
        EXPECT_EQ(observer.calls.back().kind, test::ObservedCall::Kind::OVERALL);
        EXPECT_EQ(observer.calls.back().percent, 100);
        EXPECT_EQ(result.report.entries.size(), files.size());
    }
}

// The package is the builder's for the same plan, byte for byte.
TEST_F(PackFolder, GivesThePackageABuildOfTheSameCatalogueGives) {
    // Leaves f.tmp in the catalogue but not included, so the comparison covers both kinds of
    // entries.
    options.excludes = {"*.tmp"};
    const PackFolderResult result = packFolder(options);
    ASSERT_TRUE(result.done());
    // Only the entries are set, and the options keep their level and password too: the comparison
    // holds as long as the defaults of the plan and of the options agree.
    BuildPlan plan;
    plan.entries = result.catalogue;
    BuildOutput output;
    output.dataFilePath = work.at("tmp/data");
    output.packagePath = work.at("tmp/package");
    BuildObserver quiet;
    ASSERT_TRUE(buildPackage(plan, output, quiet).packageWritten());
    // Comparing inside EXPECT_TRUE keeps two binary packages out of the failure message.
    EXPECT_TRUE(test::readFile(output.packagePath) == test::readFile(options.output));
}

// The optimal packer parses a file of several segments on the build's jobs: the package is
// the one a single job makes, and each block is the packer's own on one thread.
TEST_F(PackFolder, OptimalSegmentsOnJobsGiveTheOneJobPackage) {
    OptimalSettings settings;
    settings.window = OPTIMAL_WINDOW_SMALLEST;
    settings.segment = OPTIMAL_SEGMENT_SMALLEST;
    options.optimal = settings;
    const std::string many = test::textBytes(200000, 4); // about 49 segments
    work.write("src/many.txt", many);
    files["many.txt"] = many;
    std::vector<std::string> packages;
    for (unsigned jobs : {1u, 4u}) {
        options.jobs = jobs;
        ASSERT_TRUE(packFolder(options).done()) << jobs;
        EXPECT_EQ(packaged(), files) << jobs;
        packages.push_back(test::readFile(options.output));
    }
    EXPECT_TRUE(packages[0] == packages[1]) << "--jobs 4 gave another package than --jobs 1";

    OptimalCompressor alone;
    std::vector<uint8_t> block(packDestinationSize(uint32_t(many.size())));
    const int32_t size = alone.pack(reinterpret_cast<const uint8_t*>(many.data()), block.data(),
                                    uint32_t(many.size()), settings);
    ASSERT_GT(size, 0);
    const std::string packed(reinterpret_cast<const char*>(block.data()), size_t(size));
    EXPECT_NE(packages[1].find(packed), std::string::npos)
        << "the package does not hold the block one thread makes";
}

// The library writes the path it is given; adding ".bin" is the front ends' rule.
TEST_F(PackFolder, WritesTheOutputAsNamed) {
    options.output = work.at("out/p");
    const PackFolderResult result = packFolder(options);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.output, work.at("out/p"));
    EXPECT_TRUE(test::fileExists(work.at("out/p")));
    EXPECT_FALSE(test::fileExists(work.at("out/p.bin")));
}

// A level the compressor does not have is refused before anything is looked at, not packed
// as level 9; with the optimal parser the level is not used.
TEST_F(PackFolder, RefusesLevelsOutsideZeroToNine) {
    for (const int32_t level : {-1, 10, 12}) {
        SCOPED_TRACE(level);
        options.level = level;
        options.optimal.reset();
        EXPECT_EQ(packFolder(options).status, PackStatus::BAD_LEVEL);
        EXPECT_FALSE(test::fileExists(options.output));
        options.optimal = OptimalSettings{};
        EXPECT_TRUE(packFolder(options).done());
        std::filesystem::remove(options.output);
    }
    for (const int32_t level : {0, 9}) {
        options.level = level;
        options.optimal.reset();
        EXPECT_TRUE(packFolder(options).done()) << level;
    }
}

TEST_F(PackFolder, ExcludesLeaveEntriesOut) {
    const struct {
        std::vector<std::string> excludes;
        std::vector<std::string> left; // the files packed
    } cases[] = {
        {{"*.tmp"}, {"a.txt", "b/c.bin", "b/d"}},
        {{"e"}, {"a.txt", "b/c.bin", "b/d"}},
        {{"b"}, {"a.txt"}},
        {{"b/*", "a.txt"}, {}},
        {{"nothing"}, {"a.txt", "b/c.bin", "b/d", "b/e/f.tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.excludes[0]);
        options.excludes = c.excludes;
        const PackFolderResult result = packFolder(options);
        ASSERT_TRUE(result.done()) << int(result.status);
        std::map<std::string, std::string> expected;
        for (const std::string& path : c.left)
            expected[path] = files[path];
        EXPECT_EQ(packaged(), expected);
        // The catalogue keeps every file; the excluded ones are only not included.
        ASSERT_EQ(result.catalogue.size(), files.size());
        for (size_t k = 0; k < result.catalogue.size(); ++k) {
            const bool included = result.catalogue[k].included;
            // Comparing the two truth values checks both directions: an excluded entry has the
            // outcome NOT_INCLUDED, and an included one never has it.
            EXPECT_EQ(result.report.outcomes[k] == EntryOutcome::NOT_INCLUDED, !included) << k;
        }
        // Without this the next round would start with this round's package in place and could
        // read it as its own.
        std::filesystem::remove(options.output);
    }
}

// A folder inside that cannot be listed would silently miss its files: the pack fails with
// the output as it was, unless the excludes leave the whole folder out.
TEST_F(PackFolder, UnlistableSubFolderFailsUnlessExcluded) {
    const std::string unlisted = work.at("src/b");
    // "*.tmp" and "e" match only things inside b, so c.bin and d would still be missed and the
    // pack must fail. "b" and "/b" match the folder itself, and then its listing does not matter.
    const struct {
        std::vector<std::string> excludes;
        bool done;
    } cases[] = {{{}, false}, {{"*.tmp"}, false}, {{"e"}, false}, {{"b"}, true}, {{"/b"}, true}};
    for (const auto& c : cases) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (c.excludes.empty() ? "no pattern" : c.excludes[0])
                                              << (existed ? ", output there" : ""));
            if (existed) std::ofstream(options.output, std::ios::binary) << PREVIOUS;
            options.excludes = c.excludes;
            FaultyFiles faulty;
            // Returning false fails the listing of src/b alone; src is listed as usual.
            faulty.onList = [&](const std::string& folder) { return folder != unlisted; };
            const PackFolderResult result = packFolder(options, faulty);
            if (c.done) {
                ASSERT_TRUE(result.done()) << int(result.status);
                EXPECT_EQ(packaged(),
                          (std::map<std::string, std::string>{{"a.txt", files["a.txt"]}}));
            } else {
                EXPECT_EQ(result.status, PackStatus::FOLDER_MISSED);
                EXPECT_EQ(result.missedFolders, std::vector<std::string>{unlisted});
                expectOutputAsItWas(existed);
            }
            expectNoTemporaries();
            // Clears the way for the next round, which may expect that there was no output before.
            std::filesystem::remove(options.output);
        }
    }
}

// Files that were there at the scan but cannot be read whole fail the pack, and so does a stop
// anywhere (even once the package is complete) or a failed last step: the output stays as it
// was and no temporary stays behind.
TEST_F(PackFolder, FailuresAndStopsLeaveTheOutputAsItWas) {
    using Kind = test::ObservedCall::Kind;
    // The numbers given to failCall count from 0, so OPEN_READ 1 is the second file opened and
    // WRITE 4 the fifth write. One fault hits one call, which is why exactly one file ends up
    // unreadable.
    const struct {
        const char* what;
        // Sets the fault or the stop on objects made anew for each round, so call counts start
        // from zero.
        std::function<void(RecordingObserver&, FaultyFiles&)> arm;
        PackStatus status;
    } cases[] = {
        {"open fails", [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::OPEN_READ, 1); },
         PackStatus::UNREADABLE_FILES},
        {"length fails", [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::LENGTH, 0); },
         PackStatus::UNREADABLE_FILES},
        {"read fails", [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::READ, 0); },
         PackStatus::UNREADABLE_FILES},
        {"short read", [](RecordingObserver&, FaultyFiles& f) { f.shortenRead(1); },
         PackStatus::UNREADABLE_FILES},
        {"stop once the package is complete",
         [](RecordingObserver& o, FaultyFiles&) {
             // Stops at the last question, overall 100, when the package is built but not yet
             // renamed over the output.
             o.stopWhen = [](const test::ObservedCall& c) {
                 return c.kind == Kind::OVERALL && c.percent == 100;
             };
         },
         PackStatus::STOPPED},
        {"stop before the second entry",
         [](RecordingObserver& o, FaultyFiles&) { o.stopBefore(1); }, PackStatus::STOPPED},
        {"stop while a file packs",
         [](RecordingObserver& o, FaultyFiles&) {
             // Stops at the first progress call that comes from within a file.
             o.stopWhen = [](const test::ObservedCall& c) { return c.kind == Kind::FILE; };
         },
         PackStatus::STOPPED},
        {"package write fails",
         // The four files go into the data file first; the fifth write is the package's.
         [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::WRITE, 4); },
         PackStatus::BUILD_FAILED},
        {"rename fails", [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::RENAME, 0); },
         PackStatus::CANNOT_REPLACE_OUTPUT},
    };
    // Nine cases, each with two job counts and with and without an earlier output, make 36 packs.
    for (const auto& c : cases) {
        for (unsigned jobs : {1u, 3u}) {
            for (bool existed : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << ", jobs " << jobs << (existed ? ", output there" : ""));
                if (existed) std::ofstream(options.output, std::ios::binary) << PREVIOUS;
                options.jobs = jobs;
                RecordingObserver observer;
                FaultyFiles faulty;
                c.arm(observer, faulty);
                const PackFolderResult result = packFolder(options, observer, faulty);
                EXPECT_EQ(result.status, c.status);
                if (c.status == PackStatus::UNREADABLE_FILES) {
                    ASSERT_EQ(result.unreadable.size(), 1u);
                    // unreadable holds positions in the catalogue, and outcomes runs parallel to
                    // it. The file is found through them and not by name, as listing order and
                    // several jobs decide which file the fault hits.
                    const EntryOutcome outcome = result.report.outcomes[result.unreadable[0]];
                    EXPECT_TRUE(outcome == EntryOutcome::CANNOT_OPEN ||
                                outcome == EntryOutcome::SHORT_READ)
                        << int(outcome);
                }
                expectOutputAsItWas(existed);
                expectNoTemporaries();
                EXPECT_TRUE(result.leftBehind.empty());
                // Removing a file that is not there is no error, so this also fits the rounds that
                // leave no output.
                std::filesystem::remove(options.output);
            }
        }
    }
}

#ifndef _WIN32
// Items that are no regular files cannot be packed and are only left out.
TEST_F(PackFolder, SpecialFilesAreOnlyLeftOut) {
    // The scan lists the pipe like a file, but openRead refuses it. Its outcome is CANNOT_OPEN, as
    // for a regular file that fails to open, yet it must not count as unreadable or fail the pack.
    ASSERT_EQ(::mkfifo(work.at("src/pipe").c_str(), 0600), 0);
    const PackFolderResult result = packFolder(options);
    ASSERT_TRUE(result.done()) << int(result.status);
    EXPECT_TRUE(result.unreadable.empty());
    EXPECT_EQ(packaged(), files);
    size_t left = 0;
    for (size_t k = 0; k < result.catalogue.size(); ++k) {
        // Looked up by name, because its place in the catalogue depends on the file system's
        // listing order.
        if (result.catalogue[k].name != "pipe") continue;
        ++left;
        EXPECT_EQ(result.report.outcomes[k], EntryOutcome::CANNOT_OPEN);
    }
    // Makes sure the loop met the pipe once; otherwise its check might never have run.
    EXPECT_EQ(left, 1u);
}
#endif

// Temporaries that cannot be removed are named, never left silently.
TEST_F(PackFolder, TemporariesThatCannotBeRemovedAreNamed) {
    FaultyFiles faulty;
    // The failed rename leaves the finished package beside the output, and the refused deletes
    // then keep both temporaries on disk.
    faulty.failCall(Op::RENAME, 0);
    faulty.onDelete = [](const std::string&) { return false; };
    const PackFolderResult result = packFolder(options, faulty);
    EXPECT_EQ(result.status, PackStatus::CANNOT_REPLACE_OUTPUT);
    std::vector<std::string> left;
    // Collects what is really on disk, to compare with what the result names. Both lists are
    // sorted, as neither order matters.
    for (const std::string& folder : {work.at("out"), options.temporaryFolder})
        for (const auto& item : std::filesystem::directory_iterator(folder))
            left.push_back(item.path().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> named = result.leftBehind;
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, left);
    EXPECT_EQ(named.size(), 2u); // the data file and the package beside the output
}

TEST_F(PackFolder, CheckPackPathsRefusesWhatCannotBePacked) {
    work.makeFolder("out/folder.bin");
    const struct {
        const char* what;
        std::string folder, output;
        PackStatus status;
    } cases[] = {
        {"sound", work.at("src"), work.at("out/p.bin"), PackStatus::DONE},
        {"folder with a trailing separator", work.at("src") + NATIVE_SEPARATOR,
         work.at("out/p.bin"), PackStatus::DONE},
        {"missing folder", work.at("nowhere"), work.at("out/p.bin"),
         PackStatus::CANNOT_LIST_FOLDER},
        {"output is a folder", work.at("src"), work.at("out/folder.bin"),
         PackStatus::OUTPUT_IS_FOLDER},
        {"output's folder missing", work.at("src"), work.at("gone/p.bin"),
         PackStatus::OUTPUT_FOLDER_MISSING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options.folder = c.folder;
        options.output = c.output;
        EXPECT_EQ(checkPackPaths(options, nativeFileServices()), c.status);
        const PackFolderResult result = packFolder(options);
        EXPECT_EQ(result.status, c.status);
        if (c.status == PackStatus::OUTPUT_IS_FOLDER) {
            EXPECT_EQ(nativeFileServices().pathKind(result.output), PathKind::FOLDER);
        } else if (c.status != PackStatus::DONE) {
            EXPECT_FALSE(test::fileExists(result.output));
        }
        std::filesystem::remove(options.output);
    }
}

} // namespace
} // namespace kelp
