// Control kinds: classes and styles, kind operations, image drawing, the hyperlink, range
// controls, tooltips, reuse of numbers and numbers that name no control.
#include "test_images.h"
#include "toolkit_test_support.h"

#include <commctrl.h>

#include <algorithm>

#include <functional>
#include <string>

namespace kelp {
namespace {

using test::Bytes;
using test::classNameOf;
using test::closeTestWindows;
using test::collectEvents;
using test::containsEvent;
using test::drainEvents;
using test::exStyleOf;
using test::openActiveTestWindow;
using test::pollUntil;
using test::PrintedWindow;
using test::styleOf;
using test::windowRect;

KELP_TOOLKIT_TEST_ENVIRONMENT();

// A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0xFF0000 would be blue.
constexpr COLORREF RED = 0x0000FF;
constexpr COLORREF GREEN = 0x00FF00;
constexpr COLORREF WHITE = 0xFFFFFF;

class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The window has number 1, which the event checks below expect, and is opened as the
        // active one because several tests move the keyboard focus among its controls.
        window = openActiveTestWindow(1, 0, 0, 600, 340, "controls");
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { closeTestWindows(); }
    HWND window = nullptr;
};

struct KindCase {
    const char* name;
    // A function, not a finished handle, so that each control is created inside the loop, under
    // the trace with its case's name.
    std::function<HWND()> create;
    const char* className;
    DWORD style;
    DWORD exStyle;
    bool keepsFont = true; // bars draw no text and may ignore the font they are given
};

TEST_F(ControlTest, EveryKindHasItsClassStylesIdentifierAndFont) {
    Bytes file = test::solidBitmapFile(20, 10, RED);
    HANDLE picture = catchImage(3, file.data(), file.size());
    ASSERT_NE(picture, nullptr);
    const KindCase cases[] = {
        {"text", [] { return createText(3, 65, 245, 60, 15, "Use Folder:"); }, "Static", 0x50020000,
         0},
        {"centred text with edge", [] { return createText(14, 495, 285, 10, 15, "9", 0x20001); },
         "Static", 0x50020001, WS_EX_CLIENTEDGE},
        {"read-only field", [] { return createStringField(4, 65, 260, 300, 20, "", 0x800); },
         "Edit", 0x50030880, WS_EX_CLIENTEDGE},
        {"password field without edge",
         [] { return createStringField(8, 65, 285, 165, 20, "", 0x20020); }, "Edit", 0x500300A0, 0},
        {"check box", [] { return createCheckBox(5, 245, 245, 120, 15, "Include Sub Folders"); },
         "Button", 0x50030003, 0},
        {"frame", [] { return createFrame(20, 5, 0, 300, 65, ""); }, "Button", 0x50020007, 0},
        {"image button", [&] { return createImageButton(6, 370, 260, 30, 22, picture); }, "Button",
         0x50010000, 0},
        {"image", [&] { return createImage(10, 520, 255, 50, 46, picture); }, "Static", 0x50000100,
         0},
        {"hyperlink", [] { return createHyperLink(19, 90, 115, 155, 15, "link", 0xFF0000); },
         "Static", 0x50000000, 0},
        {"track bar", [] { return createTrackBar(7, 410, 260, 100, 20, 0, 9, 1); },
         "msctls_trackbar32", 0x50010001, 0, false},
        {"progress bar", [] { return createProgressBar(21, 15, 20, 280, 15, 0, 100); },
         "msctls_progress32", 0x50000000, 0, false},
        {"single-selection list",
         [] { return createListView(2, 25, 45, 550, 195, "File Name", 150, 0x40000009); },
         "SysListView32", 0x5001004D, WS_EX_CLIENTEDGE},
        {"multi-selection list",
         [] { return createListView(30, 25, 45, 550, 195, "Name", 150, 0x4); }, "SysListView32",
         0x50010041, WS_EX_CLIENTEDGE},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND control = c.create();
        ASSERT_NE(control, nullptr);
        EXPECT_STRCASEEQ(classNameOf(control).c_str(), c.className);
        // The whole style must match, bit for bit, whereas the extended style below is compared
        // only in its two edge bits.
        EXPECT_EQ(styleOf(control), c.style);
        EXPECT_EQ(exStyleOf(control) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), c.exStyle);
        EXPECT_EQ(GetParent(control), window);
        // Ties the two ways of naming a control together: the identifier that Windows stores must
        // lead back to the same handle.
        EXPECT_EQ(controlHandle(GetDlgCtrlID(control)), control);
        if (c.keepsFont) {
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)),
                      GetStockObject(DEFAULT_GUI_FONT));
        }
    }
}

