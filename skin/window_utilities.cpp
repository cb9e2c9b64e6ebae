// Window and folder utilities: showing after a full repaint, the topmost band, a simple
// modality over numbered windows, and the two folders the program starts from.
#include "skin/window_utilities.h"

#include "skin/skin_constants.h"
#include "toolkit/toolkit_windows.h"
#include "toolkit/unicode_text.h"

namespace kelp {

void presentWindow(int window, int hide) {
    if (hide) {
        hideWindow(window, 1);
        return;
    }
    // A null handle would make RedrawWindow repaint the whole desktop.
    HWND handle = windowHandle(window);
    if (!handle) return;
    RedrawWindow(handle, nullptr, nullptr, PRESENT_REDRAW_FLAGS);
    hideWindow(window, 0);
}

void makeTopmost(int window) {
    if (HWND handle = windowHandle(window))
        SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, TOPMOST_FLAGS);
}

void beginModal(int window, int lastWindow) {
    HWND handle = windowHandle(window);
    if (handle) EnableWindow(handle, FALSE);
    for (int n = 0; n <= lastWindow; ++n)
        if (windowExists(n)) EnableWindow(windowHandle(n), FALSE);
    if (handle) EnableWindow(handle, TRUE);
}

void endModal(int window, int lastWindow) {
    for (int n = 0; n <= lastWindow; ++n)
        if (windowExists(n)) EnableWindow(windowHandle(n), TRUE);
    HWND handle = windowHandle(window);
    if (!handle) return;
    EnableWindow(handle, TRUE);
    BringWindowToTop(handle);
    SetForegroundWindow(handle);
}

std::string folderWithBackslash(FolderQuery query) {
    std::wstring text(FOLDER_BUFFER_LENGTH, L' ');
    const DWORD length = query(FOLDER_BUFFER_LENGTH, text.data());
    // 0 is a failure; FOLDER_BUFFER_LENGTH or more is the room the path would have needed.
    if (length == 0 || length >= FOLDER_BUFFER_LENGTH) return "";
    text.resize(length);
    std::optional<std::string> folder = utf8Path(text);
    if (!folder || folder->empty()) return "";
    if (folder->back() != '\\') *folder += '\\';
    return *folder;
}

std::string currentFolder() {
    return folderWithBackslash(GetCurrentDirectoryW);
}

std::string tempFolder() {
    return folderWithBackslash(GetTempPathW);
}

} // namespace kelp
