// The controller's commands, driven through passes of the real main loop with real mouse
// input and posted messages: the password switch, the folder choice and rescans, the build
// request with its destination rules, quitting, and which presses move the window.
#include "kelp_creator_fixture.h"

#include "core/file_services.h"
#include "core/package_reader.h"
#include "skin/window_utilities.h"
#include "toolkit_test_support.h"
#include "tooltip_hits.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace kelp {
namespace {

using test::fileExists;
using test::mouseInput;
using test::readFile;
using test::windowRect;

class ControllerTest : public test::ControllerFixture {
  protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        source.write("a.txt", test::proseBytes(5000));
        // An empty file has no data to pack, so its row shows the placeholder CRC that two tests
        // compare with.
        source.write("empty.txt", "");
        source.write("sub\\b.dat", test::noiseBytes(700));
        source.write("sub\\deeper\\c.txt", test::proseBytes(900, 3));
    }

    // The name a build gives the package while it is still in the temporary folder, before it is
    // copied to the chosen destination.
    std::string temporaryPackage() const { return temporary.file("Kelp.bin"); }

    // Names of the entries of a package, with their folders; empty when it does not open.
    static std::vector<std::string> entryPaths(const std::string& package) {
        PackageProblem problem;
        // The problem is not reported: a package that fails to open gives an empty list, and the
        // comparison with the expected names then fails in the calling test.
        auto reader = PackageReader::openFile(package, problem);
        std::vector<std::string> paths;
        if (reader)
            for (const PackageEntry& record : reader->entries())
                paths.push_back(record.folder + record.name);
        return paths;
    }

    // The names of the files in a folder, as the file system keeps them.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA item;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
        if (find == INVALID_HANDLE_VALUE) return names;
        // FindFirstFileA has already filled the first item, so the body runs once before
        // FindNextFileA is asked for more.
        do {
            // This leaves out "." and ".." as well, which are listed as directories.
            if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(item.cFileName);
        } while (FindNextFileA(find, &item));
        FindClose(find);
        return sorted(names);
    }

    // Takes a copy, so it can be given a temporary and leaves a caller's list in its own order.
    // Capitals sort before small letters.
    static std::vector<std::string> sorted(std::vector<std::string> items) {
        std::sort(items.begin(), items.end());
        return items;
    }

    // The row of the file of that name, without case as Windows matches names; -1 when the
    // list has none.
    int rowOf(const std::string& name) const {
        const auto names = column(0);
        for (size_t row = 0; row < names.size(); ++row)
            if (_stricmp(names[row].c_str(), name.c_str()) == 0) return static_cast<int>(row);
        return -1;
    }

    // Whether the builder wrote the row's sizes and CRC.
    bool rowFilled(int row) const {
        for (int column = 2; column <= 4; ++column)
            if (getCellText(CONTROL_FILE_LIST, row, column).empty()) return false;
        return true;
    }

    // What the shell posts to a window that takes drops: a DROPFILES block of wide paths,
    // which the window releases.
    void drop(const std::vector<std::wstring>& paths) {
        size_t characters = 1; // the list ends with an empty path
        for (const std::wstring& path : paths)
            characters += path.size() + 1;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                     sizeof(DROPFILES) + characters * sizeof(wchar_t));
        ASSERT_NE(memory, nullptr);
        auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
        block->pFiles = sizeof(DROPFILES);
        block->pt = {300, 100};
        block->fWide = TRUE;
        auto* text = reinterpret_cast<wchar_t*>(block + 1);
        for (const std::wstring& path : paths) {
            std::copy(path.begin(), path.end(), text);
            text += path.size() + 1;
        }
        GlobalUnlock(memory);
        PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        runUntilIdle();
    }

    static std::wstring wide(const std::string& text) {
        std::wstring result(text.size() * 2 + 1, L'\0');
        result.resize(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(),
                                          static_cast<int>(result.size())) -
                      1);
        return result;
    }

    test::ScratchFolder source;
    test::ScratchFolder output;
};

TEST_F(ControllerTest, TheEncryptBoxSwitchesThePasswordFieldAndKeepsItsText) {
    HWND password = controlHandle(CONTROL_PASSWORD);
    ASSERT_FALSE(IsWindowEnabled(password));
    click(CONTROL_ENCRYPT);
    EXPECT_EQ(getControlState(CONTROL_ENCRYPT), 1);
    ASSERT_TRUE(IsWindowEnabled(password));
    // The characters are posted to the field's own window, so they reach it without the focus.
    // They wait in the queue until the loop runs, and the text is read only after that.
    for (char c : std::string("reef"))
        PostMessageA(password, WM_CHAR, static_cast<WPARAM>(c), 1);
    runUntilIdle();
    ASSERT_EQ(getControlText(CONTROL_PASSWORD), "reef");

    // Switching off and on again shows that disabling the field does not clear it: "reef" must
    // survive both steps.
    click(CONTROL_ENCRYPT);
    EXPECT_FALSE(IsWindowEnabled(password));
    EXPECT_EQ(getControlText(CONTROL_PASSWORD), "reef");
    click(CONTROL_ENCRYPT);
    EXPECT_TRUE(IsWindowEnabled(password));
    EXPECT_EQ(getControlText(CONTROL_PASSWORD), "reef");
}

TEST_F(ControllerTest, TheFolderButtonAsksForAFolderAndScansItWithEveryRowChecked) {
    // The answer ends in a backslash, and the field must show the path without it.
    chooseFolder(source.path() + "\\");
    ASSERT_EQ(script.folderCalls.size(), 1u);
    EXPECT_EQ(script.folderCalls[0].title, "Select Folder to Package");
    EXPECT_EQ(script.folderCalls[0].initialFolder, controller.startupFolder());
    EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), source.path()) << "no trailing backslash";
    // Column 0 holds bare names, so b.dat and c.txt appear without their folders. Both sides are
    // sorted because the order of the rows is not what is tested.
    EXPECT_EQ(sorted(column(0)),
              (std::vector<std::string>{"a.txt", "b.dat", "c.txt", "empty.txt"}));
    // The mask picks the tick out of the row state, so a selected row passes too.
    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        EXPECT_EQ(getRowState(CONTROL_FILE_LIST, row) & 2, 2) << row;
}

