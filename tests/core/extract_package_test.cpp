// Extraction of whole packages through the core's call: each entry's outcome and reason, the
// target folder's contents afterwards, and nothing ever outside it.

#include "core/extract_package.h"

#include "test_support.h"
#include "transforms/crc32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kelp {
namespace {

namespace fs = std::filesystem;
using O = ExtractOutcome;

struct Item {
    std::string folder, name, bytes;
    bool damaged = false; // a CRC-32 that does not match
};

std::string packageOf(const std::vector<Item>& items) {
    std::vector<test::RawRecord> records;
    std::string data;
    for (const Item& item : items) {
        uint32_t crc =
            crc32(reinterpret_cast<const uint8_t*>(item.bytes.data()), item.bytes.size());
        if (item.damaged) crc ^= 1;
        records.push_back({KIND_STORED, item.name, item.folder, uint32_t(item.bytes.size()),
                           uint32_t(item.bytes.size()), uint32_t(data.size()), crc});
        data += item.bytes;
    }
    return test::packageBytes(records, data);
}

// Everything below root, links not followed: relative path ('/' between names) -> "file:bytes",
// "folder" or "link".
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink())
            items[relative] = "link";
        else if (it->is_directory())
            items[relative] = "folder";
        else
            items[relative] = "file:" + test::readFile(it->path().string());
    }
    return items;
}

struct Opened {
    std::string bytes;
    std::optional<PackageReader> reader;
};

Opened open(const std::vector<Item>& items) {
    Opened opened{packageOf(items), std::nullopt};
    PackageProblem problem;
    opened.reader = PackageReader::openMemory(reinterpret_cast<const uint8_t*>(opened.bytes.data()),
                                              opened.bytes.size(), problem);
    EXPECT_TRUE(opened.reader) << problem.message;
    return opened;
}

std::vector<O> outcomes(const ExtractionReport& report) {
    std::vector<O> all;
    for (const EntryReport& entry : report.entries)
        all.push_back(entry.outcome);
    return all;
}

// Hostile paths are refused with their reason and leave nothing, the others are written, and
// the folder around the target never changes; the same for every job count.
TEST(ExtractPackage, RefusesHostilePathsAndWritesTheRest) {
    const std::vector<Item> items = {
        {"", "a.txt", "first"},
        {"..\\", "up.txt", "escape"},
        {"sub\\..\\..\\", "up2.txt", "escape"},
        {"\\abs\\", "root.txt", "absolute"},
        {"C:\\", "drive.txt", "drive"},
        {"", "x/../../y", "separator in the name"},
        {"", "", "empty name"},
        {"sub\\", "b.txt", "second"},
        {"", "a.txt", "clash"},
        {"sub\\", "bad.txt", "damaged", true},
        {"sub\\deep\\", "c.txt", "deep"},
    };
    const std::vector<O> expected = {O::WRITTEN,      O::UNSAFE_PATH, O::UNSAFE_PATH,
                                     O::UNSAFE_PATH,  O::UNSAFE_PATH, O::UNSAFE_PATH,
                                     O::UNSAFE_PATH,  O::WRITTEN,     O::DUPLICATE_PATH,
                                     O::ENTRY_FAILED, O::WRITTEN};
    const std::map<std::string, std::string> written = {{"a.txt", "file:first"},
                                                        {"sub", "folder"},
                                                        {"sub/b.txt", "file:second"},
                                                        {"sub/deep", "folder"},
                                                        {"sub/deep/c.txt", "file:deep"}};
    for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        test::TempDir dir;
        dir.write("outside/kept", "kept");
        const auto outsideBefore = snapshot(dir.path());
        const Opened package = open(items);
        ASSERT_TRUE(package.reader);
        ExtractionOptions options;
        options.folder = dir.at("t/inner"); // made with its parent
        options.jobs = jobs;
        const ExtractionReport report = extractPackage(*package.reader, options);
        EXPECT_EQ(report.result, ExtractionResult::DONE);
        EXPECT_EQ(outcomes(report), expected);
        ASSERT_EQ(report.entries.size(), items.size());
        for (size_t n = 0; n < items.size(); ++n) {
            const EntryReport& entry = report.entries[n];
            EXPECT_EQ(entry.index, n);
            EXPECT_EQ(entry.reason.empty(), entry.outcome == O::WRITTEN) << n << entry.reason;
            if (entry.outcome == O::UNSAFE_PATH || entry.outcome == O::DUPLICATE_PATH) {
                EXPECT_EQ(entry.reason.rfind("refused: ", 0), 0u) << entry.reason;
            }
        }
        EXPECT_EQ(report.entries[8].reason, "refused: an earlier entry has the same path");
        EXPECT_EQ(report.entries[9].reason, describe(EntryError::CRC_MISMATCH));
        EXPECT_EQ(report.written, 3u);
        EXPECT_EQ(report.failed, items.size() - 3);
        EXPECT_EQ(snapshot(options.folder), written);
        // Around the target: only the folders made on its way.
        auto around = snapshot(dir.path());
        for (auto it = around.begin(); it != around.end();)
            it = it->first.rfind("t/inner/", 0) == 0 ? around.erase(it) : std::next(it);
        auto expectedAround = outsideBefore;
        expectedAround["t"] = "folder";
        expectedAround["t/inner"] = "folder";
        EXPECT_EQ(around, expectedAround);
    }
}

