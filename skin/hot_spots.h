#pragma once
// Hot-spots: image controls on the skin that act as buttons. They light up (show their hover
// picture) while the pointer is over them; a press reports the lit one, and a press anywhere
// else on the skin moves the window.

#include <cstdint>
#include <span>

namespace kelp {

struct HotSpot {
    int32_t control = 0;
    int32_t normalImage = 0;
    int32_t hoverImage = 0;
    int32_t lit = 0; // 1 while hoverImage is shown
};

// Registers an image control that already shows `normalImage`, unlit, and makes it blind to
// the mouse so presses over it reach the window. Register each control once: a second
// registration would give it the mouse back.
void addHotSpot(int32_t control, int32_t normalImage, int32_t hoverImage);

// Lights every hot-spot the pointer is over and unlights the others, setting a picture only
// when a hot-spot's state changes. The pointer is over a control when 0 <= x <= width and
// 0 <= y <= height in its client coordinates: both upper bounds count. A hot-spot that
// lights asks its window to be told (WM_MOUSELEAVE) when the pointer leaves it, so that the
// next pass of the loop comes then and darkens it.
void updateHotSpots();

// The first lit hot-spot's control in registration order, 0 when none is lit. Judges by the
// state the last update left; it does not look at the pointer itself.
int32_t litHotSpot();

// Moves the window with the mouse as a press on a caption would, until the button is released.
void dragWindow(int32_t window);

// The registry in registration order.
std::span<const HotSpot> hotSpotRegistry();

// Empties the registry (initSkinEngine).
void clearHotSpots();

} // namespace kelp
