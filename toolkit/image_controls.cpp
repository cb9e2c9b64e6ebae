// Image buttons keep the system's drawing and paint their image on top of it; image controls
// paint nothing but their image and report clicks and double clicks.
#include "toolkit/image_controls.h"

#include "toolkit/control_table.h"
#include "toolkit/controls.h"
#include "toolkit/guarded_procedure.h"
#include "toolkit/images.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/win32_handles.h"

#include <shlwapi.h>

namespace kelp {
namespace {

// Puts images on two kinds of control, each keeping its image handle in its record's value. An
// image button lets the previous procedure draw the face, then paints the image over it; an image
// control answers painting, image and mouse messages itself and passes the rest on. A new image
// arrives through the kind's setState: the button stores it and invalidates itself, while the
// image control sends itself STM_SETIMAGE, so that both ways of setting its image end in
// onSetImage. The handles are borrowed: no code here frees them.
HANDLE shownImage(HWND control) {
    ControlRecord* record = controlRecordOf(control);
    return record ? reinterpret_cast<HANDLE>(record->value) : nullptr;
}

void drawImage(HDC dc, HANDLE image, int x, int y, bool disabled) {
    ImageShape shape = shapeOfImage(image);
    // A null handle, or one that is neither bitmap nor icon, draws nothing.
    if (!shape.valid) return;
    UINT flags = (shape.icon ? DST_ICON : DST_BITMAP) | (disabled ? DSS_DISABLED : DSS_NORMAL);
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(image), 0, x, y, shape.width,
               shape.height, flags);
}

// Visual styles are in use when the application is themed and the common controls are
// version 6 or later; both are looked up at run time, once.
bool visualStylesInUse() {
    UniqueLibrary theme(LoadLibraryA("uxtheme.dll"));
    auto isAppThemed = libraryFunction<BOOL(WINAPI*)()>(theme.get(), "IsAppThemed");
    // A missing function counts as unthemed, and the common controls are not looked at in that
    // case.
    if (!isAppThemed || !isAppThemed()) return false;
    UniqueLibrary controls(LoadLibraryA("COMCTL32.DLL"));
    auto getVersion = libraryFunction<DLLGETVERSIONPROC>(controls.get(), "DllGetVersion");
    DLLVERSIONINFO version{};
    // DllGetVersion reads cbSize to learn which structure it was given, so it has to be set before
    // the call.
    version.cbSize = sizeof version;
    return getVersion && SUCCEEDED(getVersion(&version)) && version.dwMajorVersion >= 6;
}

void paintButtonImage(HWND button, HDC dc) {
    HANDLE image = shownImage(button);
    ImageShape shape = shapeOfImage(image);
    if (!shape.valid) return;
    RECT client{};
    GetClientRect(button, &client);
    int inset = imageButtonInset();
    SavedDcState saved(dc);
    // The clip keeps a large image off the button's border: with an inset of 3, a button of 80 by
    // 24 lets the image show from 3 to 77 across and from 3 to 21 down.
    IntersectClipRect(dc, inset, inset, client.right - inset, client.bottom - inset);
    // A 16 by 16 image on that button starts at 32, 4. An image wider than the button gets a
    // negative start and loses the same amount on both sides.
    drawImage(dc, image, (client.right - shape.width) / 2, (client.bottom - shape.height) / 2,
              !IsWindowEnabled(button));
}

bool redrawsButtonFace(UINT message) {
    // While handling these the system's button may redraw its face and cover the image. A message
    // missing from this list could leave the face bare until the next paint.
    return message == WM_PAINT || message == WM_ENABLE || message == BM_SETCHECK ||
           message == BM_SETSTATE || message == WM_UPDATEUISTATE || message == WM_PRINTCLIENT;
}

LRESULT CALLBACK imageButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0, [&] {
        // The face has to be drawn first, as the image lies on top of it; the result of this call
        // is also what the sender gets.
        LRESULT result = callPreviousProcedure(button, message, wParam, lParam);
        if (!redrawsButtonFace(message)) return result;
        if (message == WM_PRINTCLIENT) {
            paintButtonImage(button, reinterpret_cast<HDC>(wParam));
        } else {
            // For WM_PAINT the previous procedure has already finished its own paint cycle, so the
            // image needs a DC of its own.
            WindowDc dc(button);
            paintButtonImage(button, dc.get());
        }
        return result;
    });
}

void imageButtonSetState(ControlRecord& record, intptr_t image) {
    // Stored before the window is invalidated, because the later paint reads the image from the
    // record.
    record.value = image;
    InvalidateRect(record.handle, nullptr, TRUE);
}

const ControlKind IMAGE_BUTTON_KIND{.setState = imageButtonSetState};

// --- Image control ---

// The image whose right double click is still to be released: that release is no click.
HWND rightDoubleClicked = nullptr;

void paintImageControl(HWND control, HDC dc) {
    drawImage(dc, shownImage(control), 0, 0, !IsWindowEnabled(control));
}

LRESULT onImagePaint(HWND control) {
    PaintDc dc(control);
    paintImageControl(control, dc.get());
    return 0;
}

