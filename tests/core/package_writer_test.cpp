/*
 * Packs small sets of files and memory blocks through PackageWriter and checks the package, the
 * statuses and what is left in the output folder. Each test takes its source tree, expected bytes
 * and writer options from a shared fixture, then opens a writer, adds entries and calls finish.
 * The package is compared with one from packFolder or read back into a map of stored path to
 * bytes. The refusal and failure tests instead check that the old output, or its absence, is kept
 * and that no other item appears beside it. Recording observers and a faulty file layer are armed
 * before the writer is created, so they see its calls from the first one.
 */
#include "core/package_writer.h"

#include "core/pack_folder.h"
#include "core/package_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace kelp {
namespace {

using test::FaultyFiles;
using test::Op;
using test::RecordingObserver;
using test::TempDir;

// Stands for an older output. The tests compare it as plain bytes and do not read it back as a
// package, so any text would do.
constexpr const char* PREVIOUS = "previous package";

// A scanned entry's path under the source folder, '/' between names.
std::string relativeOf(const CatalogueEntry& entry) {
    // The folder already ends in its separator, so plain joining is enough: "b\e\" and "f.txt"
    // give "b\e\f.txt", then "b/e/f.txt", which is a key of the fixture's files map.
    std::string path = entry.folder + entry.name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// GoogleTest builds a new fixture for each test, so a changed option does not reach the next test.
// It does stay in force between the cases of a loop inside one test, which therefore have to set
// it again or work on a copy.
class Writer : public ::testing::Test {
  protected:
    // The tree covers text, noise that hardly packs, an empty file and a nested folder. The out
    // folder lies beside src, so outputs are not scanned as input, and it must be made here
    // because the writer refuses a missing output folder.
    Writer() {
        files["a.txt"] = test::textBytes(3000, 1);
        files["b/c.bin"] = test::noiseBytes(3000, 2);
        files["b/d"] = "";
        files["b/e/f.txt"] = test::textBytes(70000, 3);
        for (const auto& [path, bytes] : files)
            work.write("src/" + path, bytes);
        options.output = work.at("out/p.bin");
        work.makeFolder("out");
    }

    // The package's entries by stored path ('\' between names) and their bytes.
    std::map<std::string, std::string> packaged() const {
        // Reads with the password now in the options, so a test must not change it between writing
        // the package and calling this.
        return test::packagedEntries(options.output, options.password);
    }

    // What the output's folder holds besides the output itself.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        // Paths are compared as text, so the output must be spelled as work.at gives it. Only the
        // folder's direct items are looked at.
        for (const auto& item : std::filesystem::directory_iterator(work.at("out")))
            if (item.path().string() != options.output) out.push_back(item.path().string());
        return out;
    }

    // Returned by value, so a range-for over the call keeps the catalogue alive until the loop
    // ends.
    FileCatalogue scan() const {
        return scanFolder(nativeFileServices(), work.at("src"), true).catalogue;
    }

    TempDir work;
    // Keyed by path under src with '/' between names. It is both what was written to disk and the
    // bytes the packages are checked against.
    std::map<std::string, std::string> files;
    PackageWriterOptions options;
};

// The scan's files added by path under their stored names, in catalogue order, and the same
// bytes added from memory, give the package a folder's pack gives, with the same progress.
TEST_F(Writer, FilesAndMemoryGiveTheFolderPacksBytesAndProgress) {
    // The password is a plain pointer so that null can mean none, which is a different setting
    // from an empty string.
    struct Case {
        int32_t level;
        bool optimal;
        const char* password;
        unsigned jobs;
    } cases[] = {{0, false, nullptr, 1},
                 {5, false, "kelp", 3},
                 {9, false, nullptr, 4},
                 {9, true, "kelp", 1},
                 {9, true, nullptr, 3}};
    for (const Case& c : cases) {
        // The password is streamed as a yes or no, because a null pointer must not be streamed as
        // text.
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " optimal " << c.optimal
                                          << " password " << !!c.password << " jobs " << c.jobs);
        PackFolderOptions folder;
        folder.folder = work.at("src");
        folder.output = work.at("out/folder.bin");
        // One chained assignment sets both sides, so the folder's pack and the writer cannot drift
        // apart in a setting.
        folder.level = options.level = c.level;
        if (c.optimal)
            folder.optimal = options.optimal = OptimalSettings{};
        else
            folder.optimal = options.optimal = std::nullopt;
        // Both branches are needed because the options outlive the case: the second case sets
        // "kelp", and without the reset the third, meant to have no password, would still be
        // encrypted.
        if (c.password)
            folder.password = options.password = std::string(c.password);
        else
            folder.password = options.password = std::nullopt;
        folder.jobs = options.jobs = c.jobs;
        RecordingObserver folderObserver;
        const PackFolderResult packed = packFolder(folder, folderObserver);
        ASSERT_TRUE(packed.done());
        // Read once and used for both rounds below, which write to a different file and leave this
        // one alone.
        const std::string expected = test::readFile(folder.output);

        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(fromMemory ? "from memory" : "from files");
            PackageWriter writer(options);
            // Whole packages are compared, so the order of the entries counts. Walking the files
            // map instead would add them in the order of its keys, which need not be the scan's.
            for (const CatalogueEntry& entry : scan()) {
                // A scanned path the fixture did not write makes at() throw and fails the test.
                // The reference points into the fixture's map, so the bytes stay valid through
                // finish.
                const std::string& bytes = files.at(relativeOf(entry));
                const WriterStatus added =
                    fromMemory
                        ? writer.addMemory(bytes.data(), bytes.size(), entry.folder, entry.name)
                        : writer.addFile(entry.sourcePath(), entry.folder, entry.name);
                ASSERT_EQ(added, WriterStatus::DONE) << writer.lastError();
            }
            RecordingObserver observer;
            const WriterResult result = writer.finish(observer);
            ASSERT_TRUE(result.done()) << int(result.status) << " " << result.reason;
            // Compared inside EXPECT_TRUE so that a mismatch does not print two binary packages.
            EXPECT_TRUE(test::readFile(options.output) == expected);
            EXPECT_EQ(observer.overallPercents(), folderObserver.overallPercents());
            EXPECT_EQ(observer.finished().size(), folderObserver.finished().size());
            EXPECT_TRUE(result.leftBehind.empty());
        }
    }
}