TEST_F(ControlTest, ListViewExtendedStylesFollowTheFlags) {
    struct Case {
        DWORD flags;
        DWORD extended;
    } cases[] = {{0x40000009, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT},
                 {0x10010000, LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP},
                 {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each round uses number 2 again, so the list of the round before is replaced.
        HWND list = createListView(2, 0, 0, 200, 100, "File Name", 150, c.flags);
        DWORD extended = static_cast<DWORD>(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        // Only these four bits are compared; other extended styles a list may have do not matter
        // here.
        EXPECT_EQ(extended & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES |
                              LVS_EX_HEADERDRAGDROP),
                  c.extended);
    }
}

TEST_F(ControlTest, CheckBoxStateAndTexts) {
    createCheckBox(5, 0, 0, 100, 20, "Encrypt Kelp");
    EXPECT_EQ(getControlState(5), 0);
    setControlState(5, 1);
    EXPECT_EQ(getControlState(5), 1);
    // Asks the button itself, so the state is not merely something the toolkit remembers.
    EXPECT_EQ(SendMessageA(controlHandle(5), BM_GETCHECK, 0, 0), BST_CHECKED);
    setControlState(5, 0);
    EXPECT_EQ(getControlState(5), 0);
    EXPECT_EQ(getControlText(5), "Encrypt Kelp");
    setControlText(5, "Other");
    EXPECT_EQ(getControlText(5), "Other");
}

TEST_F(ControlTest, WindowTextIsReadUpTo32000Characters) {
    createText(3, 0, 0, 100, 20, "");
    // The text is 8000 characters longer than the limit, and the comparison with an exact string
    // also shows that nothing is added where it is cut.
    setControlText(3, std::string(40000, 'x'));
    EXPECT_EQ(getControlText(3), std::string(32000, 'x'));
}

TEST_F(ControlTest, PasswordFieldGivesTheTypedCharacters) {
    HWND field = createStringField(8, 0, 0, 165, 20, "", FIELD_PASSWORD);
    SendMessageA(field, EM_LIMITTEXT, 100, 0);
    // The characters are typed one by one through WM_CHAR, as from a keyboard. Reading must give
    // these characters and not the signs shown in their place.
    for (char c : std::string("s3cret"))
        SendMessageA(field, WM_CHAR, static_cast<WPARAM>(c), 1);
    EXPECT_EQ(getControlText(8), "s3cret");
    // A password character other than 0 proves that the field does hide its text, without which
    // the check above would say little.
    EXPECT_NE(SendMessageA(field, EM_GETPASSWORDCHAR, 0, 0), 0);
}

// Names a text field may have to hold: within the ANSI code page, beyond it, and beyond the
// Basic Multilingual Plane (a surrogate pair).
const char* const NAMES_BEYOND_ASCII[] = {
    "C:\\R\u00e9cif\\caf\u00e9.bin",
    "C:\\\u039a\u03b5\u03bb\u03c0\\\u03a9mega.txt",
    "C:\\\u6d77\u85fb\\\u30b1\u30eb\u30d7.dat",
    "C:\\reef \U0001F30A",
};

// A text field is a Unicode window: any name goes in as UTF-8, is what the system holds and
// shows, and comes back unchanged, its tooltip too.
TEST_F(ControlTest, AStringFieldAndItsToolTipHoldAnyName) {
    for (const char* name : NAMES_BEYOND_ASCII) {
        SCOPED_TRACE(name);
        HWND field = createStringField(4, 0, 0, 300, 20, "", FIELD_READ_ONLY);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(IsWindowUnicode(field));
        setControlText(4, name);
        EXPECT_EQ(getControlText(4), name);
        EXPECT_EQ(test::utf8TextOf(field), name) << "what the window holds";
        EXPECT_EQ(fieldShownText(4), name);
        changeControlToolTip(4, name);
        EXPECT_EQ(test::toolTipText(toolTipWindow(), window, field), name);
        // Made with the text, as the toolkit's creation takes it.
        HWND made = createStringField(4, 0, 0, 300, 20, name);
        EXPECT_EQ(test::utf8TextOf(made), name);
    }
}

// What is typed into a field arrives as wide characters and is read back in UTF-8.
TEST_F(ControlTest, CharactersTypedIntoAFieldComeBackInUtf8) {
    HWND field = createStringField(4, 0, 0, 300, 20, "");
    for (wchar_t c : std::wstring(L"caf\u00e9 \u03a9"))
        SendMessageW(field, WM_CHAR, c, 1);
    EXPECT_EQ(getControlText(4), "caf\u00e9 \u03a9");
}

// A shortened field cuts a long name between characters, never between the two halves of a
// surrogate pair, and draws it as itself.
TEST_F(ControlTest, AShortenedNameBeyondTheCodePageIsCutBetweenCharacters) {
    const std::string waves = [] {
        std::string text = "C:\\";
        for (int k = 0; k < 60; ++k)
            text += "\U0001F30A\u03a9";
        return text;
    }();
    createStringField(4, 0, 0, 120, 20, waves, FIELD_READ_ONLY);
    shortenWithEllipsis(4);
    const std::string shown = fieldShownText(4);
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_GT(kept.size(), 3u) << "as much as fits";
    EXPECT_EQ(waves.compare(0, kept.size(), kept), 0) << "the name's start, whole characters";
    EXPECT_EQ(test::utf8Of(test::wideOf(kept)), kept) << "valid UTF-8";
    EXPECT_EQ(getControlText(4), waves) << "the text itself stays whole";
}

// The password field stays in the ANSI code page: what is typed there goes to the cipher as
// that code page's bytes, as the command line reads a password file.
TEST_F(ControlTest, APasswordFieldKeepsItsTextInTheAnsiCodePage) {
    HWND field = createStringField(8, 0, 0, 165, 20, "", FIELD_PASSWORD);
    EXPECT_FALSE(IsWindowUnicode(field));
    for (wchar_t c : std::wstring(L"caf\u00e9"))
        SendMessageW(field, WM_CHAR, c, 1);
    EXPECT_EQ(getControlAnsiText(8), "caf\xE9");
    EXPECT_EQ(getControlText(8), "caf\xE9");
    setControlText(8, "r\xE9sum\xE9");
    EXPECT_EQ(getControlAnsiText(8), "r\xE9sum\xE9");
    // A Unicode field's text in that code page too.
    createStringField(4, 0, 30, 100, 20, "caf\u00e9");
    EXPECT_EQ(getControlAnsiText(4), "caf\xE9");
}

TEST_F(ControlTest, StringFieldReportsFocusGainedAndLost) {
    createStringField(4, 0, 0, 100, 20, "");
    createCheckBox(5, 0, 30, 100, 20, "box");
    // The focus is first put elsewhere and the events are drained, so the gain found below can
    // come only from the next call.
    focusControl(5);
    drainEvents();
    focusControl(4);
    EXPECT_EQ(GetFocus(), controlHandle(4));
    // The fields are the event's code, the window's number, the control's number and the type.
    EXPECT_TRUE(containsEvent(collectEvents(), {EVENT_CONTROL, 1, 4, FIELD_EVENT_FOCUS_GAINED}));
    focusControl(5);
    EXPECT_TRUE(containsEvent(collectEvents(), {EVENT_CONTROL, 1, 4, FIELD_EVENT_FOCUS_LOST}));
}

TEST_F(ControlTest, DisableAndFocus) {
    createCheckBox(9, 0, 0, 100, 20, "Encrypt Kelp");
    disableControl(9, 1);
    EXPECT_FALSE(IsWindowEnabled(controlHandle(9)));
    disableControl(9, 0);
    EXPECT_TRUE(IsWindowEnabled(controlHandle(9)));
    focusControl(9);
    EXPECT_EQ(GetFocus(), controlHandle(9));
}

TEST_F(ControlTest, ReusingANumberDestroysTheOldControl) {
    HWND label = createText(3, 0, 0, 100, 20, "label");
    HWND box = createCheckBox(3, 0, 0, 100, 20, "box");
    ASSERT_NE(box, nullptr);
    // The old window must be destroyed, not just forgotten; otherwise it would stay on the parent
    // behind the new control.
    EXPECT_FALSE(IsWindow(label));
    EXPECT_EQ(controlHandle(3), box);
    setControlState(3, 1); // now with the check box's operations
    EXPECT_EQ(getControlState(3), 1);
}

TEST_F(ControlTest, ControlsGoWithTheirWindow) {
    createCheckBox(5, 0, 0, 100, 20, "box");
    ASSERT_TRUE(controlExists(5));
    closeWindow(1);
    EXPECT_FALSE(controlExists(5));
    EXPECT_EQ(controlHandle(5), nullptr);
}

TEST_F(ControlTest, NumbersThatNameNoControlDoNothing) {
    // This control is the witness: if a call with a bad number landed on a real control, its text
    // would no longer be the label checked at the end.
    createText(3, 0, 0, 100, 20, "label");
    // A negative number, zero, a number not in use and a very large one, so that both a lookup
    // without a range check and one that finds an empty place are tried.
    for (int control : {-1, 0, 50, 100000}) {
        SCOPED_TRACE(control);
        EXPECT_FALSE(controlExists(control));
        EXPECT_EQ(controlHandle(control), nullptr);
        EXPECT_EQ(getControlState(control), 0);
        EXPECT_EQ(getControlText(control), "");
        // The calls without a result have only to return without harm; the reads after them must
        // still give 0 or empty text.
        setControlText(control, "x");
        setControlState(control, 1);
        disableControl(control, 1);
        focusControl(control);
        addRow(control, -1, "a\nb");
        setRowState(control, 0, ROW_CHECKED);
        EXPECT_EQ(countRows(control), 0);
        EXPECT_EQ(getRowState(control, 0), 0);
        EXPECT_EQ(getCellText(control, 0, 0), "");
    }
    // A control kind without rows ignores the list operations.
    addRow(3, -1, "a\nb");
    EXPECT_EQ(countRows(3), 0);
    EXPECT_EQ(getCellText(3, 0, 0), "");
    EXPECT_EQ(getControlText(3), "label");
}

TEST_F(ControlTest, FontsForOneControlAndForControlsToCome) {
    HFONT bold = loadFont(4, "Arial", 10, FONT_BOLD);
    ASSERT_NE(bold, nullptr);
    createStringField(4, 0, 0, 100, 20, "");
    // Given a control's number, the font goes to that control alone.
    setControlFont(4, bold);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(controlHandle(4), WM_GETFONT, 0, 0)), bold);
    setControlFont(4, DEFAULT_GUI_FONT_HANDLE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(controlHandle(4), WM_GETFONT, 0, 0)),
              GetStockObject(DEFAULT_GUI_FONT));
    // Given this constant in place of a number, the font goes to controls created from now on,
    // which is why control 3 is made after the call.
    setControlFont(CURRENT_CONTROL_FONT, bold);
    createText(3, 0, 30, 100, 20, "bold");
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(controlHandle(3), WM_GETFONT, 0, 0)), bold);
    // The setting lasts until it is changed, so it is put back before control 13 is made.
    setControlFont(CURRENT_CONTROL_FONT, DEFAULT_GUI_FONT_HANDLE);
    createText(13, 0, 60, 100, 20, "plain");
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(controlHandle(13), WM_GETFONT, 0, 0)),
              GetStockObject(DEFAULT_GUI_FONT));
}

