// The control colour scheme. Answering a colour message is a walk over a handful of records
// with no allocation: every brush is made when its control is registered.
#include "skin/colour_scheme.h"

#include "skin/skin_constants.h"
#include "skin/skin_loader.h"
#include "toolkit/backdrops.h"
#include "toolkit/controls.h"
#include "toolkit/toolkit_constants.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelp {
namespace {

// Searched from the front each time. Records own their brushes, so they can be moved but not
// copied.
std::vector<ControlColours> registry;

ControlColours makeRecord(int32_t control, COLORREF textColour, int32_t backColour) {
    ControlColours record;
    record.control = control;
    record.textColour = textColour;
    record.backColour = backColour;
    // The system colour is read once, here; if it changes later, the brush keeps the old colour
    // until the control is registered again.
    record.faceBrush = ColourBrush::solid(GetSysColor(COLOR_BTNFACE));
    record.backBrush = backColour == BACK_TRANSPARENT
                           ? ColourBrush::stockNull()
                           : ColourBrush::solid(static_cast<COLORREF>(backColour));
    return record;
}

// A transparent control paints over the skin under it, so that nothing it drew before (a
// focus rectangle above all) stays on the screen; an opaque one paints its own background.
void chooseBackdrop(int32_t control, int32_t backColour) {
    HWND handle = controlHandle(control);
    // Without a native window there is nothing to paint over, but the caller still records the
    // colours.
    if (!handle) return;
    if (backColour == BACK_TRANSPARENT)
        paintOverBackdrop(control, skinBackgroundControl(GetParent(handle)));
    else if (hasBackdrop(control))
        removeBackdrop(control);
}

// Windows expects the brush handle itself as the answer to a control-colour message. It does not
// delete the brush, so the record stays its owner.
LRESULT brushResult(const ColourBrush& brush) {
    return reinterpret_cast<LRESULT>(brush.get());
}

} // namespace

ColourBrush ColourBrush::solid(COLORREF colour) {
    // If the brush cannot be created the handle is null, which the destructor skips.
    return ColourBrush(CreateSolidBrush(colour), true);
}

ColourBrush ColourBrush::stockNull() {
    return ColourBrush(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)), false);
}

// The source is left null and not owning, so each brush is deleted once, even when the registry's
// vector moves its records to grow.
ColourBrush::ColourBrush(ColourBrush&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), owned_(std::exchange(other.owned_, false)) {}

ColourBrush& ColourBrush::operator=(ColourBrush&& other) noexcept {
    // Without this test, assigning a brush to itself would delete the handle it goes on holding.
    if (this != &other) {
        if (owned_ && handle_) DeleteObject(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

ColourBrush::~ColourBrush() {
    if (owned_ && handle_) DeleteObject(handle_);
}

void setControlColours(int32_t control, COLORREF textColour, int32_t backColour) {
    auto earlier =
        std::find_if(registry.begin(), registry.end(),
                     [control](const ControlColours& r) { return r.control == control; });
    // The iterator found above is used again below, so nothing called here may add or remove
    // records.
    chooseBackdrop(control, backColour);
    if (earlier == registry.end()) {
        registry.push_back(makeRecord(control, textColour, backColour));
        return;
    }
    // The old brushes go before the new ones are made.
    *earlier = ControlColours{};
    *earlier = makeRecord(control, textColour, backColour);
}

LRESULT mainWindowCallback(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        // For these messages wParam carries the device context and lParam the control's window.
        return pickControlColours(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
    default:
        return CALLBACK_DEFAULT;
    }
}

LRESULT pickControlColours(HWND controlWindow, HDC deviceContext) {
    LRESULT result = CALLBACK_DEFAULT;
    for (const ControlColours& record : registry) {
        HWND handle = controlHandle(record.control);
        // A control with no window gives a null handle, which must not match a null controlWindow.
        // The walk goes on after a match, so if two records share a handle the later one decides.
        if (!handle || handle != controlWindow) continue;
        SetTextColor(deviceContext, record.textColour);
        // For example, 255 is pure red as a COLORREF: text gets an opaque red background and the
        // red backBrush is returned. BACK_BUTTON_FACE instead leaves the text background
        // transparent and returns faceBrush.
        if (record.backColour > 0) {
            SetBkMode(deviceContext, OPAQUE);
            SetBkColor(deviceContext, static_cast<COLORREF>(record.backColour));
            result = brushResult(record.backBrush);
        } else {
            SetBkMode(deviceContext, TRANSPARENT);
            result = brushResult(record.backColour == BACK_BUTTON_FACE ? record.faceBrush
                                                                       : record.backBrush);
        }
    }
    return result;
}

std::span<const ControlColours> controlColourRegistry() {
    // The span points into the vector, so registering another control or clearing the registry can
    // invalidate it.
    return registry;
}

void clearControlColours() {
    // Backdrops go first, while the records still name their controls; clearing then destroys the
    // records and their owned brushes.
    for (const ControlColours& record : registry)
        if (hasBackdrop(record.control)) removeBackdrop(record.control);
    registry.clear();
}

} // namespace kelp
