#pragma once
// The colours of the controls drawn on the skin: a registry of one record per control and the
// answers to the control-colour messages their window receives before they paint.

#include <windows.h>

#include <cstdint>
#include <span>

namespace kelp {

// A brush the record may own. The stock null brush is borrowed and never deleted.
class ColourBrush {
  public:
    ColourBrush() = default;
    static ColourBrush solid(COLORREF colour);
    static ColourBrush stockNull();
    ColourBrush(ColourBrush&& other) noexcept;
    ColourBrush& operator=(ColourBrush&& other) noexcept;
    ColourBrush(const ColourBrush&) = delete;
    ColourBrush& operator=(const ColourBrush&) = delete;
    ~ColourBrush();
    HBRUSH get() const { return handle_; }

  private:
    ColourBrush(HBRUSH handle, bool owned) : handle_(handle), owned_(owned) {}
    HBRUSH handle_ = nullptr;
    bool owned_ = false;
};

struct ControlColours {
    int32_t control = 0;
    COLORREF textColour = 0;
    // BACK_TRANSPARENT: no background, the skin shows through; BACK_BUTTON_FACE: transparent
    // text over the button-face colour; any positive value: that colour, painted opaque.
    int32_t backColour = 0;
    ColourBrush faceBrush; // the button-face colour at registration
    ColourBrush backBrush; // the null brush when transparent, else a brush of backColour
};

// Registers a control's colours, replacing (in place) an earlier record of the same control
// and deleting that record's brushes. The brushes are made here, never while painting.
// A transparent control is painted over its window's skin picture from then on (or over the
// window's own background when it has no skin), so that it never leaves old pixels behind.
void setControlColours(int32_t control, COLORREF textColour, int32_t backColour);

// The program's window callback: answers WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX and
// WM_CTLCOLORSTATIC through pickControlColours, and CALLBACK_DEFAULT to everything else.
LRESULT mainWindowCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sets up `deviceContext` for the registered control whose native handle is `controlWindow`
// and gives the brush to paint its background with, or CALLBACK_DEFAULT when no registered
// control has that handle.
LRESULT pickControlColours(HWND controlWindow, HDC deviceContext);

// The registry in registration order.
std::span<const ControlColours> controlColourRegistry();

// Empties the registry, deleting every brush (initSkinEngine).
void clearControlColours();

} // namespace kelp