TEST_F(ControlTest, TrackBarReportsEveryValueOfItsRangeAndClamps) {
    HWND ticked = createTrackBar(7, 0, 0, 100, 20, 0, 9, TRACK_BAR_AUTO_TICKS);
    // The count includes both ends: 0 to 9 are 10 values.
    EXPECT_EQ(SendMessageA(ticked, TBM_GETNUMTICS, 0, 0), 10); // a tick at every value
    EXPECT_EQ(getControlState(7), 0);
    for (int value = 0; value <= 9; ++value) {
        setControlState(7, value);
        EXPECT_EQ(getControlState(7), value);
    }
    // A value above the range lands on the maximum instead of being refused.
    setControlState(7, 12);
    EXPECT_EQ(getControlState(7), 9);
    struct Range {
        int minimum, maximum, expectedMinimum, expectedMaximum;
    } ranges[] = {{-5, 20000, 0, 10000}, {3, 9, 3, 9}, {10001, 10001, 10000, 10000}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.minimum);
        HWND bar = createTrackBar(7, 0, 0, 100, 20, r.minimum, r.maximum, 0);
        EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMIN, 0, 0), r.expectedMinimum);
        EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMAX, 0, 0), r.expectedMaximum);
    }
}

TEST_F(ControlTest, VerticalTrackBarCountsFromTheOtherEnd) {
    HWND bar = createTrackBar(7, 0, 0, 20, 100, 0, 9, TBS_VERT);
    setControlState(7, 3);
    // The bar stores minimum + maximum - value, here 0 + 9 - 3 = 6, and getControlState turns it
    // back, so a caller sees 3 both ways.
    EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 6);
    EXPECT_EQ(getControlState(7), 3);
}

