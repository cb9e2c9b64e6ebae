// Window and folder utilities: presenting and hiding, the topmost band, modality over
// numbered windows, and the current and temporary folders.
#include "skin/window_utilities.h"

#include "toolkit_test_support.h"

#include <string>
#include <vector>

namespace kelp {
namespace {

using test::drainEvents;
using test::exStyleOf;
using test::windowRect;

KELP_TOOLKIT_TEST_ENVIRONMENT();

class WindowUtilitiesTest : public ::testing::Test {
  protected:
    void TearDown() override { test::closeTestWindows(); }
    // A visible captioned window at its own place, so that windows do not cover each other.
    static HWND openShown(int window) {
        HWND handle = openWindow(window, 30 + 60 * window, 30 + 40 * window, 240, 120,
                                 WS_CAPTION | WS_SYSMENU, "window " + std::to_string(window));
        drainEvents();
        return handle;
    }
};

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(WindowUtilitiesTest, PresentOnAVisibleWindowRepaintsItAndItsControlsAtOnce) {
    HWND window = openShown(1);
    ASSERT_TRUE(beginControls(window));
    HWND label = createText(3, 10, 10, 100, 20, "label");
    UpdateWindow(window);
    // Both are left needing a repaint; no message is let through before presentWindow returns.
    InvalidateRect(window, nullptr, TRUE);
    InvalidateRect(label, nullptr, TRUE);
    ASSERT_TRUE(GetUpdateRect(label, nullptr, FALSE));
    presentWindow(1, 0);
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
    EXPECT_FALSE(GetUpdateRect(label, nullptr, FALSE));
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(WindowUtilitiesTest, PresentShowsAHiddenWindowAndHidesOnRequest) {
    HWND window = openWindow(2, 50, 50, 200, 100, WINDOW_HIDDEN | WS_CAPTION, "two");
    ASSERT_FALSE(IsWindowVisible(window));
    presentWindow(2, 1); // already hidden: stays hidden
    EXPECT_FALSE(IsWindowVisible(window));
    presentWindow(2, 0);
    EXPECT_TRUE(IsWindowVisible(window));
    presentWindow(2, 1);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(WindowUtilitiesTest, TopmostNeitherMovesNorActivates) {
    HWND other = openShown(2);
    HWND main = openShown(1);
    SetForegroundWindow(main);
    SetActiveWindow(main);
    drainEvents();
    ASSERT_EQ(GetActiveWindow(), main);
    const RECT before = windowRect(other);
    makeTopmost(2);
    drainEvents();
    EXPECT_TRUE(exStyleOf(other) & WS_EX_TOPMOST);
    EXPECT_FALSE(exStyleOf(main) & WS_EX_TOPMOST);
    EXPECT_TRUE(sameRect(windowRect(other), before));
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetForegroundWindow(), main);
}

struct ModalCase {
    const char* name;
    std::vector<int> open;
    int window;
    int lastWindow;
    std::vector<int> disabled; // every other open window stays enabled
};

TEST_F(WindowUtilitiesTest, BeginModalDisablesTheOpenWindowsInRangeExceptTheModalOne) {
    const ModalCase cases[] = {
        {"About over the main window", {1, 2}, 2, 5, {1}},
        {"a window past the range stays enabled", {1, 2, 7}, 2, 5, {1}},
        {"the modal window outside the range", {0, 1, 7}, 7, 5, {0, 1}},
        {"the modal window past lastWindow", {1, 3}, 3, 1, {1}},
        {"no other window", {2}, 2, 5, {}},
    };
    for (const ModalCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n : c.open)
            ASSERT_TRUE(openShown(n));
        beginModal(c.window, c.lastWindow);
        for (int n : c.open) {
            bool shouldBeDisabled = false;
            for (int d : c.disabled)
                shouldBeDisabled |= d == n;
            EXPECT_EQ(IsWindowEnabled(windowHandle(n)) == FALSE, shouldBeDisabled)
                << "window " << n;
        }
        closeAllWindows();
        drainEvents();
    }
}

TEST_F(WindowUtilitiesTest, EndModalEnablesAndBringsTheWindowToTheFront) {
    HWND main = openShown(1);
    openShown(2);
    beginModal(2, 5);
    ASSERT_FALSE(IsWindowEnabled(main));
    closeWindow(2);
    // Something else is in front when the modal window has gone.
    HWND other = openShown(4);
    SetForegroundWindow(other);
    drainEvents();
    ASSERT_EQ(GetForegroundWindow(), other);
    EnableWindow(other, FALSE);
    endModal(1, 5);
    drainEvents();
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_TRUE(IsWindowEnabled(other)); // in range and open: enabled again
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_EQ(GetActiveWindow(), main);
}

// The current folder, restored after each case.
class CurrentFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t here[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, here);
        saved = here;
    }
    void TearDown() override { SetCurrentDirectoryW(saved.c_str()); }
    std::wstring saved;
};

