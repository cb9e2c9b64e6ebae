// The main window as the controller leaves it after start-up: every control with its number,
// class, place, size, style, text, font and colours; the list's columns; the start state;
// the hot-spots; the tab order.
#include "kelp_creator_fixture.h"

#include "skin/hot_spots.h"
#include "toolkit_test_support.h"

#include <commctrl.h>

#include <cstring>

namespace kelp {
namespace {

using test::childrenOf;
using test::clientRect;
using test::pressKey;
using test::styleOf;
using test::textOf;
using test::windowRect;

// Each test gets a fixture of its own with a freshly started controller and an idle message queue,
// so a test may tick boxes, move the focus or enable fields without leaving that state to the next
// one.
class MainWindowTest : public test::ControllerFixture {};

// One row of the expected layout. `place` borrows RECT but holds a width and height in its last
// two members, so it must not be handed to a Win32 call that wants right and bottom edges.
struct ExpectedControl {
    int control;
    const char* className;
    RECT place;      // x, y, width, height
    // Bits beyond these are tolerated; 0 asks for nothing in particular.
    DWORD styleBits; // must all be set
    const char* text;
    bool tabStop;
};

// The order of the rows matters as much as their content: the layout test compares row i with the
// i-th child of the main window, so a new control needs its row at the position where it is
// created.
const ExpectedControl CONTROLS[] = {
    {1, "Static", {0, 0, 588, 329}, 0, "", false},
    {2,
     "SysListView32",
     {25, 45, 550, 195},
     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
     "",
     true},
    {3, "Static", {65, 245, 60, 15}, SS_LEFT, "Use Folder:", false},
    {4, "Edit", {65, 260, 300, 20}, ES_READONLY | ES_AUTOHSCROLL, "", true},
    {5, "Button", {245, 245, 120, 15}, BS_AUTOCHECKBOX, "Include Sub Folders", true},
    {6, "Button", {370, 260, 30, 22}, 0, "", true},
    {7, "msctls_trackbar32", {410, 260, 100, 20}, TBS_AUTOTICKS, "", true},
    {8, "Edit", {65, 285, 165, 20}, ES_PASSWORD | ES_AUTOHSCROLL, "", true},
    {9, "Button", {245, 290, 90, 15}, BS_AUTOCHECKBOX, "Encrypt Kelp", true},
    {10, "Static", {520, 255, 50, 46}, 0, "", false},
    {11, "Static", {520, 15, 19, 19}, 0, "", false},
    {12, "Static", {545, 15, 19, 19}, 0, "", false},
    {13, "Static", {415, 285, 10, 15}, SS_LEFT, "0", false},
    {14, "Static", {495, 285, 10, 15}, SS_CENTER, "9", false},
    {15, "Static", {435, 285, 50, 15}, SS_LEFT, "Compress", false},
};

TEST_F(MainWindowTest, IsAFramelessSkinnedWindowCentredOnTheScreen) {
    EXPECT_EQ(textOf(main), "Kelp Creator");
    EXPECT_TRUE(IsWindowVisible(main));
    const DWORD style = styleOf(main);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0u);
    EXPECT_EQ(clientRect(main).right, 588);
    EXPECT_EQ(clientRect(main).bottom, 329);
    // Centred on the 1024 x 768 test display: 512 - 588 / 2 = 218 and 384 - 329 / 2 = 220.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    const RECT outer = windowRect(main);
    EXPECT_EQ(outer.left, 218);
    EXPECT_EQ(outer.top, 220);
    EXPECT_EQ(outer.right, 218 + 588) << "no frame";
    EXPECT_EQ(outer.bottom, 220 + 329) << "no frame";
    EXPECT_NE(GetClassLongPtrA(main, GCLP_HICON), 0) << "the program icon";
    // The skin cut the outline: the top-left corner is outside, the list inside.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(main, region), ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_TRUE(PtInRegion(region, 300, 150));
    DeleteObject(region);
}

TEST_F(MainWindowTest, HoldsEveryControlInCreationOrderWithItsPlaceStyleAndText) {
    const std::vector<HWND> children = childrenOf(main);
    // Checked first and fatally, because the loop indexes both sequences with the same i.
    ASSERT_EQ(children.size(), std::size(CONTROLS));
    for (size_t i = 0; i < std::size(CONTROLS); ++i) {
        const ExpectedControl& e = CONTROLS[i];
        SCOPED_TRACE(e.control);
        HWND control = controlHandle(e.control);
        ASSERT_EQ(control, children[i]) << "creation order";
        test::expectControl(control, e.control, e.className, e.place);
        const DWORD style = styleOf(control);
        // Comparing with the whole mask demands every bit: a list with LVS_REPORT but without
        // LVS_SHOWSELALWAYS fails, where a test for non-zero would let it through.
        EXPECT_EQ(style & e.styleBits, e.styleBits);
        EXPECT_EQ((style & WS_TABSTOP) != 0, e.tabStop);
        EXPECT_TRUE(style & WS_VISIBLE);
        EXPECT_EQ(textOf(control), e.text);
    }
    // Left-aligned captions really are left-aligned (SS_LEFT is no bit of its own).
    for (int caption : {3, 13, 15})
        EXPECT_EQ(styleOf(controlHandle(caption)) & SS_TYPEMASK, static_cast<DWORD>(SS_LEFT));
    // The background and the hot-spots let presses through to the window.
    for (int blind : {1, 10, 11, 12})
        EXPECT_EQ(styleOf(controlHandle(blind)) & SS_NOTIFY, 0u) << blind;
    // The two edit fields must not swap roles: the password field accepts typing, and the folder
    // field shows its path unmasked.
    EXPECT_EQ(styleOf(controlHandle(8)) & ES_READONLY, 0u);
    EXPECT_EQ(styleOf(controlHandle(4)) & ES_PASSWORD, 0u);
}

TEST_F(MainWindowTest, ShowsTheImagesItWasGiven) {
    struct Shown {
        int control;
        int image;
    };
    // Handles are compared, not pixels: a control showing an identical copy of the bitmap would
    // fail. STM_GETIMAGE hands over no ownership, so nothing is deleted here.
    for (const Shown& s : {Shown{10, 3}, Shown{11, 4}, Shown{12, 5}}) {
        SCOPED_TRACE(s.control);
        EXPECT_EQ(reinterpret_cast<HANDLE>(
                      SendMessageA(controlHandle(s.control), STM_GETIMAGE, IMAGE_BITMAP, 0)),
                  imageHandle(s.image));
    }
    EXPECT_EQ(
        reinterpret_cast<HANDLE>(SendMessageA(controlHandle(1), STM_GETIMAGE, IMAGE_BITMAP, 0)),
        imageHandle(1));
}

TEST_F(MainWindowTest, TheFileListHasSixColumnsTheLastHiddenAndWhiteOnDarkRed) {
    HWND list = controlHandle(2);
    struct Column {
        const char* title;
        int width;
    };
    const Column columns[] = {{"File Name", 150}, {"Path", 120},  {"Original", 75},
                              {"Compressed", 75}, {"CRC32", 100}, {"", 0}};
    // The list view has no message that counts its columns, so the count is asked of its header
    // control.
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        char title[64] = "";
        LVCOLUMNA column{};
        // The mask selects which members the list fills in; a member whose bit is left out would
        // stay 0 from the initialisation and the checks below would compare against that. The text
        // goes into the caller's buffer, so pszText and cchTextMax must be set before the call.
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, columns[i].title);
        EXPECT_EQ(column.cx, columns[i].width);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
    const DWORD extended =
        static_cast<DWORD>(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_EQ(extended & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT),
              DWORD{LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT});
    // A COLORREF is laid out as 0x00BBGGRR, so 0x000053 is red 0x53 with no green or blue. The
    // text background has to match too, or each cell's text would sit in a box of another colour.
    EXPECT_EQ(SendMessageA(list, LVM_GETBKCOLOR, 0, 0), 0x000053);
    EXPECT_EQ(SendMessageA(list, LVM_GETTEXTBKCOLOR, 0, 0), 0x000053);
    EXPECT_EQ(SendMessageA(list, LVM_GETTEXTCOLOR, 0, 0), 0xFFFFFF);
}

