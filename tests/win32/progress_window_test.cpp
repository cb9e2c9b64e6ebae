// The progress window: its place over the active window, caption, controls and bars, its
// close box as a cancel request, and replacement when opened again.
#include "ui/progress_window.h"

#include "toolkit_test_support.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace kelp {
namespace {

using test::childrenOf;
using test::clientRect;
using test::drainEvents;
using test::styleOf;
using test::textOf;
using test::windowRect;

KELP_TOOLKIT_TEST_ENVIRONMENT();

// Each test starts with one visible, active main window at a known place, because the progress
// window takes its position from whichever window is active when it opens.
class ProgressWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The main window, visible and active, off the screen's centre.
        main = openWindow(1, 40, 60, 588, 329, WS_POPUP, "Kelp Creator");
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its main window; TearDown still runs.
        ASSERT_NE(main, nullptr);
        SetForegroundWindow(main);
        SetActiveWindow(main);
        drainEvents();
        // Checked after the events are drained, since handling them could still move the
        // activation.
        ASSERT_EQ(GetActiveWindow(), main);
    }
    void TearDown() override { test::closeTestWindows(); }
    HWND main = nullptr;
};

TEST_F(ProgressWindowTest, OpensShownAndCentredOverTheActiveWindow) {
    // A popup without a frame has an outer size equal to its requested size: 40 + 588 = 628 and 60
    // + 329 = 389. The centre worked out below relies on these edges.
    const RECT over = windowRect(main);
    ASSERT_EQ(over.left, 40);
    ASSERT_EQ(over.top, 60);
    ASSERT_EQ(over.right, 628);
    ASSERT_EQ(over.bottom, 389);
    HWND progress = openProgressWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(windowHandle(PROGRESS_WINDOW), progress);
    EXPECT_EQ(textOf(progress), "Adding Files...");
    EXPECT_TRUE(IsWindowVisible(progress));

    const DWORD style = styleOf(progress);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
    // non-zero test would pass with a border alone.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_POPUP), 0u);
    EXPECT_EQ(clientRect(progress).right, 311);
    EXPECT_EQ(clientRect(progress).bottom, 70);

    // Centred on the main window's centre, (40 + 588 / 2, 60 + 329 / 2) = (334, 224), by its
    // outer size: the frame and the caption count.
    const RECT outer = windowRect(progress);
    const LONG width = outer.right - outer.left, height = outer.bottom - outer.top;
    ASSERT_GT(height, 70) << "a caption";
    // Both halves are whole-number divisions, so an odd width rounds down: 317 would give 334 -
    // 158 = 176.
    EXPECT_EQ(outer.left, 334 - width / 2);
    EXPECT_EQ(outer.top, 224 - height / 2);
    // Not modal: the main window stays usable.
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(ProgressWindowTest, HoldsAnUntitledFrameAndTwoEmptyBarsOfPercent) {
    HWND progress = openProgressWindow();
    ASSERT_NE(progress, nullptr);
    const std::vector<HWND> children = childrenOf(progress);
    // Fatal, because the loop below indexes the children by position and would read past the end
    // if there were fewer.
    ASSERT_EQ(children.size(), 3u);

    struct Expected {
        int control;
        const char* className;
        RECT place; // x, y, width, height
    };
    // The bars lie inside the frame: they span 15 to 295 across, within its 5 to 305, and end at
    // 55, above its bottom edge at 65.
    const Expected expected[] = {
        {PROGRESS_FRAME, "Button", {5, 0, 300, 65}},
        {PROGRESS_FILE_BAR, PROGRESS_CLASSA, {15, 20, 280, 15}},
        {PROGRESS_TOTAL_BAR, PROGRESS_CLASSA, {15, 40, 280, 15}},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.control);
        HWND control = controlHandle(e.control);
        ASSERT_EQ(control, children[i]) << "creation order";
        test::expectControl(control, e.control, e.className, e.place);
        EXPECT_EQ(styleOf(control) & WS_TABSTOP, 0u);
        EXPECT_EQ(textOf(control), "");
    }
    // Button types are numbers sharing the same low bits, not separate flags, so the type is
    // masked out and compared whole.
    EXPECT_EQ(styleOf(controlHandle(PROGRESS_FRAME)) & BS_TYPEMASK,
              static_cast<DWORD>(BS_GROUPBOX));
    for (int bar : {PROGRESS_FILE_BAR, PROGRESS_TOTAL_BAR}) {
        PBRANGE range{};
        SendMessageA(controlHandle(bar), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(range.iLow, 0);
        EXPECT_EQ(range.iHigh, 100);
        EXPECT_EQ(SendMessageA(controlHandle(bar), PBM_GETPOS, 0, 0), 0);
    }
    // The builder sets whole percentages.
    setControlState(PROGRESS_TOTAL_BAR, 75);
    EXPECT_EQ(SendMessageA(controlHandle(PROGRESS_TOTAL_BAR), PBM_GETPOS, 0, 0), 75);
}

TEST_F(ProgressWindowTest, TheCloseBoxAsksToCancelAndTheWindowStays) {
    HWND progress = openProgressWindow();
    ASSERT_NE(progress, nullptr);
    // Clears what opening the window queued, so the close event awaited below comes from the
    // posted command.
    drainEvents();
    PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(test::pollUntil(EVENT_CLOSE));
    // The main window is open too, so the event's kind alone would not tell which window was asked
    // to close.
    EXPECT_EQ(eventWindow(), PROGRESS_WINDOW);
    // Default handling of WM_CLOSE destroys a window; here it must survive until closeWindow is
    // called for it.
    EXPECT_TRUE(IsWindow(progress));
    EXPECT_TRUE(IsWindowVisible(progress));
    closeWindow(PROGRESS_WINDOW);
    EXPECT_FALSE(IsWindow(progress));
}

TEST_F(ProgressWindowTest, OpeningAgainReplacesTheOpenOne) {
    HWND first = openProgressWindow();
    ASSERT_NE(first, nullptr);
    // A non-zero position makes the final check meaningful: reading 0 afterwards shows a new bar,
    // not the old one carried over.
    setControlState(PROGRESS_FILE_BAR, 60);
    HWND second = openProgressWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(windowHandle(PROGRESS_WINDOW), second);
    EXPECT_EQ(SendMessageA(controlHandle(PROGRESS_FILE_BAR), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(childrenOf(second).size(), 3u);
}

} // namespace
} // namespace kelp
