/*
 * Builds one window and fills its controls with fixed sample values, so that it looks the same
 * each time. The two pictures are drawn in memory and registered first, because the image controls
 * ask for them by number. Controls are created after beginControls has accepted the window, and
 * their states are set once they exist.
 */
#pragma once
// A window with one control of every kind the toolkit makes, for the gallery program (the
// toolkit's screenshot) and for the test that checks it builds.

#include "test_images.h"
#include "toolkit/toolkit.h"

namespace kelp::test {

inline constexpr int GALLERY_WINDOW = 1;
inline constexpr int GALLERY_CONTROLS[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

inline HWND openGalleryWindow() {
    Bytes clamp = bitmapFile(50, 46, [](int x, int y) {
        // A border four pixels wide, with an upright bar over columns 21 to 29.
        bool frame = x < 4 || y < 4 || x >= 46 || y >= 42 || (x > 20 && x < 30);
        return frame ? COLORREF{0x2F6F8F} : COLORREF{0xE0F0F0};
    });
    Bytes folder = iconFile(16, 4, 0x30B0E0);
    // Image numbers are separate from control numbers: image 3 is shown by control 10 and image 2
    // by button 6.
    catchImage(3, clamp.data(), clamp.size());
    catchImage(2, folder.data(), folder.size());

    HWND window = openWindow(GALLERY_WINDOW, 0, 0, 588, 329,
                             WS_CAPTION | WS_SYSMENU | WINDOW_HIDDEN | WINDOW_CENTRE_SCREEN,
                             "Kelp toolkit controls");
    if (!window || !beginControls(window)) return nullptr;

    createListView(2, 10, 10, 568, 150, "File Name", 150, 0x40000009);
    addListViewColumn(2, 1, "Path", 120);
    addListViewColumn(2, 2, "Original", 75);
    addListViewColumn(2, 3, "Compressed", 75);
    addListViewColumn(2, 4, "CRC32", 100);
    addListViewColumn(2, 5, "", 0);
    // A line feed separates the cells, so two in a row leave the Path cell empty. The last cell is
    // the row's index, in the column of width 0.
    addRow(2, -1, "readme.txt\n\n1204\n611\n3A5F00C1\n0");
    addRow(2, -1, "level1.map\nmaps\\\n40960\n9312\n00FE12AB\n1");
    addRow(2, -1, "intro.wav\nsounds\\\n88200\n0\nC0FFEE42\n2");
    // The three rows show three states: ticked, ticked and selected, and neither.
    setRowState(2, 0, ROW_CHECKED);
    setRowState(2, 1, ROW_CHECKED | ROW_SELECTED);
    setRowState(2, 2, 0);

    createText(3, 10, 170, 70, 15, "Use Folder:");
    HFONT bold = loadFont(4, "Arial", 10, FONT_BOLD);
    createStringField(4, 10, 185, 300, 20, "C:\\Games\\Kelp\\data\\", FIELD_READ_ONLY);
    setControlFont(4, bold);
    createCheckBox(5, 190, 168, 125, 15, "Include Sub Folders");
    setControlState(5, 1);
    createImageButton(6, 315, 184, 30, 22, imageHandle(2));
    setControlToolTip(6, "Click here to select Files/Folder to Include");
    createTrackBar(7, 360, 185, 120, 24, 0, 9, TRACK_BAR_AUTO_TICKS);
    setControlState(7, 6);
    createStringField(8, 10, 215, 165, 20, "secret", FIELD_PASSWORD);
    createCheckBox(9, 190, 218, 90, 15, "Encrypt Kelp");
    setControlState(9, 1);
    createImage(10, 520, 170, 50, 46, imageHandle(3));
    createFrame(11, 10, 245, 340, 75, "Progress");
    createProgressBar(12, 20, 265, 320, 15, 0, 100);
    setControlState(12, 65);
    createHyperLink(13, 20, 290, 155, 15, "https://kelp.example/", 0xFF0000);
    createText(14, 360, 215, 120, 15, "Compress", TEXT_CENTRED);
    hideWindow(GALLERY_WINDOW, 0);
    return window;
}

} // namespace kelp::test