TEST_F(MainWindowTest, TheTwoFieldsUseBoldArialAndEveryOtherControlTheDefaultFont) {
    HDC screen = GetDC(nullptr);
    // A negative lfHeight asks for character height rather than cell height. Ten points at 96 dots
    // per inch is 10 * 96 / 72 = 13.3, which MulDiv rounds to 13, so -13 is expected; at 120 dots
    // it is -17.
    const int height = -MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    for (int field : {4, 8}) {
        SCOPED_TRACE(field);
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(controlHandle(field), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTA description{};
        ASSERT_TRUE(GetObjectA(font, sizeof description, &description));
        EXPECT_STREQ(description.lfFaceName, "Arial");
        EXPECT_EQ(description.lfWeight, FW_BOLD);
        EXPECT_EQ(description.lfHeight, height);
        EXPECT_FALSE(description.lfItalic);
    }
    // Equal descriptions do not make equal handles: both fields pass the loop above, yet each must
    // hold a font object of its own.
    EXPECT_NE(SendMessageA(controlHandle(4), WM_GETFONT, 0, 0),
              SendMessageA(controlHandle(8), WM_GETFONT, 0, 0))
        << "fonts 4 and 8 are two fonts";
    const LRESULT standard = reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
    // The track bar draws no text and keeps no font.
    for (int control : {2, 3, 5, 6, 9, 13, 14, 15}) {
        SCOPED_TRACE(control);
        EXPECT_EQ(SendMessageA(controlHandle(control), WM_GETFONT, 0, 0), standard);
    }
}

// What a control shows on the screen, counted against the skin under it.
struct Painting {
    int textPixels = 0; // of the text colour, where the skin has another colour
    int backPixels = 0; // of the background colour, or the skin's own where transparent
    int pixels = 0;
};

constexpr COLORREF WHITE = 0xFFFFFF, BLACK = 0x000000, GREY = 0x808080, YELLOW = 0x00FFFF;
constexpr COLORREF DARK_RED = 0x000053;
constexpr int TRANSPARENT_BACK = -1;

// From `fromX` on; a check box draws its own square before its text.
Painting paintingOf(HWND control, const test::PrintedWindow& skin, int fromX, COLORREF text,
                    int32_t back) {
    const test::ScreenPixels shown(control);
    const RECT place = test::placeOf(control);
    Painting counted;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = fromX; x < shown.width(); ++x) {
            const COLORREF pixel = shown.at(x, y);
            const COLORREF under = skin.at(place.left + x, place.top + y);
            counted.textPixels += pixel == text && under != text;
            counted.backPixels +=
                back == TRANSPARENT_BACK ? pixel == under : pixel == static_cast<COLORREF>(back);
            ++counted.pixels;
        }
    return counted;
}