// A file goes in under a folder and name that have nothing to do with where it lies.
TEST_F(Writer, PlacesEntriesUnderAnyValidFolderAndName) {
    work.write("po/fr.po", "msgid \"yes\"\nmsgstr \"oui\"\n");
    PackageWriter writer(options);
    ASSERT_EQ(writer.addFile(work.at("po/fr.po"), "lang\\", "fr.po"), WriterStatus::DONE)
        << writer.lastError();
    // '/' between names, no final separator, and none at all for the top all mean the same.
    ASSERT_EQ(writer.addFile(work.at("src/a.txt"), "gfx/icons", "read me.txt"), WriterStatus::DONE);
    const std::string notes = "notes\r\n";
    // This overload takes a vector of bytes, and the CR LF must come back unchanged. The name
    // holds a two-byte UTF-8 letter, stored under the default names encoding.
    ASSERT_EQ(
        writer.addMemory(std::vector<uint8_t>(notes.begin(), notes.end()), "", "n\xC3\xA9.txt"),
        WriterStatus::DONE);
    // A null pointer is accepted with a size of 0 and gives an empty entry.
    ASSERT_EQ(writer.addMemory(nullptr, 0, "lang\\empty\\", "none"), WriterStatus::DONE);
    ASSERT_TRUE(writer.finish().done());
    const std::map<std::string, std::string> expected = {
        {"lang\\fr.po", "msgid \"yes\"\nmsgstr \"oui\"\n"},
        {"gfx\\icons\\read me.txt", files["a.txt"]},
        {"n\xC3\xA9.txt", notes},
        {"lang\\empty\\none", ""}};
    // The whole maps are compared, so an extra entry fails the test as surely as a missing one.
    EXPECT_EQ(packaged(), expected);
    EXPECT_TRUE(strays().empty());
}

