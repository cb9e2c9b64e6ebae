// The shared tooltip window is made on first use; it is kept at the top of the z-order
// whenever it paints, so a topmost program window never covers it.
#include "toolkit/tooltips.h"

#include "toolkit/control_table.h"
#include "toolkit/controls.h"
#include "toolkit/guarded_procedure.h"
#include "toolkit/unicode_text.h"
#include "toolkit/win32_handles.h"

#include <commctrl.h>

namespace kelp {
namespace {

// Empty until sharedToolTips first succeeds; every function here has to allow for a null handle.
UniqueWindow toolTips;
// The tooltip class's own procedure, which raisedToolTipProcedure hands each message on to.
WNDPROC toolTipsProcedure = nullptr;

LRESULT CALLBACK raisedToolTipProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0, [&] {
        if (message == WM_PAINT)
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return CallWindowProcW(toolTipsProcedure, window, message, wParam, lParam);
    });
}

HWND sharedToolTips() {
    if (toolTips) return toolTips.get();
    // Wide throughout: a tip may hold a file name (the folder field's).
    HWND window = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                  WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return nullptr;
    toolTipsProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(raisedToolTipProcedure)));
    toolTips.reset(window);
    return window;
}

// A static control without SS_NOTIFY answers the system's hit test with HTTRANSPARENT (the
// skin's pictures and hot-spots): the pointer's messages over it go to the window beneath and
// never to the control, so a tool that listens on the control would never show.
bool blindToTheMouse(HWND control) {
    return classStartsWith(control, "Static") &&
           !(GetWindowLongPtrA(control, GWL_STYLE) & SS_NOTIFY);
}

// The control's tool: always found by its parent and its handle, whichever form it takes.
TOOLINFOW toolOf(HWND control) {
    TOOLINFOW tool{};
    // The size the common controls of every version accept.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
}

void addTool(HWND tips, HWND control, const std::string& text) {
    TOOLINFOW tool = toolOf(control);
    std::wstring wide = wideText(text);
    tool.uFlags = TTF_SUBCLASS;
    if (blindToTheMouse(control)) {
        // The control's place on its parent, which gets the moves over it.
        GetClientRect(control, &tool.rect);
        MapWindowPoints(control, tool.hwnd, reinterpret_cast<POINT*>(&tool.rect), 2);
    } else {
        tool.uFlags |= TTF_IDISHWND;
    }
    tool.lpszText = wide.data();
    SendMessageW(tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The tool's text, in UTF-8 as it was set; false when the control has no tool.
bool toolText(HWND tips, HWND control, std::string& text) {
    TOOLINFOW known = toolOf(control);
    if (!SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&known))) return false;
    wchar_t wide[INFOTIPSIZE] = L"";
    TOOLINFOW tool = toolOf(control);
    tool.lpszText = wide;
    SendMessageW(tips, TTM_GETTEXTW, INFOTIPSIZE, reinterpret_cast<LPARAM>(&tool));
    text = utf8Text(wide);
    return true;
}

} // namespace

void setControlToolTip(int control, const std::string& text) {
    HWND handle = controlHandle(control);
    HWND tips = handle ? sharedToolTips() : nullptr;
    if (tips) addTool(tips, handle, text);
}

void refreshControlToolTip(int control) {
    HWND handle = controlHandle(control);
    HWND tips = toolTips.get();
    std::string text;
    if (handle && tips && toolText(tips, handle, text)) addTool(tips, handle, text);
}

void changeControlToolTip(int control, const std::string& text) {
    HWND handle = controlHandle(control);
    HWND tips = toolTips.get();
    if (!handle || !tips) return setControlToolTip(control, text);
    TOOLINFOW tool = toolOf(handle);
    if (!SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)))
        return setControlToolTip(control, text);
    std::wstring wide = wideText(text);
    tool.lpszText = wide.data();
    SendMessageW(tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

HWND toolTipWindow() {
    return toolTips.get();
}

void destroyToolTips() {
    // Leaves the owner empty, so a later setControlToolTip would build a new window.
    toolTips.reset();
}

} // namespace kelp
