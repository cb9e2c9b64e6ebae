#include "core/folder_scan.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace kelp {
namespace {

using test::TempDir;

// A folder tree held in memory: each folder's listing in a fixed order.
class TreeFiles final : public FileServices {
  public:
    std::map<std::string, std::vector<ListItem>> folders;
    std::vector<std::string> listed;

    std::optional<std::vector<ListItem>> listFolder(const std::string& folder) override {
        listed.push_back(folder);
        auto it = folders.find(folder);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }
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

const std::string S(1, NATIVE_SEPARATOR);

// The chosen folder holds f1, f2 and the sub-folders A (with A1) and B; listing order kept.
TreeFiles sampleTree() {
    TreeFiles tree;
    tree.folders["/c"] = {folder("."), folder(".."), file("f1"),
                          folder("A"), file("f2"),   folder("B")};
    tree.folders["/c" + S + "A"] = {folder("."), folder(".."), file("a"), folder("A1")};
    tree.folders["/c" + S + "A" + S + "A1"] = {file("z"), file("y")};
    tree.folders["/c" + S + "B"] = {file("b")};
    return tree;
}

std::vector<std::string> column(const MemoryFileList& list, int32_t col) {
    std::vector<std::string> cells;
    for (int32_t r = 0; r < list.countRows(); ++r)
        cells.push_back(list.cellText(r, col));
    return cells;
}

TEST(FolderScan, VisitsSubFoldersDepthFirstInListingOrder) {
    TreeFiles tree = sampleTree();
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", true, catalogue, list);

    EXPECT_EQ(tree.listed, (std::vector<std::string>{"/c", "/c" + S + "A",
                                                     "/c" + S + "A" + S + "A1", "/c" + S + "B"}));
    EXPECT_EQ(column(list, COLUMN_NAME),
              (std::vector<std::string>{"f1", "f2", "a", "z", "y", "b"}));
    EXPECT_EQ(column(list, COLUMN_PATH),
              (std::vector<std::string>{"", "", "A\\", "A\\A1\\", "A\\A1\\", "B\\"}));
    EXPECT_EQ(column(list, COLUMN_INDEX), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    for (int32_t col : {COLUMN_ORIGINAL, COLUMN_COMPRESSED, COLUMN_CRC})
        EXPECT_EQ(column(list, col), std::vector<std::string>(6, ""));
    for (int32_t r = 0; r < list.countRows(); ++r)
        EXPECT_EQ(list.rowState(r), ROW_CHECKED);

    ASSERT_EQ(catalogue.size(), 6u);
    for (size_t k = 0; k < catalogue.size(); ++k) {
        EXPECT_EQ(catalogue[k].index, int32_t(k));
        EXPECT_EQ(catalogue[k].included, 0);
    }
    EXPECT_EQ(catalogue[3].directory, "/c" + S + "A" + S + "A1" + S);
    EXPECT_EQ(catalogue[3].folder, "A\\A1\\");
    EXPECT_EQ(catalogue[0].directory, "/c" + S);
    EXPECT_EQ(catalogue[0].folder, "");
}

TEST(FolderScan, WithoutSubFoldersListsOnlyTheChosenFolder) {
    TreeFiles tree = sampleTree();
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", false, catalogue, list);
    EXPECT_EQ(tree.listed, std::vector<std::string>{"/c"});
    EXPECT_EQ(column(list, COLUMN_NAME), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(column(list, COLUMN_PATH), (std::vector<std::string>{"", ""}));
}

TEST(FolderScan, TrailingSeparatorOfTheChosenFolderIsDropped) {
    TreeFiles tree = sampleTree();
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c" + S, true, catalogue, list);
    EXPECT_EQ(tree.listed.front(), "/c");
    EXPECT_EQ(list.countRows(), 6);
}

TEST(FolderScan, EmptyFolderTextKeepsThePreviousRows) {
    TreeFiles tree = sampleTree();
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", true, catalogue, list);
    list.setRowState(0, 0);
    scanFolder(tree, "", true, catalogue, list);
    EXPECT_EQ(list.countRows(), 6);
    EXPECT_EQ(catalogue.size(), 6u);
    EXPECT_EQ(list.rowState(0), 0u);
}

TEST(FolderScan, UnlistableFoldersAreSkippedWithTheirSubFolders) {
    TreeFiles tree = sampleTree();
    tree.folders.erase("/c" + S + "A");
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", true, catalogue, list);
    EXPECT_EQ(column(list, COLUMN_NAME), (std::vector<std::string>{"f1", "f2", "b"}));

    tree.folders.clear();
    scanFolder(tree, "/c", true, catalogue, list);
    EXPECT_EQ(list.countRows(), 0);
    EXPECT_TRUE(catalogue.empty());
}

TEST(FolderScan, FolderLinksAreNotFollowed) {
    TreeFiles tree;
    tree.folders["/c"] = {file("f"), {"loop", true, true}, {"filelink", false, true}};
    tree.folders["/c" + S + "loop"] = {file("never")};
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", true, catalogue, list);
    EXPECT_EQ(tree.listed, std::vector<std::string>{"/c"});
    EXPECT_EQ(column(list, COLUMN_NAME), (std::vector<std::string>{"f", "filelink"}));
}

TEST(FolderScan, RescanResetsChecksAndResultCells) {
    TreeFiles tree = sampleTree();
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", true, catalogue, list);
    list.setRowState(1, 0);
    list.setCellText(0, "123", COLUMN_ORIGINAL);
    list.setCellText(0, "0000ABCD", COLUMN_CRC);
    catalogue[0].included = 1;
    // Toggling "Include Sub Folders" rescans.
    scanFolder(tree, "/c", false, catalogue, list);
    scanFolder(tree, "/c", true, catalogue, list);
    EXPECT_EQ(list.countRows(), 6);
    EXPECT_EQ(list.rowState(1), ROW_CHECKED);
    EXPECT_EQ(list.cellText(0, COLUMN_ORIGINAL), "");
    EXPECT_EQ(list.cellText(0, COLUMN_CRC), "");
    EXPECT_EQ(catalogue[0].included, 0);
}

// The GUI goes on without a folder it cannot list; kelp needs to know, so the scan says which.
TEST(FolderScan, ReportsFoldersWhoseListingDidNotStart) {
    TreeFiles tree = sampleTree();
    tree.folders.erase("/c" + S + "A");
    FileCatalogue catalogue;
    MemoryFileList list;
    const ScanReport report = scanFolder(tree, "/c", true, catalogue, list);
    EXPECT_EQ(report.unlistedFolders, (std::vector<std::string>{"/c" + S + "A"}));
    EXPECT_EQ(column(list, COLUMN_NAME), (std::vector<std::string>{"f1", "f2", "b"}));
    TreeFiles whole = sampleTree();
    EXPECT_TRUE(scanFolder(whole, "/c", true, catalogue, list).unlistedFolders.empty());
    EXPECT_EQ(scanFolder(tree, "/missing", true, catalogue, list).unlistedFolders,
              (std::vector<std::string>{"/missing"}));
}

// Cells are joined by LF: an LF inside a (POSIX) name must not shift the hidden index cell,
// or the builder would map the row to another entry or to none.
TEST(FolderScan, LineFeedInANameDoesNotShiftTheRowsCells) {
    TreeFiles tree;
    tree.folders["/c"] = {file("a\n\n\n\n\n0"), folder("d\ne"), file("z")};
    tree.folders["/c" + S + "d\ne"] = {file("f")};
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", true, catalogue, list);
    ASSERT_EQ(catalogue.size(), 3u);
    EXPECT_EQ(catalogue[0].name, "a\n\n\n\n\n0");
    EXPECT_EQ(column(list, COLUMN_NAME), (std::vector<std::string>{"a?????0", "z", "f"}));
    EXPECT_EQ(column(list, COLUMN_PATH), (std::vector<std::string>{"", "", "d?e\\"}));
    EXPECT_EQ(column(list, COLUMN_INDEX), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(FolderScan, IndexCellOfTheLastOfTwelveRowsReadsEleven) {
    TreeFiles tree;
    for (int i = 0; i < 12; ++i)
        tree.folders["/c"].push_back(file(test::numbered("f", i)));
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(tree, "/c", true, catalogue, list);
    ASSERT_EQ(list.countRows(), 12);
    EXPECT_EQ(list.cellText(11, COLUMN_INDEX), "11");
}

// On the real disk: hidden files are listed; a folder link that leads back to its parent
// would otherwise grow paths without end.
TEST(FolderScan, RealFolderWithHiddenFilesAndLinks) {
    TempDir dir;
    dir.write("top/.hidden", "h");
    dir.write("top/sub/file", "f");
#ifndef _WIN32
    std::filesystem::create_directory_symlink(dir.at("top"), dir.at("top/sub/back"));
    std::filesystem::create_symlink(dir.at("top/sub/file"), dir.at("top/alias"));
#endif
    FileCatalogue catalogue;
    MemoryFileList list;
    scanFolder(nativeFileServices(), dir.at("top"), true, catalogue, list);
    std::vector<std::string> paths;
    for (const auto& e : catalogue)
        paths.push_back(e.folder + e.name);
    std::sort(paths.begin(), paths.end());
#ifndef _WIN32
    EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "alias", "sub\\file"}));
#else
    EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "sub\\file"}));
#endif
}

} // namespace
} // namespace kelp