// Names that differ in letter case only are one path where the file system says so.
TEST(ExtractPackage, ClaimsPathsAsTheFileSystemTellsThemApart) {
    const Opened package = open({{"Sub\\", "A.txt", "1"}, {"sub\\", "a.TXT", "2"}});
    ASSERT_TRUE(package.reader);
    test::TempDir dir;
    ExtractionOptions options;
    options.folder = dir.path();
    const ExtractionReport report = extractPackage(*package.reader, options);
#ifdef _WIN32
    EXPECT_EQ(outcomes(report), (std::vector<O>{O::WRITTEN, O::DUPLICATE_PATH}));
    EXPECT_EQ(test::readFile(dir.at("Sub/A.txt")), "1");
#else
    EXPECT_EQ(outcomes(report), (std::vector<O>{O::WRITTEN, O::WRITTEN}));
#endif
}

// An existing file stays (EXISTS) unless replacing is asked for; the choice of entries is
// taken in its own order, and an index past the last entry is reported, not followed.
TEST(ExtractPackage, KeepsOrReplacesExistingFilesAndTakesTheChosenEntries) {
    const Opened package = open({{"", "a", "new a"}, {"", "b", "new b"}, {"d\\", "c", "new c"}});
    ASSERT_TRUE(package.reader);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        test::TempDir dir;
        dir.write("a", "old a");
        ExtractionOptions options;
        options.folder = dir.path();
        options.replace = replace;
        options.entries = std::vector<size_t>{2, 0, 7};
        const ExtractionReport report = extractPackage(*package.reader, options);
        EXPECT_EQ(report.result, ExtractionResult::DONE);
        ASSERT_EQ(report.entries.size(), 3u);
        EXPECT_EQ(report.entries[0].index, 2u);
        EXPECT_EQ(report.entries[1].index, 0u);
        EXPECT_EQ(report.entries[2].index, 7u);
        EXPECT_EQ(outcomes(report),
                  (std::vector<O>{O::WRITTEN, replace ? O::WRITTEN : O::EXISTS, O::ENTRY_FAILED}));
        EXPECT_EQ(report.entries[2].reason, describe(EntryError::NO_SUCH_ENTRY));
        EXPECT_EQ(test::readFile(dir.at("a")), replace ? "new a" : "old a");
        EXPECT_EQ(test::readFile(dir.at("d/c")), "new c");
        EXPECT_FALSE(test::fileExists(dir.at("b")));
    }
}

