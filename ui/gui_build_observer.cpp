#include "ui/gui_build_observer.h"

#include "skin/window_utilities.h"
#include "toolkit/controls.h"
#include "toolkit/events.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/toolkit_windows.h"
#include "ui/file_list_rows.h"
#include "ui/progress_window.h"
#include "ui/ui_constants.h"

#include <windows.h>

namespace kelp {
namespace {

// Between files the events are taken and nothing is done with them: a close request or
// Escape there does not stop the build.
void dropPendingEvents() {
    while (pollEvent() != EVENT_NONE) {
    }
}

// The progress window's close box, Alt+F4 on it, or Escape in any of the program's windows.
bool isStopRequest(int code) {
    return code == EVENT_CLOSE || (code == EVENT_COMMAND && eventControl() == COMMAND_CANCEL);
}

} // namespace

uint64_t systemMilliseconds() {
    return GetTickCount64();
}

bool openBuildProgress() {
    if (!openProgressWindow()) return false;
    makeTopmost(PROGRESS_WINDOW);
    addKeyboardShortcut(PROGRESS_WINDOW, VK_ESCAPE, COMMAND_CANCEL);
    return true;
}

void closeBuildProgress() {
    closeWindow(PROGRESS_WINDOW);
}

bool GuiBuildObserver::overallProgress(int32_t percent) {
    setControlState(PROGRESS_TOTAL_BAR, percent);
    dropPendingEvents();
    return true;
}

bool GuiBuildObserver::fileProgress(int32_t percent) {
    const uint64_t now = now_();
    if (now - lastPoll_ < POLL_INTERVAL_MS) return true;
    lastPoll_ = now;
    // A move of the bar repaints it at once, which costs as much as packing tens of thousands
    // of bytes: some twenty-five moves a second look as smooth as a hundred.
    if (percent != filePercent_ && now - lastBarMove_ >= BAR_INTERVAL_MS) {
        setControlState(PROGRESS_FILE_BAR, percent);
        filePercent_ = percent;
        lastBarMove_ = now;
    }
    return !isStopRequest(pollEvent());
}

bool GuiBuildObserver::entryFinished(const EntryResult& result) {
    if (result.record)
        showRecord(fileList_, static_cast<int>(result.index), *result.record, result.packedSize);
    dropPendingEvents();
    return true;
}

} // namespace kelp
