/*
 * Extracts entries into temporary folders and checks both what is written and what is left alone.
 * Most tests go through the write helper, which calls writeEntry on an opened ExtractFolder and
 * returns the reason, empty for success; one test drives ExtractFolder's own steps, where bytes go
 * to a temporary that is then moved to its final name. After a refusal or failure the tests look
 * for stray ".kelp-" names, extra items or changed old files. The tests of length limits, links,
 * special files and failed writes are built for POSIX only.
 */
#include "core/extract_entry.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelp {
namespace {

namespace fs = std::filesystem;

// Names starting with ".kelp-" anywhere below folder, links not followed.
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    // rfind with position 0 can match only at the very start of the name, so this is a prefix
    // test.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it)
        if (it->path().filename().string().rfind(".kelp-", 0) == 0)
            found.push_back(it->path().string());
    return found;
}

// How many items are below folder, links not followed.
long items(const std::string& folder) {
    // The {} becomes the end iterator. Files, folders and links at every depth count one each, so
    // a folder left by a refused entry shows as well as a file.
    return std::distance(fs::recursive_directory_iterator(folder), {});
}

const std::string BYTES = "the entry's bytes";

// The reason alone; the outcome beside it where a test checks both.
std::string write(const ExtractFolder& root, const std::string& shown,
                  const std::vector<std::string>& parts, bool replace,
                  const std::string& bytes = BYTES, ExtractOutcome* outcome = nullptr) {
    WriteResult result = writeEntry(
        root, shown, parts, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), replace);
    // An empty reason must mean written and the reverse; this is what lets the callers take "" as
    // success.
    EXPECT_EQ(result.written(), result.reason.empty()) << result.reason;
    if (outcome) *outcome = result.outcome;
    return result.reason;
}

