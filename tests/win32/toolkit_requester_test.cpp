// The requesters: their text rules called directly, the modality of the thread's windows,
// and each dialog opened for real and closed from a timer running inside its own loop.
#include "toolkit_test_support.h"

#include <functional>
#include <string>

namespace kelp {
namespace {

using test::drainEvents;
using test::temporaryFolder;
using test::textOf;
using namespace std::string_literals;

KELP_TOOLKIT_TEST_ENVIRONMENT();

TEST(RequesterRules, PatternBecomesTheDialogFilterList) {
    struct Case {
        std::string pattern;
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
    void SetUp() override {
        main = openWindow(1, 0, 0, 300, 200, WS_POPUP, "main");
        other = openWindow(2, 320, 0, 100, 100, WS_POPUP, "other");
        hidden = openWindow(3, 0, 0, 100, 100, WS_POPUP | WINDOW_HIDDEN, "hidden");
        disabled = openWindow(4, 0, 0, 100, 100, WS_POPUP, "disabled");
        ASSERT_TRUE(main && other && hidden && disabled);
        EnableWindow(disabled, FALSE);
        SetForegroundWindow(main);
        SetActiveWindow(main);
        ASSERT_EQ(GetForegroundWindow(), main);
        drainEvents();
    }
    void TearDown() override { test::closeTestWindows(); }
    HWND main = nullptr, other = nullptr, hidden = nullptr, disabled = nullptr;
};

TEST_F(RequesterTest, ModalityDisablesTheOtherVisibleWindowsForItsDuration) {
    {
        RequesterModality modality;
        EXPECT_TRUE(IsWindowEnabled(main)); // the foreground window is left to the dialog
        EXPECT_FALSE(IsWindowEnabled(other));
        EXPECT_TRUE(IsWindowEnabled(hidden));
        ASSERT_EQ(modality.disabledWindows().size(), 1u);
        EXPECT_EQ(modality.disabledWindows()[0], other);
    }
    EXPECT_TRUE(IsWindowEnabled(other));
    EXPECT_FALSE(IsWindowEnabled(disabled)); // it was disabled before, and stays so
}

// Runs `act` on the thread's dialog once it is up, from a timer that the dialog's own message
// loop dispatches: the dialog makes its window inside a system call that gives no event of
// its own, so the timer looks for it. A dialog that never appears is given up after 400 ticks
// of 50 ms (20 s, far beyond any machine's start of a dialog), so that the test ends.
class DialogDriver {
  public:
    explicit DialogDriver(std::function<void(HWND)> act) : act_(std::move(act)) {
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
        if (dialog) {
            self->acted_ = true;
            self->act_(dialog);
        } else if (++self->ticks_ > 400) {
            self->acted_ = true; // never came up; end any loop still running
            PostQuitMessage(0);
        }
    }
    static inline DialogDriver* instance = nullptr;
    std::function<void(HWND)> act_;
    UINT_PTR timer_ = 0;
    int ticks_ = 0;
    bool acted_ = false;
};

// The save dialog's file name box (a combo box in the explorer-style dialog, else an edit).
void typeFileName(HWND dialog, const char* name) {
    const int boxes[] = {0x47c /* cmb13 */, 0x480 /* edt1 */};
    for (int box : boxes)
        if (HWND field = GetDlgItem(dialog, box)) {
            SetWindowTextA(field, name);
            return;
        }
}

TEST_F(RequesterTest, SaveDialogGivesTheChosenPathAndEnablesTheWindowsAgain) {
    std::string folder = temporaryFolder();
    bool otherDisabledWhileOpen = false;
    std::string title;
    DialogDriver driver([&](HWND dialog) {
        otherDisabledWhileOpen = !IsWindowEnabled(other);
        title = textOf(dialog);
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
        typeFileName(dialog, "typed.bin");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    std::string chosen = saveFileRequester("Save", folder, "Kelp Files (*.bin)|*.bin", 0);
    ASSERT_TRUE(driver.acted());
    EXPECT_EQ(chosen, folder + "typed.bin");
}

TEST_F(RequesterTest, CancelledSaveDialogGivesNothing) {
    DialogDriver driver([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(saveFileRequester("Save", "pack.bin", "Kelp Files (*.bin)|*.bin", 0), "");
    ASSERT_TRUE(driver.acted());
    EXPECT_TRUE(IsWindowEnabled(other));
}

TEST_F(RequesterTest, FolderBrowserStartsOnTheGivenFolderAndAddsOneBackslash) {
    std::string folder = temporaryFolder(); // ends in a backslash
    bool otherDisabledWhileOpen = false;
    DialogDriver driver([&](HWND dialog) {
        otherDisabledWhileOpen = !IsWindowEnabled(other);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    std::string chosen = pathRequester("Select the folder", folder);
    ASSERT_TRUE(driver.acted());
    EXPECT_EQ(chosen, folder);
    EXPECT_TRUE(otherDisabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(other));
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

} // namespace
} // namespace kelp
