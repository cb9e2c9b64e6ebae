// The control table and the generic control operations, which hand each call to the
// control's kind or fall back to what any window can do.
#include "toolkit/controls.h"

#include "toolkit/control_table.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/unicode_text.h"

#include <cstring>
#include <vector>

namespace kelp {
namespace {

// Keeps one record per control in a table indexed by control number. Operations find the record
// through findControl, which empties a slot whose window is gone, and then call the kind's entry
// or the fallback, so a number without a control does nothing. beginControls and setControlFont
// set the parent and font that later createControl calls use. Creating a control can enlarge the
// table and move its records, so a record pointer must not be kept across a creation.
std::vector<ControlRecord> controls;
HWND controlParent = nullptr;
// Null until first needed. The handle is borrowed: nothing here deletes it, so its owner must keep
// it alive while controls use it.
HFONT controlFont = nullptr;

const ControlKind NO_OPERATIONS{};

const ControlKind& kindOf(const ControlRecord& record) {
    return record.kind ? *record.kind : NO_OPERATIONS;
}

// The record stays filled while the window goes, because messages sent during destruction still
// reach callPreviousProcedure, which needs the stored procedure. createControl empties the slot
// afterwards.
void destroyControl(ControlRecord& record) {
    if (!record.handle) return;
    if (kindOf(record).destroy)
        kindOf(record).destroy(record);
    else
        DestroyWindow(record.handle);
}

HFONT resolveFont(HFONT font) {
    return font == DEFAULT_GUI_FONT_HANDLE ? static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))
                                           : font;
}

} // namespace

HFONT currentControlFont() {
    if (!controlFont) controlFont = resolveFont(DEFAULT_GUI_FONT_HANDLE);
    return controlFont;
}

HWND topLevelOf(HWND handle) {
    HWND root = GetAncestor(handle, GA_ROOT);
    return root ? root : handle;
}

bool classStartsWith(HWND handle, const char* prefix) {
    char name[64] = "";
    GetClassNameA(handle, name, sizeof name);
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

std::string windowText(HWND handle, int limit) {
    if (!handle) return "";
    std::string text(static_cast<size_t>(limit) + 1, '\0');
    // The size given includes the terminating zero, so a limit of 10 needs 11 bytes and yields at
    // most 10 characters. A failed call and an empty text both give 0 and so an empty string.
    int length = GetWindowTextA(handle, text.data(), limit + 1);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

std::string controlTextFromWide(HWND handle, std::wstring_view text) {
    if (IsWindowUnicode(handle)) return utf8Text(text);
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), size, ansi.data(), length, nullptr, nullptr);
    return ansi;
}

ControlRecord* findControl(int control) {
    if (control < 0 || static_cast<size_t>(control) >= controls.size()) return nullptr;
    ControlRecord& record = controls[static_cast<size_t>(control)];
    if (!record.handle) return nullptr;
    if (!IsWindow(record.handle)) { // destroyed with its window: the slot is free again
        record = ControlRecord{};
        return nullptr;
    }
    return &record;
}

// The identifier normally leads straight to the slot; the scan covers a window whose identifier
// does not match its control number. The handle must not be null, since free slots hold null and
// would match.
ControlRecord* controlRecordOf(HWND handle) {
    int id = GetDlgCtrlID(handle);
    if (id >= 0 && static_cast<size_t>(id) < controls.size() &&
        controls[static_cast<size_t>(id)].handle == handle)
        return &controls[static_cast<size_t>(id)];
    for (ControlRecord& record : controls)
        if (record.handle == handle) return &record;
    return nullptr;
}

LRESULT callPreviousProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlRecord* record = controlRecordOf(handle);
    // A Unicode window's chained procedure took the message in wide form: it goes on so, or
    // its text would pass through the ANSI code page.
    const bool wide = IsWindowUnicode(handle);
    if (record && record->previous)
        return wide ? CallWindowProcW(record->previous, handle, message, wParam, lParam)
                    : CallWindowProcA(record->previous, handle, message, wParam, lParam);
    return wide ? DefWindowProcW(handle, message, wParam, lParam)
                : DefWindowProcA(handle, message, wParam, lParam);
}

HWND createControl(const NewControl& wanted) {
    if (wanted.control < 0) return nullptr;
    if (static_cast<size_t>(wanted.control) >= controls.size())
        controls.resize(static_cast<size_t>(wanted.control) + 1);
    if (ControlRecord* old = findControl(wanted.control)) destroyControl(*old);
    ControlRecord& slot = controls[static_cast<size_t>(wanted.control)];
    slot = ControlRecord{};

    const auto menu = reinterpret_cast<HMENU>(static_cast<intptr_t>(wanted.control));
    HWND handle = wanted.unicode
                      ? CreateWindowExW(wanted.exStyle, wideText(wanted.className).c_str(),
                                        wideText(wanted.text).c_str(), wanted.style, wanted.x,
                                        wanted.y, wanted.width, wanted.height, controlParent, menu,
                                        GetModuleHandleW(nullptr), nullptr)
                      : CreateWindowExA(wanted.exStyle, wanted.className, wanted.text, wanted.style,
                                        wanted.x, wanted.y, wanted.width, wanted.height,
                                        controlParent, menu, GetModuleHandleA(nullptr), nullptr);
    if (!handle) return nullptr;
    // Creation may have run code that grew the table: take the slot again.
    ControlRecord& record = controls[static_cast<size_t>(wanted.control)];
    record.handle = handle;
    record.kind = wanted.kind;
    record.value = wanted.value;
    // Chained through the call of the window's own form: an ANSI procedure in front of a
    // Unicode window would make the system hand every text through the ANSI code page.
    const auto procedure = reinterpret_cast<LONG_PTR>(wanted.procedure);
    if (wanted.procedure)
        record.previous = reinterpret_cast<WNDPROC>(
            wanted.unicode ? SetWindowLongPtrW(handle, GWLP_WNDPROC, procedure)
                           : SetWindowLongPtrA(handle, GWLP_WNDPROC, procedure));
    SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(currentControlFont()), TRUE);
    return handle;
}