// Every refusal names its cause, adds nothing and writes nothing; the writer stays open.
TEST_F(Writer, RefusesNamesNoReaderCouldTakeBack) {
    // One byte over the limit, while the next string is exactly at it.
    const std::string longName(WRITER_LONGEST_NAME + 1, 'n');
    const std::string fitting(WRITER_LONGEST_NAME, 'n');
    std::string deep; // a path over the longest every reader takes, made of fitting names
    // Each round adds 256 bytes, a name of 255 and its separator. With the 4095 quoted in the
    // expected message, 15 rounds give 3840, which is not enough, and the 16th gives 4096. Each
    // single name still fits, so only the path's length can be refused.
    while (deep.size() <= WRITER_LONGEST_PATH)
        deep += fitting + "\\";
    struct Case {
        const char* what;
        std::string folder, name;
        const char* encoding;
        WriterStatus status;
        const char* reason; // part of lastError()
    } cases[] = {
        {"empty name", "lang", "", "utf-8", WriterStatus::BAD_NAME, "empty name"},
        {"'..' folder", "lang\\..\\..", "x", "utf-8", WriterStatus::BAD_NAME, "'..'"},
        {"'..' name", "lang", "..", "utf-8", WriterStatus::BAD_NAME, "'..'"},
        {"'.' folder", ".", "x", "utf-8", WriterStatus::BAD_NAME, "'.'"},
        {"empty folder name", "a\\\\b", "x", "utf-8", WriterStatus::BAD_NAME, "empty"},
        {"'/' in the name", "", "a/b", "utf-8", WriterStatus::BAD_NAME, "separator"},
        {"'\\' in the name", "", "a\\b", "utf-8", WriterStatus::BAD_NAME, "separator"},
        {"absolute folder", "/etc", "x", "utf-8", WriterStatus::BAD_NAME, "absolute"},
        {"drive", "c:", "x", "utf-8", WriterStatus::BAD_NAME, "drive"},
        {"NUL", "", std::string("a\0b", 3), "utf-8", WriterStatus::BAD_NAME, "NUL"},
        {"LF in the name", "", "a\nb", "utf-8", WriterStatus::BAD_NAME, "CR or LF"},
        {"CR in the folder", "a\rb", "x", "utf-8", WriterStatus::BAD_NAME, "CR or LF"},
        {"name too long", "", longName, "utf-8", WriterStatus::BAD_NAME, "longer than 255"},
        {"folder name too long", longName, "x", "utf-8", WriterStatus::BAD_NAME, "longer than 255"},
        {"path too long", deep, "x", "utf-8", WriterStatus::BAD_NAME, "longer than 4095"},
        {"not UTF-8", "", "a\xFF", "utf-8", WriterStatus::UNSTORABLE_NAME, "cannot be stored"},
        {"outside cp1252", "", "\xE6\x97\xA5.txt", "cp1252", WriterStatus::UNSTORABLE_NAME,
         "cannot be stored in cp1252"},
        {"folder outside cp1252", "\xE6\x97\xA5", "x", "cp1252", WriterStatus::UNSTORABLE_NAME,
         "cannot be stored in cp1252"},
        // 0x95 0x5C in cp932: its trail byte would read as a folder separator.
        {"separator byte in cp932", "", "\xE8\xA1\xA8", "cp932", WriterStatus::UNSTORABLE_NAME,
         "folder separator"},
        {"same path again", "lang", "kept", "utf-8", WriterStatus::DUPLICATE_NAME, "there"},
        {"same path, other spelling", "lang/", "kept", "utf-8", WriterStatus::DUPLICATE_NAME,
         "there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<NamesEncoding> encoding = namesEncodingFrom(c.encoding);
        // Which converters exist depends on the platform, so a case whose encoding is not
        // available is reported and skipped, not failed.
        if (!encoding) {
            std::printf("%s: no %s converter here, case skipped\n", c.what, c.encoding);
            continue;
        }
        options.names = *encoding;
        PackageWriter writer(options);
        // Gives the two duplicate cases a path to collide with, and gives every case an entry that
        // must survive the refusal.
        ASSERT_EQ(writer.addMemory("k", 1, "lang", "kept"), WriterStatus::DONE);
        // The source file exists and is readable, so the refusal can only come from the folder or
        // name.
        EXPECT_EQ(writer.addFile(work.at("src/a.txt"), c.folder, c.name), c.status);
        // Checked before the next add, so the message is the one addFile left.
        EXPECT_NE(writer.lastError().find(c.reason), std::string::npos) << writer.lastError();
        EXPECT_EQ(writer.addMemory("m", 1, c.folder, c.name), c.status);
        EXPECT_TRUE(strays().empty());
        EXPECT_FALSE(test::fileExists(options.output));
        // A refused entry does not end the writer: its status is still DONE, and finish below
        // writes the entry taken earlier.
        ASSERT_EQ(writer.status(), WriterStatus::DONE);
        ASSERT_TRUE(writer.finish().done());
        const std::map<std::string, std::string> onlyKept = {{"lang\\kept", "k"}};
        EXPECT_EQ(packaged(), onlyKept);
        // The next case expects no output before its finish, so this case's package has to go.
        std::filesystem::remove(options.output);
    }
}

// A writer that cannot write its output says so at once and takes no entry.
TEST_F(Writer, RefusesToOpenWhatCannotBeWritten) {
    struct Case {
        const char* what;
        std::function<void(PackageWriterOptions&)> arm;
        WriterStatus status;
    } cases[] = {
        {"level 10", [](PackageWriterOptions& o) { o.level = 10; }, WriterStatus::BAD_LEVEL},
        {"level -1", [](PackageWriterOptions& o) { o.level = -1; }, WriterStatus::BAD_LEVEL},
        {"window below the smallest",
         [](PackageWriterOptions& o) { o.method() = PackMethod::optimalReaching(1023); },
         WriterStatus::BAD_LEVEL},
        {"window past the largest",
         [](PackageWriterOptions& o) {
             o.method() = PackMethod::optimalReaching(OPTIMAL_WINDOW_LARGEST + 1);
         },
         WriterStatus::BAD_LEVEL},
        {"output is a folder", [this](PackageWriterOptions& o) { o.output = work.at("out"); },
         WriterStatus::OUTPUT_IS_FOLDER},
        {"output folder missing",
         [this](PackageWriterOptions& o) { o.output = work.at("nowhere/p.bin"); },
         WriterStatus::OUTPUT_FOLDER_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case, so that one bad setting does not carry over and hide the next one.
        PackageWriterOptions opened = options;
        c.arm(opened);
        PackageWriter writer(opened);
        // The settings and the output path are checked in the constructor, before any entry is
        // added.
        EXPECT_EQ(writer.status(), c.status);
        EXPECT_FALSE(writer.lastError().empty());
        // An add reports only that the writer is not open, while finish still returns the cause
        // the constructor found. After an abort, by contrast, finish returns NOT_OPEN.
        EXPECT_EQ(writer.addMemory("x", 1, "", "x"), WriterStatus::NOT_OPEN);
        EXPECT_EQ(writer.finish().status, c.status);
        EXPECT_TRUE(strays().empty());
    }
    // Optimal mode replaces the level, so the level is not looked at.
    PackageWriterOptions optimal = options;
    // The same level is refused in the first case above, where optimal mode is off.
    optimal.level = 10;
    optimal.optimal = OptimalSettings{};
    EXPECT_EQ(PackageWriter(optimal).status(), WriterStatus::DONE);
}

// Aborting, or dropping the writer unfinished, leaves the old output and nothing else; a writer
// that has ended takes nothing more.
TEST_F(Writer, AbortLeavesNothing) {
    // The round without a package must come first, since the other one leaves a file at the output
    // path.
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over a package" : "no package before");
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before a writer opens.
        if (existed) std::ofstream(options.output, std::ios::binary) << PREVIOUS;
        {
            PackageWriter writer(options);
            ASSERT_EQ(writer.addFile(work.at("src/a.txt"), "", "a.txt"), WriterStatus::DONE);
            ASSERT_EQ(writer.addMemory("x", 1, "m", "x"), WriterStatus::DONE);
            writer.abort();
            EXPECT_EQ(writer.status(), WriterStatus::NOT_OPEN);
            EXPECT_EQ(writer.addMemory("y", 1, "", "y"), WriterStatus::NOT_OPEN);
            EXPECT_EQ(writer.finish().status, WriterStatus::NOT_OPEN);
        }
        {
            // Ends by its destructor alone, at the closing brace, so the checks below see what is
            // left after that cleanup.
            PackageWriter unfinished(options);
            ASSERT_EQ(unfinished.addFile(work.at("src/a.txt"), "", "a.txt"), WriterStatus::DONE);
        }
        EXPECT_TRUE(strays().empty());
        if (existed) {
            EXPECT_EQ(test::readFile(options.output), PREVIOUS);
        } else {
            EXPECT_FALSE(test::fileExists(options.output));
        }
    }
    // Once finished, a second finish writes nothing.
    PackageWriter writer(options);
    ASSERT_EQ(writer.addMemory("x", 1, "", "x"), WriterStatus::DONE);
    ASSERT_TRUE(writer.finish().done());
    // With the first package gone, a second finish that wrote anything would show as a new file.
    std::filesystem::remove(options.output);
    EXPECT_EQ(writer.finish().status, WriterStatus::NOT_OPEN);
    EXPECT_FALSE(test::fileExists(options.output));
}

// Whatever fails or stops on the way, the old output stays whole and no temporary stays.
TEST_F(Writer, FailuresAndStopsLeaveTheOldOutputWhole) {
    struct Case {
        const char* what;
        // Call numbers count from 0 for each kind of operation: CREATE_NEW 0 is the data file and
        // 1 the package. The entry added from memory opens no source file, so CLOSE 4, the fifth
        // close, is the package's.
        std::function<void(RecordingObserver&, FaultyFiles&)> arm;
        WriterStatus status;
    } cases[] = {
        {"data file not created",
         [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::CREATE_NEW, 0); },
         WriterStatus::BUILD_FAILED},
        {"package not created",
         [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::CREATE_NEW, 1); },
         WriterStatus::BUILD_FAILED},
        {"first write fails", [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::WRITE, 0); },
         WriterStatus::BUILD_FAILED},
        {"a package write fails",
         [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::WRITE, 6); },
         WriterStatus::BUILD_FAILED},
        // Two added files, the data file written and read back, then the package.
        {"the package's close fails",
         [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::CLOSE, 4); },
         WriterStatus::BUILD_FAILED},
        {"rename fails", [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::RENAME, 0); },
         WriterStatus::CANNOT_REPLACE_OUTPUT},
        {"an added file cannot be read",
         [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::READ, 0); },
         WriterStatus::ENTRIES_LEFT_OUT},
        {"an added file cannot be opened",
         [](RecordingObserver&, FaultyFiles& f) { f.failCall(Op::OPEN_READ, 0); },
         WriterStatus::ENTRIES_LEFT_OUT},
        {"stopped before the second entry",
         [](RecordingObserver& o, FaultyFiles&) { o.stopBefore(1); }, WriterStatus::STOPPED},
        {"stopped while packing", [](RecordingObserver& o, FaultyFiles&) { o.stopWhilePacking(2); },
         WriterStatus::STOPPED},
        {"stopped once complete",
         [](RecordingObserver& o, FaultyFiles&) {
             // Progress reaches 100 before the output is replaced, so even a stop at this last
             // call must leave the old bytes in place.
             o.stopWhen = [](const test::ObservedCall& call) {
                 return call.kind == test::ObservedCall::Kind::OVERALL && call.percent == 100;
             };
         },
         WriterStatus::STOPPED},
    };
    for (unsigned jobs : {1u, 3u})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", jobs " << jobs);
            // Written anew for each case, so a case that damages the output does not make the
            // later ones fail too.
            std::ofstream(options.output, std::ios::binary) << PREVIOUS;
            options.jobs = jobs;
            // New for each case, so its call counts start at 0, and declared before the writer, so
            // it is destroyed after it.
            FaultyFiles faulty;
            RecordingObserver observer;
            c.arm(observer, faulty);
            PackageWriter writer(options, faulty);
            // Adding succeeds even in the cases where this file cannot be opened or read. Those
            // faults come out only in finish, as an entry left out.
            ASSERT_EQ(writer.addFile(work.at("src/a.txt"), "", "a.txt"), WriterStatus::DONE);
            ASSERT_EQ(
                writer.addMemory(files["b/c.bin"].data(), files["b/c.bin"].size(), "b", "c.bin"),
                WriterStatus::DONE);
            ASSERT_EQ(writer.addFile(work.at("src/b/e/f.txt"), "b\\e", "f.txt"),
                      WriterStatus::DONE);
            const WriterResult result = writer.finish(observer);
            EXPECT_EQ(result.status, c.status);
            EXPECT_TRUE(test::readFile(options.output) == PREVIOUS);
            EXPECT_TRUE(strays().empty());
            EXPECT_TRUE(result.leftBehind.empty());
        }
}

