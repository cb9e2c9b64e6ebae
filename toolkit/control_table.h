#pragma once
// Inside the toolkit: the control table, the per-kind operation tables and the one routine
// every creation operation goes through.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp {

struct ControlKind;

struct ControlRecord {
    HWND handle = nullptr; // 0: slot free, or the system refused the control
    const ControlKind* kind = nullptr;
    intptr_t value = 0;         // image handle shown, or a hyperlink's colour
    WNDPROC previous = nullptr; // the procedure the toolkit chained in front of
    HFONT linkFont = nullptr;   // hyperlink only: the font it was given (WM_GETFONT)
    HFONT linkFace = nullptr;   // hyperlink only: that font underlined, which it draws with
};

// What a kind does for the generic operations; an empty entry falls back to the generic
// behaviour (destroy the window, state 0, the window text, no rows).
struct ControlKind {
    void (*destroy)(ControlRecord&) = nullptr;
    int (*getState)(ControlRecord&) = nullptr;
    void (*setState)(ControlRecord&, intptr_t state) = nullptr;
    std::string (*getText)(ControlRecord&) = nullptr;
    void (*setText)(ControlRecord&, const std::string& text) = nullptr;
    void (*addRow)(ControlRecord&, int position, const std::string& text) = nullptr;
    void (*removeRow)(ControlRecord&, int row) = nullptr;
    void (*clearRows)(ControlRecord&) = nullptr;
    int (*countRows)(ControlRecord&) = nullptr;
    int (*getRowState)(ControlRecord&, int row) = nullptr;
    void (*setRowState)(ControlRecord&, int row, int state) = nullptr;
    std::string (*getCellText)(ControlRecord&, int row, int column) = nullptr;
    void (*setCellText)(ControlRecord&, int row, const std::string& text, int column) = nullptr;
    void (*addColumn)(ControlRecord&, int position, const std::string& title, int width) = nullptr;
    void (*removeColumn)(ControlRecord&, int column) = nullptr;
};

struct NewControl {
    int control = 0;
    const ControlKind* kind = nullptr;
    const char* className = "";
    const char* text = "";
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    WNDPROC procedure = nullptr; // chained in front of the class procedure, before the font is set
    intptr_t value = 0;
    // A Unicode window (made and chained through the wide calls), for a control whose text
    // may hold a file name; its text is UTF-8 at the toolkit's text operations.
    bool unicode = false;
};

// Creates a control under the current control parent, replacing one of the same number.
HWND createControl(const NewControl& wanted);

ControlRecord* findControl(int control);
ControlRecord* controlRecordOf(HWND handle);

// What a chained procedure hands on to: the control's previous procedure, or the default.
LRESULT callPreviousProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Frees the slots of controls whose native windows are gone (after a window closed).
void forgetDestroyedControls();

// The window's text as GetWindowTextA gives it: in the ANSI code page.
std::string windowText(HWND handle, int limit);
// A text in the form the control's text operations give it: UTF-8 for a Unicode window, the
// ANSI code page's bytes for the others (labels, boxes and frames with our fixed texts).
std::string controlTextFromWide(HWND handle, std::wstring_view text);
HWND topLevelOf(HWND handle);
bool classStartsWith(HWND handle, const char* prefix);
HFONT currentControlFont();

} // namespace kelp
