#include "ui/gui_build_observer.h"

#include "skin/window_utilities.h"
#include "toolkit/controls.h"
#include "toolkit/events.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/toolkit_windows.h"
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

void GuiBuildObserver::moveBar(int bar, int32_t percent, int32_t& shown, uint64_t& lastMove,
                               uint64_t now) {
    // A move repaints the bar at once, which costs as much as packing tens of thousands of
    // bytes: some twenty-five moves a second look as smooth as a hundred.
    if (percent == shown || now - lastMove < BAR_INTERVAL_MS) return;
    setControlState(bar, percent);
    shown = percent;
    lastMove = now;
}

void GuiBuildObserver::showRowsWhenDue(uint64_t now) {
    if (waiting_.empty() || now - lastShown_ < SHOW_INTERVAL_MS) return;
    showRecords(fileList_, waiting_);
    waiting_.clear();
    lastShown_ = now;
}

bool GuiBuildObserver::overallProgress(int32_t percent) {
    if (stoppedIn_) return true;
    const uint64_t now = now_();
    totalPercent_ = percent;
    moveBar(PROGRESS_TOTAL_BAR, percent, totalShown_, lastTotalMove_, now);
    if (now - lastDrain_ < POLL_INTERVAL_MS) return true;
    lastDrain_ = now;
    showRowsWhenDue(now);
    dropPendingEvents();
    return true;
}

bool GuiBuildObserver::fileProgress(int32_t percent) {
    if (stoppedIn_) return false;
    const uint64_t now = now_();
    filePercent_ = percent;
    if (now - lastPoll_ < POLL_INTERVAL_MS) return true;
    lastPoll_ = now;
    moveBar(PROGRESS_FILE_BAR, percent, fileShown_, lastFileMove_, now);
    // Rows that waited for the end of a short file are not kept back by a long one.
    showRowsWhenDue(now);
    if (!isStopRequest(pollEvent())) return true;
    stoppedIn_ = packing_;
    return false;
}

bool GuiBuildObserver::entryFinished(const EntryResult& result) {
    if (stoppedIn_ && result.index != *stoppedIn_) return true;
    if (result.record)
        waiting_.push_back(RowRecord{static_cast<int>(result.index), result.record->sourceSize,
                                     result.packedSize, result.record->crc});
    const uint64_t now = now_();
    if (now - lastShown_ < SHOW_INTERVAL_MS) return true;
    showRowsWhenDue(now);
    dropPendingEvents();
    return true;
}

void GuiBuildObserver::finish() {
    if (!waiting_.empty()) {
        showRecords(fileList_, waiting_);
        waiting_.clear();
    }
    if (fileShown_ != filePercent_ && filePercent_ >= 0)
        setControlState(PROGRESS_FILE_BAR, fileShown_ = filePercent_);
    if (totalShown_ != totalPercent_ && totalPercent_ >= 0)
        setControlState(PROGRESS_TOTAL_BAR, totalShown_ = totalPercent_);
    dropPendingEvents();
}

} // namespace kelp