TEST_F(ControlTest, ProgressBarRangeAndPosition) {
    HWND bar = createProgressBar(21, 0, 0, 280, 15, 0, 100);
    PBRANGE range{};
    // The message writes both limits into the structure passed in lParam.
    SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    EXPECT_EQ(getControlState(21), 0);
    setControlState(21, 75);
    EXPECT_EQ(getControlState(21), 75);
}

class ImageControlTest : public ControlTest {
  protected:
    HANDLE bitmap(int image, int width, int height, COLORREF colour) {
        // The file's bytes are gone when this returns; what the test goes on with is the image's
        // handle.
        Bytes file = test::solidBitmapFile(width, height, colour);
        return catchImage(image, file.data(), file.size());
    }
    HANDLE icon(int image, int size, COLORREF colour) {
        Bytes file = test::iconFile(size, 32, colour);
        return catchImage(image, file.data(), file.size());
    }
    static SIZE sizeOf(HWND control) {
        // The outer rectangle, so an edge around the control counts in the size.
        RECT rect = windowRect(control);
        return SIZE{rect.right - rect.left, rect.bottom - rect.top};
    }
};

TEST_F(ImageControlTest, ImageSizesItselfToItsPicture) {
    // The control is asked to be 10 by 10 but takes the 50 by 46 of its picture.
    HWND image = createImage(10, 520, 255, 10, 10, bitmap(3, 50, 46, RED));
    EXPECT_EQ(sizeOf(image).cx, 50);
    EXPECT_EQ(sizeOf(image).cy, 46);
    RECT before = windowRect(image);
    setControlState(10, reinterpret_cast<intptr_t>(bitmap(4, 19, 19, GREEN)));
    RECT after = windowRect(image);
    // Only the size follows the new picture; the top left corner stays where it was.
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(sizeOf(image).cx, 19);
    setControlState(10, reinterpret_cast<intptr_t>(icon(6, 32, GREEN)));
    EXPECT_EQ(sizeOf(image).cx, 32);
    setControlState(10, 0); // no image: the size stays
    EXPECT_EQ(sizeOf(image).cx, 32);
    // The edge is added behind the toolkit's back, so the next picture must be fitted with the
    // style the window has at that moment. The edge takes 2 pixels on each side, and 19 + 2 * 2
    // gives an outer size of 23.
    SetWindowLongPtrA(image, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    setControlState(10, reinterpret_cast<intptr_t>(imageHandle(4)));
    EXPECT_EQ(sizeOf(image).cx, 19 + 4);
    EXPECT_EQ(sizeOf(image).cy, 19 + 4);
}

TEST_F(ImageControlTest, ImagePaintsOnlyItsPicture) {
    HWND image = createImage(10, 0, 0, 50, 46, bitmap(3, 50, 46, RED));
    // White is the ground the control is printed on, so a pixel the control leaves alone reads as
    // white.
    PrintedWindow shown(image, WHITE);
    EXPECT_EQ(shown.at(0, 0), RED);
    EXPECT_EQ(shown.at(49, 45), RED);
    setControlState(10, reinterpret_cast<intptr_t>(icon(6, 16, GREEN)));
    // The icon has made the control 16 by 16; it is enlarged by hand so that there is an area
    // outside the picture. The point (8, 8) lies in the icon and (20, 20) beyond it.
    SetWindowPos(image, nullptr, 0, 0, 30, 30, SWP_NOMOVE | SWP_NOZORDER);
    PrintedWindow iconShown(image, WHITE);
    EXPECT_EQ(iconShown.at(8, 8), GREEN);
    EXPECT_EQ(iconShown.at(20, 20), WHITE); // beyond the picture nothing is painted
}

TEST_F(ImageControlTest, ImageClicksAndDoubleClicks) {
    HWND image = createImage(11, 0, 0, 19, 19, bitmap(4, 19, 19, RED));
    // Events from creating the control must not be counted as clicks.
    drainEvents();
    struct Case {
        const char* name;
        std::vector<UINT> messages;
        std::vector<int> types;
    } cases[] = {
        {"left click", {WM_LBUTTONDOWN, WM_LBUTTONUP}, {STN_CLICKED}},
        {"left double click", {WM_LBUTTONDBLCLK, WM_LBUTTONUP}, {IMAGE_EVENT_DOUBLE_CLICK}},
        {"right click", {WM_RBUTTONDOWN, WM_RBUTTONUP}, {IMAGE_EVENT_RIGHT_CLICK}},
        {"right double click", {WM_RBUTTONDBLCLK, WM_RBUTTONUP}, {IMAGE_EVENT_RIGHT_DOUBLE_CLICK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The types are gathered over the whole pair of messages, so it does not matter which of
        // the two raises the event, but a second event would fail the comparison.
        std::vector<int> types;
        for (UINT message : c.messages) {
            PostMessageA(image, message, 0, MAKELPARAM(5, 5));
            for (const test::TakenEvent& event : collectEvents())
                if (event.code == EVENT_CONTROL && event.control == 11) types.push_back(event.type);
        }
        EXPECT_EQ(types, c.types);
    }
}

TEST_F(ImageControlTest, ImageButtonDrawsItsPictureInsideTheInset) {
    // Wine reports no visual styles, so the system's edge keeps 2 pixels on every side.
    const int inset = 2;
    EXPECT_EQ(imageButtonInset(), inset);
    // The picture is larger than the button, so it has to be cut off at the inset on all sides.
    HWND button = createImageButton(6, 0, 0, 30, 22, bitmap(2, 40, 40, RED));
    PrintedWindow face(button, WHITE);
    EXPECT_EQ(face.at(15, 11), RED);
    EXPECT_EQ(face.at(inset, inset), RED);
    // The last pixel inside is (27, 19). The two checks that follow look one step outside, at (1,
    // 1) and (28, 20), where the edge must not be painted over.
    EXPECT_EQ(face.at(30 - inset - 1, 22 - inset - 1), RED);
    EXPECT_NE(face.at(inset - 1, inset - 1), RED);
    EXPECT_NE(face.at(30 - inset, 22 - inset), RED);
}

TEST_F(ImageControlTest, ImageButtonCentresASmallPictureAndGreysItWhenDisabled) {
    HWND button = createImageButton(6, 0, 0, 30, 22, bitmap(2, 16, 16, RED));
    {
        PrintedWindow face(button, WHITE);
        // The free space is split evenly: (30 - 16) / 2 = 7 and (22 - 16) / 2 = 3, so the picture
        // covers columns 7 to 22 and rows 3 to 18.
        EXPECT_EQ(face.at((30 - 16) / 2, (22 - 16) / 2), RED);
        EXPECT_EQ(face.at((30 - 16) / 2 + 15, (22 - 16) / 2 + 15), RED);
        EXPECT_NE(face.at((30 - 16) / 2 - 1, 11), RED);
    }
    setControlState(6, reinterpret_cast<intptr_t>(bitmap(3, 16, 16, GREEN)));
    {
        PrintedWindow face(button, WHITE);
        EXPECT_EQ(face.at(15, 11), GREEN);
    }
    disableControl(6, 1);
    PrintedWindow greyed(button, WHITE);
    // No pixel may keep the pure colour; how the grey looks is left open.
    EXPECT_FALSE(greyed.any([](COLORREF c) { return c == GREEN; }));
}

class HyperlinkTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        link = createHyperLink(19, 90, 115, 155, 15, "kelp.example", 0xFF0000);
        ASSERT_NE(link, nullptr);
        // Leaves the queue empty, so that a click found by a test is its own.
        drainEvents();
    }
    void TearDown() override {
        // A test may end with the pointer still over the link, which then holds the mouse capture;
        // it is given up before the windows close.
        ReleaseCapture();
        ControlTest::TearDown();
    }
    static bool blue(COLORREF c) {
        // Limits rather than an exact colour, because smoothed letters have mixed shades at their
        // edges.
        return GetBValue(c) > 150 && GetRValue(c) < 90 && GetGValue(c) < 90;
    }
    static bool dark(COLORREF c) {
        return GetBValue(c) < 90 && GetRValue(c) < 90 && GetGValue(c) < 90;
    }
    HWND link = nullptr;
};

TEST_F(HyperlinkTest, ShowsTheHandCursor) {
    // The result 1 says that the message has been dealt with, so nobody else sets another cursor
    // afterwards.
    EXPECT_EQ(SendMessageA(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), HTCLIENT), 1);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)));
}

