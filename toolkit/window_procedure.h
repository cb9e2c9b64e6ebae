#pragma once
// The window procedure shared by every toolkit window, and how handlers record an event.

#include <windows.h>

namespace kelp {

LRESULT CALLBACK toolkitWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the pending event; it is what the next waitEvent / pollEvent returns.
void setPendingEvent(int code, int control, int type, HWND window);

// Records the window of the message being handled; ignored while an event is pending so
// that the pending event keeps its own window.
void noteMessageWindow(HWND window);

// The program's window callback; it decides first about every message of a toolkit window.
bool callWindowCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

} // namespace kelp
