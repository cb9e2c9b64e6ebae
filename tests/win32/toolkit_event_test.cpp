// The event queue and the window procedure: which messages become which events, the
// program's window callback, and events set outside a wait.
#include "toolkit_test_support.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace kelp {
namespace {

using test::clickAt;
using test::closeTestWindows;
using test::collectEvents;
using test::containsEvent;
using test::drainEvents;
using test::openActiveTestWindow;
using test::pollUntil;
using test::TakenEvent;

// Drives a real window with posted, sent and simulated input, then checks what the toolkit's event
// calls report. The fixture gives each test one open, active window and closes the test windows
// afterwards. A posted message waits until a poll takes it, while a sent one runs the window
// procedure at once and can leave an event pending before the poll. The accessors such as
// eventControl() and eventType() describe the event taken last, so they are read before the next
// poll. Tests that build controls often drain the queue first, so that only the step under test is
// measured.
KELP_TOOLKIT_TEST_ENVIRONMENT();

constexpr int MAIN = 1;

class EventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = openActiveTestWindow(MAIN, 40, 40, 400, 300, "events");
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so
        // no test works on a null window.
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { closeTestWindows(); }
    HWND window = nullptr;
};

TEST_F(EventTest, CloseRequestGivesEvent16AndTheWindowStays) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(pollEvent(), EVENT_CLOSE);
    EXPECT_EQ(eventWindow(), MAIN);
    // The close box and Alt+F4 come through the system menu's Close.
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(pollEvent(), EVENT_CLOSE);
    // The default answer to WM_CLOSE is DestroyWindow. Both the handle and the toolkit's number
    // must survive here, because closing is left to the program, which calls closeWindow().
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(windowExists(MAIN));
}