// The colours are read back from the screen, not from the registry: text pixels of the text
// colour, and around them the background colour or, where it is transparent, the skin.
TEST_F(MainWindowTest, ControlsOnTheSkinPaintInTheirColours) {
    setControlText(4, "C:\\Kelp\\Data\\"); // the folder field is empty at start
    RedrawWindow(main, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    runUntilIdle();
    const test::PrintedWindow skin(controlHandle(1), 0);

    struct Case {
        int control;
        int fromX;
        COLORREF text;
        int32_t back;
    };
    const Case cases[] = {
        {3, 0, WHITE, TRANSPARENT_BACK},  {4, 0, YELLOW, GREY},
        {5, 16, WHITE, TRANSPARENT_BACK}, {9, 16, WHITE, TRANSPARENT_BACK},
        {13, 0, WHITE, TRANSPARENT_BACK}, {14, 0, WHITE, TRANSPARENT_BACK},
        {15, 0, WHITE, TRANSPARENT_BACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const Painting p = paintingOf(controlHandle(c.control), skin, c.fromX, c.text, c.back);
        ASSERT_GT(p.pixels, 0);
        EXPECT_GE(p.textPixels, 10) << "text in its colour";
        EXPECT_GE(p.backPixels * 4, p.pixels * 3)
            << "background: " << p.backPixels << " of " << p.pixels;
    }
    // The slider draws nothing in its text colour (its ticks take the system's); its
    // background is grey.
    const Painting slider = paintingOf(controlHandle(7), skin, 0, BLACK, GREY);
    EXPECT_GE(slider.backPixels * 2, slider.pixels) << slider.backPixels << " of " << slider.pixels;

    // The file list: dark red throughout, a row's label in white.
    HWND list = controlHandle(2);
    addRow(2, -1, "MMMM\nWWW");
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    runUntilIdle();
    const test::ScreenPixels shown(list);
    RECT label{LVIR_LABEL, 0, 0, 0};
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&label)));
    int white = 0;
    for (int y = label.top; y < label.bottom; ++y)
        for (int x = label.left; x < label.right; ++x)
            white += shown.at(x, y) == WHITE;
    EXPECT_GE(white, 10) << "the row's text";
    EXPECT_EQ(shown.at(label.right - 2, label.bottom - 2), DARK_RED) << "behind the text";
    EXPECT_EQ(shown.at(shown.width() / 2, shown.height() - 5), DARK_RED) << "below the rows";
}