TEST_F(HyperlinkTest, TurnsToItsColourWhileThePointerIsOver) {
    {
        PrintedWindow idle(link, WHITE);
        EXPECT_TRUE(idle.any(dark));
        EXPECT_FALSE(idle.any(blue));
    }
    // The link takes the mouse capture while the pointer is over it. With the capture it also gets
    // the moves outside its own area, and this is how it learns that the pointer has left.
    SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(GetCapture(), link);
    {
        PrintedWindow hovered(link, WHITE);
        EXPECT_TRUE(hovered.any(blue));
    }
    SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(10, 7)); // still inside
    EXPECT_EQ(GetCapture(), link);
    struct Exit {
        const char* side;
        short x, y;
    } exits[] = {{"left", -1, 5}, {"above", 5, -1}, {"right", 155, 5}, {"below", 5, 15}};
    for (const Exit& e : exits) {
        SCOPED_TRACE(e.side);
        // Leaving gives up the capture, so the pointer has to enter again before each exit.
        SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        ASSERT_EQ(GetCapture(), link);
        SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(e.x, e.y));
        EXPECT_EQ(GetCapture(), nullptr);
    }
    PrintedWindow left(link, WHITE);
    EXPECT_FALSE(left.any(blue));
}

TEST_F(HyperlinkTest, AClickIsAControlEventOfType0) {
    // The release of the button alone counts as the click; no press is needed before it.
    PostMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(pollUntil(EVENT_CONTROL));
    EXPECT_EQ(eventControl(), 19);
    EXPECT_EQ(eventType(), 0);
    EXPECT_EQ(eventWindow(), 1);
    PostMessageA(link, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5)); // swallowed
    EXPECT_FALSE(pollUntil(EVENT_CONTROL));
}