TEST(ExtractEntry, WritesOrRefusesByWhatIsOnTheWay) {
    struct Case {
        const char* what;
        const char* folder; // made in the target folder first, when set
        const char* file;   // written there first with "old", when set
        std::vector<std::string> parts;
        bool replace;
        ExtractOutcome outcome;
        std::string reason; // "T" stands for the target folder as shown
    };
    using O = ExtractOutcome;
    // Replacing covers files only: the last two rows allow it and are still refused, for a folder
    // at the final name and for a file where a folder is needed.
    const std::vector<Case> cases = {
        {"new file", nullptr, nullptr, {"a"}, false, O::WRITTEN, ""},
        {"new folders", nullptr, nullptr, {"x", "y", "z", "f"}, false, O::WRITTEN, ""},
        {"folders already there", "x/y", nullptr, {"x", "y", "f"}, false, O::WRITTEN, ""},
        {"existing file kept", nullptr, "a", {"a"}, false, O::EXISTS, "exists"},
        {"existing file replaced", nullptr, "x/a", {"x", "a"}, true, O::WRITTEN, ""},
        {"folder in the way", "a", nullptr, {"a"}, true, O::IN_THE_WAY, "a folder is in the way"},
        {"file in the way",
         nullptr,
         "x/d",
         {"x", "d", "f"},
         true,
         O::IN_THE_WAY,
         "a file is in the way (T/x/d)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string target = dir.makeFolder("t");
        if (c.folder) dir.makeFolder(std::string("t/") + c.folder);
        if (c.file) dir.write(std::string("t/") + c.file, "old");
        // Counted after the setup and before the write, so that any difference is the entry's
        // doing.
        const auto itemsBefore = items(target);
        auto root = ExtractFolder::open(target);
        ASSERT_TRUE(root);
        std::string reason = c.reason;
        // "(T/x/d)" becomes the real target followed by "/x/d". The loop starts after the inserted
        // target, so only the separators of the entry's own path are changed to the native one.
        if (const size_t t = reason.find("T/"); t != std::string::npos) {
            reason.replace(t, 1, target);
            for (size_t i = t + target.size(); i < reason.size(); ++i)
                if (reason[i] == '/') reason[i] = NATIVE_SEPARATOR;
        }
        // No row expects NOT_REACHED, so an outcome that was never filled in fails the comparison.
        ExtractOutcome outcome = ExtractOutcome::NOT_REACHED;
        EXPECT_EQ(write(*root, target, c.parts, c.replace, BYTES, &outcome), reason);
        EXPECT_EQ(outcome, c.outcome);
        std::string path = "t";
        for (const std::string& part : c.parts)
            path += "/" + part;
        if (reason.empty()) {
            EXPECT_EQ(test::readFile(dir.at(path)), BYTES);
        } else {
            // The count catches folders made on the way to a refusal, which a look at the final
            // name alone would miss.
            EXPECT_EQ(items(target), itemsBefore) << "a refused entry made something";
            if (c.file) {
                EXPECT_EQ(test::readFile(dir.at(std::string("t/") + c.file)), "old");
            }
        }
        EXPECT_TRUE(temporaries(target).empty());
    }
}

TEST(ExtractEntry, AnEmptyEntryIsAnEmptyFile) {
    test::TempDir dir;
    auto root = ExtractFolder::open(dir.path());
    ASSERT_TRUE(root);
    EXPECT_EQ(write(*root, dir.path(), {"e"}, false, ""), "");
    // No bytes to write must still leave a file behind, not be taken as nothing to do.
    EXPECT_TRUE(test::fileExists(dir.at("e")));
    EXPECT_EQ(fs::file_size(dir.at("e")), 0u);
}

TEST(ExtractFolder, MovesIntoPlaceOnlyOverWhatItMayReplace) {
    test::TempDir dir;
    auto folder = ExtractFolder::open(dir.path());
    ASSERT_TRUE(folder);
    // Opening neither creates a missing folder nor accepts a file in its place.
    EXPECT_FALSE(ExtractFolder::open(dir.at("missing")));
    dir.write("file", "x");
    EXPECT_FALSE(ExtractFolder::open(dir.at("file")));
    EXPECT_EQ(folder->kindOf("file"), PathKind::FILE);
    EXPECT_EQ(folder->kindOf("missing"), PathKind::MISSING);

    const uint8_t bytes[] = {'n', 'e', 'w'};
    // What comes back is a name within the folder, to be handed to moveInto or kindOf, and not a
    // full path.
    auto temporary = folder->writeTemporary(bytes, sizeof bytes);
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->rfind(".kelp-", 0), 0u);
    // A refused move must leave the temporary where it is, since the next call moves the same one
    // with replacing allowed.
    EXPECT_EQ(folder->moveInto(*temporary, "file", false), MoveResult::EXISTS);
    EXPECT_EQ(test::readFile(dir.at("file")), "x");
    EXPECT_EQ(folder->moveInto(*temporary, "file", true), MoveResult::MOVED);
    EXPECT_EQ(test::readFile(dir.at("file")), "new");
    // The temporary's name is gone after a move, so another temporary has to be written for the
    // next one.
    EXPECT_EQ(folder->kindOf(*temporary), PathKind::MISSING);

    temporary = folder->writeTemporary(bytes, sizeof bytes);
    ASSERT_TRUE(temporary);
    EXPECT_EQ(folder->moveInto(*temporary, "other", false), MoveResult::MOVED);
    EXPECT_EQ(test::readFile(dir.at("other")), "new");
    EXPECT_TRUE(temporaries(dir.path()).empty());

    ASSERT_TRUE(folder->makeFolder("sub"));
    // False for a folder that already exists, so a caller can tell making one from finding one.
    EXPECT_FALSE(folder->makeFolder("sub"));
    auto sub = folder->openFolder("sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(folder->kindOf("sub"), PathKind::FOLDER);
    EXPECT_FALSE(folder->openFolder("file"));
    EXPECT_FALSE(folder->openFolder("missing"));
}

// A name longer than the file system takes (one the package reader would refuse, handed over
// here directly) fails with the system's words and says that a length limit, counted with
// the target folder, is the cause; nothing is left. (POSIX: Wine answers such a name with
// "File not found", so the Windows half's code is not reached there.)
#ifndef _WIN32
TEST(ExtractEntry, ALengthLimitIsNamedAsTheCause) {
    test::TempDir dir;
    auto root = ExtractFolder::open(dir.path());
    ASSERT_TRUE(root);
    // 300 bytes is over the 255 that common POSIX file systems allow for one name, while "sub"
    // before it is fine.
    const std::string name(300, 'n');
    const std::string reason = write(*root, dir.path(), {"sub", name}, false);
    EXPECT_NE(reason.find("cannot write the file"), std::string::npos) << reason;
    // Target, separator, "sub", separator and name: a target of 20 bytes gives 20 + 1 + 3 + 1 +
    // 300 = 325.
    const size_t length = dir.path().size() + 1 + 3 + 1 + name.size();
    EXPECT_NE(reason.find("(a limit of this system: the path is " + std::to_string(length) +
                          " bytes with the target folder)"),
              std::string::npos)
        << reason;
    EXPECT_TRUE(temporaries(dir.path()).empty());
}
#endif

#ifndef _WIN32
// Links and special files: POSIX only here.
TEST(ExtractEntry, NeverWritesThroughALinkOrIntoASpecialFile) {
    struct Case {
        const char* what;
        std::string link;   // made in the target folder
        const char* points; // where it points, "O" standing for the outside folder, "T" for
                            // the target folder
        std::vector<std::string> parts;
    };
    // The last row points inside the target and is refused all the same: the rule is that no link
    // is followed, wherever it leads. The relative link is resolved from t, where it lies, and so
    // reaches the outside folder beside it.
    const std::vector<Case> cases = {
        {"link to a folder outside", "l", "O", {"l", "f"}},
        {"relative link", "l", "../outside", {"l", "f"}},
        {"link deeper", "x/l", "O", {"x", "l", "g", "f"}},
        {"link to a file outside", "l", "O/kept", {"l"}},
        {"dangling link", "l", "O/new", {"l"}},
        {"link to a folder inside", "l", "T/x", {"l", "f"}},
    };
    // Permission to replace must not extend to the link itself, so both settings expect the same
    // refusal.
    for (const bool replace : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (replace ? ", replacing" : ""));
            test::TempDir dir;
            const std::string target = dir.makeFolder("t"), outside = dir.makeFolder("outside");
            // Made for every case because one link lies in x and another points to it.
            dir.makeFolder("t/x");
            dir.write("outside/kept", "kept");
            // Only a leading letter is expanded: "O/kept" becomes the outside folder's path plus
            // "/kept", and "../outside" stays as it is.
            auto expand = [&](std::string text) {
                if (text[0] == 'O') text.replace(0, 1, outside);
                if (text[0] == 'T') text.replace(0, 1, target);
                return text;
            };
            ASSERT_EQ(::symlink(expand(c.points).c_str(), (target + "/" + c.link).c_str()), 0);
            const auto itemsBefore = items(target);
            auto root = ExtractFolder::open(target);
            ASSERT_TRUE(root);
            ExtractOutcome outcome = ExtractOutcome::NOT_REACHED;
            EXPECT_EQ(write(*root, target, c.parts, replace, BYTES, &outcome),
                      "refused: the path goes through a link (" + target + "/" + c.link + ")");
            EXPECT_EQ(outcome, ExtractOutcome::THROUGH_LINK);
            // The one item is "kept". Writing through the dangling link would have created "new"
            // and made it two.
            EXPECT_EQ(items(outside), 1);
            EXPECT_EQ(test::readFile(outside + "/kept"), "kept");
            EXPECT_EQ(items(target), itemsBefore);
        }
    }

    test::TempDir dir;
    // Opening a FIFO for writing can block until a reader comes, so an entry that opened it would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.at("p").c_str(), 0600), 0);
    auto root = ExtractFolder::open(dir.path());
    ASSERT_TRUE(root);
    // At the final name the reason stands alone; as a folder on the way, the same FIFO is named
    // with its path.
    EXPECT_EQ(write(*root, dir.path(), {"p"}, true), "something that is not a file is in the way");
    EXPECT_EQ(write(*root, dir.path(), {"p", "f"}, true),
              "something that is not a folder is in the way (" + dir.at("p") + ")");
    // Still a FIFO, so no temporary was renamed over it either.
    EXPECT_EQ(fs::status(dir.at("p")).type(), fs::file_type::fifo);
}