// A folder longer than the field ends in "..." there, with the whole path in its tooltip and
// its text; a short one is shown whole. With the focus, the field holds the whole again.
TEST_F(ControllerTest, ALongFolderEndsInAnEllipsisWithTheWholePathAsTooltip) {
    const std::string shortFolder = source.path();
    const std::string longFolder =
        source.path() + "\\" + std::string(40, 'n') + "\\levels of the reef";
    // CreateDirectoryA makes one level at a time, so the folder of forty letters has to exist
    // before the one inside it.
    CreateDirectoryA((source.path() + "\\" + std::string(40, 'n')).c_str(), nullptr);
    CreateDirectoryA(longFolder.c_str(), nullptr);
    HWND tips = toolTipWindow();
    ASSERT_NE(tips, nullptr);
    // The long path comes first, so the short one also shows that the shortened text and the old
    // tooltip are replaced.
    for (const std::string& folder : {longFolder, shortFolder}) {
        SCOPED_TRACE(folder);
        chooseFolder(folder + "\\");
        EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), folder);
        EXPECT_EQ(test::toolTipText(tips, main, controlHandle(CONTROL_FOLDER_FIELD)), folder);
        // The control's text is the whole path in both cases; only the text as drawn tells whether
        // it was cut.
        const std::string shown = fieldShownText(CONTROL_FOLDER_FIELD);
        if (folder == shortFolder) {
            EXPECT_EQ(shown, folder);
            continue;
        }
        ASSERT_GT(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        // What remains without the three dots must be a prefix of the real path. For "C:\abc..."
        // the kept part is "C:\abc", and the folder has to begin with exactly that.
        const std::string kept = shown.substr(0, shown.size() - 3);
        EXPECT_EQ(folder.compare(0, kept.size(), kept), 0) << "the path's start, cut";
        EXPECT_GT(kept.size(), 10u) << "as much as fits, not a few characters";
    }
    // On the screen: the shortened text ends short of the field's right edge.
    chooseFolder(longFolder + "\\");
    HWND field = controlHandle(CONTROL_FOLDER_FIELD);
    // RDW_UPDATENOW paints before the call returns, so the pixels read below are those of the long
    // path.
    RedrawWindow(field, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    runUntilIdle();
    const test::ScreenPixels shown(field);
    bool yellowAtTheEnd = false; // the field's text colour in its last few columns
    // Four columns are looked at and the last two are left out: in a field 200 pixels wide these
    // are columns 194 to 197.
    for (int x = shown.width() - 6; x < shown.width() - 2; ++x)
        for (int y = 0; y < shown.height(); ++y)
            yellowAtTheEnd = yellowAtTheEnd || shown.at(x, y) == 0x00FFFF;
    EXPECT_FALSE(yellowAtTheEnd);
    focusControl(CONTROL_FOLDER_FIELD);
    runUntilIdle();
    EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), longFolder);
}

TEST_F(ControllerTest, ACancelledFolderChoiceChangesNothing) {
    // The first choice gives the cancelled one something to lose: a path in the field and four
    // rows.
    chooseFolder(source.path() + "\\");
    ASSERT_EQ(countRows(CONTROL_FILE_LIST), 4);
    chooseFolder("");
    // Two calls prove that the browser did open the second time, so the unchanged rows come from
    // the cancellation and not from a missed press.
    EXPECT_EQ(script.folderCalls.size(), 2u);
    EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), source.path());
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 4);
}

TEST_F(ControllerTest, ADriveRootLosesItsBackslash) {
    click(CONTROL_SUB_FOLDERS); // top level only: the root may hold many folders
    chooseFolder("C:\\");
    EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), "C:");
}

TEST_F(ControllerTest, TheSubFolderBoxRescansAndChecksEveryRowAgain) {
    // With no folder chosen it only flips.
    click(CONTROL_SUB_FOLDERS);
    EXPECT_EQ(getControlState(CONTROL_SUB_FOLDERS), 0);
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 0);
    EXPECT_TRUE(script.folderCalls.empty());

    chooseFolder(source.path() + "\\");
    EXPECT_EQ(sorted(column(0)), (std::vector<std::string>{"a.txt", "empty.txt"}));
    // One row is unticked by hand, so that the check after the rescan can tell rows ticked anew
    // from rows that kept their state.
    setRowState(CONTROL_FILE_LIST, 0, 0);

    click(CONTROL_SUB_FOLDERS);
    EXPECT_EQ(getControlState(CONTROL_SUB_FOLDERS), 1);
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 4);
    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        EXPECT_EQ(getRowState(CONTROL_FILE_LIST, row) & 2, 2) << row;
}

// The slider's tooltip names its level, whether the keys or the mouse moved it.
TEST_F(ControllerTest, TheLevelSlidersTooltipNamesItsLevel) {
    HWND tips = toolTipWindow();
    HWND slider = controlHandle(CONTROL_LEVEL);
    ASSERT_EQ(GetFocus(), slider);
    EXPECT_EQ(test::toolTipText(tips, main, slider), "Compression level 9");
    // The steps build on each other from the starting level 9: left gives 8, Home 0, right 1 and
    // End 9. Their order cannot be changed without changing the levels.
    const struct {
        UINT key;
        int level;
    } steps[] = {{VK_LEFT, 8}, {VK_HOME, 0}, {VK_RIGHT, 1}, {VK_END, 9}};
    for (const auto& step : steps) {
        PostMessageA(slider, WM_KEYDOWN, step.key, 1);
        // A key-up message carries a repeat count of 1 in its low bits; the two top bits say that
        // the key was down before and is now being released.
        PostMessageA(slider, WM_KEYUP, step.key, 1 | (3u << 30));
        runUntilIdle();
        ASSERT_EQ(getControlState(CONTROL_LEVEL), step.level);
        EXPECT_EQ(test::toolTipText(tips, main, slider),
                  "Compression level " + std::to_string(step.level));
    }
    // The count is taken after four changes of level, so a change that added a tool instead of
    // updating the slider's own would show here.
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 5) << "one tool each, changed in place";
}

TEST_F(ControllerTest, ABuildWithNoFolderChosenOpensNoDialog) {
    pressHotSpot(CONTROL_BUILD);
    EXPECT_TRUE(script.saveCalls.empty());
    EXPECT_FALSE(fileExists(temporary.file("tmppackage.dat")));
    EXPECT_FALSE(controller.quitRequested());
}

TEST_F(ControllerTest, ABuildWritesThePackageAtTheDestinationWithItsExtension) {
    struct Case {
        const char* typed;
        const char* written;
    };
    // The extension is added unless the name already ends in it, whatever its case. "Pack.BIN"
    // stays as typed, while "a.bin.txt" has .bin only in the middle and gets another at the end.
    const Case cases[] = {
        {"pack", "pack.bin"},
        {"Pack.BIN", "Pack.BIN"},
        {"a.bin.txt", "a.bin.txt.bin"},
    };
    chooseFolder(source.path() + "\\");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.typed);
        // A folder of its own: names differing in case are one file here.
        const std::string folder = output.file(std::to_string(i));
        CreateDirectoryA(folder.c_str(), nullptr);
        // An answer has to be queued before each press, since a save dialog that finds none counts
        // as cancelled.
        script.saveAnswers.push_back(folder + "\\" + c.typed);
        pressHotSpot(CONTROL_BUILD);
        // This stops the test before back() is used on an empty list, and shows that each build
        // asks exactly once.
        ASSERT_EQ(script.saveCalls.size(), i + 1);
        const auto& call = script.saveCalls.back();
        EXPECT_EQ(call.title, "Save Kelp Package");
        EXPECT_EQ(call.defaultPath, controller.startupFolder());
        EXPECT_EQ(call.pattern, "Kelp (.bin)|*.bin");
        EXPECT_EQ(call.patternIndex, 0);

        // The folder is listed rather than the file looked up, because a lookup ignores case and
        // would accept "pack.bin" for "Pack.BIN". It also shows that nothing else was left there.
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{c.written}) << "as written, case kept";
        const std::string written = folder + "\\" + c.written;
        EXPECT_EQ(
            sorted(entryPaths(written)),
            (std::vector<std::string>{"a.txt", "empty.txt", "sub\\b.dat", "sub\\deeper\\c.txt"}));
        EXPECT_FALSE(fileExists(temporaryPackage())) << "copied, then deleted";
        EXPECT_FALSE(fileExists(temporary.file("tmppackage.dat"))) << "the data file is gone";
        EXPECT_FALSE(IsWindow(windowHandle(3))) << "the progress window closed";
        EXPECT_TRUE(script.errors.empty());
    }
    // Each row shows what the build did with its file.
    const auto names = column(0), original = column(2), crc = column(4);
    for (size_t row = 0; row < names.size(); ++row) {
        SCOPED_TRACE(names[row]);
        EXPECT_FALSE(original[row].empty());
        EXPECT_EQ(crc[row].size(), 8u);
        if (names[row] == "empty.txt") {
            EXPECT_EQ(crc[row], "E96CCF45");
        }
    }
}