TEST_F(HyperlinkTest, KeepsItsFontAndText) {
    HFONT font = loadFont(9, "Arial", 12, 0);
    setControlFont(19, font);
    // The link paints itself but must still answer for its font like a standard control.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(link, WM_GETFONT, 0, 0)), font);
    setControlText(19, "other.example");
    EXPECT_EQ(getControlText(19), "other.example");
}

LRESULT greenBackground(HWND, UINT message, WPARAM, LPARAM) {
    // The brush is made once and kept, because the link paints with it after this function has
    // returned. For all other messages CALLBACK_DEFAULT leaves the normal handling in place.
    static HBRUSH green = CreateSolidBrush(GREEN);
    return message == WM_CTLCOLORSTATIC ? reinterpret_cast<LRESULT>(green) : CALLBACK_DEFAULT;
}

TEST_F(HyperlinkTest, PaintsTheBackgroundItsParentGives) {
    setWindowCallback(greenBackground);
    PrintedWindow painted(link, WHITE);
    // This point is near the lower right corner, clear of the centred text, so it shows the
    // background alone.
    EXPECT_EQ(painted.at(150, 12), GREEN);
}

// The columns and rows that hold a dark pixel, as a box.
RECT darkBox(const PrintedWindow& picture, bool (*dark)(COLORREF)) {
    // Starts inside out, so with no dark pixel at all right stays below left, which the caller
    // checks. Unlike in most rectangles, right and bottom are the last dark column and row
    // themselves.
    RECT box{picture.width(), picture.height(), -1, -1};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (dark(picture.at(x, y))) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x);
                box.bottom = std::max<LONG>(box.bottom, y);
            }
    return box;
}

