// Hot-spots: lighting by the pointer with inclusive bounds, pictures set only on a change of
// state, which press is reported, and presses elsewhere on the skin moving the window.
#include "skin/skin_engine.h"

#include "test_images.h"
#include "toolkit_test_support.h"
#include "tooltip_hits.h"

#include <vector>

namespace kelp {
namespace {

using test::drainEvents;
using test::mouseInput;
using test::pollUntil;
using test::styleOf;
using test::windowRect;

KELP_TOOLKIT_TEST_ENVIRONMENT();

constexpr int MAIN = 1;
enum : int { BUILD = 10, ABOUT = 11, QUIT = 12, OVERLAP = 13 };

// The pictures, one colour each, at the hot-spots' sizes.
struct Picture {
    int image, width, height;
    COLORREF colour;
};
constexpr Picture PICTURES[] = {
    {3, 50, 46, 0x404040}, {7, 50, 46, 0xF0F0F0}, {4, 19, 19, 0x206060},
    {9, 19, 19, 0x00FFFF}, {5, 19, 19, 0x202080}, {8, 19, 19, 0x0000FF},
};

// Counts the pictures a control is given: the toolkit's image control answers STM_SETIMAGE.
struct SetImageCounter {
    static inline std::vector<std::pair<HWND, WNDPROC>> previous;
    static inline int count = 0;
    static LRESULT CALLBACK procedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == STM_SETIMAGE) ++count;
        for (auto& [handle, proc] : previous)
            if (handle == control) return CallWindowProcA(proc, control, message, wParam, lParam);
        return DefWindowProcA(control, message, wParam, lParam);
    }
    static void watch(HWND control) {
        previous.push_back(
            {control, reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
                          control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure)))});
    }
};

// Messages of the main window seen through the program's window callback.
struct SeenMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SeenMessage> seen;
bool swallowCaptionPress = false;

LRESULT CALLBACK watchingCallback(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCLBUTTONDOWN) {
        seen.push_back({message, wParam, lParam});
        if (swallowCaptionPress) return 0; // no move loop: the test only watches
    }
    return CALLBACK_DEFAULT;
}

class HotSpotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initSkinEngine();
        for (const Picture& p : PICTURES) {
            const test::Bytes file = test::solidBitmapFile(p.width, p.height, p.colour);
            ASSERT_TRUE(catchImage(p.image, file.data(), file.size()));
        }
        window = openWindow(MAIN, 100, 120, 588, 329, WS_POPUP, "Kelp Creator");
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(beginControls(window), window);
        createImage(BUILD, 520, 255, 50, 46, imageHandle(3));
        createImage(ABOUT, 520, 15, 19, 19, imageHandle(4));
        createImage(QUIT, 545, 15, 19, 19, imageHandle(5));
        addHotSpot(BUILD, 3, 7);
        addHotSpot(ABOUT, 4, 9);
        addHotSpot(QUIT, 5, 8);
        SetForegroundWindow(window);
        seen.clear();
        swallowCaptionPress = false;
        setWindowCallback(watchingCallback);
        pointAway();
        drainEvents();
    }
    void TearDown() override {
        mouseInput(window, 1, 1, MOUSEEVENTF_LEFTUP);
        setWindowCallback(nullptr);
        drainEvents();
        closeAllWindows();
        drainEvents();
        SetImageCounter::previous.clear();
        initSkinEngine();
    }
    // The pointer at (x, y) in the client coordinates of a control.
    static void pointAt(int control, int x, int y) {
        POINT point{x, y};
        ClientToScreen(controlHandle(control), &point);
        SetCursorPos(point.x, point.y);
    }
    // Over the skin, away from every hot-spot.
    void pointAway() { pointAt(BUILD, -300, -100); }
    static HANDLE shown(int control) {
        return reinterpret_cast<HANDLE>(
            SendMessageA(controlHandle(control), STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
    static int lit(int control) {
        for (const HotSpot& spot : hotSpotRegistry())
            if (spot.control == control) return spot.lit;
        return -1;
    }
    HWND window = nullptr;
};

TEST_F(HotSpotTest, RegistrationKeepsTheNormalPictureAndMakesTheControlBlindToTheMouse) {
    const auto registry = hotSpotRegistry();
    ASSERT_EQ(registry.size(), 3u);
    const HotSpot expected[] = {{BUILD, 3, 7, 0}, {ABOUT, 4, 9, 0}, {QUIT, 5, 8, 0}};
    for (size_t i = 0; i < registry.size(); ++i) {
        SCOPED_TRACE(expected[i].control);
        EXPECT_EQ(registry[i].control, expected[i].control);
        EXPECT_EQ(registry[i].normalImage, expected[i].normalImage);
        EXPECT_EQ(registry[i].hoverImage, expected[i].hoverImage);
        EXPECT_EQ(registry[i].lit, 0);
        EXPECT_EQ(shown(expected[i].control), imageHandle(expected[i].normalImage));
        EXPECT_EQ(styleOf(controlHandle(expected[i].control)) & SS_NOTIFY, 0u);
    }
    EXPECT_EQ(litHotSpot(), 0);
}

TEST_F(HotSpotTest, BothUpperBoundsCount) {
    struct Case {
        int x, y;
        bool over;
    };
    // The build hot-spot is 50 x 46.
    const Case cases[] = {{0, 0, true},    {25, 20, true},  {50, 0, true},   {0, 46, true},
                          {50, 46, true},  {51, 20, false}, {25, 47, false}, {-1, 20, false},
                          {25, -1, false}, {51, 47, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        pointAway();
        updateHotSpots();
        ASSERT_EQ(lit(BUILD), 0);
        pointAt(BUILD, c.x, c.y);
        updateHotSpots();
        EXPECT_EQ(lit(BUILD), c.over ? 1 : 0);
        EXPECT_EQ(shown(BUILD), imageHandle(c.over ? 7 : 3));
        EXPECT_EQ(litHotSpot(), c.over ? BUILD : 0);
    }
}

TEST_F(HotSpotTest, MovingFromKnobToKnobSwapsThemInOneUpdate) {
    pointAt(ABOUT, 9, 9);
    updateHotSpots();
    ASSERT_EQ(litHotSpot(), ABOUT);
    EXPECT_EQ(shown(ABOUT), imageHandle(9));
    pointAt(QUIT, 9, 9);
    updateHotSpots();
    EXPECT_EQ(lit(ABOUT), 0);
    EXPECT_EQ(shown(ABOUT), imageHandle(4));
    EXPECT_EQ(lit(QUIT), 1);
    EXPECT_EQ(shown(QUIT), imageHandle(8));
    EXPECT_EQ(litHotSpot(), QUIT);
}

TEST_F(HotSpotTest, APictureIsSetOnlyWhenTheStateChanges) {
    SetImageCounter::count = 0;
    for (int control : {BUILD, ABOUT, QUIT})
        SetImageCounter::watch(controlHandle(control));
    updateHotSpots();
    EXPECT_EQ(SetImageCounter::count, 0);
    pointAt(BUILD, 10, 10);
    for (int pass = 0; pass < 3; ++pass)
        updateHotSpots();
    EXPECT_EQ(SetImageCounter::count, 1);
    pointAway();
    for (int pass = 0; pass < 3; ++pass)
        updateHotSpots();
    EXPECT_EQ(SetImageCounter::count, 2);
    EXPECT_EQ(shown(BUILD), imageHandle(3));
}

TEST_F(HotSpotTest, ALitHotSpotStaysLitUntilTheNextUpdate) {
    pointAt(BUILD, 10, 10);
    updateHotSpots();
    ASSERT_EQ(litHotSpot(), BUILD);
    // Off the window altogether: nothing changes until the loop passes again.
    const RECT outer = windowRect(window);
    SetCursorPos(outer.right + 40, outer.bottom + 40);
    EXPECT_EQ(litHotSpot(), BUILD);
    EXPECT_EQ(shown(BUILD), imageHandle(7));
    updateHotSpots();
    EXPECT_EQ(litHotSpot(), 0);
    EXPECT_EQ(shown(BUILD), imageHandle(3));
}

// The leaving of the pointer is what makes the loop pass again once the pointer is gone.
bool toldOfLeaving(HWND window) {
    TRACKMOUSEEVENT query{};
    query.cbSize = sizeof query;
    query.dwFlags = TME_QUERY;
    TrackMouseEvent(&query);
    return (query.dwFlags & TME_LEAVE) && query.hwndTrack == window;
}

// What an earlier test asked for is forgotten.
void stopTracking(HWND window) {
    TRACKMOUSEEVENT cancel{};
    cancel.cbSize = sizeof cancel;
    cancel.dwFlags = TME_CANCEL | TME_LEAVE;
    cancel.hwndTrack = window;
    TrackMouseEvent(&cancel);
}

TEST_F(HotSpotTest, ALitHotSpotHasItsWindowToldWhenThePointerLeaves) {
    stopTracking(window);
    pointAway();
    updateHotSpots();
    ASSERT_EQ(litHotSpot(), 0);
    EXPECT_FALSE(toldOfLeaving(window)) << "nothing lit, nothing asked";

    pointAt(ABOUT, 5, 5);
    updateHotSpots();
    ASSERT_EQ(litHotSpot(), ABOUT);
    EXPECT_TRUE(toldOfLeaving(window));

    // The leaving comes as a message of the window; the pass it makes darkens the hot-spot.
    const RECT outer = windowRect(window);
    SetCursorPos(outer.right + 40, outer.bottom + 40);
    PostMessageA(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(pollEvent(), static_cast<int>(WM_MOUSELEAVE));
    updateHotSpots();
    EXPECT_EQ(litHotSpot(), 0);
    EXPECT_EQ(shown(ABOUT), imageHandle(4));
}

TEST_F(HotSpotTest, TheTestIsGeometricEvenUnderAnotherWindow) {
    HWND cover = openWindow(2, 0, 0, 1024, 768, WS_POPUP, "cover");
    ASSERT_NE(cover, nullptr);
    SetForegroundWindow(cover);
    drainEvents();
    stopTracking(window);
    pointAt(QUIT, 0, 0);
    updateHotSpots();
    EXPECT_EQ(litHotSpot(), QUIT);
    // The pointer is over the cover: asking to hear it leave the skinned window would be
    // answered at once, and again on every pass.
    EXPECT_FALSE(toldOfLeaving(window));
}

TEST_F(HotSpotTest, OverlappingHotSpotsBothLightAndThePressGoesToTheFirst) {
    createImage(OVERLAP, 530, 265, 50, 46, imageHandle(3));
    addHotSpot(OVERLAP, 3, 7);
    pointAt(BUILD, 20, 20);
    updateHotSpots();
    EXPECT_EQ(lit(BUILD), 1);
    EXPECT_EQ(lit(OVERLAP), 1);
    EXPECT_EQ(litHotSpot(), BUILD);
}

// A hot-spot is blind to the mouse, so its tooltip must listen on the window beneath it, where
// the pointer's moves over it go; whether the tip was given before the registration (as the
// main window does) or after it. Lighting goes on as before.
TEST_F(HotSpotTest, AHotSpotsToolTipHearsThePointerOverIt) {
    enum : int { TIP_FIRST = 20, TIP_LATER = 21 };
    createImage(TIP_FIRST, 300, 15, 19, 19, imageHandle(4));
    setControlToolTip(TIP_FIRST, "given first");
    addHotSpot(TIP_FIRST, 4, 9);
    createImage(TIP_LATER, 330, 15, 19, 19, imageHandle(5));
    addHotSpot(TIP_LATER, 5, 8);
    setControlToolTip(TIP_LATER, "given later");
    HWND tips = toolTipWindow();
    ASSERT_NE(tips, nullptr);
    const struct {
        int control;
        const char* text;
    } cases[] = {{TIP_FIRST, "given first"}, {TIP_LATER, "given later"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HWND control = controlHandle(c.control);
        EXPECT_EQ(styleOf(control) & SS_NOTIFY, 0u) << "still blind to the mouse";
        EXPECT_EQ(test::toolTipText(tips, window, control), c.text);
        test::PointerMoves moves;
        ASSERT_TRUE(moves.hooked());
        POINT centre{9, 9};
        MapWindowPoints(control, window, &centre, 1);
        mouseInput(window, centre.x, centre.y, MOUSEEVENTF_MOVE);
        drainEvents();
        ASSERT_GT(moves.count(), 0);
        EXPECT_EQ(moves.toolHearingLastMove(tips), reinterpret_cast<UINT_PTR>(control));
        updateHotSpots();
        EXPECT_EQ(litHotSpot(), c.control);
        pointAway();
        updateHotSpots();
    }
}

// A real press through the system's input: the hot-spot control lets it through to the window.
void pressAt(HWND window, int control, int x, int y) {
    POINT point{x, y};
    MapWindowPoints(controlHandle(control), window, &point, 1);
    mouseInput(window, point.x, point.y, MOUSEEVENTF_LEFTDOWN);
}

TEST_F(HotSpotTest, APressOnALitHotSpotIsReportedAndDoesNotDrag) {
    pointAt(ABOUT, 5, 5);
    updateHotSpots();
    pressAt(window, ABOUT, 5, 5);
    ASSERT_TRUE(pollUntil(EVENT_LEFT_BUTTON_DOWN));
    EXPECT_EQ(eventRawWindowHandle(), window); // not the control
    EXPECT_EQ(litHotSpot(), ABOUT);
    EXPECT_TRUE(seen.empty());
}

TEST_F(HotSpotTest, APressWithNoneLitStartsAMoveOfTheWindow) {
    swallowCaptionPress = true;
    // On an unlit hot-spot: the last update found the pointer elsewhere.
    pressAt(window, QUIT, 5, 5);
    ASSERT_TRUE(pollUntil(EVENT_LEFT_BUTTON_DOWN));
    EXPECT_EQ(eventRawWindowHandle(), window);
    ASSERT_EQ(litHotSpot(), 0);
    dragWindow(MAIN);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_NCLBUTTONDOWN));
    EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(seen[0].lParam, 0);
}

TEST_F(HotSpotTest, DraggingMovesTheWindowWithThePointerUntilTheRelease) {
    const RECT before = windowRect(window);
    mouseInput(window, 300, 20, MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(pollUntil(EVENT_LEFT_BUTTON_DOWN));
    ASSERT_EQ(litHotSpot(), 0);
    // What the move loop will read: the pointer 40 right and 30 down, then the release.
    mouseInput(window, 300 + 40, 20 + 30, MOUSEEVENTF_MOVE);
    mouseInput(window, 300 + 40, 20 + 30, MOUSEEVENTF_LEFTUP);
    dragWindow(MAIN);
    ASSERT_EQ(seen.size(), 1u);
    const RECT after = windowRect(window);
    EXPECT_EQ(after.left - before.left, 40);
    EXPECT_EQ(after.top - before.top, 30);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
}

} // namespace
} // namespace kelp
