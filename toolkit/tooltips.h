#pragma once
// Tooltips: one tooltip window for the whole program, one tool per control. Their texts are
// UTF-8: a tip may name a file.

#include <windows.h>

#include <string>

namespace kelp {

// Shows `text` while the pointer rests on the control; replaces the control's earlier text.
// A picture blind to the mouse (no SS_NOTIFY) gets a tool on its parent over its place there,
// where the pointer's moves go; a picture that moves needs its tooltip set again.
void setControlToolTip(int control, const std::string& text);

// Registers the control's tool again, same text, in the form its style now asks for: after
// the control was made to take the mouse or to pass it on. Nothing when it has no tooltip.
void refreshControlToolTip(int control);

// Gives the control's tooltip a new text in place, so that a tip on screen stays up and shows
// it; a control without a tooltip gets one.
void changeControlToolTip(int control, const std::string& text);

// The program's tooltip window (0 before the first tooltip).
HWND toolTipWindow();

// Destroys the tooltip window (end of the run).
void destroyToolTips();

} // namespace kelp
