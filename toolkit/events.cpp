// The event record and the loop step behind waitEvent / pollEvent.
#include "toolkit/events.h"

#include "toolkit/control_table.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/toolkit_windows.h"
#include "toolkit/window_procedure.h"

#include <cstdint>

namespace kelp {
namespace {

struct EventRecord {
    bool pending = false;
    int code = EVENT_NONE;
    int type = EVENT_TYPE_NONE;
    HWND window = nullptr;
    int control = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    HWND rawWindow = nullptr;
};

EventRecord event;
WindowCallback windowCallback = nullptr;

// A rich edit keeps a plain Tab for itself.
bool richEditKeepsTab() {
    bool plainTab = GetKeyState(VK_TAB) < 0 && GetKeyState(VK_CONTROL) >= 0 &&
                    GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0;
    HWND focus = GetFocus();
    return plainTab && focus && classStartsWith(focus, "Rich");
}

bool isKeyDown(const MSG& message, WPARAM key) {
    return message.message == WM_KEYDOWN && message.wParam == key;
}

LRESULT dialogCode(HWND control, MSG& message) {
    return SendMessageA(control, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&message));
}

// Keys the focused control takes itself before the window's shortcuts see them: a rich
// edit's plain Tab, and Enter or Escape in a control that asks for them (a multi-line field).
bool focusKeepsKey(MSG& message) {
    if (isKeyDown(message, VK_TAB)) return richEditKeepsTab();
    if (!isKeyDown(message, VK_RETURN) && !isKeyDown(message, VK_ESCAPE)) return false;
    HWND focus = GetFocus();
    return focus && (dialogCode(focus, message) & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE));
}

// Enter on a focused push button presses it, as in a dialog, rather than reaching the
// window's shortcuts; the press comes back as the button's control event.
bool pressFocusedButton(MSG& message) {
    if (!isKeyDown(message, VK_RETURN)) return false;
    HWND focus = GetFocus();
    if (!focus || !IsWindowEnabled(focus) ||
        !(dialogCode(focus, message) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        return false;
    SendMessageA(focus, BM_CLICK, 0, 0);
    return true;
}

int takePending() {
    event.pending = false;
    return event.code;
}

int handleMessage(MSG& message) {
    HWND active = GetActiveWindow();
    HACCEL shortcuts = windowShortcuts(active);
    if (shortcuts && focusKeepsKey(message)) shortcuts = nullptr;
    const bool pressed = shortcuts && pressFocusedButton(message);
    if (!pressed && (!shortcuts || !TranslateAcceleratorA(active, shortcuts, &message))) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (event.pending) return takePending();
    event.wParam = message.wParam;
    event.lParam = message.lParam;
    event.rawWindow = message.hwnd;
    return static_cast<int>(message.message);
}

} // namespace

void setWindowCallback(WindowCallback callback) {
    windowCallback = callback;
}

bool callWindowCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!windowCallback) return false;
    result = windowCallback(window, message, wParam, lParam);
    // Accept the marker whether the callback widened it signed or unsigned.
    return result != CALLBACK_DEFAULT &&
           result != static_cast<LRESULT>(static_cast<uint32_t>(CALLBACK_DEFAULT));
}

void noteMessageWindow(HWND window) {
    if (!event.pending) event.window = window;
}

void setPendingEvent(int code, int control, int type, HWND window) {
    event.pending = true;
    event.code = code;
    event.control = control;
    event.type = type;
    event.window = window;
}

int waitEvent() {
    if (event.pending) return takePending();
    event.type = EVENT_TYPE_NONE;
    MSG message;
    if (GetMessageA(&message, nullptr, 0, 0) == -1) return EVENT_NONE;
    return handleMessage(message);
}

int pollEvent() {
    if (event.pending) return takePending();
    event.type = EVENT_TYPE_NONE;
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return EVENT_NONE;
    return handleMessage(message);
}

int eventWindow() {
    return windowNumberOf(event.window);
}
int eventControl() {
    return event.control;
}
int eventType() {
    return event.type;
}
WPARAM eventWParam() {
    return event.wParam;
}
LPARAM eventLParam() {
    return event.lParam;
}
HWND eventRawWindowHandle() {
    return event.rawWindow;
}

} // namespace kelp
