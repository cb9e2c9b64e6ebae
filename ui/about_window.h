#pragma once
// The About window: the program's picture, its name and credits, and a link to the maker's
// web page. The controller fills, shows and runs it (ui/controller.h).

#include <windows.h>

#include <string>

namespace kelp {

// Builds window 2 with its frame, picture, empty centred text and link, and leaves it hidden.
// Returns its native handle, or 0 when the window or its control parent could not be made.
HWND openAboutWindow();

// "About v" and the version.
std::string aboutTitle();

// The four paragraphs, one blank line between them, no line break after the last.
std::string aboutText();

} // namespace kelp
