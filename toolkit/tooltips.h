#pragma once
// Tooltips: one tooltip window for the whole program, one tool per control.

#include <windows.h>

#include <string>

namespace kelp {

// Shows `text` while the pointer rests on the control; replaces the control's earlier text.
void setControlToolTip(int control, const std::string& text);

// Gives the control's tooltip a new text in place, so that a tip on screen stays up and shows
// it; a control without a tooltip gets one.
void changeControlToolTip(int control, const std::string& text);

// The program's tooltip window (0 before the first tooltip).
HWND toolTipWindow();

// Destroys the tooltip window (end of the run).
void destroyToolTips();

} // namespace kelp
