// Painting over a backdrop: the control's own drawing goes through WM_PRINTCLIENT into a
// memory picture prepared with the backdrop, then onto the screen in one copy.
#include "toolkit/backdrops.h"

#include "toolkit/controls.h"
#include "toolkit/guarded_procedure.h"

#include <windows.h>

#include <commctrl.h>

namespace kelp {
namespace {

constexpr UINT_PTR BACKDROP_SUBCLASS = 0x4B42; // any number of our own
// Marks a control that paints over a backdrop (the system offers no look-up by name).
constexpr const char* BACKDROP_PROPERTY = "KelpBackdrop";

// A bitmap selected into a memory DC compatible with `like`, of the given size.
class MemoryPicture {
  public:
    MemoryPicture(HDC like, int width, int height)
        : dc_(CreateCompatibleDC(like)), bitmap_(CreateCompatibleBitmap(like, width, height)) {
        if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
    }
    ~MemoryPicture() {
        if (old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    MemoryPicture(const MemoryPicture&) = delete;
    MemoryPicture& operator=(const MemoryPicture&) = delete;
    bool ready() const { return old_ != nullptr; }
    HDC dc() const { return dc_; }

  private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_ = nullptr;
};

// The backdrop's pixels under the control, or the parent's class background without one.
void drawBackdrop(HDC dc, HWND control, int backdropControl, const RECT& client) {
    HWND backdrop = controlHandle(backdropControl);
    if (backdrop && backdrop != control) {
        POINT origin{0, 0};
        MapWindowPoints(control, backdrop, &origin, 1);
        POINT previous{};
        SetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
        SendMessageA(backdrop, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
        return;
    }
    HWND parent = GetParent(control);
    HBRUSH background =
        parent ? reinterpret_cast<HBRUSH>(GetClassLongPtrA(parent, GCLP_HBRBACKGROUND)) : nullptr;
    FillRect(dc, &client, background ? background : GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT onPaint(HWND control, int backdropControl) {
    PAINTSTRUCT paint;
    HDC screen = BeginPaint(control, &paint);
    if (!screen) return 0;
    RECT client{};
    GetClientRect(control, &client);
    MemoryPicture picture(screen, client.right, client.bottom);
    if (picture.ready()) {
        drawBackdrop(picture.dc(), control, backdropControl, client);
        SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture.dc()), PRF_CLIENT);
        BitBlt(screen, 0, 0, client.right, client.bottom, picture.dc(), 0, 0, SRCCOPY);
    } else {
        // No memory for the picture: the system's own painting, as without a backdrop.
        SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(screen), PRF_CLIENT);
    }
    EndPaint(control, &paint);
    return 0;
}

// Messages after which a control may have drawn part of itself straight onto the screen
// (a focus rectangle by XOR, a pressed or checked box): the whole is painted again.
bool changesLook(UINT message) {
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_UPDATEUISTATE:
    case BM_SETCHECK:
    case BM_SETSTATE:
    case BM_SETSTYLE:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK backdropProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR, DWORD_PTR backdropControl) {
    return guardedProcedure(0, [&]() -> LRESULT {
        switch (message) {
        case WM_ERASEBKGND:
            return 1; // the paint covers every pixel
        case WM_PAINT:
            return onPaint(control, static_cast<int>(backdropControl));
        case WM_NCDESTROY:
            RemovePropA(control, BACKDROP_PROPERTY);
            RemoveWindowSubclass(control, backdropProcedure, BACKDROP_SUBCLASS);
            return DefSubclassProc(control, message, wParam, lParam);
        default:
            break;
        }
        const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
        if (changesLook(message)) InvalidateRect(control, nullptr, FALSE);
        return result;
    });
}

} // namespace

void paintOverBackdrop(int control, int backdropControl) {
    HWND handle = controlHandle(control);
    if (!handle) return;
    if (!SetWindowSubclass(handle, backdropProcedure, BACKDROP_SUBCLASS,
                           static_cast<DWORD_PTR>(backdropControl)))
        return;
    SetPropA(handle, BACKDROP_PROPERTY, reinterpret_cast<HANDLE>(1));
    InvalidateRect(handle, nullptr, FALSE);
}

void removeBackdrop(int control) {
    HWND handle = controlHandle(control);
    if (!handle) return;
    RemovePropA(handle, BACKDROP_PROPERTY);
    RemoveWindowSubclass(handle, backdropProcedure, BACKDROP_SUBCLASS);
    InvalidateRect(handle, nullptr, TRUE);
}

bool hasBackdrop(int control) {
    HWND handle = controlHandle(control);
    return handle && GetPropA(handle, BACKDROP_PROPERTY) != nullptr;
}

} // namespace kelp
