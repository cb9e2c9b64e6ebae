// Top-level windows: class, flag rules, client size, placement, reuse and closing.
#include "toolkit_test_support.h"

#include <string>

namespace kelp {
namespace {

using test::classNameOf;
using test::clientRect;
using test::styleOf;
using test::windowRect;

KELP_TOOLKIT_TEST_ENVIRONMENT();

constexpr DWORD CAPTIONED = WS_CAPTION | WS_SYSMENU;

class WindowTest : public ::testing::Test {
  protected:
    void TearDown() override { test::closeTestWindows(); }
};

TEST_F(WindowTest, RegistersAClassNamedAfterTheNumber) {
    HWND window = openWindow(7, 10, 20, 200, 100, WINDOW_HIDDEN, "Seven");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(classNameOf(window), "WindowClass_7");
    // Compared whole, not masked: a class with a further style bit, such as CS_HREDRAW, fails
    // here.
    EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), CS_DBLCLKS);
    // A class may name a system colour instead of a brush, as the colour index plus one; the one
    // keeps index 0 apart from no brush at all.
    EXPECT_EQ(GetClassLongPtrA(window, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
    // This program carries no icon resource 1; the window opens all the same.
    EXPECT_EQ(GetClassLongPtrA(window, GCLP_HICON), 0);
    EXPECT_EQ(test::textOf(window), "Seven");
    EXPECT_EQ(windowHandle(7), window);
    EXPECT_EQ(currentWindowHandle(), window);
    EXPECT_TRUE(windowExists(7));
    EXPECT_EQ(windowNumberOf(window), 7);
}

struct FlagCase {
    const char* name;
    uint32_t flags;
    DWORD present; // style bits the window must have
    DWORD absent;  // style bits it must not have
    bool visible;
};

TEST_F(WindowTest, FlagsSelectCaptionAndVisibility) {
    // Without any window style bit the window gets a caption, also when only toolkit bits such as
    // WINDOW_HIDDEN are set. Once a style is given, as with WS_POPUP, no caption is added.
    const FlagCase cases[] = {
        {"none", 0, WS_CAPTION, 0, true},
        {"only hidden", WINDOW_HIDDEN, WS_CAPTION, 0, false},
        {"only centring", WINDOW_CENTRE_SCREEN, WS_CAPTION, 0, true},
        {"popup", WS_POPUP, WS_POPUP, WS_CAPTION, true},
        {"hidden popup", WS_POPUP | WINDOW_HIDDEN | WINDOW_CENTRE_SCREEN, WS_POPUP, WS_CAPTION,
         false},
        {"captioned", CAPTIONED | WINDOW_HIDDEN | WINDOW_CENTRE_ACTIVE, CAPTIONED,
         WS_THICKFRAME | WS_MINIMIZEBOX, false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row opens number 1 again, which replaces the window of the row before, so the loop
        // needs no closeWindow.
        HWND window = openWindow(1, 0, 0, 120, 80, c.flags, "flags");
        ASSERT_NE(window, nullptr);
        // The whole mask is compared because WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME: a
        // window with a border alone would pass a plain non-zero test.
        EXPECT_EQ(styleOf(window) & c.present, c.present);
        EXPECT_EQ(styleOf(window) & c.absent, 0u);
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible);
        // The centring bits are the toolkit's, not window styles.
        EXPECT_EQ(styleOf(window) & (WINDOW_CENTRE_SCREEN | WINDOW_CENTRE_ACTIVE), 0u);
    }
}

TEST_F(WindowTest, MaximisedShowOnlyWhenNotHidden) {
    HWND shown = openWindow(1, 0, 0, 120, 80, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, "max");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(IsZoomed(shown));
    EXPECT_TRUE(IsWindowVisible(shown));
    HWND hidden = openWindow(2, 0, 0, 120, 80, WS_OVERLAPPEDWINDOW | WINDOW_HIDDEN, "hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(IsWindowVisible(hidden));
}

TEST_F(WindowTest, ClientAreaHasTheRequestedSizeAndCornerIsAsGiven) {
    // Three frames around one client size: the caption that flags 0 bring, no frame, and a popup
    // with a caption. The outer size may differ, the client size and the corner may not.
    for (uint32_t flags : {uint32_t{0}, uint32_t{WS_POPUP}, uint32_t{CAPTIONED | WS_POPUP}}) {
        SCOPED_TRACE(flags);
        HWND window = openWindow(1, 33, 44, 311, 70, flags, "size");
        ASSERT_NE(window, nullptr);
        RECT client = clientRect(window);
        EXPECT_EQ(client.right, 311);
        EXPECT_EQ(client.bottom, 70);
        RECT outer = windowRect(window);
        EXPECT_EQ(outer.left, 33);
        EXPECT_EQ(outer.top, 44);
    }
}

// The expected places below are worked out for the test display's 1024 x 768 screen, whose
// centre is (512, 384); each half is rounded down on its own.
::testing::AssertionResult onTheTestDisplay() {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (width == 1024 && height == 768) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "screen " << width << " x " << height;
}

SIZE outerSizeOf(HWND window) {
    const RECT rect = windowRect(window);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

TEST_F(WindowTest, CentresOnTheScreen) {
    ASSERT_TRUE(onTheTestDisplay());
    struct Case {
        int width, height;
        POINT corner;
    } cases[] = {
        {588, 329, {218, 220}}, // 512 - 294, 384 - 164
        {101, 51, {462, 359}},  // 512 - 50, 384 - 25 (not (1024 - 101) / 2 = 461)
        {1324, 968, {0, 0}},    // larger than the screen: held to its corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The main window's flags: a hidden pop-up centred on the screen; x and y are ignored.
        HWND window = openWindow(1, 72, 86, c.width, c.height, 0x90000001, "centred");
        ASSERT_NE(window, nullptr);
        const RECT rect = windowRect(window);
        EXPECT_EQ(rect.left, c.corner.x);
        EXPECT_EQ(rect.top, c.corner.y);
    }
    // A captioned window is centred by its outer size, frame and caption included.
    HWND captioned =
        openWindow(2, 5, 5, 311, 70, CAPTIONED | WINDOW_HIDDEN | WINDOW_CENTRE_SCREEN, "framed");
    ASSERT_NE(captioned, nullptr);
    const SIZE outer = outerSizeOf(captioned);
    ASSERT_GT(outer.cy, 70) << "a caption";
    EXPECT_EQ(windowRect(captioned).left, 512 - outer.cx / 2);
    EXPECT_EQ(windowRect(captioned).top, 384 - outer.cy / 2);
}

TEST_F(WindowTest, CentresOnTheActiveWindow) {
    // The active window spans (100, 120) to (688, 449): its centre is (394, 284).
    HWND main = openWindow(1, 100, 120, 588, 329, WS_POPUP, "main");
    ASSERT_NE(main, nullptr);
    struct Case {
        const char* name;
        uint32_t flags;
        int width, height;
    } cases[] = {
        {"pop-up", WS_POPUP | WINDOW_HIDDEN | WINDOW_CENTRE_ACTIVE, 101, 51},
        // Centring on the active window wins when both centring flags are given.
        {"pop-up, both flags",
         WS_POPUP | WINDOW_HIDDEN | WINDOW_CENTRE_ACTIVE | WINDOW_CENTRE_SCREEN, 101, 51},
        {"progress window", 0x10C80002, 311, 70},
        {"progress window, both flags", 0x10C80003, 311, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetActiveWindow(main);
        ASSERT_EQ(GetActiveWindow(), main);
        HWND opened = openWindow(3, 134, 103, c.width, c.height, c.flags, "Adding Files...");
        ASSERT_NE(opened, nullptr);
        const SIZE outer = outerSizeOf(opened);
        if (c.flags & WS_POPUP) {
            ASSERT_EQ(outer.cx, 101);
            ASSERT_EQ(outer.cy, 51);
            // 394 - 50, 284 - 25
            EXPECT_EQ(windowRect(opened).left, 344);
            EXPECT_EQ(windowRect(opened).top, 259);
        } else {
            ASSERT_GT(outer.cy, c.height) << "a caption";
            EXPECT_EQ(windowRect(opened).left, 394 - outer.cx / 2);
            EXPECT_EQ(windowRect(opened).top, 284 - outer.cy / 2);
        }
    }
}

TEST_F(WindowTest, CentringOnTheActiveWindowNeverGoesNegative) {
    // A 400 x 300 pop-up over a 50 x 40 active window: each coordinate on its own is raised
    // to 0 when the centred place would be off the screen.
    struct Case {
        const char* name;
        POINT activeCorner;
        POINT expected;
    } cases[] = {
        {"both raised", {0, 0}, {0, 0}},  // (25 - 200, 20 - 150)
        {"y raised", {300, 0}, {125, 0}}, // (325 - 200, 20 - 150)
        {"x raised", {0, 500}, {0, 370}}, // (25 - 200, 520 - 150)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND small = openWindow(1, c.activeCorner.x, c.activeCorner.y, 50, 40, WS_POPUP, "small");
        ASSERT_NE(small, nullptr);
        SetActiveWindow(small);
        ASSERT_EQ(GetActiveWindow(), small);
        HWND big = openWindow(2, 0, 0, 400, 300, WS_POPUP | WINDOW_CENTRE_ACTIVE, "big");
        ASSERT_NE(big, nullptr);
        const RECT rect = windowRect(big);
        EXPECT_EQ(rect.left, c.expected.x);
        EXPECT_EQ(rect.top, c.expected.y);
    }
}

TEST_F(WindowTest, CentringOnTheActiveWindowWithoutOneUsesTheScreen) {
    ASSERT_TRUE(onTheTestDisplay());
    SetActiveWindow(nullptr);
    ASSERT_EQ(GetActiveWindow(), nullptr);
    HWND window =
        openWindow(2, 5, 5, 307, 142, WS_POPUP | WINDOW_HIDDEN | WINDOW_CENTRE_ACTIVE, "");
    ASSERT_NE(window, nullptr);
    const RECT rect = windowRect(window);
    EXPECT_EQ(rect.left, 359); // 512 - 153
    EXPECT_EQ(rect.top, 313);  // 384 - 71
}

TEST_F(WindowTest, OpeningANumberInUseReplacesTheWindow) {
    HWND first = openWindow(4, 0, 0, 100, 100, WINDOW_HIDDEN, "first");
    HWND second = openWindow(4, 0, 0, 100, 100, WINDOW_HIDDEN, "second");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(windowHandle(4), second);
}

TEST_F(WindowTest, ClosingDestroysTheWindowAndItsClass) {
    HWND window = openWindow(5, 0, 0, 100, 100, 0, "closing");
    ASSERT_NE(window, nullptr);
    closeWindow(5);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(windowExists(5));
    EXPECT_EQ(windowHandle(5), nullptr);
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    // A class cannot be unregistered while a window of it exists, so its absence also shows that
    // the window was destroyed first.
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), "WindowClass_5", &info));
    closeWindow(5); // a number that is not open: nothing happens
    closeWindow(99);
    EXPECT_FALSE(windowExists(-1));
}

TEST_F(WindowTest, ResizeKeepsThePlaceAndSetsTheClientArea) {
    HWND window = openWindow(1, 40, 50, 100, 100, CAPTIONED, "resize");
    ASSERT_NE(window, nullptr);
    // Takes no number: it acts on the current window, here the one just opened.
    resizeWindow(250, 120);
    RECT client = clientRect(window);
    EXPECT_EQ(client.right, 250);
    EXPECT_EQ(client.bottom, 120);
    RECT outer = windowRect(window);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 50);
}

TEST_F(WindowTest, UseWindowAndHideWindow) {
    HWND one = openWindow(1, 0, 0, 100, 100, WINDOW_HIDDEN, "one");
    HWND two = openWindow(2, 0, 0, 100, 100, WINDOW_HIDDEN, "two");
    EXPECT_EQ(currentWindowHandle(), two);
    useWindow(1);
    EXPECT_EQ(currentWindowHandle(), one);
    // The second argument says whether to hide: 0 shows the window, 1 hides it.
    hideWindow(1, 0);
    EXPECT_TRUE(IsWindowVisible(one));
    hideWindow(1, 1);
    EXPECT_FALSE(IsWindowVisible(one));
}

TEST_F(WindowTest, HidingAnOwnedWindowActivatesItsOwner) {
    HWND owner = openWindow(1, 0, 0, 100, 100, WS_POPUP, "owner");
    HWND owned = openWindow(2, 0, 0, 100, 100, WS_POPUP, "owned");
    ASSERT_TRUE(owner && owned);
    // For a top-level window this slot sets the owner, not a parent, so the window stays
    // top-level. It is set by hand because openWindow is given no owner.
    SetWindowLongPtrA(owned, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    SetActiveWindow(owned);
    ASSERT_EQ(GetActiveWindow(), owned);
    hideWindow(2, 1);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_FALSE(IsWindowVisible(owned));
}

} // namespace
} // namespace kelp