// The writer's rule for entries left out can be the caller's: a folder's pack lets a vanished
// file go.
TEST_F(Writer, AcceptanceDecidesOverEntriesLeftOut) {
    // The refusing round goes first, because it expects no output file and the accepting round
    // leaves one.
    for (bool accepted : {false, true}) {
        PackageWriter writer(options);
        // The file does not exist, yet the add is accepted: it is missed only when finish comes to
        // pack it.
        ASSERT_EQ(writer.addFile(work.at("src/gone"), "", "gone"), WriterStatus::DONE);
        ASSERT_EQ(writer.addMemory("k", 1, "", "kept"), WriterStatus::DONE);
        BuildObserver quiet;
        // The callback gets the report with outcomes in the order of adding, and its answer
        // decides whether the package is written without the vanished entry.
        const WriterResult result = writer.finish(quiet, [&](const BuildReport& report) {
            EXPECT_EQ(report.outcomes.at(0), EntryOutcome::VANISHED);
            EXPECT_EQ(report.outcomes.at(1), EntryOutcome::RECORDED);
            return accepted;
        });
        EXPECT_EQ(result.status, accepted ? WriterStatus::DONE : WriterStatus::ENTRIES_LEFT_OUT);
        EXPECT_EQ(test::fileExists(options.output), accepted);
    }
    // The package read here is the accepting round's, and the vanished entry has left no trace in
    // it.
    const std::map<std::string, std::string> onlyKept = {{"kept", "k"}};
    EXPECT_EQ(packaged(), onlyKept);
}

// Memory entries go through the format's limits as files do.
TEST_F(Writer, MemoryEntriesKeepTheFileSizeLimit) {
    options.limits.fileSize = 10;
    PackageWriter writer(options);
    // Eleven bytes against a limit of 10. The add still returns DONE, and the size is refused in
    // finish, whose report carries the outcome although no package is written.
    ASSERT_EQ(writer.addMemory(std::vector<uint8_t>(11, 'x'), "", "big"), WriterStatus::DONE);
    const WriterResult result = writer.finish();
    EXPECT_EQ(result.status, WriterStatus::ENTRIES_LEFT_OUT);
    EXPECT_EQ(result.report.outcomes.at(0), EntryOutcome::TOO_LARGE);
    EXPECT_FALSE(test::fileExists(options.output));
}

} // namespace
} // namespace kelp