TEST_F(CurrentFolderTest, EndsInExactlyOneBackslash) {
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_EQ(currentFolder(), "C:\\");

    const test::ScratchFolder folder("kelp folder probe");
    ASSERT_TRUE(SetCurrentDirectoryA(folder.path().c_str()));
    EXPECT_EQ(currentFolder(), folder.path() + "\\");
    // Out of it again, so that it can be removed.
    SetCurrentDirectoryA("C:\\");
}

// Whatever its name, within the ANSI code page or beyond it: in UTF-8, as the program keeps
// paths, never the code page's best fit of it.
TEST_F(CurrentFolderTest, IsGivenInUtf8WhateverItsName) {
    const test::ScratchFolder scratch("kelp folder probe");
    const char* names[] = {"Jos\u00e9", "\u039a\u03b5\u03bb\u03c0", "\u6d77\u85fb",
                           "reef \U0001F30A"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string folder = scratch.file(name);
        ASSERT_TRUE(test::makeFolder(folder));
        ASSERT_TRUE(SetCurrentDirectoryW(test::wideOf(folder).c_str()));
        EXPECT_EQ(currentFolder(), folder + "\\");
        SetCurrentDirectoryA("C:\\");
    }
}

TEST(TempFolder, IsTheSystemsTemporaryFolderWithItsBackslash) {
    {
        test::TemporaryVariable tmp(L"C:\\kelp temp probe");
        ASSERT_TRUE(tmp.set());
        EXPECT_EQ(tempFolder(), "C:\\kelp temp probe\\");
    }
    wchar_t system[MAX_PATH + 1] = L"";
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, system), 0u);
    EXPECT_EQ(tempFolder(), test::utf8Of(system));
}

// A user named José has his temporary folder under that name; another user's name may lie
// beyond the ANSI code page.
TEST(TempFolder, IsGivenInUtf8WhateverItsName) {
    const struct {
        const wchar_t* variable;
        const char* folder;
    } cases[] = {
        {L"C:\\users\\Jos\u00e9\\Temp", "C:\\users\\Jos\u00e9\\Temp\\"},
        {L"C:\\users\\\u039a\u03b5\u03bb\u03c0\\Temp\\",
         "C:\\users\\\u039a\u03b5\u03bb\u03c0\\Temp\\"},
        {L"C:\\\u6d77\u85fb", "C:\\\u6d77\u85fb\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        test::TemporaryVariable tmp(c.variable);
        ASSERT_TRUE(tmp.set());
        EXPECT_EQ(tempFolder(), c.folder);
    }
}

// Stand-ins for the system calls, for the answers the system rarely gives: the query writes
// `fakePath` when it fits and answers `fakeAnswer`, or what the system would when HONEST.
constexpr DWORD HONEST = 0xFFFFFFFF;
std::wstring fakePath;
DWORD fakeAnswer = HONEST;

DWORD WINAPI fakeQuery(DWORD length, LPWSTR buffer) {
    const bool fits = fakePath.size() + 1 <= length;
    if (fits) {
        fakePath.copy(buffer, fakePath.size());
        buffer[fakePath.size()] = L'\0';
    }
    if (fakeAnswer != HONEST) return fakeAnswer;
    return static_cast<DWORD>(fits ? fakePath.size() : fakePath.size() + 1);
}

TEST(FolderWithBackslash, AnswersEmptyForAFailureOrAPathThatDoesNotFit) {
    struct Case {
        const char* name;
        std::wstring path;
        DWORD answer;
        std::string expected;
    };
    const std::wstring longest(511, L'a'); // with its terminator it just fits the 512
    const Case cases[] = {
        {"plain folder", L"D:\\data", HONEST, "D:\\data\\"},
        {"drive root", L"D:\\", HONEST, "D:\\"},
        {"511 characters fit", longest, HONEST, std::string(511, 'a') + "\\"},
        {"512 characters do not fit", std::wstring(512, L'a'), HONEST, ""},
        {"far too long", std::wstring(900, L'a'), HONEST, ""},
        {"the call fails", L"D:\\x", 0, ""},
        // Counted in characters, not in the UTF-8 bytes they take.
        {"511 characters beyond ASCII fit", std::wstring(511, L'\u00e9'), HONEST,
         test::utf8Of(std::wstring(511, L'\u00e9')) + "\\"},
        {"a name beyond the code page", L"D:\\R\u00e9cif \u03a9", HONEST,
         "D:\\R\u00e9cif \u03a9\\"},
        {"a lone surrogate names no UTF-8 path", L"D:\\x\xD800y", HONEST, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakePath = c.path;
        fakeAnswer = c.answer;
        EXPECT_EQ(folderWithBackslash(fakeQuery), c.expected);
    }
}

} // namespace
} // namespace kelp