TEST_F(ControllerTest, UntickedRowsAndTheLevelSliderShapeThePackage) {
    chooseFolder(source.path() + "\\");
    // The row is found by its name, since the order of the rows is not fixed by the test. If the
    // name is missing, -1 remains and the assertion stops the test before a wrong row is unticked.
    int unticked = -1;
    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        if (getCellText(CONTROL_FILE_LIST, row, 0) == "b.dat") unticked = row;
    ASSERT_GE(unticked, 0);
    setRowState(CONTROL_FILE_LIST, unticked, 0);
    // The level is the slider's when the build starts: two levels, two different packages.
    SendMessageA(controlHandle(CONTROL_LEVEL), TBM_SETPOS, TRUE, 0);
    script.saveAnswers.push_back(output.file("level0.bin"));
    pressHotSpot(CONTROL_BUILD);
    // The first level was set by a message to the slider itself and this one through the toolkit;
    // the build must read the current position in both cases.
    setControlState(CONTROL_LEVEL, 9);
    script.saveAnswers.push_back(output.file("level9.bin"));
    pressHotSpot(CONTROL_BUILD);

    // Both packages hold the same three entries, so the difference in their bytes checked
    // afterwards is not due to a different choice of files.
    for (const char* name : {"level0.bin", "level9.bin"})
        EXPECT_EQ(sorted(entryPaths(output.file(name))),
                  (std::vector<std::string>{"a.txt", "empty.txt", "sub\\deeper\\c.txt"}))
            << name;
    EXPECT_NE(readFile(output.file("level0.bin")), readFile(output.file("level9.bin")));
    // Columns 2 to 4 are the original size, the packed size and the CRC, the cells a build fills
    // for the files it takes.
    for (int column = 2; column <= 4; ++column)
        EXPECT_EQ(getCellText(CONTROL_FILE_LIST, unticked, column), "") << "left out, untouched";
}

