#pragma once
// Fonts named by font number.

#include <windows.h>

#include <string>

namespace kelp {

// Creates a font of `pointSize` points on the display; flags FONT_BOLD, FONT_ITALIC,
// FONT_UNDERLINE, FONT_STRIKE_OUT, FONT_PROOF_QUALITY. Replaces a font of the same number.
// Returns 0 on failure.
HFONT loadFont(int font, const std::string& faceName, int pointSize, int flags);

// Deletes every loaded font (end of the run).
void freeAllFonts();

} // namespace kelp