// Over the size limit, or with nothing chosen, not even the target folder is made.
TEST(ExtractPackage, MakesNothingOverTheSizeLimitOrForNoEntries) {
    const Opened package = open({{"", "a", "12345"}, {"", "b", "678"}});
    ASSERT_TRUE(package.reader);
    test::TempDir dir;
    ExtractionOptions options;
    options.folder = dir.at("t");
    options.maxSize = 7;
    ExtractionReport report = extractPackage(*package.reader, options);
    EXPECT_EQ(report.result, ExtractionResult::TOO_LARGE);
    EXPECT_EQ(report.expandedSize, 8u);
    EXPECT_FALSE(fs::exists(options.folder));

    options.maxSize = 8;
    options.entries = std::vector<size_t>{};
    report = extractPackage(*package.reader, options);
    EXPECT_EQ(report.result, ExtractionResult::DONE);
    EXPECT_FALSE(fs::exists(options.folder));

    options.entries.reset();
    report = extractPackage(*package.reader, options);
    EXPECT_EQ(report.written, 2u);
    EXPECT_EQ(test::readFile(dir.at("t/b")), "678");
}

// The target folder cannot be made where a file stands.
TEST(ExtractPackage, SaysWhenTheTargetFolderCannotBeMade) {
    const Opened package = open({{"", "a", "1"}});
    ASSERT_TRUE(package.reader);
    test::TempDir dir;
    dir.write("file", "x");
    ExtractionOptions options;
    options.folder = dir.at("file/t");
    EXPECT_EQ(extractPackage(*package.reader, options).result,
              ExtractionResult::CANNOT_MAKE_FOLDER);
    options.folder = dir.at("file");
    EXPECT_EQ(extractPackage(*package.reader, options).result,
              ExtractionResult::CANNOT_OPEN_FOLDER);
    EXPECT_EQ(test::readFile(dir.at("file")), "x");
}

// The observer sees every outcome in order and stops the extraction before an entry: those
// past it are NOT_REACHED and not written.
TEST(ExtractPackage, TheObserverSeesEachOutcomeAndStops) {
    struct Observer : ExtractionObserver {
        bool proceed() override { return seen.size() < 2; }
        void entryDone(const EntryReport& report) override { seen.push_back(report.index); }
        std::vector<size_t> seen;
    };
    const Opened package = open({{"", "a", "1"}, {"..\\", "b", "2"}, {"", "c", "3"}});
    ASSERT_TRUE(package.reader);
    for (const unsigned jobs : {1u, 3u}) {
        test::TempDir dir;
        ExtractionOptions options;
        options.folder = dir.path();
        options.jobs = jobs;
        Observer observer;
        const ExtractionReport report = extractPackage(*package.reader, options, &observer);
        EXPECT_EQ(report.result, ExtractionResult::STOPPED);
        EXPECT_EQ(observer.seen, (std::vector<size_t>{0, 1}));
        EXPECT_EQ(outcomes(report), (std::vector<O>{O::WRITTEN, O::UNSAFE_PATH, O::NOT_REACHED}));
        EXPECT_FALSE(test::fileExists(dir.at("c")));
    }
}

#ifndef _WIN32
// A link in the target, to a folder outside, is never gone through, with replace too.
TEST(ExtractPackage, NeverWritesThroughALinkInTheTarget) {
    const Opened package = open({{"l\\", "f", "through"}, {"", "k", "over"}});
    ASSERT_TRUE(package.reader);
    test::TempDir dir;
    const std::string target = dir.makeFolder("t"), outside = dir.makeFolder("outside");
    dir.write("outside/kept", "kept");
    ASSERT_EQ(::symlink(outside.c_str(), (target + "/l").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/kept").c_str(), (target + "/k").c_str()), 0);
    ExtractionOptions options;
    options.folder = target;
    options.replace = true;
    const ExtractionReport report = extractPackage(*package.reader, options);
    EXPECT_EQ(outcomes(report), (std::vector<O>{O::THROUGH_LINK, O::THROUGH_LINK}));
    EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"kept", "file:kept"}}));
    EXPECT_EQ(snapshot(target), (std::map<std::string, std::string>{{"k", "link"}, {"l", "link"}}));
}
#endif

} // namespace
} // namespace kelp
