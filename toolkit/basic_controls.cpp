// Labels, text fields, check boxes and frames: the system's own controls with the toolkit's
// styles; a text field also reports focus changes to its top-level window.
#include "toolkit/basic_controls.h"

#include "toolkit/control_table.h"
#include "toolkit/guarded_procedure.h"
#include "toolkit/toolkit_constants.h"

namespace kelp {
namespace {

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

void reportFocus(HWND field, int type) {
    PostMessageA(topLevelOf(field), CONTROL_EVENT_MESSAGE, static_cast<WPARAM>(GetDlgCtrlID(field)),
                 type);
}

LRESULT CALLBACK stringFieldProcedure(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0, [&] {
        if (message == WM_SETFOCUS) reportFocus(field, FIELD_EVENT_FOCUS_GAINED);
        if (message == WM_KILLFOCUS) reportFocus(field, FIELD_EVENT_FOCUS_LOST);
        return callPreviousProcedure(field, message, wParam, lParam);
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
                          .procedure = stringFieldProcedure});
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