TEST_F(MainWindowTest, StartsWithLevelNineFocusedSubFoldersOnAndThePasswordOff) {
    EXPECT_EQ(getControlState(7), 9);
    EXPECT_EQ(SendMessageA(controlHandle(7), TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageA(controlHandle(7), TBM_GETRANGEMAX, 0, 0), 9);
    // The focus is on the track bar although the file list comes first in the tab order, so
    // start-up has to set it explicitly.
    EXPECT_EQ(GetFocus(), controlHandle(7));
    EXPECT_EQ(getControlState(5), 1);
    EXPECT_EQ(getControlState(9), 0);
    EXPECT_FALSE(IsWindowEnabled(controlHandle(8)));
    EXPECT_EQ(getControlText(4), "");
    EXPECT_EQ(getControlText(8), "");
    EXPECT_EQ(SendMessageA(controlHandle(8), EM_GETLIMITTEXT, 0, 0), 100);
}

TEST_F(MainWindowTest, TheThreePicturesAreRegisteredHotSpots) {
    const auto spots = hotSpotRegistry();
    ASSERT_EQ(spots.size(), 3u);
    // The members are control, normal image, hover image and lit. None may be lit, since SetUp
    // parks the pointer in the screen's corner before the controller starts.
    const HotSpot expected[] = {{10, 3, 7, 0}, {11, 4, 9, 0}, {12, 5, 8, 0}};
    for (size_t i = 0; i < spots.size(); ++i) {
        EXPECT_EQ(spots[i].control, expected[i].control);
        EXPECT_EQ(spots[i].normalImage, expected[i].normalImage);
        EXPECT_EQ(spots[i].hoverImage, expected[i].hoverImage);
        EXPECT_EQ(spots[i].lit, 0);
    }
}

// The track bar's tip contains the current level, so the text expected here depends on the start
// level of 9.
TEST_F(MainWindowTest, TheFolderButtonAndTheHotSpotsCarryTheirToolTips) {
    HWND tips = toolTipWindow();
    ASSERT_NE(tips, nullptr);
    const struct {
        int control;
        const char* text;
    } cases[] = {
        {6, "Click here to select Files/Folder to Include"},
        {10, "Build a package (Ctrl+B or Enter)"},
        {11, "About Kelp Creator (F1)"},
        {12, "Quit (Alt+F4)"},
        {7, "Compression level 9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::toolTipText(tips, main, controlHandle(c.control)), c.text) << c.control;
}

TEST_F(MainWindowTest, ThePasswordFieldTakesAHundredCharactersAndMasksThem) {
    // Enabled directly rather than through the "Encrypt Kelp" box, which keeps this test to the
    // field's own limit and masking.
    EnableWindow(controlHandle(8), TRUE);
    // Posted characters wait in the queue until the loop runs, so the text is read only after
    // runUntilIdle. With a limit of 100, the last 20 of the 120 are dropped; i % 26 keeps every
    // one a lower-case letter.
    for (int i = 0; i < 120; ++i)
        PostMessageA(controlHandle(8), WM_CHAR, 'a' + i % 26, 1);
    runUntilIdle();
    const std::string typed = getControlText(8);
    ASSERT_EQ(typed.size(), 100u);
    EXPECT_EQ(typed.substr(0, 3), "abc");
    // A non-zero mask character means the field displays that instead of the text, while
    // getControlText above still returns what was typed.
    EXPECT_NE(SendMessageA(controlHandle(8), EM_GETPASSWORDCHAR, 0, 0), 0);
    // The folder field refuses typing.
    PostMessageA(controlHandle(4), WM_CHAR, 'x', 1);
    runUntilIdle();
    EXPECT_EQ(getControlText(4), "");
}

TEST_F(MainWindowTest, TabVisitsTheControlsInCreationOrderSkippingADisabledPasswordField) {
    struct Case {
        const char* name;
        bool passwordEnabled;
        std::vector<int> order; // from the file list on
    };
    // Each order begins and ends with the file list, so the last Tab also proves that the focus
    // wraps round from the final control to the first.
    const Case cases[] = {
        {"password field disabled", false, {2, 4, 5, 6, 7, 9, 2}},
        {"password field enabled", true, {2, 4, 5, 6, 7, 8, 9, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableWindow(controlHandle(8), c.passwordEnabled);
        // The walk needs a known starting point; order[0] is this control, which is why the
        // forward loop begins at 1.
        focusControl(2);
        ASSERT_EQ(GetFocus(), controlHandle(2));
        for (size_t i = 1; i < c.order.size(); ++i) {
            pressKey(VK_TAB);
            EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.order[i]) << "after Tab " << i;
        }
        // The same walk backwards. With seven entries i runs from 6 to 1 and the first Shift+Tab
        // must land on order[5], control 9. Stopping at i > 0 keeps i - 1 from wrapping, as size_t
        // has no negative values.
        for (size_t i = c.order.size() - 1; i > 0; --i) {
            pressKey(VK_TAB, true);
            EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.order[i - 1]) << "Shift+Tab back to " << i - 1;
        }
    }
}

// A box drawn straight on the skin shows its dotted focus rectangle while it has the focus
// and only then: what the screen holds of the box is read back after each step, so a
// rectangle left behind, or one a repaint turned off again, shows as changed pixels.
TEST_F(MainWindowTest, ABoxOnTheSkinShowsItsFocusRectangleExactlyWhileFocused) {
    struct Case {
        int before, box, after; // Tab leads from `before` to `box` and on to `after`
    };
    // The second case relies on the password field being disabled at the start: otherwise Tab from
    // 7 would stop at 8 before reaching the box. From 9 it wraps to the file list.
    for (const Case& c : {Case{4, 5, 6}, Case{7, 9, 2}}) {
        SCOPED_TRACE(c.box);
        HWND box = controlHandle(c.box);
        focusControl(c.before);
        runUntilIdle();
        // Taken once the queue is idle, so that pending paints are on screen. It is the reference
        // for both later checks: the rectangle appearing and then vanishing completely.
        const test::ScreenPixels unfocused(box);
        {
            // The skin shows through around the text, each pixel the skin's own there.
            const test::PrintedWindow skin(controlHandle(1), 0);
            const RECT place = test::placeOf(box);
            int same = 0;
            for (int y = 0; y < unfocused.height(); ++y)
                for (int x = 0; x < unfocused.width(); ++x)
                    same += unfocused.at(x, y) == skin.at(place.left + x, place.top + y);
            // The caption's own pixels differ from the skin, so only a majority can be asked for:
            // a box of 120 by 15 has 1800 pixels and more than 900 must match. A box filled with a
            // plain face colour would fall short.
            EXPECT_GT(same, unfocused.width() * unfocused.height() / 2);
        }

        pressKey(VK_TAB);
        ASSERT_EQ(GetFocus(), box);
        runUntilIdle();
        const test::ScreenPixels focused(box);
        EXPECT_GT(focused.countDifferences(unfocused), 10) << "a focus rectangle appeared";

        // Repaints while it keeps the focus (as moving the window over it makes) change
        // nothing: the rectangle is not drawn a second time over the first.
        for (int repaint = 0; repaint < 2; ++repaint) {
            // RDW_UPDATENOW makes the box paint before the call returns. DrawFocusRect combines by
            // XOR, so a second drawing over the first would erase it and show up as differences
            // from `focused`.
            RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            runUntilIdle();
            EXPECT_EQ(test::ScreenPixels(box).countDifferences(focused), 0) << repaint;
        }

        pressKey(VK_TAB);
        ASSERT_EQ(GetDlgCtrlID(GetFocus()), c.after);
        runUntilIdle();
        EXPECT_EQ(test::ScreenPixels(box).countDifferences(unfocused), 0)
            << "the box is as it was before it had the focus";
    }
}

// Greyed while "Encrypt Kelp" is off: its background plainly apart from the white of an
// enabled field, even where the system's face colour is nearly white itself.
TEST_F(MainWindowTest, ThePasswordFieldLooksDisabledWhileItIsDisabled) {
    HWND field = controlHandle(8);
    // Repaints the field, lets the queue drain and reads one screen pixel near the right end at
    // half height. The field is empty throughout, so that pixel shows its background and no text.
    const auto middleOf = [&] {
        RedrawWindow(field, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        runUntilIdle();
        const test::ScreenPixels shown(field);
        return shown.at(shown.width() - 4, shown.height() / 2);
    };
    ASSERT_FALSE(IsWindowEnabled(field));
    const COLORREF disabled = middleOf();
    // Ticks "Encrypt Kelp" with a real click, so the controller itself enables the field.
    click(9);
    ASSERT_TRUE(IsWindowEnabled(field));
    const COLORREF enabled = middleOf();
    EXPECT_EQ(enabled, GetSysColor(COLOR_WINDOW));
    const auto brightness = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    // Brightness is the sum of the three channels, so the gap asked for is 96, or 32 a channel on
    // average. With a white window colour the enabled field sums to 765 and the disabled one may
    // reach 669 at most.
    EXPECT_GE(brightness(enabled) - brightness(disabled), 3 * 0x20)
        << std::hex << "disabled " << disabled << ", enabled " << enabled;
    // Clearing the box again must bring back exactly the first colour, not merely another dim one.
    click(9);
    EXPECT_EQ(middleOf(), disabled);
}

} // namespace
} // namespace kelp
