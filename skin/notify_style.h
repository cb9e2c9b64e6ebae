#pragma once
// The one style bit that decides whether a static control takes the mouse.

namespace kelp {

// Exclusive-ors SS_NOTIFY into the control's window style. The toolkit creates image
// controls with it set, so one flip makes them pass presses and moves to what lies beneath;
// a second flip would turn it back on. A tooltip the control has follows the change.
void flipNotifyStyle(int control);

} // namespace kelp
