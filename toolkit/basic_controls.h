#pragma once
// Labels, single-line text fields, check boxes and group-box frames.

#include <windows.h>

#include <string>

namespace kelp {

// flags: TEXT_CENTRED, FLAG_CLIENT_EDGE (adds a sunken edge) or any STATIC style.
HWND createText(int control, int x, int y, int width, int height, const std::string& text,
                DWORD flags = 0);
// flags: FIELD_READ_ONLY, FIELD_PASSWORD, FLAG_CLIENT_EDGE (drops the sunken edge) or any
// EDIT style. Gaining and losing the focus arrive as control events FIELD_EVENT_FOCUS_*.
// The field is a Unicode window and its text (here and at the text operations) UTF-8, so
// that it holds any file name; a FIELD_PASSWORD field stays in the ANSI code page.
HWND createStringField(int control, int x, int y, int width, int height, const std::string& text,
                       DWORD flags = 0);
// Makes a field show, while it does not have the focus, a text too long for it cut short at
// its end with "...". Its text stays whole (getControlText gives all of it); with the focus
// it is an ordinary field again, to scroll through and copy from.
void shortenWithEllipsis(int control);

// What such a field shows without the focus: its text, or as much of it as fits before
// "..." (never half a character). Any other field's text. In the field's text form.
std::string fieldShownText(int control);

HWND createCheckBox(int control, int x, int y, int width, int height, const std::string& text);
HWND createFrame(int control, int x, int y, int width, int height, const std::string& text);

} // namespace kelp
