#pragma once
// What the tests of Kelp Creator's windows and controller share: requesters that answer
// from a script, and a running controller whose main loop the tests drive with real messages
// and real mouse input, its temporary folder a scratch folder.
//
// This header reaches the toolkit only through headers that do not name its constants, so
// that the tests of the core's seams can include it beside core/file_list.h.

#include "toolkit/controls.h"
#include "toolkit/toolkit_windows.h"
#include "ui/controller.h"
#include "ui/ui_constants.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kelp::test {

// The two requesters and the shell, answered from queues; every call is recorded.
struct ScriptedRequesters {
    struct FolderCall {
        std::string title, initialFolder;
    };
    struct SaveCall {
        std::string title, defaultPath, pattern;
        int patternIndex;
    };
    std::deque<std::string> folderAnswers, saveAnswers; // "" (or none left): cancelled
    std::vector<FolderCall> folderCalls;
    std::vector<SaveCall> saveCalls;
    std::vector<std::string> openedPages;
    struct Message {
        std::string title, text;
    };
    std::vector<Message> errors;
    // Runs inside each folder or save dialog before it answers, as the dialog's own window.
    std::function<void()> duringDialog;

    ControllerRequesters requesters() {
        return {
            .chooseFolder =
                [this](const std::string& title, const std::string& initialFolder) {
                    folderCalls.push_back({title, initialFolder});
                    if (duringDialog) duringDialog();
                    return next(folderAnswers);
                },
            .chooseSaveFile =
                [this](const std::string& title, const std::string& defaultPath,
                       const std::string& pattern, int patternIndex) {
                    saveCalls.push_back({title, defaultPath, pattern, patternIndex});
                    if (duringDialog) duringDialog();
                    return next(saveAnswers);
                },
            .openWebPage = [this](const std::string& address) { openedPages.push_back(address); },
            .showError =
                [this](const std::string& title, const std::string& text) {
                    errors.push_back({title, text});
                },
        };
    }

  private:
    static std::string next(std::deque<std::string>& answers) {
        if (answers.empty()) return "";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A clock that moves one second on at every reading: the build observer then takes an event,
// and moves the file bar to a new value, at every report of the compressor, however fast the
// compressor is.
inline uint64_t steppingClock() {
    static uint64_t now = 0;
    return now += 1000;
}

// A started controller with the main window open, its temporary folder in a scratch folder.
class ControllerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        parkPointer();
        ASSERT_TRUE(controller.start());
        main = windowHandle(MAIN_WINDOW);
        ASSERT_NE(main, nullptr);
        controller.useTemporaryFolder(temporary.path() + "\\");
        controller.useBuildClock(steppingClock);
        runUntilIdle();
    }
    void TearDown() override { controller.shutdown(); }

    // Runs passes of the real main loop while messages are waiting. A pass that finds one
    // waiting cannot block.
    void runUntilIdle() {
        MSG message;
        int passes = 0;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            controller.runPass();
            ASSERT_LT(++passes, 20000) << "the queue never ran dry";
        }
    }

    // Keeps the pointer off every window, so that no hot-spot lights by accident.
    static void parkPointer() { SetCursorPos(0, 0); }

    POINT screenPointOf(HWND window, int x, int y) const {
        POINT point{x, y};
        ClientToScreen(window, &point);
        return point;
    }

    // A real click (press and release) at a point of a control, then the loop until idle.
    void click(int control, int x = 5, int y = 5) {
        clickAt(controlHandle(control), x, y);
        runUntilIdle();
        parkPointer();
    }

    // A press on a hot-spot's picture as the user makes it: the pointer there, then the button.
    // Each press lands away from the one before, so that two in a row are no double click.
    void pressHotSpot(int control) {
        const int at = (presses_++ % 2) ? 14 : 4;
        click(control, at, at);
    }

    void chooseFolder(const std::string& folderWithBackslash) {
        script.folderAnswers.push_back(folderWithBackslash);
        click(CONTROL_FOLDER_BUTTON);
    }

    std::vector<std::string> column(int columnIndex) const {
        std::vector<std::string> cells;
        for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
            cells.push_back(getCellText(CONTROL_FILE_LIST, row, columnIndex));
        return cells;
    }

    ScriptedRequesters script;
    ScratchFolder temporary;
    Controller controller{script.requesters()};
    HWND main = nullptr;

  private:
    int presses_ = 0;
};

} // namespace kelp::test