// A write that fails part way (here the file size limit, as a full disk would) leaves neither
// the final name nor the temporary one.
TEST(ExtractEntry, AFailedWriteLeavesNoFile) {
    test::TempDir dir;
    auto root = ExtractFolder::open(dir.path());
    ASSERT_TRUE(root);
    dir.write("kept", "old");
    const std::string big(256 * 1024, 'b');

    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead,
    // so this must come before the limit is lowered, and the old handler returns only after the
    // limit is restored.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit changes. The hard one stays, so the process may raise the limit again
    // without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // At 256 KiB against a limit of 64 KiB, the failure comes after part of the bytes could be
    // written. Both reasons are kept and compared once the limit is back, so that the test's own
    // output is not cut by it.
    const std::string fresh = write(*root, dir.path(), {"d", "big"}, false, big);
    const std::string replaced = write(*root, dir.path(), {"kept"}, true, big);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // The system's reason follows the cause.
    EXPECT_EQ(fresh, "cannot write the file: File too large");
    EXPECT_EQ(replaced, "cannot write the file: File too large");
    EXPECT_FALSE(test::fileExists(dir.at("d/big")));
    // The old bytes survive a failed replacement because the final name is not touched until the
    // new bytes are complete.
    EXPECT_EQ(test::readFile(dir.at("kept")), "old");
    EXPECT_TRUE(temporaries(dir.path()).empty());
    // Once the disk takes it, the same entry is written whole.
    EXPECT_EQ(write(*root, dir.path(), {"d", "big"}, false, big), "");
    // The write above did not allow replacing, so a partial file left at this name would have
    // stopped it with "exists".
    EXPECT_EQ(test::readFile(dir.at("d/big")), big);
}
#endif

} // namespace
} // namespace kelp
