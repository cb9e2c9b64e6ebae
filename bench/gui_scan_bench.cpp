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

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int FILES_PER_FOLDER = 250;

std::string scratchFolder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    return std::string(base) + "kelp_scan_bench_" + std::to_string(GetCurrentProcessId());
}

bool writeSmallFile(const std::string& path, int n) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::string text = "file " + std::to_string(n) + "\n";
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}

bool makeFolder(const std::string& root, int files) {
    if (!CreateDirectoryA(root.c_str(), nullptr)) return false;
    std::string folder;
    for (int n = 0; n < files; ++n) {
        if (n % FILES_PER_FOLDER == 0) {
            folder = root + "\\part" + std::to_string(n / FILES_PER_FOLDER);
            if (!CreateDirectoryA(folder.c_str(), nullptr)) return false;
        }
        if (!writeSmallFile(folder + "\\item" + std::to_string(n) + ".txt", n)) return false;
    }
    return true;
}

void removeFolder(const std::string& folder) {
    WIN32_FIND_DATAA item;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = item.cFileName;
            if (name == "." || name == "..") continue;
            if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeFolder(folder + "\\" + name);
            else
                DeleteFileA((folder + "\\" + name).c_str());
        } while (FindNextFileA(find, &item));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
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

    const std::string root = scratchFolder();
    if (!makeFolder(root, files)) {
        std::fprintf(stderr, "gui_scan_bench: could not make the folder %s\n", root.c_str());
        removeFolder(root);
        return 1;
    }

    kelp::ControllerRequesters requesters;
    requesters.chooseFolder = [&](const std::string&, const std::string&) { return root + "\\"; };
    requesters.chooseSaveFile = [](const std::string&, const std::string&, const std::string&,
                                   int) { return std::string(); };
    requesters.openWebPage = [](const std::string&) {};
    requesters.showError = [](const std::string&, const std::string&) {};
    kelp::Controller controller(requesters);
    if (!controller.start()) {
        std::fprintf(stderr, "gui_scan_bench: the main window did not open\n");
        removeFolder(root);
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
    removeFolder(root);
    return rows == files ? 0 : 1;
}