// It looks like a link: its text is underlined, and centred in its width, with any font.
TEST_F(HyperlinkTest, ItsTextIsUnderlinedAndCentred) {
    // The default font has to come first, because a font once set is not taken back inside the
    // loop.
    for (HFONT font : {static_cast<HFONT>(nullptr), loadFont(9, "Arial", 9, FONT_BOLD)}) {
        SCOPED_TRACE(font ? "a bold font" : "the default font");
        if (font) setControlFont(19, font);
        PrintedWindow idle(link, WHITE);
        const RECT text = darkBox(idle, dark);
        ASSERT_GE(text.right, text.left) << "some text is drawn";
        // Half of the sum is the middle of the text; 2 pixels of play allow for rounding and for
        // the shape of the outer letters.
        EXPECT_NEAR((text.left + text.right) / 2.0, idle.width() / 2.0, 2.0);
        // The underline: one row dark from nearly the first column of the text to its last.
        int longestRun = 0;
        for (int y = text.top; y <= text.bottom; ++y) {
            int run = 0;
            for (int x = text.left; x <= text.right; ++x) {
                // The count starts again at each pixel that is not dark, so only an unbroken line
                // gets long.
                run = dark(idle.at(x, y)) ? run + 1 : 0;
                longestRun = std::max(longestRun, run);
            }
        }
        // Letters have gaps between them, so no row of them comes close to nine tenths of the
        // width: a text 60 pixels wide needs an unbroken 54.
        EXPECT_GE(longestRun, (text.right - text.left + 1) * 9 / 10);
    }
}

