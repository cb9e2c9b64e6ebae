// Kelp Creator brought into the states the screenshots in docs/ show, by the messages a user's
// input makes: a folder chosen with the folder button, two rows unticked, "Encrypt Kelp"
// checked and a password typed, the build hot-spot pressed; then, by scene:
//   start     (instead) the main window right after choosing a folder whose path is longer
//             than its field, nothing else touched;
//   main      the main window after the build, the packed rows filled in;
//   about     the About window opened with its hot-spot;
//   progress  a build caught while a large file is being packed.
// When the scene is on screen the program writes the file named by its second argument and
// keeps the picture up until it is ended. tests/win32/kelp_creator_screenshots.sh runs it.
#include "toolkit/controls.h"
#include "toolkit/toolkit_windows.h"
#include "ui/controller.h"
#include "ui/progress_window.h"
#include "ui/ui_constants.h"
#include "win32_test_support.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace {

using namespace kelp;
using test::noiseBytes;
using test::proseBytes;
using test::writeFile;

std::string scene, readyFile, sampleFolder;
Controller* controller = nullptr;
bool holding = false;

// A small game's data folder where a user keeps one (C:\Games\Kelp Demo), made along with
// the folders on its way.
void makeSampleFolder(const std::string& path) {
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    sampleFolder = path;
    for (const char* folder : {"", "\\levels", "\\sounds", "\\textures"})
        CreateDirectoryA((sampleFolder + folder).c_str(), nullptr);
    struct Sample {
        const char* path;
        std::string bytes;
    };
    const Sample samples[] = {
        {"readme.txt", proseBytes(2400, 1)},
        {"credits.txt", proseBytes(900, 2)},
        {"blank.cfg", ""},
        {"levels\\reef01.map", proseBytes(56000, 3)},
        {"levels\\reef02.map", proseBytes(61000, 4)},
        // Large enough that the progress scene catches the bar part of the way through it.
        {"levels\\trench.map", proseBytes(3200000, 5)},
        {"sounds\\waves.ogg", noiseBytes(48000, 6)},
        {"sounds\\bubbles.ogg", noiseBytes(21000, 7)},
        {"textures\\kelp.pcx", proseBytes(130000, 8)},
        {"textures\\sand.pcx", proseBytes(98000, 9)},
    };
    for (const Sample& s : samples)
        writeFile(sampleFolder + "\\" + s.path, s.bytes);
}

void runUntilIdle() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
        controller->runPass();
}

// Lets the windows settle (paint, follow the pointer); a screenshot tool may simply wait.
void settle() {
    for (int i = 0; i < 8; ++i) {
        Sleep(50);
        runUntilIdle();
    }
}

// A press on a hot-spot as the loop sees it: the pointer over the picture, then the button
// down on the window under it (the picture lets presses through).
void pressHotSpot(int control) {
    POINT point{8, 8};
    MapWindowPoints(controlHandle(control), windowHandle(MAIN_WINDOW), &point, 1);
    POINT screen = point;
    ClientToScreen(windowHandle(MAIN_WINDOW), &screen);
    SetCursorPos(screen.x, screen.y);
    settle();
    PostMessageA(windowHandle(MAIN_WINDOW), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(point.x, point.y));
    PostMessageA(windowHandle(MAIN_WINDOW), WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
    runUntilIdle();
}

// A click on a button or box: the button presses itself and reports the click.
void clickButton(int control) {
    PostMessageA(controlHandle(control), BM_CLICK, 0, 0);
    settle();
}

// The scene is complete: paint it, say so, and keep it up.
[[noreturn]] void holdScene() {
    holding = true;
    for (int window : {MAIN_WINDOW, ABOUT_WINDOW, PROGRESS_WINDOW})
        if (HWND handle = windowHandle(window)) UpdateWindow(handle);
    writeFile(readyFile, scene);
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(50);
    }
}

int filledRows() {
    int filled = 0;
    for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
        filled += !getCellText(CONTROL_FILE_LIST, row, 2).empty();
    return filled;
}

// Catches the two moments of the nested loops: the About window shown, and the per-file bar
// of the progress window past a third of a file, once a few rows are filled in.
LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && !holding) {
        if (scene == "about" && call->message == WM_SHOWWINDOW && call->wParam &&
            call->hwnd == windowHandle(ABOUT_WINDOW))
            PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
        if (scene == "progress" && call->message == PBM_SETPOS && call->wParam >= 35 &&
            call->wParam < 100 && GetDlgCtrlID(call->hwnd) == PROGRESS_FILE_BAR &&
            filledRows() >= 4)
            PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The message the hook posts comes out of whichever loop runs: the About loop's waitEvent or
// the builder's pollEvent. A message hook sees it there.
LRESULT CALLBACK takeReady(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && message->hwnd == nullptr && message->message == WM_APP && !holding)
        holdScene();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    const std::string arguments = commandLine;
    const size_t space = arguments.find(' ');
    scene = arguments.substr(0, space);
    readyFile = space == std::string::npos ? "scene-ready.txt" : arguments.substr(space + 1);

    makeSampleFolder(scene == "start" ? "C:\\Games\\Kelp Demo Collection\\The Second Reef"
                                      : "C:\\Games\\Kelp Demo");
    const std::string package = sampleFolder + ".bin";

    Controller running({
        .chooseFolder = [](const std::string&, const std::string&) { return sampleFolder + "\\"; },
        .chooseSaveFile = [package](const std::string&, const std::string&, const std::string&,
                                    int) { return package; },
        .openWebPage = [](const std::string&) {},
        .showError = [](const std::string&, const std::string&) {},
    });
    controller = &running;
    if (!running.start()) return 0;
    SetWindowsHookExA(WH_CALLWNDPROC, watch, nullptr, GetCurrentThreadId());
    SetWindowsHookExA(WH_GETMESSAGE, takeReady, nullptr, GetCurrentThreadId());
    runUntilIdle();

    clickButton(CONTROL_FOLDER_BUTTON);
    if (scene == "start") {
        SetCursorPos(0, 0);
        settle();
        holdScene();
    }
    for (int row : {1, 6})
        setRowState(CONTROL_FILE_LIST, row, 0); // unticked
    clickButton(CONTROL_ENCRYPT);
    focusControl(CONTROL_PASSWORD);
    for (char c : std::string("seagrass"))
        PostMessageA(controlHandle(CONTROL_PASSWORD), WM_CHAR, static_cast<unsigned char>(c), 1);
    settle();

    pressHotSpot(CONTROL_BUILD);
    SetCursorPos(0, 0);
    settle();
    if (scene == "about") pressHotSpot(CONTROL_ABOUT);
    settle();
    holdScene();
}