// A build starts by emptying the result cells of the ticked rows, so that a row the build
// does not reach (here: its file was deleted after the scan) shows no earlier sizes; an
// unticked row keeps them.
TEST_F(ControllerTest, TickedRowsShowOnlyThisBuildsResults) {
    chooseFolder(source.path() + "\\");
    script.saveAnswers.push_back(output.file("first.bin"));
    pressHotSpot(CONTROL_BUILD);
    const auto names = column(0);
    // A name that is not found gives the number of rows, one past the last. The row numbers stay
    // good for the second build because no rescan comes between.
    const auto rowOf = [&](const std::string& name) {
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const int gone = rowOf("a.txt"), unticked = rowOf("empty.txt");
    // The first build must have filled the cell, or finding it empty after the second would prove
    // nothing.
    ASSERT_NE(getCellText(CONTROL_FILE_LIST, gone, 2), "");
    const std::string untickedCrc = getCellText(CONTROL_FILE_LIST, unticked, 4);
    ASSERT_EQ(untickedCrc, "E96CCF45");
    // The row is still there and ticked, so the second build tries a file that no longer exists.
    DeleteFileA(source.file("a.txt").c_str());
    setRowState(CONTROL_FILE_LIST, unticked, 0);
    script.saveAnswers.push_back(output.file("second.bin"));
    pressHotSpot(CONTROL_BUILD);
    for (int column = 2; column <= 4; ++column)
        EXPECT_EQ(getCellText(CONTROL_FILE_LIST, gone, column), "") << column;
    EXPECT_EQ(getCellText(CONTROL_FILE_LIST, unticked, 4), untickedCrc);
    // Of the four files one was deleted and one unticked, which leaves b.dat and c.txt.
    EXPECT_EQ(entryPaths(output.file("second.bin")).size(), 2u);
}

// A package that cannot be saved (the destination is a folder) is said so, once, with the
// destination and the system's reason; the temporary files go.
TEST_F(ControllerTest, AFailedSaveSaysWhyOnceAndLeavesNoTemporaryFiles) {
    chooseFolder(source.path() + "\\");
    // The name already ends in .bin, so the build keeps it and runs into the folder created under
    // the same name.
    const std::string destination = output.file("taken.bin");
    CreateDirectoryA(destination.c_str(), nullptr);
    script.saveAnswers.push_back(destination);
    pressHotSpot(CONTROL_BUILD);
    ASSERT_EQ(script.errors.size(), 1u);
    EXPECT_EQ(script.errors[0].title, "Kelp Creator");
    const std::string& text = script.errors[0].text;
    EXPECT_NE(text.find(destination), std::string::npos) << text;
    EXPECT_NE(text.find("could not be written there: "), std::string::npos) << text;
    // The first colon followed by a space is the one before the reason, as a drive's colon is
    // followed by a backslash. At least two characters must come after it.
    EXPECT_GT(text.size(), text.find(": ") + 3) << "the system's reason follows";
    EXPECT_FALSE(fileExists(temporaryPackage()));
    EXPECT_FALSE(fileExists(temporary.file("tmppackage.dat")));
    EXPECT_EQ(GetFileAttributesA(destination.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD{FILE_ATTRIBUTE_DIRECTORY});
}

// The platform's file services, but a disk that fills up: the second write into a file made
// with createNew (the copy of the finished package to its destination) fails, as
// WriteFile does on a full disk.
class DiskFullDuringCopy final : public FileServices {
  public:
    int copyWrites = 0;

    FileHandle openRead(const std::string& path) override { return disk().openRead(path); }
    FileHandle createWrite(const std::string& path) override { return disk().createWrite(path); }
    FileHandle createNew(const std::string& path, CreateAccess access) override {
        const FileHandle file = disk().createNew(path, access);
        if (file != NO_FILE) copies_.insert(file);
        return file;
    }
    int64_t length(FileHandle file) override { return disk().length(file); }
    bool seek(FileHandle file, uint64_t position) override { return disk().seek(file, position); }
    size_t read(FileHandle file, uint8_t* buffer, size_t count) override {
        return disk().read(file, buffer, count);
    }
    bool write(FileHandle file, const uint8_t* buffer, size_t count) override {
        if (copies_.count(file) && ++copyWrites == 2) {
            full_ = true;
            return false;
        }
        return disk().write(file, buffer, count);
    }
    bool close(FileHandle file) override {
        copies_.erase(file);
        return disk().close(file);
    }
    std::optional<std::vector<ListItem>> listFolder(const std::string& folder) override {
        return disk().listFolder(folder);
    }
    bool deleteFile(const std::string& path) override { return disk().deleteFile(path); }
    bool copyFile(const std::string& source, const std::string& destination) override {
        return disk().copyFile(source, destination);
    }
    bool renameFile(const std::string& source, const std::string& destination) override {
        return disk().renameFile(source, destination);
    }
    bool makeFolder(const std::string& path) override { return disk().makeFolder(path); }
    PathKind pathKind(const std::string& path) override { return disk().pathKind(path); }
    std::string lastError() const override {
        return full_ ? "There is not enough space on the disk" : disk().lastError();
    }
    bool syncFile(FileHandle file) override { return disk().syncFile(file); }
    bool syncFolder(const std::string& folder) override { return disk().syncFolder(folder); }
    bool copyPermissions(const std::string& model, const std::string& path) override {
        return disk().copyPermissions(model, path);
    }
    PathKind targetKind(const std::string& path) override { return disk().targetKind(path); }

  private:
    static FileServices& disk() { return nativeFileServices(); }
    std::set<FileHandle> copies_;
    bool full_ = false;
};

// A disk that fills up while the finished package is copied to its destination: the old
// package stays byte for byte, no new one or part of one is left, and the box says why.
TEST_F(ControllerTest, AFullDiskDuringTheCopyKeepsTheOldPackageWhole) {
    // Noise at level 0 is stored as it is: a package of several copy chunks.
    test::ScratchFolder big;
    big.write("noise.bin", test::noiseBytes(3 << 20));
    chooseFolder(big.path() + "\\");
    setControlState(CONTROL_LEVEL, 0);
    const std::string oldPackage = "an earlier package";
    struct Case {
        const char* name;
        bool existedBefore;
    };
    for (const Case& c : {Case{"over an old package", true}, Case{"a new package", false}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = output.file(c.existedBefore ? "old" : "new");
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string destination = folder + "\\keep.bin";
        if (c.existedBefore) output.write("old\\keep.bin", oldPackage);
        DiskFullDuringCopy disk;
        controller.useFileServices(disk);
        script.errors.clear();
        script.saveAnswers.push_back(destination);
        pressHotSpot(CONTROL_BUILD);
        controller.useFileServices(nativeFileServices());

        EXPECT_EQ(disk.copyWrites, 2) << "the copy failed half way";
        ASSERT_EQ(script.errors.size(), 1u);
        EXPECT_NE(script.errors[0].text.find("There is not enough space on the disk"),
                  std::string::npos)
            << script.errors[0].text;
        // Only what was there before: no part of a package, no temporary.
        EXPECT_EQ(namesIn(folder), c.existedBefore ? std::vector<std::string>{"keep.bin"}
                                                   : std::vector<std::string>{});
        if (c.existedBefore) {
            EXPECT_EQ(readFile(destination), oldPackage);
        }
        EXPECT_FALSE(fileExists(temporaryPackage()));
    }
    // With room on the disk the same build replaces it.
    script.saveAnswers.push_back(output.file("old\\keep.bin"));
    pressHotSpot(CONTROL_BUILD);
    EXPECT_EQ(entryPaths(output.file("old\\keep.bin")), std::vector<std::string>{"noise.bin"});
    EXPECT_EQ(namesIn(output.file("old")), std::vector<std::string>{"keep.bin"});
}

TEST_F(ControllerTest, AnExistingDestinationIsReplacedWithoutAQuestion) {
    chooseFolder(source.path() + "\\");
    // The old content does not open as a package, so four entries can only come from the new
    // build.
    output.write("old.bin", "not a package");
    script.saveAnswers.push_back(output.file("old.bin"));
    pressHotSpot(CONTROL_BUILD);
    EXPECT_EQ(entryPaths(output.file("old.bin")).size(), 4u);
}

TEST_F(ControllerTest, ACancelledSaveDialogBuildsNothingButTheLeftoverPackageIsGone) {
    chooseFolder(source.path() + "\\");
    // The file has the temporary package's own name, so its absence afterwards shows that the
    // build request removed it even though nothing was built.
    temporary.write("Kelp.bin", "left over");
    pressHotSpot(CONTROL_BUILD); // no answer: cancelled
    EXPECT_EQ(script.saveCalls.size(), 1u);
    EXPECT_FALSE(fileExists(temporaryPackage()));
    EXPECT_FALSE(fileExists(temporary.file("tmppackage.dat")));
    EXPECT_EQ(getCellText(CONTROL_FILE_LIST, 0, 2), "") << "no row was filled";
}

TEST_F(ControllerTest, WithoutATemporaryFolderABuildDoesNothing) {
    chooseFolder(source.path() + "\\");
    controller.useTemporaryFolder("");
    // With an answer waiting, a dialog that did open would lead to a real build, so the missing
    // file means something.
    script.saveAnswers.push_back(output.file("never.bin"));
    pressHotSpot(CONTROL_BUILD);
    EXPECT_TRUE(script.saveCalls.empty());
    EXPECT_FALSE(fileExists(output.file("never.bin")));
}

TEST_F(ControllerTest, SavingOverTheTemporaryPackageItselfKeepsIt) {
    chooseFolder(source.path() + "\\");
    // Source and destination of the final copy are the same file here. Deleting the temporary
    // package afterwards, as other builds do, would destroy the only copy.
    script.saveAnswers.push_back(temporaryPackage());
    pressHotSpot(CONTROL_BUILD);
    EXPECT_EQ(entryPaths(temporaryPackage()).size(), 4u);
}

// Items dropped from the shell choose the folder as the folder button does: a folder itself, a
// file its folder, the first of several; any name, in UTF-8 as the program keeps paths. What
// names no folder changes nothing. The cases run in order, each from the folder the one
// before chose.
TEST_F(ControllerTest, ADroppedFolderOrFileChoosesTheFolder) {
    EXPECT_TRUE(test::exStyleOf(main) & WS_EX_ACCEPTFILES);
    test::ScratchFolder other, coded;
    other.write("reef.txt", "coral");
    // A name beyond ASCII and beyond the ANSI code page, whose best fit would be another name.
    const std::wstring named = wide(coded.path()) + L"\\R\u00e9cif \u03a9";
    ASSERT_TRUE(CreateDirectoryW(named.c_str(), nullptr));
    const HANDLE file = CreateFileW((named + L"\\shell.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const std::wstring from = wide(source.path());
    struct Case {
        const char* what;
        std::vector<std::wstring> dropped;
        std::string folder; // the folder field afterwards
        std::vector<std::string> names;
    } cases[] = {
        {"a folder", {from}, source.path(), {"a.txt", "b.dat", "c.txt", "empty.txt"}},
        {"a file: its folder", {wide(other.file("reef.txt"))}, other.path(), {"reef.txt"}},
        {"a file in a sub-folder",
         {from + L"\\sub\\b.dat"},
         source.file("sub"),
         {"b.dat", "c.txt"}},
        {"several: the first decides", {wide(other.path()), from}, other.path(), {"reef.txt"}},
        {"nothing there", {from + L"\\no such file"}, other.path(), {"reef.txt"}},
        {"a name beyond the code page, in UTF-8",
         {named},
         coded.file("R\u00e9cif \u03a9"),
         {"shell.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drop(c.dropped);
        EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), c.folder);
        EXPECT_EQ(sorted(column(0)), c.names);
        for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
            EXPECT_EQ(getRowState(CONTROL_FILE_LIST, row) & 2, 2) << row;
    }
    EXPECT_TRUE(script.folderCalls.empty()) << "no browser";
}

// A package saved into the folder it packs is listed by the next scan, and our temporaries
// that a killed run left there are listed too: none of them goes into a package, and their
// rows stay unfilled. The destination is matched without case, as Windows matches names; a
// file of the user's that only starts like our temporaries goes in.
TEST_F(ControllerTest, APackageSavedInItsFolderNeverPacksItselfOrOurTemporaries) {
    const char* leftovers[] = {".kelp-0123456789abcdef.tmp", "sub\\.kelp-fedcba9876543210.dat"};
    for (const char* name : leftovers)
        source.write(name, "half a package");
    source.write(".kelp-notes.txt", "the user's own");
    const std::vector<std::string> expected = {".kelp-notes.txt", "a.txt", "empty.txt",
                                               "sub\\b.dat", "sub\\deeper\\c.txt"};
    chooseFolder(source.path() + "\\");
    const struct {
        const char* typed;
        bool listed; // the package is in the list by then
    } builds[] = {{"self", false}, {"SELF.BIN", true}, {"Self.bin", true}};
    for (const auto& build : builds) {
        SCOPED_TRACE(build.typed);
        script.saveAnswers.push_back(source.file(build.typed));
        pressHotSpot(CONTROL_BUILD);
        ASSERT_TRUE(script.errors.empty());
        EXPECT_EQ(sorted(entryPaths(source.file("self.bin"))), expected);
        EXPECT_EQ(rowOf("self.bin") >= 0, build.listed);
        for (const char* name :
             {"self.bin", ".kelp-0123456789abcdef.tmp", ".kelp-fedcba9876543210.dat"})
            if (rowOf(name) >= 0) {
                EXPECT_FALSE(rowFilled(rowOf(name))) << name;
            }
        EXPECT_TRUE(rowFilled(rowOf(".kelp-notes.txt")));
        chooseFolder(source.path() + "\\"); // the next scan finds the package
    }
}

// A new folder's list starts at its first row, however far down the last one was scrolled,
// whether the folder button or a drop chose it.
TEST_F(ControllerTest, ANewFolderShowsItsListFromTheTop) {
    test::ScratchFolder many, more;
    for (int k = 0; k < 40; ++k) {
        many.write("many" + std::to_string(k) + ".txt", "x");
        more.write("more" + std::to_string(k) + ".txt", "y");
    }
    HWND list = controlHandle(CONTROL_FILE_LIST);
    chooseFolder(many.path() + "\\");
    const struct {
        const char* how;
        bool dropped;
        const test::ScratchFolder& folder;
    } cases[] = {{"the folder button", false, more}, {"a drop", true, many}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SendMessageA(list, LVM_ENSUREVISIBLE, countRows(CONTROL_FILE_LIST) - 1, FALSE);
        runUntilIdle();
        ASSERT_GT(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), 10) << "scrolled down";
        if (c.dropped)
            drop({wide(c.folder.path())});
        else
            chooseFolder(c.folder.path() + "\\");
        ASSERT_EQ(getControlText(CONTROL_FOLDER_FIELD), c.folder.path());
        EXPECT_EQ(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), 0);
    }
}

// Every tooltip of the main window hears the pointer over its control: the hot-spots pass
// the mouse to the window beneath them, so their tools must listen there. The folder button
// and the slider take the mouse themselves. The tips are not waited for: the hover delay is
// the tooltip's own.
TEST_F(ControllerTest, EveryToolTipOfTheMainWindowHearsThePointerOverItsControl) {
    HWND tips = toolTipWindow();
    ASSERT_NE(tips, nullptr);
    const struct {
        int control;
        const char* text;
    } cases[] = {
        {CONTROL_FOLDER_BUTTON, "Click here to select Files/Folder to Include"},
        {CONTROL_LEVEL, "Compression level 9"},
        {CONTROL_BUILD, "Build a package (Ctrl+B or Enter)"},
        {CONTROL_ABOUT, "About Kelp Creator (F1)"},
        {CONTROL_QUIT, "Quit (Alt+F4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HWND control = controlHandle(c.control);
        EXPECT_EQ(test::toolTipText(tips, main, control), c.text);
        test::PointerMoves moves;
        ASSERT_TRUE(moves.hooked());
        const RECT place = test::placeOf(control); // x, y, width, height
        mouseInput(main, place.left + place.right / 2, place.top + place.bottom / 2,
                   MOUSEEVENTF_MOVE);
        runUntilIdle();
        ASSERT_GT(moves.count(), 0);
        EXPECT_EQ(moves.toolHearingLastMove(tips), reinterpret_cast<UINT_PTR>(control));
        parkPointer();
        runUntilIdle();
    }
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 5) << "one tool each";
}

// The password field works as a field of a dialog: Ctrl+A selects all of it, and Tab or
// Shift+Tab into it selects its text, so that a new password replaces the old one.
TEST_F(ControllerTest, CtrlAOrTabbingIntoThePasswordFieldSelectsItsText) {
    click(CONTROL_ENCRYPT);
    HWND password = controlHandle(CONTROL_PASSWORD);
    setControlText(CONTROL_PASSWORD, "reef");
    struct Case {
        const char* what;
        int from;
        UINT key;
        std::initializer_list<UINT> held;
    } cases[] = {
        {"Ctrl+A in the field", CONTROL_PASSWORD, 'A', {VK_CONTROL}},
        {"Tab from the slider", CONTROL_LEVEL, VK_TAB, {}},
        {"Shift+Tab from the box", CONTROL_ENCRYPT, VK_TAB, {VK_SHIFT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendMessageA(password, EM_SETSEL, 1, 1); // the caret inside, nothing selected
        focusControl(c.from);
        runUntilIdle();
        test::withKeyPressed(c.key, c.held, [&] { runUntilIdle(); });
        ASSERT_EQ(GetFocus(), password);
        DWORD start = 99, end = 99;
        SendMessageA(password, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, 4u);
        EXPECT_EQ(getControlText(CONTROL_PASSWORD), "reef") << "nothing typed";
    }
    // A plain A still types, over the selection.
    test::withKeyPressed('A', {}, [&] { runUntilIdle(); });
    EXPECT_EQ(getControlText(CONTROL_PASSWORD), "a");
}

// The files in a folder, whatever their names, in UTF-8.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW item;
    HANDLE find = FindFirstFileW(test::wideOf(folder + "\\*").c_str(), &item);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(test::utf8Of(item.cFileName));
    } while (FindNextFileW(find, &item));
    FindClose(find);
    return names;
}

// A folder and a destination named beyond ASCII but within the ANSI code page, as the
// requesters give them (UTF-8): the folder field and its tooltip show the folder as itself,
// and the package stores each name as the code page's bytes, which the reader decodes back.
TEST_F(ControllerTest, NamesWithinTheCodePageAreStoredAsItsBytes) {
    test::ScratchFolder coded;
    const std::string folder = coded.file("R\u00e9cif");
    coded.write("R\u00e9cif\\caf\u00e9.bin", test::proseBytes(900));
    coded.write("R\u00e9cif\\cr\u00e8me\\br\u00fbl\u00e9.txt", test::proseBytes(300, 5));
    ASSERT_TRUE(test::makeFolder(output.file("d\u00e9p\u00f4t")));
    const std::string destination = output.file("d\u00e9p\u00f4t\\caf\u00e9.bin");

    chooseFolder(folder + "\\");
    HWND field = controlHandle(CONTROL_FOLDER_FIELD);
    EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), folder);
    EXPECT_EQ(test::utf8TextOf(field), folder) << "shown as itself";
    EXPECT_EQ(test::toolTipText(toolTipWindow(), main, field), folder);
    ASSERT_EQ(countRows(CONTROL_FILE_LIST), 2);
    script.saveAnswers.push_back(destination);
    pressHotSpot(CONTROL_BUILD);
    ASSERT_TRUE(script.errors.empty()) << script.errors[0].text;

    PackageProblem problem;
    auto reader = PackageReader::openFile(destination, problem);
    ASSERT_TRUE(reader) << problem.message;
    const struct {
        const char* folder;
        const char* name;
        const char* storedFolder; // cp1252
        const char* storedName;
    } expected[] = {
        {"", "caf\u00e9.bin", "", "caf\xE9.bin"},
        {"cr\u00e8me\\", "br\u00fbl\u00e9.txt", "cr\xE8me\\", "br\xFBl\xE9.txt"},
    };
    ASSERT_EQ(reader->entries().size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto index = reader->find(e.folder, e.name);
        ASSERT_TRUE(index);
        EXPECT_EQ(reader->entries()[*index].folder, e.folder);
        EXPECT_EQ(reader->entries()[*index].name, e.name);
        EXPECT_EQ(reader->storedFolder(*index), e.storedFolder);
        EXPECT_EQ(reader->storedName(*index), e.storedName);
    }
    EXPECT_TRUE(filesIn(temporary.path()).empty()) << "no temporary left";
}

// Files whose names the ANSI code page cannot hold (Greek, CJK) stop the build before it
// writes anything: one message names them and says what to do, the destination stays as it
// was and no temporary is left. Unticked, they are no problem: the rest is built.
TEST_F(ControllerTest, NamesTheCodePageCannotHoldAreNamedInOneMessageAndCanBeUnticked) {
    test::ScratchFolder coded;
    coded.write("reef.txt", test::proseBytes(2000));
    coded.write("deep\\\u039a\u03b5\u03bb\u03c0.txt", test::proseBytes(400));
    coded.write("\u6d77\u85fb.dat", test::noiseBytes(300));
    chooseFolder(coded.path() + "\\");
    ASSERT_EQ(countRows(CONTROL_FILE_LIST), 3);
    const std::string destination = output.file("kelp.bin");
    output.write("kelp.bin", "previous package");

    script.saveAnswers.push_back(destination);
    pressHotSpot(CONTROL_BUILD);
    ASSERT_EQ(script.errors.size(), 1u);
    EXPECT_EQ(script.errors[0].title, "Kelp Creator");
    const std::string& text = script.errors[0].text;
    for (const char* part : {"kelp.bin", "deep\\\u039a\u03b5\u03bb\u03c0.txt", "\u6d77\u85fb.dat",
                             "ANSI code page (cp1252)", "Untick them"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
    EXPECT_EQ(text.find("reef.txt"), std::string::npos) << "only the files in the way";
    EXPECT_EQ(readFile(destination), "previous package");
    EXPECT_TRUE(filesIn(temporary.path()).empty()) << "no temporary left";
    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        EXPECT_FALSE(rowFilled(row)) << "nothing was built";

    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        if (getCellText(CONTROL_FILE_LIST, row, 0) != "reef.txt")
            setRowState(CONTROL_FILE_LIST, row, 0);
    script.saveAnswers.push_back(destination);
    pressHotSpot(CONTROL_BUILD);
    EXPECT_EQ(script.errors.size(), 1u) << "no second message";
    EXPECT_EQ(entryPaths(destination), std::vector<std::string>{"reef.txt"});
    EXPECT_TRUE(filesIn(temporary.path()).empty());
}

// Rows of names beyond the ANSI code page (cp1252: scripts/test-wine runs Wine under
// LANG=C.UTF-8) hold the names themselves, as the wide call reads them from the list view:
// Greek, CJK, and an emoji outside the Basic Multilingual Plane, in names and in folders.
TEST_F(ControllerTest, RowsShowNamesBeyondTheCodePageAsThemselves) {
    test::ScratchFolder coded;
    const struct {
        const char* folder;
        const char* name;
    } files[] = {
        {"", "\u039a\u03b5\u03bb\u03c0.txt"},
        {"\u6d77\u85fb\\", "\u65e5\u672c.txt"},
        {"reef \U0001F30A\\", "\U0001F419.png"},
    };
    std::set<std::pair<std::wstring, std::wstring>> expected, shown;
    for (const auto& file : files) {
        coded.write(std::string(file.folder) + file.name, "kelp");
        expected.insert({test::wideOf(file.name), test::wideOf(file.folder)});
    }
    chooseFolder(coded.path() + "\\");
    HWND list = controlHandle(CONTROL_FILE_LIST);
    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        shown.insert({test::wideCellOf(list, row, 0), test::wideCellOf(list, row, 1)});
    EXPECT_EQ(shown, expected);
}

// A sub-folder named beyond the code page: the build names its file in one message and makes
// nothing, the old package kept. Its row, found by the folder the list shows for it, unticked,
// the rest is built, and every entry reads back whole, its CRC checked.
TEST_F(ControllerTest, AFolderNamedBeyondTheCodePageIsRefusedUntilItsRowIsUnticked) {
    ASSERT_EQ(GetACP(), 1252u) << "scripts/test-wine runs Wine under LANG=C.UTF-8";
    test::ScratchFolder coded;
    const std::string folder = "\u6d77\u85fb \U0001F419\\";
    const std::map<std::string, std::string> kept = {{"reef.txt", test::proseBytes(3000)},
                                                     {"tides\\current.dat", test::noiseBytes(500)}};
    for (const auto& [path, bytes] : kept)
        coded.write(path, bytes);
    coded.write(folder + "frond.txt", test::proseBytes(700, 3));
    chooseFolder(coded.path() + "\\");
    ASSERT_EQ(countRows(CONTROL_FILE_LIST), 3);
    const std::string destination = output.file("kelp.bin");
    output.write("kelp.bin", "previous package");

    script.saveAnswers.push_back(destination);
    pressHotSpot(CONTROL_BUILD);
    ASSERT_EQ(script.errors.size(), 1u);
    const std::string& text = script.errors[0].text;
    EXPECT_NE(text.find("    " + folder + "frond.txt\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("reef.txt"), std::string::npos) << text;
    EXPECT_EQ(readFile(destination), "previous package");
    EXPECT_TRUE(filesIn(temporary.path()).empty()) << "no temporary left";
    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        EXPECT_FALSE(rowFilled(row)) << "nothing was built";

    HWND list = controlHandle(CONTROL_FILE_LIST);
    int row = 0;
    while (row < countRows(CONTROL_FILE_LIST) &&
           test::wideCellOf(list, row, 1) != test::wideOf(folder))
        ++row;
    ASSERT_LT(row, countRows(CONTROL_FILE_LIST)) << "the row shows its folder as itself";
    EXPECT_EQ(getCellText(CONTROL_FILE_LIST, row, 0), "frond.txt");
    setRowState(CONTROL_FILE_LIST, row, 0);
    script.saveAnswers.push_back(destination);
    pressHotSpot(CONTROL_BUILD);
    EXPECT_EQ(script.errors.size(), 1u) << "no second message";

    PackageProblem problem;
    auto reader = PackageReader::openFile(destination, problem);
    ASSERT_TRUE(reader) << problem.message;
    EXPECT_EQ(reader->entries().size(), kept.size());
    for (const auto& [path, bytes] : kept) {
        SCOPED_TRACE(path);
        const auto index = reader->findPath(path);
        ASSERT_TRUE(index);
        EntryData data;
        EXPECT_EQ(reader->extract(*index, std::nullopt, data), EntryError::NONE);
        EXPECT_TRUE(data.view() == bytes);
    }
    EXPECT_FALSE(rowFilled(row));
    EXPECT_TRUE(filesIn(temporary.path()).empty());
}

// The message names at most ten lines of files: a longer list shows nine and "and N more".
TEST_F(ControllerTest, TheMessageOfUnstorableNamesShowsAtMostTenLines) {
    const struct {
        int files;
        int named;       // lines that name a file
        const char* end; // what follows them
    } cases[] = {
        {1, 1, "Untick it in the list, and the rest can be built."},
        {10, 10, "Untick them in the list, and the rest can be built."},
        {11, 9, "and 2 more"},
        {25, 9, "and 16 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        test::ScratchFolder coded;
        coded.write("reef.txt", "coral");
        for (int k = 0; k < c.files; ++k)
            coded.write("\u03a9" + std::to_string(100 + k) + ".txt", "omega");
        chooseFolder(coded.path() + "\\");
        script.errors.clear();
        script.saveAnswers.push_back(output.file("many.bin"));
        pressHotSpot(CONTROL_BUILD);
        ASSERT_EQ(script.errors.size(), 1u);
        const std::string& text = script.errors[0].text;
        int named = 0;
        for (size_t at = text.find("    \u03a9"); at != std::string::npos;
             at = text.find("    \u03a9", at + 1))
            ++named;
        EXPECT_EQ(named, c.named) << text;
        EXPECT_NE(text.find(c.end), std::string::npos) << text;
        EXPECT_EQ(text.find(c.files == 1 ? "names of these" : "name of this"), std::string::npos);
        EXPECT_FALSE(fileExists(output.file("many.bin")));
    }
}

// The temporary folder may lie under a user's name beyond ASCII, in the ANSI code page or
// not: the system's one, read in UTF-8, takes the build's work files, which go again.
TEST_F(ControllerTest, ATemporaryFolderUnderANameBeyondAsciiWorks) {
    test::ScratchFolder home;
    for (const char* user : {"Jos\u00e9", "\u039a\u03b5\u03bb\u03c0 \u6d77\u85fb"}) {
        SCOPED_TRACE(user);
        const std::string folder = home.file(user);
        ASSERT_TRUE(test::makeFolder(folder));
        test::TemporaryVariable tmp(test::wideOf(folder));
        ASSERT_TRUE(tmp.set());
        controller.useTemporaryFolder(tempFolder());
        EXPECT_EQ(controller.temporaryFolder(), folder + "\\");
        chooseFolder(source.path() + "\\");
        const std::string destination = output.file(std::string("temp ") + user + ".bin");
        script.saveAnswers.push_back(destination);
        pressHotSpot(CONTROL_BUILD);
        ASSERT_TRUE(script.errors.empty()) << script.errors[0].text;
        EXPECT_EQ(
            sorted(entryPaths(destination)),
            (std::vector<std::string>{"a.txt", "empty.txt", "sub\\b.dat", "sub\\deeper\\c.txt"}));
        EXPECT_TRUE(filesIn(folder).empty()) << "the work files go";
    }
}

// Started in a folder named beyond the ANSI code page, the program offers it, in UTF-8, as
// the folder browser's start and the save dialog's.
TEST_F(ControllerTest, TheStartupFolderIsTheCurrentOneWhateverItsName) {
    test::ScratchFolder home;
    const std::string folder = home.file("\u039a\u03b5\u03bb\u03c0 R\u00e9cif");
    ASSERT_TRUE(test::makeFolder(folder));
    wchar_t saved[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(test::wideOf(folder).c_str()));
    TearDown();
    SetUp();
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(controller.startupFolder(), folder + "\\");
    chooseFolder(source.path() + "\\");
    ASSERT_EQ(script.folderCalls.size(), 1u);
    EXPECT_EQ(script.folderCalls[0].initialFolder, folder + "\\");
    pressHotSpot(CONTROL_BUILD); // cancelled at the save dialog
    ASSERT_EQ(script.saveCalls.size(), 1u);
    EXPECT_EQ(script.saveCalls[0].defaultPath, folder + "\\");
}

TEST_F(ControllerTest, TheQuitHotSpotEndsTheLoopWithoutAQuestion) {
    EXPECT_FALSE(controller.quitRequested());
    pressHotSpot(CONTROL_QUIT);
    // This has to be an assertion: without the quit request the loop called next would keep
    // waiting and the test would hang.
    ASSERT_TRUE(controller.quitRequested());
    controller.runMainLoop(); // returns at once
    EXPECT_TRUE(IsWindow(main)) << "closed at shutdown, not by the loop";
}

// The keys of the hot-spots, from wherever the focus is: each build request shows up as one
// save dialog (cancelled here), each folder choice as one folder browser.
TEST_F(ControllerTest, CtrlBAndEnterBuildAndEnterOnTheFolderButtonPressesIt) {
    chooseFolder(source.path() + "\\");
    click(CONTROL_ENCRYPT); // the password field takes the focus only while it is enabled
    // The two numbers are the dialogs that one key press adds, not totals. The last two cases
    // expect none, so that a key which should do nothing is covered too.
    struct Case {
        const char* what;
        int focus;
        UINT key;
        std::initializer_list<UINT> held;
        size_t saveDialogs, folderBrowsers;
    } cases[] = {
        {"Ctrl+B on the slider", CONTROL_LEVEL, 'B', {VK_CONTROL}, 1, 0},
        {"Ctrl+B in the list", CONTROL_FILE_LIST, 'B', {VK_CONTROL}, 1, 0},
        {"Enter on the slider", CONTROL_LEVEL, VK_RETURN, {}, 1, 0},
        {"Enter in the list", CONTROL_FILE_LIST, VK_RETURN, {}, 1, 0},
        {"Enter in the password field", CONTROL_PASSWORD, VK_RETURN, {}, 1, 0},
        {"Enter on a box", CONTROL_SUB_FOLDERS, VK_RETURN, {}, 1, 0},
        {"Enter on the folder button", CONTROL_FOLDER_BUTTON, VK_RETURN, {}, 0, 1},
        {"a plain B", CONTROL_LEVEL, 'B', {}, 0, 0},
        {"Escape while idle", CONTROL_LEVEL, VK_ESCAPE, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        focusControl(c.focus);
        ASSERT_EQ(GetFocus(), controlHandle(c.focus));
        // The calls pile up over the cases, so each case compares with the counts taken just
        // before its key.
        const size_t saves = script.saveCalls.size(), folders = script.folderCalls.size();
        test::withKeyPressed(c.key, c.held, [&] { runUntilIdle(); });
        EXPECT_EQ(script.saveCalls.size() - saves, c.saveDialogs);
        EXPECT_EQ(script.folderCalls.size() - folders, c.folderBrowsers);
        EXPECT_FALSE(controller.quitRequested());
    }
    EXPECT_EQ(getControlText(CONTROL_FOLDER_FIELD), source.path()) << "browser cancelled";
}

TEST_F(ControllerTest, CtrlBBuildsThePackageAsTheHotSpotDoes) {
    chooseFolder(source.path() + "\\");
    // The name is given without an extension, and the package is looked for as keys.bin: the
    // shortcut follows the same destination rule as the hot-spot.
    script.saveAnswers.push_back(output.file("keys"));
    focusControl(CONTROL_LEVEL);
    test::withKeyPressed('B', {VK_CONTROL}, [&] { runUntilIdle(); });
    EXPECT_EQ(sorted(entryPaths(output.file("keys.bin"))),
              (std::vector<std::string>{"a.txt", "empty.txt", "sub\\b.dat", "sub\\deeper\\c.txt"}));
}

// A window of its own that takes the activation and the focus while it is open, as a
// system dialog does.
void showADialog() {
    // The window is a popup without an owner, so it can take the activation away from the main
    // window.
    HWND dialog = CreateWindowExA(0, "EDIT", "", WS_POPUP | WS_VISIBLE | WS_CAPTION, 50, 50, 200,
                                  80, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(dialog, nullptr);
    SetActiveWindow(dialog);
    SetFocus(dialog);
    // If the focus had not really moved, the tests that use this would pass without anything
    // having been given back.
    ASSERT_EQ(GetFocus(), dialog);
    DestroyWindow(dialog);
}

// The focus comes back to the control that had it after the save dialog, a build (its
// progress window) and the folder browser.
TEST_F(ControllerTest, TheFocusReturnsToItsControlAfterADialogAndABuild) {
    chooseFolder(source.path() + "\\");
    // Set only after the first folder choice, which needs no focus change; from here on the
    // dialogs use it.
    script.duringDialog = showADialog;
    struct Case {
        const char* what;
        int focus;
        UINT key;
        std::initializer_list<UINT> held;
        std::string saveAnswer; // "" cancels the save dialog
    } cases[] = {
        {"a cancelled save dialog", CONTROL_LEVEL, 'B', {VK_CONTROL}, ""},
        {"a build", CONTROL_FILE_LIST, VK_RETURN, {}, output.file("back.bin")},
        {"a build from the slider", CONTROL_LEVEL, 'B', {VK_CONTROL}, output.file("again.bin")},
        {"the folder browser", CONTROL_FOLDER_BUTTON, VK_RETURN, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        focusControl(c.focus);
        if (!c.saveAnswer.empty()) script.saveAnswers.push_back(c.saveAnswer);
        // The two counts are added up so that one check serves both kinds of dialog: each case
        // must open exactly one.
        const size_t dialogs = script.saveCalls.size() + script.folderCalls.size();
        test::withKeyPressed(c.key, c.held, [&] { runUntilIdle(); });
        ASSERT_EQ(script.saveCalls.size() + script.folderCalls.size(), dialogs + 1);
        if (!c.saveAnswer.empty()) {
            EXPECT_TRUE(fileExists(c.saveAnswer));
        }
        EXPECT_EQ(GetActiveWindow(), main);
        EXPECT_EQ(GetFocus(), controlHandle(c.focus));
    }
}

TEST_F(ControllerTest, AltF4EndsTheLoopLikeTheQuitHotSpot) {
    focusControl(CONTROL_SUB_FOLDERS);
    // F4 without Alt comes first, while no quit has been requested; after Alt+F4 the request stays
    // set and could not tell the two apart.
    test::withKeyPressed(VK_F4, {}, [&] { runUntilIdle(); });
    EXPECT_FALSE(controller.quitRequested()) << "F4 alone";
    test::withKeyPressed(VK_F4, {VK_MENU}, [&] { runUntilIdle(); });
    EXPECT_TRUE(controller.quitRequested());
}

TEST_F(ControllerTest, OnlyACloseRequestOfTheMainWindowEndsTheLoop) {
    HWND other = openWindow(4, 0, 0, 100, 50, WS_POPUP | WS_VISIBLE, "other");
    ASSERT_NE(other, nullptr);
    // The other window goes first for the same reason: its close request must leave the flag clear
    // before the main window's sets it.
    PostMessageA(other, WM_CLOSE, 0, 0);
    runUntilIdle();
    EXPECT_FALSE(controller.quitRequested());
    PostMessageA(main, WM_CLOSE, 0, 0);
    runUntilIdle();
    EXPECT_TRUE(controller.quitRequested());
}

TEST_F(ControllerTest, APressOnTheSkinMovesTheWindowWithThePointer) {
    // A point on the skin's left border, away from every control and inside the outline.
    const int x = 12, y = 150;
    // GetWindowRgn copies into a region that already exists, so an empty one is made for it. The
    // copy belongs to the test, which deletes it.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(main, region), ERROR);
    ASSERT_TRUE(PtInRegion(region, x, y));
    DeleteObject(region);
    // This guards the chosen point: if a control were moved over it, the press would go to that
    // control and the drag below would test something else.
    const HWND under = ChildWindowFromPointEx(main, POINT{x, y}, CWP_SKIPINVISIBLE);
    ASSERT_TRUE(under == main || under == controlHandle(CONTROL_BACKGROUND));

    const RECT before = windowRect(main);
    // The loop runs only after press, move and release are all sent, so the window has not moved
    // yet and the offsets of 40 and 30 still count from its old place.
    mouseInput(main, x, y, MOUSEEVENTF_LEFTDOWN);
    mouseInput(main, x + 40, y + 30, MOUSEEVENTF_MOVE);
    mouseInput(main, x + 40, y + 30, MOUSEEVENTF_LEFTUP);
    runUntilIdle();
    parkPointer();
    const RECT after = windowRect(main);
    EXPECT_EQ(after.left - before.left, 40);
    EXPECT_EQ(after.top - before.top, 30);
}

TEST_F(ControllerTest, APressOnAButtonOrBoxIsItsOwnAndMovesNothing) {
    // The answer is queued before the click, because the browser opens while the click is being
    // handled.
    script.folderAnswers.push_back(source.path() + "\\");
    const RECT before = windowRect(main);
    click(CONTROL_FOLDER_BUTTON);
    EXPECT_EQ(script.folderCalls.size(), 1u) << "the first click opens the browser";
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 4);
    click(CONTROL_SUB_FOLDERS);
    EXPECT_EQ(getControlState(CONTROL_SUB_FOLDERS), 0);
    // The rescan without sub folders leaves a.txt and empty.txt.
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 2);
    click(CONTROL_FILE_LIST, 200, 30);
    // The position is compared once, after all three clicks, so a move caused by the button, the
    // box or the list would show.
    const RECT after = windowRect(main);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
}

} // namespace
} // namespace kelp
