/*
 * Connects a build to the program's windows: progress goes to two bars, and the encryption
 * settings are read from their controls at each call, not stored.
 */
#include "ui/gui_build_host.h"

#include "skin/window_utilities.h"
#include "toolkit/controls.h"
#include "toolkit/events.h"
#include "toolkit/toolkit_windows.h"
#include "ui/progress_window.h"
#include "ui/ui_constants.h"

namespace kelp {

bool GuiBuildHost::openProgress() {
    if (!openProgressWindow()) return false;
    makeTopmost(PROGRESS_WINDOW);
    return true;
}

void GuiBuildHost::closeProgress() {
    closeWindow(PROGRESS_WINDOW);
}

void GuiBuildHost::setFilePercent(int32_t percent) {
    setControlState(PROGRESS_FILE_BAR, percent);
}

void GuiBuildHost::setOverallPercent(int32_t percent) {
    setControlState(PROGRESS_TOTAL_BAR, percent);
}

int32_t GuiBuildHost::pollEvent() {
    // The qualifier picks the toolkit's function; a bare pollEvent() would call this method again
    // without end.
    return kelp::pollEvent();
}

bool GuiBuildHost::encryptionOn() {
    return getControlState(encryptBox_) != 0;
}

std::string GuiBuildHost::password() {
    return getControlText(passwordField_);
}

std::string GuiBuildHost::dataFilePath() {
    return folder_ + DATA_FILE_NAME;
}

std::string GuiBuildHost::temporaryPackagePath() {
    // Controller::requestBuild joins the same folder and name to copy the finished package, so
    // both must change together.
    return folder_ + TEMPORARY_PACKAGE_NAME;
}

} // namespace kelp