TEST_F(HyperlinkTest, DisabledDrawsGreyedText) {
    disableControl(19, 1);
    // The move is sent straight to the link, since the system gives no mouse input to a disabled
    // window; even so it must not turn to its colour.
    SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    PrintedWindow greyed(link, WHITE);
    EXPECT_FALSE(greyed.any(blue));
    // Without this a link that drew nothing would pass as well.
    EXPECT_TRUE(greyed.any([](COLORREF c) { return c != WHITE; }));
}

TEST_F(ControlTest, ToolTipsShareOneWindowWithOneToolPerControl) {
    createImageButton(6, 370, 260, 30, 22, nullptr);
    createCheckBox(5, 0, 0, 100, 20, "box");
    setControlToolTip(6, "first text");
    HWND tips = toolTipWindow();
    ASSERT_NE(tips, nullptr);
    EXPECT_STRCASEEQ(classNameOf(tips).c_str(), "tooltips_class32");
    EXPECT_TRUE(exStyleOf(tips) & WS_EX_TOPMOST);
    EXPECT_EQ(styleOf(tips) & (WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP),
              DWORD{WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP});
    // A second text for the same control must replace the first: the count of tools stays at 1 and
    // the new text is the one found.
    setControlToolTip(6, "Click here to select Files/Folder to Include");
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(test::toolTipText(tips, window, controlHandle(6)),
              "Click here to select Files/Folder to Include");
    // A second control adds a tool to the window that is already there, so the count goes to 2
    // while the handle stays the same.
    setControlToolTip(5, "box tip");
    EXPECT_EQ(toolTipWindow(), tips);
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 2);
}

} // namespace
} // namespace kelp
