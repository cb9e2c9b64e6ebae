// Labels, text fields, check boxes and frames: the system's own controls with the toolkit's
// styles; a text field also reports focus changes to its top-level window.
#include "toolkit/basic_controls.h"

#include "toolkit/control_table.h"
#include "toolkit/controls.h"
#include "toolkit/guarded_procedure.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/unicode_text.h"
#include "toolkit/win32_handles.h"

namespace kelp {
namespace {

// Fills in a NewControl for each create call and hands it to createControl, which makes the window
// and keeps its record. Labels, fields and frames have empty kind tables, so the generic
// operations serve them; a check box supplies its own state. Text fields alone chain a procedure,
// which posts focus changes and, once shortenWithEllipsis has marked the field, takes over its
// painting while the focus is elsewhere. The mark is a window property, so this code keeps no
// table of shortened fields.
const ControlKind TEXT_KIND{};
const ControlKind STRING_FIELD_KIND{};
const ControlKind FRAME_KIND{};

int checkBoxGetState(ControlRecord& record) {
    return SendMessageA(record.handle, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void checkBoxSetState(ControlRecord& record, intptr_t state) {
    SendMessageA(record.handle, BM_SETCHECK, state ? BST_CHECKED : BST_UNCHECKED, 0);
}

const ControlKind CHECK_BOX_KIND{.getState = checkBoxGetState, .setState = checkBoxSetState};

// Posted rather than sent, so the event is handled only after the focus change has run its course.
// The control number comes from the window's identifier, which createControl set to it.
void reportFocus(HWND field, int type) {
    PostMessageA(topLevelOf(field), CONTROL_EVENT_MESSAGE, static_cast<WPARAM>(GetDlgCtrlID(field)),
                 type);
}

// --- Fields that shorten a long text with an ellipsis ---

constexpr const char* ELLIPSIS_PROPERTY = "KelpEllipsis";

// Only the property's presence counts; shortenWithEllipsis stores 1 because a null value would
// read as no mark.
bool shortensText(HWND field) {
    return GetPropA(field, ELLIPSIS_PROPERTY) != nullptr;
}

// The room the field gives its text (its formatting rectangle).
RECT textArea(HWND field) {
    RECT area{};
    SendMessageA(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    return area;
}

int textWidth(HDC dc, const std::wstring& text) {
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    return extent.cx;
}

// Measured and drawn as wide text, so that a name outside the ANSI code page shows as itself.
constexpr const wchar_t* WIDE_ELLIPSIS = L"...";

// The longest start of `text` that fits `width` with the ellipsis after it; the whole text
// when it fits as it is. A cut never parts the two halves of a surrogate pair. `dc` has the
// field's font selected.
std::wstring shortenedText(HDC dc, const std::wstring& text, int width) {
    if (textWidth(dc, text) <= width) return text;
    const auto start = [&](size_t length) {
        if (length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
        return text.substr(0, length);
    };
    size_t low = 0, high = text.size(); // low fits, high does not
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        if (textWidth(dc, start(middle) + WIDE_ELLIPSIS) <= width)
            low = middle;
        else
            high = middle;
    }
    return start(low) + WIDE_ELLIPSIS;
}

std::wstring shownText(HWND field, HDC dc) {
    SavedDcState saved(dc);
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)))
        SelectObject(dc, font);
    const RECT area = textArea(field);
    return shortenedText(dc, wideWindowText(field), area.right - area.left);
}

// Drawn as the field draws itself, in the colours its window gives it, but with the
// shortened text and no caret.
LRESULT paintShortened(HWND field) {
    PaintDc dc(field);
    const bool disabled = !IsWindowEnabled(field);
    const bool readOnly = (GetWindowLongPtrA(field, GWL_STYLE) & ES_READONLY) != 0;
    const UINT colourMessage = disabled || readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(GetParent(field), colourMessage,
                                                       reinterpret_cast<WPARAM>(dc.get()),
                                                       reinterpret_cast<LPARAM>(field)));
    RECT client{};
    GetClientRect(field, &client);
    FillRect(dc.get(), &client, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
    const std::wstring text = shownText(field, dc.get());
    SavedDcState saved(dc.get());
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)))
        SelectObject(dc.get(), font);
    SetBkMode(dc.get(), TRANSPARENT);
    if (disabled) SetTextColor(dc.get(), GetSysColor(COLOR_GRAYTEXT));
    RECT area = textArea(field);
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &area,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
    return 0;
}

