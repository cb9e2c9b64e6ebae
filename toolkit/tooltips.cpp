// The shared tooltip window is made on first use; it is kept at the top of the z-order
// whenever it paints, so a topmost program window never covers it.
#include "toolkit/tooltips.h"

#include "toolkit/controls.h"
#include "toolkit/guarded_procedure.h"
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
        return CallWindowProcA(toolTipsProcedure, window, message, wParam, lParam);
    });
}

// Returns null if the window cannot be created; nothing is stored then, so the next call tries
// again.
HWND sharedToolTips() {
    if (toolTips) return toolTips.get();
    HWND window = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                  WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window) return nullptr;
    toolTipsProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(raisedToolTipProcedure)));
    toolTips.reset(window);
    return window;
}

} // namespace

void setControlToolTip(int control, const std::string& text) {
    HWND handle = controlHandle(control);
    HWND tips = handle ? sharedToolTips() : nullptr;
    if (!tips) return;
    TOOLINFOA tool{};
    // The size the common controls of every version accept.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    // TTF_IDISHWND makes uId the control's own handle, and TTF_SUBCLASS lets the tooltip window
    // watch the control's mouse messages itself, so no message loop has to relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(handle);
    tool.uId = reinterpret_cast<UINT_PTR>(handle);
    tool.lpszText = const_cast<char*>(text.c_str());
    // The pair hwnd and uId identifies a tool. Removing the old one first keeps a second call from
    // registering the control twice; on a first call there is nothing to remove.
    SendMessageA(tips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void changeControlToolTip(int control, const std::string& text) {
    HWND handle = controlHandle(control);
    HWND tips = toolTips.get();
    if (!handle || !tips) return setControlToolTip(control, text);
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = GetParent(handle);
    tool.uId = reinterpret_cast<UINT_PTR>(handle);
    // Fails when the control has no tool yet, and the text is then added the ordinary way.
    // lpszText is still null here, so the query copies no text out.
    if (!SendMessageA(tips, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)))
        return setControlToolTip(control, text);
    tool.lpszText = const_cast<char*>(text.c_str());
    SendMessageA(tips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

HWND toolTipWindow() {
    return toolTips.get();
}

void destroyToolTips() {
    // Leaves the owner empty, so a later setControlToolTip would build a new window.
    toolTips.reset();
}

} // namespace kelp
