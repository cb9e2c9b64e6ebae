#pragma once
// A text link: hand cursor, drawn in `colour` while the pointer is over it and black
// otherwise; a click arrives as a control event of type 0.

#include <windows.h>

#include <string>

namespace kelp {

HWND createHyperLink(int control, int x, int y, int width, int height, const std::string& text,
                     COLORREF colour);

} // namespace kelp
