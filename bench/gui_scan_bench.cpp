// Times Kelp Creator's folder choice on a large folder: the scan and the filling of the file
// list, up to the moment the main window has repainted.
//
//   gui_scan_bench [FILES] [RUNS]
//
// Makes a scratch folder of FILES small files (default 5000) spread over sub-folders of 250,
// opens the main window, and chooses that folder RUNS times (default 5) through the folder
// button, as a user does. Prints each run's seconds and the best; removes the folder after.
// Runs under Wine in the cross build: `wine gui_scan_bench.exe` inside an X display.

#include "toolkit/controls.h"
#include "toolkit/toolkit_windows.h"
#include "ui/controller.h"
#include "ui/ui_constants.h"
#include "tests/win32/win32_test_support.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int FILES_PER_FOLDER = 250;

// FILES small files in sub-folders of FILES_PER_FOLDER.
void fillFolder(const kelp::test::ScratchFolder& folder, int files) {
    for (int n = 0; n < files; ++n)
        folder.write("part" + std::to_string(n / FILES_PER_FOLDER) + "\\item" + std::to_string(n) +
                         ".txt",
                     "file " + std::to_string(n) + "\n");
}

// Passes of the main loop until no message waits and the window has nothing left to paint.
void runUntilIdle(kelp::Controller& controller) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
        controller.runPass();
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const kelp::test::ScratchFolder folder("kelp_scan_bench");
    fillFolder(folder, files);
    const std::string& root = folder.path();

    kelp::ControllerRequesters requesters;
    requesters.chooseFolder = [&](const std::string&, const std::string&) { return root + "\\"; };
    requesters.chooseSaveFile = [](const std::string&, const std::string&, const std::string&,
                                   int) { return std::string(); };
    requesters.openWebPage = [](const std::string&) {};
    requesters.showError = [](const std::string&, const std::string&) {};
    kelp::Controller controller(requesters);
    if (!controller.start()) {
        std::fprintf(stderr, "gui_scan_bench: the main window did not open\n");
        return 1;
    }
    runUntilIdle(controller);

    HWND main = kelp::windowHandle(kelp::MAIN_WINDOW);
    HWND button = kelp::controlHandle(kelp::CONTROL_FOLDER_BUTTON);
    double best = 1e9;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        PostMessageA(main, WM_COMMAND, MAKEWPARAM(kelp::CONTROL_FOLDER_BUTTON, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        runUntilIdle(controller);
        UpdateWindow(main);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rows = kelp::countRows(kelp::CONTROL_FILE_LIST);
        std::printf("run %d: %.3f s, %d rows\n", run + 1, seconds, rows);
        best = std::min(best, seconds);
    }
    std::printf("scan and fill of %d files: best %.3f s of %d runs\n", files, best, runs);
    controller.shutdown();
    return rows == files ? 0 : 1;
}
