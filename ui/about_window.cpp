/*
 * Builds the About window hidden and with empty text, and composes the title and credits that
 * Controller::requestAbout fills in before it shows the window and runs its loop.
 */
#include "ui/about_window.h"

#include "skin/window_utilities.h"
#include "toolkit/toolkit.h"
#include "ui/about_settings.h"
#include "ui/ui_constants.h"

namespace kelp {
namespace {

// A captioned window with a close box, centred on the active window, shown when filled in.
constexpr uint32_t ABOUT_WINDOW_FLAGS =
    WS_CAPTION | WS_SYSMENU | WINDOW_HIDDEN | WINDOW_CENTRE_ACTIVE;
// WS_CAPTION and WS_SYSMENU make 0xC80000; the two toolkit flags supply the other 0x10000002.
static_assert(ABOUT_WINDOW_FLAGS == 0x10C80002);

} // namespace

HWND openAboutWindow() {
    HWND window = openWindow(ABOUT_WINDOW, ABOUT_X, ABOUT_Y, ABOUT_WIDTH, ABOUT_HEIGHT,
                             ABOUT_WINDOW_FLAGS, "");
    if (!window) return nullptr;
    if (!beginControls(window)) return nullptr;
    createFrame(CONTROL_ABOUT_FRAME, 5, 0, 295, 135, "");
    createImage(CONTROL_ABOUT_PICTURE, 10, 15, 32, 32, imageHandle(IMAGE_PROGRAM));
    createText(CONTROL_ABOUT_TEXT, 45, 15, 245, 100, "", TEXT_CENTRED);
    createHyperLink(CONTROL_ABOUT_LINK, 90, 115, 155, 15, MAKER_WEB_ADDRESS, COLOUR_LINK);
    // Escape reaches the caller's loop as COMMAND_CANCEL, which ends it as the close box does.
    addKeyboardShortcut(ABOUT_WINDOW, VK_ESCAPE, COMMAND_CANCEL);
    presentWindow(ABOUT_WINDOW, 1);
    return currentWindowHandle();
}

std::string aboutTitle() {
    return std::string(ABOUT_TITLE_PREFIX) + VERSION_TEXT;
}

std::string aboutText() {
    std::string text;
    for (const char* paragraph : {ABOUT_PRODUCT, ABOUT_OWNERSHIP, ABOUT_AUTHORS, ABOUT_LAYOUT}) {
        // The text is empty only on the first pass, so four paragraphs get three separators.
        if (!text.empty()) text += PARAGRAPH_SEPARATOR;
        text += paragraph;
    }
    return text;
}

} // namespace kelp
