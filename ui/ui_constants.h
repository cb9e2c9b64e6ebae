#pragma once
// The fixed numbers and texts of Kelp Creator's main window, About window and controller:
// window, control, image and font numbers, colours, captions and the requesters' texts.
// The progress window's own numbers live in ui/progress_window.h. The windows' and the file
// list's flags are written with the toolkit's names where each window is made.

#include <cstdint>

namespace kelp {

// Windows.
inline constexpr int MAIN_WINDOW = 1;
inline constexpr int ABOUT_WINDOW = 2;
// beginModal / endModal cover the program's windows 0 to this one.
inline constexpr int LAST_PROGRAM_WINDOW = 5;

// Main window: place and client size.
inline constexpr const char* MAIN_TITLE = "Kelp Creator";
inline constexpr int MAIN_X = 72, MAIN_Y = 86, MAIN_WIDTH = 588, MAIN_HEIGHT = 329;

// Controls of the main window, in creation order.
inline constexpr int CONTROL_BACKGROUND = 1;
inline constexpr int CONTROL_FILE_LIST = 2;
inline constexpr int CONTROL_FOLDER_LABEL = 3;
inline constexpr int CONTROL_FOLDER_FIELD = 4;
inline constexpr int CONTROL_SUB_FOLDERS = 5;
inline constexpr int CONTROL_FOLDER_BUTTON = 6;
inline constexpr int CONTROL_LEVEL = 7;
inline constexpr int CONTROL_PASSWORD = 8;
inline constexpr int CONTROL_ENCRYPT = 9;
inline constexpr int CONTROL_BUILD = 10;
inline constexpr int CONTROL_ABOUT = 11;
inline constexpr int CONTROL_QUIT = 12;
inline constexpr int CONTROL_LEVEL_LOW = 13;
inline constexpr int CONTROL_LEVEL_HIGH = 14;
inline constexpr int CONTROL_LEVEL_CAPTION = 15;

// Controls of the About window.
inline constexpr int CONTROL_ABOUT_FRAME = 16;
inline constexpr int CONTROL_ABOUT_PICTURE = 17;
inline constexpr int CONTROL_ABOUT_TEXT = 18;
inline constexpr int CONTROL_ABOUT_LINK = 19;

// Images: 1 is the skin bitmap (loaded by the skin engine), 2 to 9 are embedded files.
inline constexpr int IMAGE_SKIN = 1;
inline constexpr int IMAGE_FOLDER = 2;
inline constexpr int IMAGE_BUILD = 3;
inline constexpr int IMAGE_ABOUT = 4;
inline constexpr int IMAGE_QUIT = 5;
inline constexpr int IMAGE_PROGRAM = 6;
inline constexpr int IMAGE_BUILD_LIT = 7;
inline constexpr int IMAGE_QUIT_LIT = 8;
inline constexpr int IMAGE_ABOUT_LIT = 9;

// Fonts: Arial 10 points bold for the folder field and the password field.
inline constexpr int FONT_FOLDER_FIELD = 4;
inline constexpr int FONT_PASSWORD = 8;
inline constexpr const char* FIELD_FONT_FACE = "Arial";
inline constexpr int FIELD_FONT_POINTS = 10;

// Colours (0x00BBGGRR).
inline constexpr uint32_t COLOUR_WHITE = 0xFFFFFF;
inline constexpr uint32_t COLOUR_BLACK = 0x000000;
inline constexpr uint32_t COLOUR_GREY = 0x808080;
inline constexpr uint32_t COLOUR_YELLOW = 0x00FFFF;
inline constexpr uint32_t COLOUR_LIST_BACK = 0x000053; // dark red
inline constexpr uint32_t COLOUR_LINK = 0xFF0000;      // blue

// The file list's columns.
struct ListColumn {
    int position;
    const char* title;
    int width;
};
inline constexpr ListColumn FILE_LIST_COLUMNS[] = {
    {0, "File Name", 150}, {1, "Path", 120},  {2, "Original", 75},
    {3, "Compressed", 75}, {4, "CRC32", 100}, {5, "", 0}, // 5: the hidden catalogue index
};

// The password field takes at most this many characters.
inline constexpr int PASSWORD_LIMIT = 100;

// Texts of the main window.
inline constexpr const char* FOLDER_LABEL_TEXT = "Use Folder:";
inline constexpr const char* SUB_FOLDERS_TEXT = "Include Sub Folders";
inline constexpr const char* FOLDER_BUTTON_TIP = "Click here to select Files/Folder to Include";
inline constexpr const char* ENCRYPT_TEXT = "Encrypt Kelp";
inline constexpr const char* BUILD_TIP = "Build a package (Ctrl+B or Enter)";
inline constexpr const char* ABOUT_TIP = "About Kelp Creator (F1)";
inline constexpr const char* QUIT_TIP = "Quit (Alt+F4)";
// The level slider's tooltip: this, then its position.
inline constexpr const char* LEVEL_TIP_PREFIX = "Compression level ";

// The events (EVENT_COMMAND) of the keyboard shortcuts. Escape makes COMMAND_CANCEL in every
// window of the program: it closes the About window and stops a build.
inline constexpr int COMMAND_BUILD = 1;
inline constexpr int COMMAND_ABOUT = 2;
inline constexpr int COMMAND_QUIT = 3;
inline constexpr int COMMAND_CANCEL = 4;
inline constexpr int LEVEL_MINIMUM = 0, LEVEL_MAXIMUM = 9;
inline constexpr int LEVEL_START = 9;

// About window: place and client size.
inline constexpr int ABOUT_X = 126, ABOUT_Y = 91, ABOUT_WIDTH = 307, ABOUT_HEIGHT = 142;
inline constexpr const char* ABOUT_TITLE_PREFIX = "About v";
inline constexpr const char* VERSION_TEXT = "3.1";
inline constexpr const char* PARAGRAPH_SEPARATOR = "\r\n\r\n";

// The controller's requesters and temporary files.
inline constexpr const char* FOLDER_REQUESTER_TITLE = "Select Folder to Package";
inline constexpr const char* SAVE_REQUESTER_TITLE = "Save Kelp Package";
inline constexpr const char* SAVE_REQUESTER_PATTERN = "Kelp (.bin)|*.bin";
inline constexpr const char* DATA_FILE_NAME = "tmppackage.dat";
inline constexpr const char* BUILD_FAILED_TITLE = "Kelp Creator";
inline constexpr const char* TEMPORARY_PACKAGE_NAME = "Kelp.bin";

} // namespace kelp
