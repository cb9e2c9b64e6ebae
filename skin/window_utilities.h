#pragma once
// Small window and folder services for the program's windows and its controller. They take
// window numbers, never native handles.

#include <windows.h>

#include <string>

namespace kelp {

// hide not 0: hides the window (its owner is activated first). hide 0: repaints the window and
// all its controls at once, then shows it, so it never appears half drawn.
void presentWindow(int window, int hide);

// Puts the window into the topmost band without moving, sizing or activating it.
void makeTopmost(int window);

// Disables every open window numbered 0 to lastWindow except `window`, which ends enabled.
void beginModal(int window, int lastWindow);
// Enables every open window numbered 0 to lastWindow and `window`, then brings `window` to
// the front as the foreground window.
void endModal(int window, int lastWindow);

// The process's current folder and the system's temporary folder, each ending in one "\", in
// UTF-8 as the program keeps paths (a user's name, and so the temporary folder, may be any).
// Empty when the system call fails or the path does not fit: callers treat that as "no
// folder" rather than naming a folder that does not exist.
std::string currentFolder();
std::string tempFolder();

// What both folder operations share: asks `query` (GetCurrentDirectoryW's shape) with a buffer
// of FOLDER_BUFFER_LENGTH characters and ends the answer in "\", in UTF-8. Empty too for an
// answer that is no valid UTF-16.
using FolderQuery = DWORD(WINAPI*)(DWORD length, LPWSTR buffer);
std::string folderWithBackslash(FolderQuery query);

} // namespace kelp