TEST_F(EventTest, LeftPressWhereNoControlTakesItGives513) {
    createText(3, 10, 10, 120, 20, "a label"); // no SS_NOTIFY: clicks pass through it
    drainEvents();
    struct Case {
        const char* where;
        int x, y;
    } cases[] = {{"on the label", 20, 15}, {"on the bare client area", 200, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        clickAt(window, c.x, c.y);
        // A simulated click can bring other messages along, so this polls on to the press instead
        // of expecting it first.
        EXPECT_TRUE(pollUntil(EVENT_LEFT_BUTTON_DOWN));
        EXPECT_EQ(eventRawWindowHandle(), window);
        // wParam is a mask of the buttons and modifier keys held down, so only the left button's
        // bit is compared.
        EXPECT_EQ(eventWParam() & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
        // The coordinates are relative to the window, even over the label. The label starts at
        // 10,10, so the first click would read 10,5 if the label had received it; 20,15 shows that
        // the window did.
        EXPECT_EQ(eventLParam(), MAKELPARAM(c.x, c.y));
        drainEvents();
    }
}

TEST_F(EventTest, PressOnACheckBoxIs513AndItsReleaseAControlEvent) {
    HWND box = createCheckBox(5, 10, 40, 150, 20, "Include Sub Folders");
    drainEvents();
    clickAt(window, 20, 50);
    std::vector<TakenEvent> events = collectEvents();
    auto press = std::find_if(events.begin(), events.end(),
                              [](const TakenEvent& e) { return e.code == EVENT_LEFT_BUTTON_DOWN; });
    auto click =
        std::find(events.begin(), events.end(), TakenEvent{EVENT_CONTROL, MAIN, 5, BN_CLICKED});
    // Both searches must succeed before the order means anything: a missing click would be end(),
    // and any press found would still compare as earlier.
    EXPECT_NE(press, events.end());
    EXPECT_NE(click, events.end());
    EXPECT_LT(press, click); // the box reports its click only on the release
    // The press was reported as an event and still reached the box, which toggled as usual.
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(EventTest, ControlEventMessageCarriesControlAndType) {
    PostMessageA(window, CONTROL_EVENT_MESSAGE, 42, 14000);
    EXPECT_EQ(pollEvent(), EVENT_CONTROL);
    EXPECT_EQ(eventControl(), 42);
    EXPECT_EQ(eventType(), 14000);
    EXPECT_EQ(eventWindow(), MAIN);
}

TEST_F(EventTest, CommandsWithoutAControlAreEvent13101) {
    // A zero lParam in WM_COMMAND means that no control sent it, as with a menu item; the low word
    // of wParam, 555 here, is the identifier.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(555, 0), 0);
    EXPECT_EQ(pollEvent(), EVENT_COMMAND);
    EXPECT_EQ(eventControl(), 555);
}

TEST_F(EventTest, OtherMessagesComeBackAsTheirNumber) {
    PostMessageA(window, WM_USER + 9, 11, 22);
    EXPECT_EQ(waitEvent(), WM_USER + 9); // a message is queued, so this does not block
    EXPECT_EQ(eventType(), EVENT_TYPE_NONE);
    EXPECT_EQ(eventWParam(), 11u);
    EXPECT_EQ(eventLParam(), 22);
    // One message makes one event; nothing is left behind after it has been taken.
    EXPECT_EQ(pollEvent(), EVENT_NONE);
}

TEST_F(EventTest, MovesAndSizesAreEvents3And5) {
    // SetWindowPos sends its move and size messages before it returns, so the event is already
    // pending at the poll. The position has to differ from the opening 40,40, since an unchanged
    // one would send no move.
    SetWindowPos(window, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(pollEvent(), EVENT_MOVED);
    EXPECT_EQ(eventWindow(), MAIN);
    drainEvents();
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(pollEvent(), EVENT_SIZED);
}

TEST_F(EventTest, TrackBarMovesAreControlEvents) {
    HWND bar = createTrackBar(7, 10, 70, 100, 20, 0, 9, TRACK_BAR_AUTO_TICKS);
    drainEvents();
    // Posted straight to the bar, so it needs no focus. The range is 0 to 9, and one step right
    // from 0 gives the 1 checked below.
    PostMessageA(bar, WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_TRUE(pollUntil(EVENT_CONTROL));
    EXPECT_EQ(eventControl(), 7);
    EXPECT_EQ(eventWindow(), MAIN);
    EXPECT_EQ(getControlState(7), 1);
}

TEST_F(EventTest, CheckingAListRowIsAControlEventOfTypeNone) {
    createListView(2, 10, 100, 300, 150, "File Name", 150, 0x40000009);
    addRow(2, -1, "a.txt");
    addRow(2, -1, "b.txt");
    drainEvents();
    // The program's own call: the notification stays pending for the next poll.
    setRowState(2, 1, ROW_CHECKED);
    EXPECT_EQ(pollEvent(), EVENT_CONTROL);
    EXPECT_EQ(eventControl(), 2);
    EXPECT_EQ(eventType(), EVENT_TYPE_NONE);
    EXPECT_EQ(eventWindow(), MAIN);
    drainEvents();
    // The user: Space on the focused row toggles its box.
    setRowState(2, 0, ROW_SELECTED);
    focusControl(2);
    // Selecting the row and focusing the list can raise events of their own; without this drain
    // they could be mistaken for the result of Space.
    drainEvents();
    PostMessageA(controlHandle(2), WM_KEYDOWN, VK_SPACE, 1);
    std::vector<TakenEvent> events = collectEvents();
    EXPECT_TRUE(containsEvent(events, {EVENT_CONTROL, MAIN, 2, EVENT_TYPE_NONE}));
    EXPECT_EQ(getRowState(2, 0) & ROW_CHECKED, ROW_CHECKED);
}

TEST_F(EventTest, ClickOnAListRowIsType0) {
    createListView(2, 10, 100, 300, 150, "File Name", 150, 0x40000009);
    addRow(2, -1, "a.txt");
    drainEvents();
    // LVM_GETITEMRECT reads the wanted part of the row from the rectangle's left field, so
    // LVIR_LABEL has to be there before the call.
    RECT row{LVIR_LABEL, 0, 0, 0};
    SendMessageA(controlHandle(2), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    POINT point{row.left + 20, (row.top + row.bottom) / 2};
    // The row rectangle is in the list's client coordinates, while clickAt() is given the
    // window's.
    MapWindowPoints(controlHandle(2), window, &point, 1);
    clickAt(window, point.x, point.y);
    std::vector<TakenEvent> events = collectEvents();
    EXPECT_TRUE(containsEvent(events, {EVENT_CONTROL, MAIN, 2, LIST_EVENT_CLICK}));
    EXPECT_EQ(getControlState(2), 0);
}

TEST_F(EventTest, AnEventSetOutsideAWaitComesBeforeQueuedMessages) {
    createListView(2, 10, 100, 300, 150, "File Name", 150, 0x40000009);
    addRow(2, -1, "a.txt");
    drainEvents();
    PostMessageA(window, WM_USER + 3, 0, 0);
    setControlState(2, 0); // selecting a row notifies the window at once
    // The posted message is older, yet the event already set comes first. The message is only
    // delayed, as the last check shows.
    EXPECT_EQ(pollEvent(), EVENT_CONTROL);
    EXPECT_EQ(eventControl(), 2);
    EXPECT_TRUE(pollUntil(WM_USER + 3));
}

TEST_F(EventTest, ListBoxNotificationsAreFiltered) {
    // Created directly through Win32, not by a toolkit call; for a child window the menu argument
    // holds the control number, 60.
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 10, 10, 100,
                                100, window, reinterpret_cast<HMENU>(60), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    drainEvents();
    struct Case {
        WORD code;
        bool event;
        int type;
    } cases[] = {{LBN_SELCHANGE, true, 0},
                 {LBN_DBLCLK, true, 2},
                 {LBN_SETFOCUS, false, 0},
                 {LBN_KILLFOCUS, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Imitates the list box's own notification, with the code in the high word and the number
        // in the low word. The type is not always the raw code: LBN_SELCHANGE is 1 but gives type
        // 0, while LBN_DBLCLK is 2 and gives 2.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(60, c.code), reinterpret_cast<LPARAM>(list));
        if (c.event) {
            EXPECT_EQ(pollEvent(), EVENT_CONTROL);
            EXPECT_EQ(eventControl(), 60);
            EXPECT_EQ(eventType(), c.type);
        } else {
            EXPECT_EQ(pollEvent(), EVENT_NONE);
        }
    }
}

// CALLBACK_DEFAULT leaves a message to the toolkit's normal handling; 0 and 77 are answers of the
// callback's own. The control number in wParam selects the answer for a control event message.
LRESULT decideControlEvents(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == CONTROL_EVENT_MESSAGE) {
        if (wParam == 1) return 0;
        if (wParam == 2) return CALLBACK_DEFAULT;
        // The test expects the same EVENT_CONTROL for this value as for CALLBACK_DEFAULT.
        if (wParam == 3) return static_cast<LRESULT>(0xE0E0E0E1u);
    }
    if (message == WM_USER + 1) return 77;
    // Thrown while the system is calling the window procedure, whose frames a C++ exception must
    // not cross.
    if (message == WM_USER + 2) throw std::runtime_error("callback failure");
    return CALLBACK_DEFAULT;
}

TEST_F(EventTest, TheWindowCallbackDecidesFirst) {
    setWindowCallback(decideControlEvents);
    struct Case {
        WPARAM control;
        int code;
    } cases[] = {
        {1, static_cast<int>(CONTROL_EVENT_MESSAGE)}, {2, EVENT_CONTROL}, {3, EVENT_CONTROL}};
    // Control 1, answered with 0, comes back as the plain message number; 2 and 3 still become
    // control events.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        PostMessageA(window, CONTROL_EVENT_MESSAGE, c.control, 0);
        EXPECT_EQ(pollEvent(), c.code);
    }
    // The sender receives the callback's own answer, and no event is left for the next poll.
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(pollEvent(), EVENT_NONE);
}

TEST_F(EventTest, AnExceptionNeverLeavesTheWindowProcedure) {
    setWindowCallback(decideControlEvents);
    EXPECT_EQ(SendMessageA(window, WM_USER + 2, 0, 0), 0);
    // The window must go on turning messages into events after the failed callback.
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(pollEvent(), EVENT_CLOSE);
}

// A window's keyboard shortcuts make command events while it is active, whichever of its
// controls has the focus, except where the focused control takes the key itself.
TEST_F(EventTest, KeyboardShortcutsAreCommandEventsUnlessTheFocusTakesTheKey) {
    createStringField(4, 10, 10, 100, 20, "");
    createCheckBox(5, 10, 40, 100, 20, "box");
    createImageButton(6, 10, 70, 30, 22, nullptr);
    createTrackBar(7, 10, 100, 100, 20, 0, 9, 0);
    createStringField(8, 150, 10, 100, 60, "", ES_MULTILINE | ES_WANTRETURN);
    struct Shortcut {
        int keys, event;
    } shortcuts[] = {{SHORTCUT_CONTROL | 'B', 101},
                     {VK_RETURN, 102},
                     {VK_ESCAPE, 103},
                     {VK_F1, 104},
                     {SHORTCUT_ALT | VK_F4, 105}};
    for (const Shortcut& shortcut : shortcuts)
        ASSERT_TRUE(addKeyboardShortcut(MAIN, shortcut.keys, shortcut.event));
    EXPECT_FALSE(addKeyboardShortcut(9, VK_F2, 106)) << "no such window";
    EXPECT_FALSE(addKeyboardShortcut(MAIN, VK_F2, 0)) << "no event";

    constexpr int NONE = 0;
    struct Case {
        const char* what;
        int focus;
        UINT key;
        // The list's backing array lives as long as the cases array, so a Case copied out of this
        // scope would hold a dangling list.
        std::initializer_list<UINT> held;
        int command;      // the EVENT_COMMAND expected, NONE for none
        int controlEvent; // a control event expected instead, NONE for none
    } cases[] = {
        {"Ctrl+B in a field", 4, 'B', {VK_CONTROL}, 101, NONE},
        {"a plain B", 4, 'B', {}, NONE, NONE},
        {"Shift+Ctrl+B", 4, 'B', {VK_SHIFT, VK_CONTROL}, NONE, NONE},
        {"Enter in a one-line field", 4, VK_RETURN, {}, 102, NONE},
        {"Enter on a check box", 5, VK_RETURN, {}, 102, NONE},
        {"Escape on the track bar", 7, VK_ESCAPE, {}, 103, NONE},
        {"F1 on the track bar", 7, VK_F1, {}, 104, NONE},
        {"Alt+F4 on a check box", 5, VK_F4, {VK_MENU}, 105, NONE},
        {"F4 without Alt", 5, VK_F4, {}, NONE, NONE},
        {"Enter in a multi-line field", 8, VK_RETURN, {}, NONE, NONE},
        {"Escape in a multi-line field", 8, VK_ESCAPE, {}, NONE, NONE},
        {"Enter on a push button presses it", 6, VK_RETURN, {}, NONE, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        focusControl(c.focus);
        // Without the right focus, the cases that expect no command could pass for the wrong
        // reason.
        ASSERT_EQ(GetFocus(), controlHandle(c.focus));
        std::vector<TakenEvent> events;
        // Events are collected inside the callback, while the keys are still held, so that the
        // modifiers are down when the shortcut is matched. They must match exactly: Shift+Ctrl+B
        // does not trigger Ctrl+B.
        test::withKeyPressed(c.key, c.held, [&] { events = collectEvents(); });
        int commands = 0;
        for (const TakenEvent& event : events)
            if (event.code == EVENT_COMMAND) {
                ++commands;
                EXPECT_EQ(event.control, c.command);
                EXPECT_EQ(event.window, MAIN);
            }
        // Counts as well as compares, so a shortcut that fires twice for one press fails too.
        EXPECT_EQ(commands, c.command == NONE ? 0 : 1);
        // Checked in every case, so Enter on another control must not press button 6 either.
        const bool pressed = std::any_of(events.begin(), events.end(), [&](const TakenEvent& e) {
            return e.code == EVENT_CONTROL && e.control == 6;
        });
        EXPECT_EQ(pressed, c.controlEvent == 6);
    }

    // The same keys again take the new event, and Tab still moves the focus.
    ASSERT_TRUE(addKeyboardShortcut(MAIN, VK_RETURN, 107));
    focusControl(4);
    std::vector<TakenEvent> events;
    test::withKeyPressed(VK_RETURN, {}, [&] { events = collectEvents(); });
    EXPECT_TRUE(containsEvent(events, {EVENT_COMMAND, MAIN, 107, EVENT_TYPE_NONE}));
    EXPECT_FALSE(containsEvent(events, {EVENT_COMMAND, MAIN, 102, EVENT_TYPE_NONE}));
    test::pressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), controlHandle(5));
}

TEST_F(EventTest, EventWindowOfAClosedWindowIsNone) {
    HWND other = openWindow(6, 0, 0, 100, 100, WS_POPUP, "other");
    ASSERT_NE(other, nullptr);
    drainEvents();
    PostMessageA(other, WM_CLOSE, 0, 0);
    EXPECT_EQ(pollEvent(), EVENT_CLOSE);
    EXPECT_EQ(eventWindow(), 6);
    closeWindow(6);
    // No new event was taken in between: the same event that gave 6 a moment ago now gives
    // WINDOW_NONE, so read the number before closing the window.
    EXPECT_EQ(eventWindow(), WINDOW_NONE);
}

} // namespace
} // namespace kelp
