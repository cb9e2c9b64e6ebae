// Hot-spot buttons and dragging of the caption-less window.
#include "skin/hot_spots.h"

#include "skin/notify_style.h"
#include "toolkit/controls.h"
#include "toolkit/images.h"
#include "toolkit/toolkit_windows.h"

#include <windows.h>

#include <vector>

namespace kelp {
namespace {

std::vector<HotSpot> registry;

POINT pointerIn(HWND control) {
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(control, &point);
    return point;
}

// Purely geometric: it does not matter whether the window is active or covered. y is taken
// from a fresh reading, and only when x passed.
bool pointerOver(int32_t control) {
    HWND handle = controlHandle(control);
    if (!handle) return false;
    RECT client{};
    GetClientRect(handle, &client);
    const LONG x = pointerIn(handle).x;
    if (x < 0 || x > client.right) return false;
    const LONG y = pointerIn(handle).y;
    return y >= 0 && y <= client.bottom;
}

// A lit hot-spot's window is told when the pointer leaves it (WM_MOUSELEAVE), so that the
// loop passes once more and the picture goes dark, instead of staying lit until some other
// event comes. Only while the pointer is really over that window: otherwise (another window
// covers it) the system would report the leaving at once, and again on every pass.
void hearWhenPointerLeaves(int32_t control) {
    HWND handle = controlHandle(control);
    HWND window = handle ? GetAncestor(handle, GA_ROOT) : nullptr;
    POINT pointer{};
    if (!window || !GetCursorPos(&pointer)) return;
    HWND under = WindowFromPoint(pointer);
    if (!under || GetAncestor(under, GA_ROOT) != window) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window;
    TrackMouseEvent(&track);
}

void showImage(int32_t control, int32_t image) {
    setControlState(control, reinterpret_cast<intptr_t>(imageHandle(image)));
}

} // namespace

void addHotSpot(int32_t control, int32_t normalImage, int32_t hoverImage) {
    registry.push_back({control, normalImage, hoverImage, 0});
    flipNotifyStyle(control);
}

void updateHotSpots() {
    for (HotSpot& spot : registry) {
        const bool over = pointerOver(spot.control);
        if (over && !spot.lit) {
            showImage(spot.control, spot.hoverImage);
            spot.lit = 1;
            hearWhenPointerLeaves(spot.control);
        } else if (!over && spot.lit) {
            showImage(spot.control, spot.normalImage);
            spot.lit = 0;
        }
    }
}

int32_t litHotSpot() {
    for (const HotSpot& spot : registry)
        if (spot.lit) return spot.control;
    return 0;
}

void dragWindow(int32_t window) {
    if (HWND handle = windowHandle(window)) SendMessageA(handle, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

std::span<const HotSpot> hotSpotRegistry() {
    return registry;
}

void clearHotSpots() {
    registry.clear();
}

} // namespace kelp
