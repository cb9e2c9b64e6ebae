// Tab and Shift+Tab through the window's shortcut table: creation order, wrap-around at
// both ends, disabled and hidden controls skipped, a rich edit keeping its Tab.
#include "toolkit_test_support.h"

namespace kelp {
namespace {

using test::drainEvents;
using test::pressKey;

KELP_TOOLKIT_TEST_ENVIRONMENT();

class FocusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = openWindow(1, 0, 0, 400, 300, WS_POPUP, "focus");
        ASSERT_NE(window, nullptr);
        beginControls(window);
        createStringField(4, 10, 10, 100, 20, "");     // tab stop
        createText(3, 10, 40, 100, 20, "not a stop");  // no WS_TABSTOP
        createCheckBox(5, 10, 70, 100, 20, "box");     // tab stop
        createStringField(6, 10, 100, 100, 20, "");    // disabled below
        createCheckBox(9, 10, 130, 100, 20, "hidden"); // hidden below
        createTrackBar(7, 10, 160, 100, 20, 0, 9, 0);  // tab stop
        disableControl(6, 1);
        ShowWindow(controlHandle(9), SW_HIDE);
        SetForegroundWindow(window);
        SetActiveWindow(window);
        ASSERT_EQ(GetActiveWindow(), window);
        drainEvents();
    }
    void TearDown() override { test::closeTestWindows(); }
    // The control number of the focused window, or -1.
    static int focused() {
        HWND focus = GetFocus();
        return focus ? GetDlgCtrlID(focus) : -1;
    }
    HWND window = nullptr;
};

TEST_F(FocusTest, TabFollowsCreationOrderAndWrapsToTheFirst) {
    focusControl(4);
    ASSERT_EQ(focused(), 4);
    const int expected[] = {5, 7, 4, 5};
    for (int control : expected) {
        pressKey(VK_TAB);
        EXPECT_EQ(focused(), control);
    }
}

TEST_F(FocusTest, ShiftTabGoesBackAndWrapsToTheLast) {
    focusControl(4);
    const int expected[] = {7, 5, 4, 7};
    for (int control : expected) {
        pressKey(VK_TAB, true);
        EXPECT_EQ(focused(), control);
    }
}

TEST_F(FocusTest, WithoutFocusInsideTabTakesTheFirstAndShiftTabTheLast) {
    SetFocus(window);
    pressKey(VK_TAB);
    EXPECT_EQ(focused(), 4);
    SetFocus(window);
    pressKey(VK_TAB, true);
    EXPECT_EQ(focused(), 7);
}

TEST_F(FocusTest, ControlsBecomeStopsAgainWhenEnabledAndShown) {
    disableControl(6, 0);
    ShowWindow(controlHandle(9), SW_SHOW);
    focusControl(5);
    pressKey(VK_TAB);
    EXPECT_EQ(focused(), 6);
    pressKey(VK_TAB);
    EXPECT_EQ(focused(), 9);
}

// Another window active for a while (a dialog) takes the focus along; when it goes, the
// focus comes back to the control that had it, unless that control can no longer take it.
TEST_F(FocusTest, TheFocusComesBackAfterAnotherWindowWasActive) {
    struct Case {
        const char* what;
        void (*meanwhile)(); // done while the other window is active
        int focusAfter;      // 0: the window itself, no control
    } cases[] = {
        {"nothing changed", [] {}, 5},
        {"the control disabled", [] { disableControl(5, 1); }, 0},
        {"the control hidden", [] { ShowWindow(controlHandle(5), SW_HIDE); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disableControl(5, 0);
        ShowWindow(controlHandle(5), SW_SHOW);
        focusControl(5);
        ASSERT_EQ(focused(), 5);
        HWND other = openWindow(2, 200, 200, 100, 60, WS_POPUP, "other");
        ASSERT_NE(other, nullptr);
        SetActiveWindow(other);
        ASSERT_EQ(GetActiveWindow(), other);
        EXPECT_NE(GetFocus(), controlHandle(5));
        c.meanwhile();
        closeWindow(2);
        drainEvents();
        EXPECT_EQ(GetActiveWindow(), window);
        EXPECT_EQ(focused(), c.focusAfter);
    }
    disableControl(5, 0);
    ShowWindow(controlHandle(5), SW_SHOW);
}

TEST_F(FocusTest, ARichEditKeepsAPlainTab) {
    ASSERT_NE(LoadLibraryA("riched20.dll"), nullptr);
    HWND rich = CreateWindowExA(0, "RichEdit20A", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 150, 10,
                                100, 20, window, reinterpret_cast<HMENU>(30), nullptr, nullptr);
    ASSERT_NE(rich, nullptr);
    SetFocus(rich);
    pressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), rich);
    pressKey(VK_TAB, true); // Shift+Tab still leaves it
    EXPECT_EQ(focused(), 7);
}

} // namespace
} // namespace kelp
