#pragma once
// Controls painted over a picture of another control (a skin) rather than over a background
// of their own. The system's controls make a transparent background by painting nothing, so
// whatever the screen held stays under their text: a focus rectangle they drew with XOR and
// then redraw on the next repaint, or the pixels of an earlier state. A control with a
// backdrop paints each time into a memory picture that first receives the backdrop's pixels
// under it, and shows the picture at once.

namespace kelp {

// The control no number names: a control given it as its backdrop paints over its parent
// window's own background colour.
inline constexpr int NO_BACKDROP_CONTROL = -1;

// From now on `control` paints over `backdropControl` (a control of the same window that
// lies under it), and repaints whole after every change of focus, check, press or enabling.
void paintOverBackdrop(int control, int backdropControl);

// `control` paints as the system paints it again.
void removeBackdrop(int control);

// Whether `control` paints over a backdrop.
bool hasBackdrop(int control);

} // namespace kelp
