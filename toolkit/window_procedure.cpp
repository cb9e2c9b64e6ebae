// The window procedure of every toolkit window: it turns control notifications, close
// requests, moves and sizes into the program's events, one small handler per message.
#include "toolkit/window_procedure.h"

#include "toolkit/control_table.h"
#include "toolkit/dropped_files.h"
#include "toolkit/focus_navigation.h"
#include "toolkit/guarded_procedure.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/win32_handles.h"

#include <commctrl.h>

#include <map>

namespace kelp {
namespace {

LRESULT onControlEvent(HWND window, WPARAM wParam, LPARAM lParam) {
    setPendingEvent(EVENT_CONTROL, static_cast<int>(wParam), static_cast<int>(lParam), window);
    return 0;
}

// The list-view notification type, or false when the notification makes no event.
bool listNotificationType(UINT code, int& type) {
    switch (code) {
    case NM_CLICK:
        type = LIST_EVENT_CLICK;
        return true;
    case NM_RCLICK:
        type = LIST_EVENT_RIGHT_CLICK;
        return true;
    case NM_DBLCLK:
        type = LIST_EVENT_DOUBLE_CLICK;
        return true;
    case NM_RDBLCLK:
        type = LIST_EVENT_RIGHT_DOUBLE_CLICK;
        return true;
    case LVN_ITEMACTIVATE:
        type = LIST_EVENT_DOUBLE_CLICK;
        return true;
    case LVN_ITEMCHANGED:
        type = EVENT_TYPE_NONE;
        return true;
    default:
        return false;
    }
}

LRESULT onNotify(HWND window, LPARAM lParam) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    int type = EVENT_TYPE_NONE;
    if (header && classStartsWith(header->hwndFrom, "SysL") &&
        listNotificationType(header->code, type))
        setPendingEvent(EVENT_CONTROL, GetDlgCtrlID(header->hwndFrom), type, topLevelOf(window));
    return 0;
}

LRESULT onScroll(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    if (!control) return DefWindowProcA(window, message, wParam, lParam);
    setPendingEvent(EVENT_CONTROL, GetDlgCtrlID(control), EVENT_TYPE_NONE, topLevelOf(window));
    return 0;
}

LRESULT onControlCommand(HWND window, WPARAM wParam, HWND control) {
    int type = HIWORD(wParam);
    if (classStartsWith(control, "List")) {
        if (type == LBN_SELCHANGE)
            type = 0;
        else if (type != LBN_DBLCLK)
            return 0;
    }
    setPendingEvent(EVENT_CONTROL, GetDlgCtrlID(control), type, window);
    return 0;
}

LRESULT onShortcutCommand(HWND window, WPARAM wParam) {
    WORD command = LOWORD(wParam);
    if (command == COMMAND_FOCUS_NEXT)
        focusNextTabStop();
    else if (command == COMMAND_FOCUS_PREVIOUS)
        focusPreviousTabStop();
    else
        setPendingEvent(EVENT_COMMAND, command, EVENT_TYPE_NONE, window);
    return 0;
}

LRESULT onCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    return control ? onControlCommand(window, wParam, control) : onShortcutCommand(window, wParam);
}

// WM_MOVE, WM_SIZE and WM_CLOSE become events of the same number; a close request never
// destroys the window, the program decides.
LRESULT onWindowEvent(HWND window, UINT message) {
    setPendingEvent(static_cast<int>(message), 0, EVENT_TYPE_NONE, window);
    return 0;
}

// A disabled text field is drawn by the system on its face colour, which some schemes
// (Wine's among them) make nearly the white of an enabled field: it would look editable. It
// gets a grey halfway between the face and its shadow, and grey text, both the system's.
HBRUSH disabledFieldBrush() {
    static const UniqueBrush brush([] {
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
        return CreateSolidBrush(RGB((GetRValue(face) + GetRValue(shadow)) / 2,
                                    (GetGValue(face) + GetGValue(shadow)) / 2,
                                    (GetBValue(face) + GetBValue(shadow)) / 2));
    }());
    return brush.get();
}

LRESULT onStaticColour(HWND window, WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    const bool disabledField = control && classStartsWith(control, "Edit") &&
                               !IsWindowEnabled(control) &&
                               !(GetWindowLongPtrA(control, GWL_STYLE) & ES_READONLY);
    if (!disabledField) return DefWindowProcA(window, WM_CTLCOLORSTATIC, wParam, lParam);
    HDC dc = reinterpret_cast<HDC>(wParam);
    LOGBRUSH grey{};
    GetObjectA(disabledFieldBrush(), sizeof grey, &grey);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkColor(dc, grey.lbColor);
    return reinterpret_cast<LRESULT>(disabledFieldBrush());
}

// The control of each window that had the focus when the window was last deactivated.
std::map<HWND, HWND> focusOnLeaving;

// A window gives the focus back to the control that had it when another window (a dialog,
// a message, the About or progress window) took over; the system would give it to the window
// itself, away from every control. A control gone, hidden or disabled since gets nothing.
LRESULT onActivate(HWND window, WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window, focus)) focusOnLeaving[window] = focus;
        return DefWindowProcA(window, WM_ACTIVATE, wParam, lParam);
    }
    const auto kept = focusOnLeaving.find(window);
    if (kept != focusOnLeaving.end() && !IsIconic(window)) {
        HWND control = kept->second;
        if (IsWindow(control) && IsChild(window, control) && IsWindowVisible(control) &&
            IsWindowEnabled(control)) {
            SetFocus(control);
            return 0;
        }
    }
    return DefWindowProcA(window, WM_ACTIVATE, wParam, lParam);
}

LRESULT onDestroyed(HWND window, WPARAM wParam, LPARAM lParam) {
    focusOnLeaving.erase(window);
    return DefWindowProcA(window, WM_NCDESTROY, wParam, lParam);
}

LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    noteMessageWindow(window);
    LRESULT decided = 0;
    if (callWindowCallback(window, message, wParam, lParam, decided)) return decided;
    switch (message) {
    case CONTROL_EVENT_MESSAGE:
        return onControlEvent(window, wParam, lParam);
    case WM_NOTIFY:
        return onNotify(window, lParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
        return onScroll(window, message, wParam, lParam);
    case WM_COMMAND:
        return onCommand(window, wParam, lParam);
    case WM_MOVE:
    case WM_SIZE:
    case WM_CLOSE:
        return onWindowEvent(window, message);
    case WM_ACTIVATE:
        return onActivate(window, wParam, lParam);
    case WM_DROPFILES:
        return onDroppedFiles(window, wParam);
    case WM_CTLCOLORSTATIC:
        return onStaticColour(window, wParam, lParam);
    case WM_NCDESTROY:
        return onDestroyed(window, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

LRESULT CALLBACK toolkitWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0, [&] { return handleMessage(window, message, wParam, lParam); });
}

} // namespace kelp
