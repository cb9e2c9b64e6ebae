// Fonts: sizes in points turned into pixel heights for the display.
#include "toolkit/fonts.h"

#include "toolkit/toolkit_constants.h"
#include "toolkit/win32_handles.h"

#include <vector>

namespace kelp {
namespace {

// Owns fonts in a table indexed by font number; loadFont fills a slot and freeAllFonts empties
// them all. A handle from loadFont stays valid until the same number is loaded again or all are
// freed, so controls must be done with it by then.
std::vector<UniqueFont> fonts;

int displayPixelsPerInch() {
    UniqueDisplayDc display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    return display ? GetDeviceCaps(display.get(), LOGPIXELSY) : 96;
}

LOGFONTA describeFont(const std::string& faceName, int pointSize, int flags) {
    LOGFONTA font{};
    // A negative height asks for the character height without internal leading. 10 points at 96
    // pixels per inch is 13.3, rounded to 13, so the field holds -13.
    font.lfHeight = -MulDiv(pointSize, displayPixelsPerInch(), 72);
    font.lfWeight = (flags & FONT_BOLD) ? FW_BOLD : FW_NORMAL;
    font.lfItalic = (flags & FONT_ITALIC) ? TRUE : FALSE;
    font.lfUnderline = (flags & FONT_UNDERLINE) ? TRUE : FALSE;
    font.lfStrikeOut = (flags & FONT_STRIKE_OUT) ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = (flags & FONT_PROOF_QUALITY) ? PROOF_QUALITY : DEFAULT_QUALITY;
    font.lfPitchAndFamily = 0;
    lstrcpynA(font.lfFaceName, faceName.c_str(), LF_FACESIZE);
    return font;
}

} // namespace

HFONT loadFont(int font, const std::string& faceName, int pointSize, int flags) {
    if (font < 0) return nullptr;
    if (static_cast<size_t>(font) >= fonts.size()) fonts.resize(static_cast<size_t>(font) + 1);
    // The old font is released first, so if creation fails the slot is empty and the result null.
    fonts[static_cast<size_t>(font)].reset();
    LOGFONTA description = describeFont(faceName, pointSize, flags);
    fonts[static_cast<size_t>(font)].reset(CreateFontIndirectA(&description));
    return fonts[static_cast<size_t>(font)].get();
}

void freeAllFonts() {
    fonts.clear();
}

} // namespace kelp
