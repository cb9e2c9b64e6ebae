// A tab stop is an enabled, visible control with WS_TABSTOP. The system enumerates child
// windows in creation order, which is the order Tab follows.
#include "toolkit/focus_navigation.h"

#include <windows.h>

#include <vector>

namespace kelp {
namespace {

struct ChildWindow {
    HWND handle;
    bool tabStop;
};

BOOL CALLBACK collectChild(HWND child, LPARAM list) {
    bool tabStop = (GetWindowLongPtrA(child, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(child) &&
                   IsWindowVisible(child);
    reinterpret_cast<std::vector<ChildWindow>*>(list)->push_back({child, tabStop});
    return TRUE;
}

std::vector<ChildWindow> childrenOf(HWND window) {
    std::vector<ChildWindow> children;
    if (window) EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// Index of the focused window among the children, or -1 when the focus lies elsewhere.
int focusedIndex(HWND active, const std::vector<ChildWindow>& children) {
    HWND focus = GetFocus();
    if (!focus || !IsChild(active, focus)) return -1;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].handle == focus) return static_cast<int>(i);
    return -1;
}

// A text field reached by Tab has its text selected, as in a dialog: what is typed then
// replaces it.
void focusByTab(HWND control) {
    SetFocus(control);
    if (GetFocus() == control && (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessageA(control, EM_SETSEL, 0, -1);
}

// Focuses the first tab stop met walking from `from` in direction `step`; false when none.
bool focusTabStop(const std::vector<ChildWindow>& children, int from, int step) {
    for (int i = from; i >= 0 && i < static_cast<int>(children.size()); i += step) {
        if (children[static_cast<size_t>(i)].tabStop) {
            focusByTab(children[static_cast<size_t>(i)].handle);
            return true;
        }
    }
    return false;
}

} // namespace

void focusNextTabStop() {
    HWND active = GetActiveWindow();
    std::vector<ChildWindow> children = childrenOf(active);
    int current = focusedIndex(active, children);
    // Past the last tab stop, or with no focus inside the window, Tab starts over.
    if (current < 0 || !focusTabStop(children, current + 1, 1)) focusTabStop(children, 0, 1);
}

void focusPreviousTabStop() {
    HWND active = GetActiveWindow();
    std::vector<ChildWindow> children = childrenOf(active);
    int current = focusedIndex(active, children);
    int last = static_cast<int>(children.size()) - 1;
    if (current < 0 || !focusTabStop(children, current - 1, -1)) focusTabStop(children, last, -1);
}

} // namespace kelp