// The area a control covers, redrawn in its top-level window.
void redrawUnderneath(HWND control) {
    HWND root = topLevelOf(control);
    RECT area{};
    GetWindowRect(control, &area);
    // The rectangle is converted as two points, from screen coordinates to the client coordinates
    // of the top-level window, which RedrawWindow expects.
    MapWindowPoints(nullptr, root, reinterpret_cast<POINT*>(&area), 2);
    RedrawWindow(root, &area, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT onSetImage(HWND control, HANDLE image) {
    ControlRecord* record = controlRecordOf(control);
    if (!record) return 0;
    HANDLE previous = reinterpret_cast<HANDLE>(record->value);
    // Stored before any redraw below: those paint at once and read the image from the record.
    record->value = reinterpret_cast<intptr_t>(image);
    ImageShape shape = shapeOfImage(image);
    // An icon can have transparent parts, and an invalid image paints nothing, so the old picture
    // would stay visible unless what lies beneath is drawn again. A bitmap covers its whole area.
    if (!shape.valid || shape.icon) redrawUnderneath(control);
    if (shape.valid) {
        // The window is larger than its client area by the sunken edge, 4 pixels for both sides
        // together: a 32 by 32 picture makes a window of 36 by 36.
        int edge = (GetWindowLongPtrA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) ? 4 : 0;
        SetWindowPos(control, nullptr, 0, 0, shape.width + edge, shape.height + edge,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // An image of the same size causes no resize and so no repaint from it; this shows the new one
    // in any case.
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The previous handle goes back to the sender, which can then free it.
    return reinterpret_cast<LRESULT>(previous);
}

void reportImageEvent(HWND control, int type) {
    SendMessageA(topLevelOf(control), CONTROL_EVENT_MESSAGE,
                 static_cast<WPARAM>(GetDlgCtrlID(control)), type);
}

LRESULT handleImageMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        return onImagePaint(control);
    case WM_PRINTCLIENT:
        paintImageControl(control, reinterpret_cast<HDC>(wParam));
        return 0;
    case STM_SETIMAGE:
    case STM_SETICON:
        // STM_SETICON carries the handle in wParam and STM_SETIMAGE in lParam. The image type sent
        // with STM_SETIMAGE is not used: onSetImage asks the handle itself.
        return onSetImage(control,
                          reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : lParam));
    case STM_GETIMAGE:
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(shownImage(control));
    case WM_ENABLE:
        // The paint code tests IsWindowEnabled, so the picture must be redrawn to turn grey or
        // normal.
        RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return 0;
    case WM_LBUTTONDBLCLK:
        reportImageEvent(control, IMAGE_EVENT_DOUBLE_CLICK);
        return 0;
    case WM_RBUTTONDBLCLK:
        // A right double click arrives as press, release, double click, release: the first release
        // reports a click, and this mark silences the second. It is set before the report, which
        // runs the receiver's code before returning.
        rightDoubleClicked = control;
        reportImageEvent(control, IMAGE_EVENT_RIGHT_DOUBLE_CLICK);
        return 0;
    case WM_RBUTTONUP:
        if (rightDoubleClicked != control) reportImageEvent(control, IMAGE_EVENT_RIGHT_CLICK);
        // Cleared on a release over any image control, so a mark left by one image cannot swallow
        // a later click on it.
        rightDoubleClicked = nullptr;
        return 0;
    default:
        return callPreviousProcedure(control, message, wParam, lParam);
    }
}

LRESULT CALLBACK imageProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0,
                            [&] { return handleImageMessage(control, message, wParam, lParam); });
}

void imageSetState(ControlRecord& record, intptr_t image) {
    UINT type = shapeOfImage(reinterpret_cast<HANDLE>(image)).icon ? IMAGE_ICON : IMAGE_BITMAP;
    // Going through the message gives the resize and redraw of onSetImage, which storing the value
    // alone would not.
    SendMessageA(record.handle, STM_SETIMAGE, type, image);
}

const ControlKind IMAGE_KIND{.setState = imageSetState};

} // namespace

int imageButtonInset() {
    // Worked out at the first call and kept, so a theme change during the run does not move the
    // inset.
    static const int inset = visualStylesInUse() ? IMAGE_BUTTON_INSET_THEMED : IMAGE_BUTTON_INSET;
    return inset;
}

HWND createImageButton(int control, int x, int y, int width, int height, HANDLE image) {
    return createControl({.control = control,
                          .kind = &IMAGE_BUTTON_KIND,
                          .className = "BUTTON",
                          .text = "",
                          .style = IMAGE_BUTTON_STYLE,
                          .x = x,
                          .y = y,
                          .width = width,
                          .height = height,
                          .procedure = imageButtonProcedure,
                          .value = reinterpret_cast<intptr_t>(image)});
}

HWND createImage(int control, int x, int y, int width, int height, HANDLE image) {
    HWND handle = createControl({.control = control,
                                 .kind = &IMAGE_KIND,
                                 .className = "STATIC",
                                 .text = "",
                                 .style = IMAGE_STYLE,
                                 .x = x,
                                 .y = y,
                                 .width = width,
                                 .height = height,
                                 .procedure = imageProcedure});
    // The image is set after creation and not passed as the value, so that the control takes the
    // picture's size. The width and height given here last only while there is no valid image.
    if (handle && image) setControlState(control, reinterpret_cast<intptr_t>(image));
    return handle;
}

} // namespace kelp