// Ctrl+A (without Alt) selects the whole text, as in the system's newer fields; the system's
// own single-line field does not know the key.
bool isSelectAll(UINT message, WPARAM wParam) {
    return message == WM_KEYDOWN && wParam == 'A' && GetKeyState(VK_CONTROL) < 0 &&
           GetKeyState(VK_MENU) >= 0;
}

// The character Ctrl+A makes, which the field would answer with a beep.
constexpr WPARAM SELECT_ALL_CHARACTER = 'A' - '@';

LRESULT CALLBACK stringFieldProcedure(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0, [&] {
        if (isSelectAll(message, wParam)) {
            SendMessageA(field, EM_SETSEL, 0, -1);
            return LRESULT{0};
        }
        if (message == WM_CHAR && wParam == SELECT_ALL_CHARACTER) return LRESULT{0};
        if (message == WM_SETFOCUS) reportFocus(field, FIELD_EVENT_FOCUS_GAINED);
        if (message == WM_KILLFOCUS) reportFocus(field, FIELD_EVENT_FOCUS_LOST);
        if (message == WM_PAINT && shortensText(field) && GetFocus() != field)
            return paintShortened(field);
        if (message == WM_NCDESTROY) RemovePropA(field, ELLIPSIS_PROPERTY);
        const LRESULT result = callPreviousProcedure(field, message, wParam, lParam);
        // The focus switches between the whole text and the shortened one.
        if ((message == WM_SETFOCUS || message == WM_KILLFOCUS) && shortensText(field))
            InvalidateRect(field, nullptr, TRUE);
        return result;
    });
}

} // namespace

HWND createText(int control, int x, int y, int width, int height, const std::string& text,
                DWORD flags) {
    return createControl({.control = control,
                          .kind = &TEXT_KIND,
                          .className = "STATIC",
                          .text = text.c_str(),
                          .style = TEXT_STYLE | flags,
                          .exStyle = (flags & FLAG_CLIENT_EDGE) ? CONTROL_EDGE_EX_STYLE : 0,
                          .x = x,
                          .y = y,
                          .width = width,
                          .height = height});
}

HWND createStringField(int control, int x, int y, int width, int height, const std::string& text,
                       DWORD flags) {
    return createControl({.control = control,
                          .kind = &STRING_FIELD_KIND,
                          .className = "EDIT",
                          .text = text.c_str(),
                          .style = STRING_FIELD_STYLE | flags,
                          .exStyle = (flags & FLAG_CLIENT_EDGE) ? 0 : CONTROL_EDGE_EX_STYLE,
                          .x = x,
                          .y = y,
                          .width = width,
                          .height = height,
                          .procedure = stringFieldProcedure,
                          // A field may show a file name, any name. A password field stays
                          // an ANSI window: the cipher takes the password's bytes, which must
                          // be the code page's, as the command line reads them from a file.
                          .unicode = (flags & FIELD_PASSWORD) == 0});
}

void shortenWithEllipsis(int control) {
    HWND field = controlHandle(control);
    // The comparison is case-sensitive and the system reports the class as Edit, though
    // createStringField asks for EDIT. Rich edits do not match.
    if (!field || !classStartsWith(field, "Edit")) return;
    SetPropA(field, ELLIPSIS_PROPERTY, reinterpret_cast<HANDLE>(1));
    InvalidateRect(field, nullptr, TRUE);
}

std::string fieldShownText(int control) {
    HWND field = controlHandle(control);
    if (!field) return "";
    if (!shortensText(field)) return getControlText(control);
    WindowDc dc(field);
    return controlTextFromWide(field, shownText(field, dc.get()));
}

HWND createCheckBox(int control, int x, int y, int width, int height, const std::string& text) {
    return createControl({.control = control,
                          .kind = &CHECK_BOX_KIND,
                          .className = "BUTTON",
                          .text = text.c_str(),
                          .style = CHECK_BOX_STYLE,
                          .x = x,
                          .y = y,
                          .width = width,
                          .height = height});
}

// The frame is a sibling of the controls placed inside it, not their parent: they too are created
// under the window set by beginControls.
HWND createFrame(int control, int x, int y, int width, int height, const std::string& text) {
    return createControl({.control = control,
                          .kind = &FRAME_KIND,
                          .className = "BUTTON",
                          .text = text.c_str(),
                          .style = FRAME_STYLE,
                          .x = x,
                          .y = y,
                          .width = width,
                          .height = height});
}

} // namespace kelp