// controlRecordOf compares handles without asking IsWindow, so a slot left filled could match a
// newer window that was given the same handle value.
void forgetDestroyedControls() {
    for (ControlRecord& record : controls)
        if (record.handle && !IsWindow(record.handle)) record = ControlRecord{};
}

HWND beginControls(HWND parent) {
    controlParent = parent;
    return parent;
}

HWND controlHandle(int control) {
    ControlRecord* record = findControl(control);
    return record ? record->handle : nullptr;
}

bool controlExists(int control) {
    return findControl(control) != nullptr;
}

void setControlFont(int control, HFONT font) {
    if (control == CURRENT_CONTROL_FONT) {
        // Controls already made keep their font. A null font makes currentControlFont go back to
        // the default GUI font at its next use.
        controlFont = resolveFont(font);
        return;
    }
    if (ControlRecord* record = findControl(control))
        SendMessageA(record->handle, WM_SETFONT, reinterpret_cast<WPARAM>(resolveFont(font)), TRUE);
}

int getControlState(int control) {
    ControlRecord* record = findControl(control);
    if (!record || !kindOf(*record).getState) return 0;
    return kindOf(*record).getState(*record);
}

void setControlState(int control, intptr_t state) {
    ControlRecord* record = findControl(control);
    if (record && kindOf(*record).setState) kindOf(*record).setState(*record, state);
}

std::string getControlText(int control) {
    ControlRecord* record = findControl(control);
    if (!record) return "";
    if (kindOf(*record).getText) return kindOf(*record).getText(*record);
    if (!IsWindowUnicode(record->handle)) return windowText(record->handle, WINDOW_TEXT_LIMIT);
    // The same limit, never through the middle of a surrogate pair.
    std::wstring text = wideWindowText(record->handle);
    if (text.size() > static_cast<size_t>(WINDOW_TEXT_LIMIT)) {
        text.resize(WINDOW_TEXT_LIMIT);
        if (IS_HIGH_SURROGATE(text.back())) text.pop_back();
    }
    return utf8Text(text);
}

std::string getControlAnsiText(int control) {
    ControlRecord* record = findControl(control);
    return record ? windowText(record->handle, WINDOW_TEXT_LIMIT) : "";
}

void setControlText(int control, const std::string& text) {
    ControlRecord* record = findControl(control);
    if (!record) return;
    if (kindOf(*record).setText)
        kindOf(*record).setText(*record, text);
    else if (IsWindowUnicode(record->handle))
        SetWindowTextW(record->handle, wideText(text).c_str());
    else
        SetWindowTextA(record->handle, text.c_str());
}

void disableControl(int control, int disabled) {
    if (ControlRecord* record = findControl(control)) EnableWindow(record->handle, !disabled);
}

void focusControl(int control) {
    if (ControlRecord* record = findControl(control)) SetFocus(record->handle);
}

// The row and column operations only mean something for kinds that fill them.
#define KELP_LIST_OPERATION(operation, fallback, ...)                                              \
    ControlRecord* record = findControl(control);                                                  \
    if (!record || !kindOf(*record).operation) return fallback;                                    \
    return kindOf(*record).operation(*record __VA_OPT__(, ) __VA_ARGS__)

// The macro is the whole body: it uses the parameter named control, and an empty fallback makes a
// plain return in functions without a result. __VA_OPT__ drops the comma when no further arguments
// follow, as here.
void clearRows(int control) {
    KELP_LIST_OPERATION(clearRows, );
}
void addRow(int control, int position, const std::string& text) {
    KELP_LIST_OPERATION(addRow, , position, text);
}
void removeRow(int control, int row) {
    KELP_LIST_OPERATION(removeRow, , row);
}
int countRows(int control) {
    KELP_LIST_OPERATION(countRows, 0);
}
int getRowState(int control, int row) {
    KELP_LIST_OPERATION(getRowState, 0, row);
}
void setRowState(int control, int row, int state) {
    KELP_LIST_OPERATION(setRowState, , row, state);
}
std::string getCellText(int control, int row, int column) {
    KELP_LIST_OPERATION(getCellText, "", row, column);
}
// The text comes before the column, here and in the kind's entry, while getCellText takes the
// column right after the row.
void setCellText(int control, int row, const std::string& text, int column) {
    KELP_LIST_OPERATION(setCellText, , row, text, column);
}
void addListViewColumn(int control, int position, const std::string& title, int width) {
    KELP_LIST_OPERATION(addColumn, , position, title, width);
}
void removeListViewColumn(int control, int column) {
    KELP_LIST_OPERATION(removeColumn, , column);
}

#undef KELP_LIST_OPERATION

} // namespace kelp
