#include "ui/main_window.h"

#include "skin/colour_scheme.h"
#include "skin/embedded_resources.h"
#include "skin/skin_constants.h"
#include "skin/skin_loader.h"
#include "skin/window_utilities.h"
#include "toolkit/toolkit.h"
#include "ui/ui_constants.h"

#include <commctrl.h>

namespace kelp {
namespace {

// No frame, created hidden, centred on the screen.
constexpr uint32_t MAIN_WINDOW_FLAGS = WS_POPUP | WINDOW_HIDDEN | WINDOW_CENTRE_SCREEN;
// Check boxes, full-row selection, the selection always shown, one row selected at a time.
constexpr uint32_t FILE_LIST_FLAGS = LIST_CHECK_BOXES | LIST_FULL_ROW_SELECT | LIST_SHOW_SELECTION;
static_assert(MAIN_WINDOW_FLAGS == 0x90000001 && FILE_LIST_FLAGS == 0x40000009);

void applySkin() {
    const auto skin = embeddedSkinResource();
    // Not checked: without a skin the window keeps its plain background and is still usable.
    loadSkin(MAIN_WINDOW, CONTROL_BACKGROUND, IMAGE_SKIN, skin.data(), skin.size(), 0);
}

void createFileList() {
    const ListColumn& first = FILE_LIST_COLUMNS[0];
    createListView(CONTROL_FILE_LIST, 25, 45, 550, 195, first.title, first.width, FILE_LIST_FLAGS);
    // The toolkit has no operation for the list's colours: raw list-view messages.
    HWND list = controlHandle(CONTROL_FILE_LIST);
    SendMessageA(list, LVM_SETBKCOLOR, 0, COLOUR_LIST_BACK);
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, COLOUR_LIST_BACK);
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, COLOUR_WHITE);
    for (const ListColumn& column : FILE_LIST_COLUMNS)
        if (column.position > 0)
            addListViewColumn(CONTROL_FILE_LIST, column.position, column.title, column.width);
}

// The hot-spots' keys: Ctrl+B and Enter build, F1 shows About, Alt+F4 quits; Escape stops a
// build while the main window is active.
void addMainShortcuts() {
    addKeyboardShortcut(MAIN_WINDOW, SHORTCUT_CONTROL | 'B', COMMAND_BUILD);
    addKeyboardShortcut(MAIN_WINDOW, VK_RETURN, COMMAND_BUILD);
    addKeyboardShortcut(MAIN_WINDOW, VK_F1, COMMAND_ABOUT);
    addKeyboardShortcut(MAIN_WINDOW, SHORTCUT_ALT | VK_F4, COMMAND_QUIT);
    addKeyboardShortcut(MAIN_WINDOW, VK_ESCAPE, COMMAND_CANCEL);
}

// White text straight on the skin.
void onSkin(int control) {
    setControlColours(control, COLOUR_WHITE, BACK_TRANSPARENT);
}

void useFieldFont(int control, int font) {
    setControlFont(control, loadFont(font, FIELD_FONT_FACE, FIELD_FONT_POINTS, FONT_BOLD));
}

} // namespace

HWND openMainWindow() {
    HWND window = openWindow(MAIN_WINDOW, MAIN_X, MAIN_Y, MAIN_WIDTH, MAIN_HEIGHT,
                             MAIN_WINDOW_FLAGS, MAIN_TITLE);
    if (!window) return nullptr;
    if (!beginControls(window)) return nullptr;
    // First, so that the background control is the window's first child.
    applySkin();
    createFileList();

    createText(CONTROL_FOLDER_LABEL, 65, 245, 60, 15, FOLDER_LABEL_TEXT);
    onSkin(CONTROL_FOLDER_LABEL);

    createStringField(CONTROL_FOLDER_FIELD, 65, 260, 300, 20, "", FIELD_READ_ONLY);
    setControlColours(CONTROL_FOLDER_FIELD, COLOUR_YELLOW, static_cast<int32_t>(COLOUR_GREY));
    useFieldFont(CONTROL_FOLDER_FIELD, FONT_FOLDER_FIELD);
    // A long folder ends in "..." there; its tooltip holds the whole (the controller's).
    shortenWithEllipsis(CONTROL_FOLDER_FIELD);

    createCheckBox(CONTROL_SUB_FOLDERS, 245, 245, 120, 15, SUB_FOLDERS_TEXT);
    onSkin(CONTROL_SUB_FOLDERS);

    createImageButton(CONTROL_FOLDER_BUTTON, 370, 260, 30, 22, imageHandle(IMAGE_FOLDER));
    setControlToolTip(CONTROL_FOLDER_BUTTON, FOLDER_BUTTON_TIP);

    createTrackBar(CONTROL_LEVEL, 410, 260, 100, 20, LEVEL_MINIMUM, LEVEL_MAXIMUM,
                   TRACK_BAR_AUTO_TICKS);
    setControlColours(CONTROL_LEVEL, COLOUR_BLACK, static_cast<int32_t>(COLOUR_GREY));

    createStringField(CONTROL_PASSWORD, 65, 285, 165, 20, "", FIELD_PASSWORD);
    SendMessageA(controlHandle(CONTROL_PASSWORD), EM_LIMITTEXT, PASSWORD_LIMIT, 0);
    useFieldFont(CONTROL_PASSWORD, FONT_PASSWORD);

    createCheckBox(CONTROL_ENCRYPT, 245, 290, 90, 15, ENCRYPT_TEXT);
    onSkin(CONTROL_ENCRYPT);

    createImage(CONTROL_BUILD, 520, 255, 50, 46, imageHandle(IMAGE_BUILD));
    createImage(CONTROL_ABOUT, 520, 15, 19, 19, imageHandle(IMAGE_ABOUT));
    createImage(CONTROL_QUIT, 545, 15, 19, 19, imageHandle(IMAGE_QUIT));
    // The hot-spots are pictures: their tooltips name the keys that do the same.
    setControlToolTip(CONTROL_BUILD, BUILD_TIP);
    setControlToolTip(CONTROL_ABOUT, ABOUT_TIP);
    setControlToolTip(CONTROL_QUIT, QUIT_TIP);
    addMainShortcuts();
    // A folder dropped from the shell is chosen as the folder button chooses one.
    acceptDroppedFiles(MAIN_WINDOW, true);

    createText(CONTROL_LEVEL_LOW, 415, 285, 10, 15, "0");
    onSkin(CONTROL_LEVEL_LOW);
    createText(CONTROL_LEVEL_HIGH, 495, 285, 10, 15, "9", TEXT_CENTRED);
    onSkin(CONTROL_LEVEL_HIGH);
    createText(CONTROL_LEVEL_CAPTION, 435, 285, 50, 15, "Compress");
    onSkin(CONTROL_LEVEL_CAPTION);

    presentWindow(MAIN_WINDOW, 0);
    return currentWindowHandle();
}

} // namespace kelp
