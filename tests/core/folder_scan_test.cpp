/*
 * Checks how scanFolder turns a folder tree into a catalogue. Most tests use TreeFiles, an
 * in-memory FileServices whose listings have a fixed order, so both the order of the entries and
 * the order in which folders were asked for can be compared exactly; the last test scans a real
 * folder. An entry carries two forms of its place: a full directory with native separators for
 * reading the file, and a folder relative to the chosen one, with backslashes on every platform.
 */
#include "core/folder_scan.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace kelp {
namespace {

using test::TempDir;

// A folder tree held in memory: each folder's listing in a fixed order.
class TreeFiles final : public FileServices {
  public:
    // Keyed by the exact path the scan asks for, without a trailing separator; a path that is not
    // a key counts as a folder that cannot be listed.
    std::map<std::string, std::vector<ListItem>> folders;
    // The folders asked for, in order. A failed listing is recorded too, as the entry is added
    // before the lookup.
    std::vector<std::string> listed;

    std::optional<std::vector<ListItem>> listFolder(const std::string& folder) override {
        listed.push_back(folder);
        auto it = folders.find(folder);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }
    // A scan needs listings only, so the other calls just report failure.
    FileHandle openRead(const std::string&) override { return NO_FILE; }
    FileHandle createWrite(const std::string&) override { return NO_FILE; }
    FileHandle createNew(const std::string&, CreateAccess) override { return NO_FILE; }
    int64_t length(FileHandle) override { return -1; }
    bool seek(FileHandle, uint64_t) override { return false; }
    size_t read(FileHandle, uint8_t*, size_t) override { return 0; }
    bool write(FileHandle, const uint8_t*, size_t) override { return false; }
    bool close(FileHandle) override { return false; }
    bool deleteFile(const std::string&) override { return false; }
    bool copyFile(const std::string&, const std::string&) override { return false; }
    bool renameFile(const std::string&, const std::string&) override { return false; }
    bool makeFolder(const std::string&) override { return false; }
    PathKind pathKind(const std::string&) override { return PathKind::MISSING; }
};

ListItem file(const std::string& name) {
    return {name, false, false};
}
ListItem folder(const std::string& name) {
    return {name, true, false};
}

// The native separator as a string, for the keys of TreeFiles and for the expected directories.
const std::string S(1, NATIVE_SEPARATOR);

// The chosen folder holds f1, f2 and the sub-folders A (with A1) and B; listing order kept.
TreeFiles sampleTree() {
    TreeFiles tree;
    // The "." and ".." items check that the scan passes over them; following "." would show up in
    // listed as one more folder. The listings of A1 and B lack them, so the scan may not count on
    // them either.
    tree.folders["/c"] = {folder("."), folder(".."), file("f1"),
                          folder("A"), file("f2"),   folder("B")};
    tree.folders["/c" + S + "A"] = {folder("."), folder(".."), file("a"), folder("A1")};
    tree.folders["/c" + S + "A" + S + "A1"] = {file("z"), file("y")};
    tree.folders["/c" + S + "B"] = {file("b")};
    return tree;
}

// One field of every catalogue entry, in catalogue order.
std::vector<std::string> names(const FileCatalogue& catalogue) {
    std::vector<std::string> out;
    for (const CatalogueEntry& e : catalogue)
        out.push_back(e.name);
    return out;
}
std::vector<std::string> folders(const FileCatalogue& catalogue) {
    std::vector<std::string> out;
    for (const CatalogueEntry& e : catalogue)
        out.push_back(e.folder);
    return out;
}

// Every entry's index is its position, and every entry is included.
void expectFreshCatalogue(const FileCatalogue& catalogue) {
    // Indexes run over the whole catalogue and do not start again in each folder.
    for (size_t k = 0; k < catalogue.size(); ++k) {
        EXPECT_EQ(catalogue[k].index, int32_t(k));
        EXPECT_EQ(catalogue[k].included, 1) << k;
    }
}

TEST(FolderScan, VisitsSubFoldersDepthFirstInListingOrder) {
    TreeFiles tree = sampleTree();
    const FolderScan scan = scanFolder(tree, "/c", true);

    EXPECT_EQ(tree.listed, (std::vector<std::string>{"/c", "/c" + S + "A",
                                                     "/c" + S + "A" + S + "A1", "/c" + S + "B"}));
    // The files of a folder come before those of its sub-folders: f2 is listed after A, yet
    // precedes A's file a. A1 is finished before B starts.
    EXPECT_EQ(names(scan.catalogue), (std::vector<std::string>{"f1", "f2", "a", "z", "y", "b"}));
    EXPECT_EQ(folders(scan.catalogue),
              (std::vector<std::string>{"", "", "A\\", "A\\A1\\", "A\\A1\\", "B\\"}));
    EXPECT_TRUE(scan.unlistedFolders.empty());

    ASSERT_EQ(scan.catalogue.size(), 6u);
    expectFreshCatalogue(scan.catalogue);
    // Entry 3 is z, the first file of A1. Its directory ends in a separator, so sourcePath is
    // directory and name put together.
    EXPECT_EQ(scan.catalogue[3].directory, "/c" + S + "A" + S + "A1" + S);
    EXPECT_EQ(scan.catalogue[3].folder, "A\\A1\\");
    EXPECT_EQ(scan.catalogue[3].sourcePath(), "/c" + S + "A" + S + "A1" + S + "z");
    EXPECT_EQ(scan.catalogue[0].directory, "/c" + S);
    EXPECT_EQ(scan.catalogue[0].folder, "");
}

TEST(FolderScan, WithoutSubFoldersListsOnlyTheChosenFolder) {
    TreeFiles tree = sampleTree();
    const FolderScan scan = scanFolder(tree, "/c", false);
    EXPECT_EQ(tree.listed, std::vector<std::string>{"/c"});
    EXPECT_EQ(names(scan.catalogue), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(folders(scan.catalogue), (std::vector<std::string>{"", ""}));
}

TEST(FolderScan, TrailingSeparatorOfTheChosenFolderIsDropped) {
    TreeFiles tree = sampleTree();
    // TreeFiles has no key "/c" with a separator behind it, so the listing would fail if the text
    // were passed on as it is.
    const FolderScan scan = scanFolder(tree, "/c" + S, true);
    EXPECT_EQ(tree.listed.front(), "/c");
    EXPECT_EQ(scan.catalogue.size(), 6u);
    EXPECT_EQ(scan.catalogue[0].directory, "/c" + S);
}

TEST(FolderScan, EmptyFolderTextGivesAnEmptyScan) {
    TreeFiles tree = sampleTree();
    const FolderScan scan = scanFolder(tree, "", true);
    EXPECT_TRUE(tree.listed.empty());
    EXPECT_TRUE(scan.catalogue.empty());
    EXPECT_TRUE(scan.unlistedFolders.empty());
}

TEST(FolderScan, UnlistableFoldersAreSkippedWithTheirSubFolders) {
    TreeFiles tree = sampleTree();
    // A1 keeps its own listing but can no longer be reached, since only A's listing names it.
    // Hence z and y are missing along with a.
    tree.folders.erase("/c" + S + "A");
    FolderScan scan = scanFolder(tree, "/c", true);
    EXPECT_EQ(names(scan.catalogue), (std::vector<std::string>{"f1", "f2", "b"}));
    expectFreshCatalogue(scan.catalogue);

    // Now the chosen folder itself cannot be listed, which gives an empty catalogue.
    tree.folders.clear();
    scan = scanFolder(tree, "/c", true);
    EXPECT_TRUE(scan.catalogue.empty());
}

TEST(FolderScan, FolderLinksAreNotFollowed) {
    TreeFiles tree;
    // The tree does hold a listing for loop, so only the link flag keeps the scan out of it. A
    // link to a file is kept as an ordinary entry.
    tree.folders["/c"] = {file("f"), {"loop", true, true}, {"filelink", false, true}};
    tree.folders["/c" + S + "loop"] = {file("never")};
    const FolderScan scan = scanFolder(tree, "/c", true);
    EXPECT_EQ(tree.listed, std::vector<std::string>{"/c"});
    EXPECT_EQ(names(scan.catalogue), (std::vector<std::string>{"f", "filelink"}));
}

// Toggling "Include Sub Folders" rescans: each scan starts afresh, whatever was done to an
// earlier catalogue.
TEST(FolderScan, RescanGivesAFreshCatalogue) {
    TreeFiles tree = sampleTree();
    FileCatalogue first = scanFolder(tree, "/c", true).catalogue;
    // Changes the earlier catalogue only; expectFreshCatalogue would fail on entry 1 if the mark
    // reached a later scan.
    first[1].included = 0;
    const FileCatalogue flat = scanFolder(tree, "/c", false).catalogue;
    const FileCatalogue again = scanFolder(tree, "/c", true).catalogue;
    ASSERT_EQ(again.size(), 6u);
    EXPECT_EQ(names(again), names(first));
    EXPECT_EQ(folders(again), folders(first));
    expectFreshCatalogue(flat);
    expectFreshCatalogue(again);
}

// The GUI goes on without a folder it cannot list; kelp needs to know, so the scan says which.
TEST(FolderScan, ReportsFoldersWhoseListingDidNotStart) {
    TreeFiles tree = sampleTree();
    tree.folders.erase("/c" + S + "A");
    const FolderScan scan = scanFolder(tree, "/c", true);
    // Only A is reported. A1 below it was never asked for, so it is not named, and the caller has
    // to take a reported folder as its whole subtree.
    EXPECT_EQ(scan.unlistedFolders, (std::vector<std::string>{"/c" + S + "A"}));
    EXPECT_EQ(names(scan.catalogue), (std::vector<std::string>{"f1", "f2", "b"}));
    TreeFiles whole = sampleTree();
    EXPECT_TRUE(scanFolder(whole, "/c", true).unlistedFolders.empty());
    // The chosen folder is reported in the same way as a sub-folder.
    EXPECT_EQ(scanFolder(tree, "/missing", true).unlistedFolders,
              (std::vector<std::string>{"/missing"}));
}

// A (POSIX) name may hold LF: the catalogue keeps it as it is, and the entries after it keep
// their places.
TEST(FolderScan, LineFeedsInNamesAreKeptAsTheyAre) {
    TreeFiles tree;
    // The first name has the shape of a file list row, text, five line feeds and a number, so code
    // that split names at LF would take it apart.
    tree.folders["/c"] = {file("a\n\n\n\n\n0"), folder("d\ne"), file("z")};
    tree.folders["/c" + S + "d\ne"] = {file("f")};
    const FolderScan scan = scanFolder(tree, "/c", true);
    ASSERT_EQ(scan.catalogue.size(), 3u);
    EXPECT_EQ(names(scan.catalogue), (std::vector<std::string>{"a\n\n\n\n\n0", "z", "f"}));
    EXPECT_EQ(folders(scan.catalogue), (std::vector<std::string>{"", "", "d\ne\\"}));
    EXPECT_EQ(scan.catalogue[2].directory, "/c" + S + "d\ne" + S);
    expectFreshCatalogue(scan.catalogue);
}

TEST(FolderScan, IndexOfTheLastOfTwelveEntriesIsEleven) {
    TreeFiles tree;
    for (int i = 0; i < 12; ++i)
        tree.folders["/c"].push_back(file(test::numbered("f", i)));
    const FolderScan scan = scanFolder(tree, "/c", true);
    ASSERT_EQ(scan.catalogue.size(), 12u);
    // Twelve entries take the index to two digits.
    EXPECT_EQ(scan.catalogue[11].index, 11);
    EXPECT_EQ(scan.catalogue[11].name, "f11");
}

// On the real disk: hidden files are listed; a folder link that leads back to its parent
// would otherwise grow paths without end.
TEST(FolderScan, RealFolderWithHiddenFilesAndLinks) {
    TempDir dir;
    dir.write("top/.hidden", "h");
    dir.write("top/sub/file", "f");
#ifndef _WIN32
    // back points to its own grandparent folder: followed, it would give sub/back/sub/back and so
    // on.
    std::filesystem::create_directory_symlink(dir.at("top"), dir.at("top/sub/back"));
    std::filesystem::create_symlink(dir.at("top/sub/file"), dir.at("top/alias"));
#endif
    const FolderScan scan = scanFolder(nativeFileServices(), dir.at("top"), true);
    std::vector<std::string> paths;
    for (const auto& e : scan.catalogue)
        paths.push_back(e.folder + e.name);
    std::sort(paths.begin(), paths.end());
#ifndef _WIN32
    // The file link alias is listed, the folder link back is neither entered nor listed itself.
    // The folder part has a backslash on POSIX as well.
    EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "alias", "sub\\file"}));
#else
    EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "sub\\file"}));
#endif
    EXPECT_TRUE(scan.unlistedFolders.empty());
}

} // namespace
} // namespace kelp
