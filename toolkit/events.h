#pragma once
// The program's one event queue: waiting for and polling events, and what the last event was.

#include <windows.h>

namespace kelp {

// One program-wide hook that sees every message of every toolkit window first; returning
// anything but CALLBACK_DEFAULT makes that value the message's result.
using WindowCallback = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void setWindowCallback(WindowCallback callback);

// Takes one message, dispatches it and returns the event code: EVENT_CLOSE, EVENT_CONTROL,
// EVENT_COMMAND, EVENT_MOVED, EVENT_SIZED, EVENT_FILES_DROPPED (dropped_files.h), or the raw
// message number when the message made
// no event. An event set while no wait ran (a notification caused by the program's own call)
// is returned first. waitEvent blocks; pollEvent returns EVENT_NONE when the queue is empty.
int waitEvent();
int pollEvent();

int eventWindow();  // window number of the last event's window, WINDOW_NONE if not ours
int eventControl(); // control number of the last control event
int eventType();    // sub-code of the last control event, EVENT_TYPE_NONE when none

// The raw message behind the last raw event: its parameters and the window it was sent to.
WPARAM eventWParam();
LPARAM eventLParam();
HWND eventRawWindowHandle();

} // namespace kelp
