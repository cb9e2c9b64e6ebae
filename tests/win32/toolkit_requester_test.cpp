// The requesters: their text rules called directly, the modality of the thread's windows,
// and each dialog opened for real and closed from a timer running inside its own loop.
#include "toolkit_test_support.h"

#include <commctrl.h>

#include <functional>
#include <string>

namespace kelp {
namespace {

using test::drainEvents;
using test::temporaryFolder;
using test::textOf;
using namespace std::string_literals;

// Checks the requesters in three layers. The text rules are called as plain functions, the window
// modality is tested as a scoped object, and the save and folder dialogs are really opened. An
// open dialog blocks its caller, so DialogDriver is constructed first: its timer ticks inside the
// dialog's message loop, finds the dialog and runs the test's action, which lets the requester
// return. The fixture supplies four windows that differ in visibility and enabled state, to show
// which ones a requester disables and gives back.
KELP_TOOLKIT_TEST_ENVIRONMENT();

// Each bar becomes a NUL and two NULs close the list, so an empty pattern gives just those two.
TEST(RequesterRules, PatternBecomesTheDialogFilterList) {
    struct Case {
        std::string pattern;
        // These are std::string with the s suffix because the text has NULs inside it. A plain C
        // string would end at the first one and the comparison would miss the rest.
        std::string filter;
    } cases[] = {
        {"Kelp Files (*.bin)|*.bin", "Kelp Files (*.bin)\0*.bin\0\0"s},
        {"Kelp|*.bin|All|*.*", "Kelp\0*.bin\0All\0*.*\0\0"s},
        {"", "\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(filterFromPattern(c.pattern), c.filter);
    }
}

// The backslash at the split belongs to neither part, except after a drive, where it stays with
// the folder. A path ending in a backslash is all folder: "C:\Work\" gives "C:\Work" and an empty
// name.
TEST(RequesterRules, DefaultPathSplitsAtTheLastBackslash) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\Work\\pack.bin", "C:\\Work", "pack.bin"},
        {"C:\\Work\\", "C:\\Work", ""},
        {"pack.bin", "", "pack.bin"},
        {"C:\\pack.bin", "C:\\", "pack.bin"}, // the drive's root, not its current folder
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DefaultPath split = splitDefaultPath(c.path);
        EXPECT_EQ(split.folder, c.folder);
        EXPECT_EQ(split.name, c.name);
    }
}

// The two rules run in opposite directions. The selection loses its final backslash unless it is a
// drive root, and the chosen folder gains one only if it has none, so "C:\" passes through both
// unchanged.
TEST(RequesterRules, FolderTextsAndTheirBackslashes) {
    struct Case {
        const char* in;
        const char* selection; // what the browser starts on
        const char* chosen;    // what a chosen folder comes back as
    } cases[] = {
        {"C:\\", "C:\\", "C:\\"},
        {"C:\\Data\\", "C:\\Data", "C:\\Data\\"},
        {"C:\\Data", "C:\\Data", "C:\\Data\\"},
        {"D:", "D:", "D:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(initialFolderSelection(c.in), c.selection);
        EXPECT_EQ(withTrailingBackslash(c.in), c.chosen);
    }
}

// The folder keeps its final backslash here, unlike the split above. A web address has only
// forward slashes and a bare name has none, so both give an empty folder.
TEST(RequesterRules, ShellWorkingFolderIsTheTargetsFolder) {
    EXPECT_EQ(workingFolderOf("C:\\docs\\readme.txt"), "C:\\docs\\");
    EXPECT_EQ(workingFolderOf("https://kelp.example/"), "");
    EXPECT_EQ(workingFolderOf("readme.txt"), "");
}

TEST(RequesterRules, OpeningSomethingThatDoesNotExistFails) {
    EXPECT_FALSE(openDocument("C:\\no such folder\\no such file.kelp-test"));
}

class RequesterTest : public ::testing::Test {
  protected:
    // One window for each way of being treated: the foreground window, an ordinary visible one, a
    // hidden one, and one disabled before the requester starts.
    void SetUp() override {
        main = openWindow(1, 0, 0, 300, 200, WS_POPUP, "main");
        other = openWindow(2, 320, 0, 100, 100, WS_POPUP, "other");
        hidden = openWindow(3, 0, 0, 100, 100, WS_POPUP | WINDOW_HIDDEN, "hidden");
        disabled = openWindow(4, 0, 0, 100, 100, WS_POPUP, "disabled");
        ASSERT_TRUE(main && other && hidden && disabled);
        EnableWindow(disabled, FALSE);
        SetForegroundWindow(main);
        SetActiveWindow(main);
        // The modality spares the foreground window, so the tests mean nothing unless main really
        // holds that place.
        ASSERT_EQ(GetForegroundWindow(), main);
        drainEvents();
    }
    void TearDown() override { test::closeTestWindows(); }
    HWND main = nullptr, other = nullptr, hidden = nullptr, disabled = nullptr;
};

TEST_F(RequesterTest, ModalityDisablesTheOtherVisibleWindowsForItsDuration) {
    {
        // The inner block ends the object's life, and its destructor is what enables the windows
        // again for the checks after the block.
        RequesterModality modality;
        EXPECT_TRUE(IsWindowEnabled(main)); // the foreground window is left to the dialog
        EXPECT_FALSE(IsWindowEnabled(other));
        EXPECT_TRUE(IsWindowEnabled(hidden));
        // Only windows that the modality disabled itself are listed. The window that was already
        // disabled is absent, which is why it is not enabled by mistake at the end.
        ASSERT_EQ(modality.disabledWindows().size(), 1u);
        EXPECT_EQ(modality.disabledWindows()[0], other);
    }
    EXPECT_TRUE(IsWindowEnabled(other));
    EXPECT_FALSE(IsWindowEnabled(disabled)); // it was disabled before, and stays so
}

// Runs `act` on the thread's dialog once it is up (and `ready` says so, when given), from a
// timer that the dialog's own message loop dispatches: the dialog makes its window inside a
// system call that gives no event of its own, so the timer looks for it. A dialog that never
// appears, or never gets ready, is given up after 400 ticks of 50 ms (20 s, far beyond any
// machine's start of a dialog), so that the test ends.
class DialogDriver {
  public:
    explicit DialogDriver(std::function<void(HWND)> act, std::function<bool(HWND)> ready = nullptr)
        : act_(std::move(act)), ready_(std::move(ready)) {
        instance = this;
        timer_ = SetTimer(nullptr, 0, 50, onTimer);
    }
    ~DialogDriver() {
        KillTimer(nullptr, timer_);
        instance = nullptr;
    }
    bool acted() const { return acted_; }

  private:
    static BOOL CALLBACK findDialog(HWND window, LPARAM found) {
        if (test::classNameOf(window) == "#32770" && IsWindowVisible(window)) {
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        }
        return TRUE;
    }
    static void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
        DialogDriver* self = instance;
        if (!self || self->acted_) return;
        HWND dialog = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
        if (dialog && (!self->ready_ || self->ready_(dialog))) {
            self->acted_ = true;
            self->act_(dialog);
        } else if (++self->ticks_ > 400) {
            self->acted_ = true; // never came up; end any loop still running
            PostQuitMessage(0);
        }
    }
    static inline DialogDriver* instance = nullptr;
    std::function<void(HWND)> act_;
    std::function<bool(HWND)> ready_;
    UINT_PTR timer_ = 0;
    int ticks_ = 0;
    bool acted_ = false;
};

// The save dialog's file name box (a combo box in the explorer-style dialog, else an edit);
// the name in UTF-8, typed as wide text.
void typeFileName(HWND dialog, const std::string& name) {
    const int boxes[] = {0x47c /* cmb13 */, 0x480 /* edt1 */};
    for (int box : boxes)
        if (HWND field = GetDlgItem(dialog, box)) {
            SetWindowTextW(field, test::wideOf(name).c_str());
            return;
        }
}

// Folder names within the ANSI code page and beyond it.
const char* const FOLDER_NAMES[] = {"R\u00e9cif", "\u039a\u03b5\u03bb\u03c0 \u6d77\u85fb"};

TEST_F(RequesterTest, SaveDialogGivesTheChosenPathAndEnablesTheWindowsAgain) {
    std::string folder = temporaryFolder();
    bool otherDisabledWhileOpen = false;
    std::string title;
    DialogDriver driver([&](HWND dialog) {
        // This has to be read while the dialog is up, since the windows are enabled again by the
        // time the requester returns.
        otherDisabledWhileOpen = !IsWindowEnabled(other);
        title = textOf(dialog);
        // Posted, not sent, so the timer callback finishes before the dialog handles the command
        // and closes.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0); // the default name is already there
    });
    std::string chosen =
        saveFileRequester("Save Kelp As", folder + "pack.bin", "Kelp Files (*.bin)|*.bin", 0);
    ASSERT_TRUE(driver.acted());
    EXPECT_EQ(chosen, folder + "pack.bin");
    EXPECT_EQ(title, "Save Kelp As");
    EXPECT_TRUE(otherDisabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(other));
}

TEST_F(RequesterTest, SaveDialogOpensInAFolderGivenWithATrailingBackslash) {
    std::string folder = temporaryFolder();
    DialogDriver driver([&](HWND dialog) {
        // The default path ends in a backslash and so offers no file name. The typed name has no
        // folder either, so the full path in the result shows which folder the dialog had open.
        typeFileName(dialog, "typed.bin");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    std::string chosen = saveFileRequester("Save", folder, "Kelp Files (*.bin)|*.bin", 0);
    ASSERT_TRUE(driver.acted());
    EXPECT_EQ(chosen, folder + "typed.bin");
}

// A folder and a name beyond ASCII, in the ANSI code page or not, go in and come back in
// UTF-8, never as the code page's best fit of them.
TEST_F(RequesterTest, SaveDialogGivesAnyNameInUtf8) {
    const test::ScratchFolder scratch("kelp requester");
    for (const char* folderName : FOLDER_NAMES) {
        SCOPED_TRACE(folderName);
        const std::string folder = scratch.file(folderName);
        ASSERT_TRUE(test::makeFolder(folder));
        const struct {
            const char* typed; // "" keeps the default name
            const char* expected;
        } cases[] = {{"", "caf\u00e9.bin"},
                     {"\u03a9mega \u30b1\u30eb\u30d7.bin", "\u03a9mega \u30b1\u30eb\u30d7.bin"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.expected);
            std::string title;
            DialogDriver driver([&](HWND dialog) {
                title = test::utf8TextOf(dialog);
                if (*c.typed) typeFileName(dialog, c.typed);
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            });
            const std::string chosen = saveFileRequester(
                "Save \u00e0 \u03a9", folder + "\\caf\u00e9.bin", "Kelp Files (*.bin)|*.bin", 0);
            ASSERT_TRUE(driver.acted());
            EXPECT_EQ(chosen, folder + "\\" + c.expected);
            EXPECT_EQ(title, "Save \u00e0 \u03a9");
        }
    }
}

TEST_F(RequesterTest, CancelledSaveDialogGivesNothing) {
    DialogDriver driver([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    // An empty string stands for cancelled, even though a default name was offered.
    EXPECT_EQ(saveFileRequester("Save", "pack.bin", "Kelp Files (*.bin)|*.bin", 0), "");
    ASSERT_TRUE(driver.acted());
    EXPECT_TRUE(IsWindowEnabled(other));
}

TEST_F(RequesterTest, FolderBrowserStartsOnTheGivenFolderAndAddsOneBackslash) {
    std::string folder = temporaryFolder(); // ends in a backslash
    bool otherDisabledWhileOpen = false;
    DialogDriver driver([&](HWND dialog) {
        otherDisabledWhileOpen = !IsWindowEnabled(other);
        // OK is pressed without choosing anything, so the result is the folder the browser started
        // on.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    std::string chosen = pathRequester("Select the folder", folder);
    ASSERT_TRUE(driver.acted());
    // The given folder already ends in a backslash, and the result must equal it exactly, with
    // neither a missing nor a doubled one.
    EXPECT_EQ(chosen, folder);
    EXPECT_TRUE(otherDisabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(other));
}

// The text of the item the folder browser's tree has selected, in UTF-8.
std::string selectedFolderName(HWND dialog) {
    HWND tree = FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr);
    if (!tree) return "";
    const auto item =
        reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return "";
    wchar_t text[MAX_PATH] = L"";
    TVITEMW wanted{};
    wanted.mask = TVIF_TEXT;
    wanted.hItem = item;
    wanted.pszText = text;
    wanted.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&wanted));
    return test::utf8Of(text);
}

// An empty folder of its own at the root of drive C:, removed when it ends. Under Wine the
// browser finds a new folder below the profile folder (where the temporary folder lies) only
// at times; at a drive's root always.
class RootFolder {
  public:
    explicit RootFolder(const std::string& name)
        : name_(name + "-" + std::to_string(GetCurrentProcessId())), path_("C:\\" + name_) {
        made_ = test::makeFolder(path_);
    }
    ~RootFolder() { RemoveDirectoryW(test::wideOf(path_).c_str()); }
    RootFolder(const RootFolder&) = delete;
    RootFolder& operator=(const RootFolder&) = delete;
    bool made() const { return made_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }

  private:
    std::string name_, path_;
    bool made_ = false;
};

TEST_F(RequesterTest, FolderBrowserGivesAnyFolderInUtf8) {
    for (const char* name : FOLDER_NAMES) {
        SCOPED_TRACE(name);
        const RootFolder folder(name);
        ASSERT_TRUE(folder.made());
        // OK once the browser has walked its tree down to the folder and selected it.
        DialogDriver driver(
            [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); },
            [&](HWND dialog) { return selectedFolderName(dialog) == folder.name(); });
        EXPECT_EQ(pathRequester("Select the folder", folder.path() + "\\"), folder.path() + "\\");
        ASSERT_TRUE(driver.acted());
    }
}

TEST_F(RequesterTest, FolderBrowserOnADriveRootKeepsItsBackslash) {
    DialogDriver driver([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(pathRequester("Select the folder", "C:\\"), "C:\\");
    ASSERT_TRUE(driver.acted());
}

TEST_F(RequesterTest, CancelledFolderBrowserGivesNothing) {
    DialogDriver driver([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(pathRequester("Select the folder", temporaryFolder()), "");
    ASSERT_TRUE(driver.acted());
}

// The message box shows its text and title as given, in UTF-8: a path beyond the code page
// reads as itself.
TEST_F(RequesterTest, TheErrorMessageShowsAnyNameAsItself) {
    const std::string title = "Kelp Creator \u00e9";
    const std::string text = "The package C:\\R\u00e9cif\\\u03a9mega \u6d77.bin was not saved.";
    std::string shownTitle, shownText;
    DialogDriver driver([&](HWND box) {
        shownTitle = test::utf8TextOf(box);
        // The text is the one static control that holds any text (the other is the icon).
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (test::classNameOf(child) == "Static" && GetWindowTextLengthW(child) > 0)
                shownText = test::utf8TextOf(child);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    showErrorMessage(main, title, text);
    ASSERT_TRUE(driver.acted());
    EXPECT_EQ(shownTitle, title);
    EXPECT_EQ(shownText, text);
}

} // namespace
} // namespace kelp
