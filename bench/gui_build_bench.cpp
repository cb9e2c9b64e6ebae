// Times a build in Kelp Creator against `kelp pack --jobs 1` and `kelp pack` with its default
// jobs (one per processor it may use, as the program's build) on the same folder, under the
// same Wine: the program's road end to end (the build hot-spot's command, the save dialog's
// answer, the builder with the window's observer pumping events and moving the bars, the
// copy to the destination), then the command line's, and checks the packages are equal.
//
//   gui_build_bench KELP_EXE [MEGABYTES] [RUNS [GUI_JOBS]]
//   gui_build_bench KELP_EXE small [FILES] [RUNS [GUI_JOBS]]
//   gui_build_bench KELP_EXE folder FOLDER [RUNS [GUI_JOBS]]
//
// Makes a scratch folder of about MEGABYTES (default 50) of files that pack (text-like) and
// files that do not (noise), 2.5 MB each; or, with `small`, of FILES (default 5000) files of
// 1 to 4 KB of text in sub-folders of 500, where what the window does per file outweighs the
// packing; or takes an existing FOLDER (a Windows path, such as Z:\usr\share\games\pingus).
// Builds it RUNS times (default 3) each way at level 9, the three ways taking turns. Prints
// each run's seconds and the program's ratio to each command line, the best of each way and
// their ratios, and the medians of the runs' ratios; removes the scratch folders. GUI_JOBS
// sets the program's job count (by default one per processor it may use).
// Runs under Wine in the cross build, inside Wine's own desktop in an X display:
//   xvfb-run -a wine explorer /desktop=bench,1024x768 gui_build_bench.exe 'Z:\...\kelp.exe'
// (or in the prefix scripts/test-wine makes, which leaves no window to a window manager). In
// bare Xvfb with a default prefix Wine waits 2 s for each closed progress window to be
// withdrawn by a window manager that is not there: every build would carry those 2 s.

#include "core/processors.h"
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
#include <vector>

namespace {

using kelp::test::noiseBytes;
using kelp::test::proseBytes;

constexpr size_t FILE_BYTES = 2'500'000;
constexpr int SMALL_FILES_PER_FOLDER = 500;

// Three files of text to one of noise, in two sub-folders; answers the bytes written.
size_t fillFolder(const kelp::test::ScratchFolder& folder, int megabytes) {
    const int files = std::max(1, static_cast<int>(megabytes * 1'000'000.0 / FILE_BYTES + 0.5));
    for (int n = 0; n < files; ++n) {
        const unsigned seed = 100u + static_cast<unsigned>(n);
        if (n % 4 != 3)
            folder.write("maps\\map" + std::to_string(n) + ".txt", proseBytes(FILE_BYTES, seed));
        else
            folder.write("sounds\\sound" + std::to_string(n) + ".ogg",
                         noiseBytes(FILE_BYTES, seed));
    }
    return files * FILE_BYTES;
}

// FILES text files of 1 to 4 KB, in sub-folders of SMALL_FILES_PER_FOLDER.
size_t fillSmallFiles(const kelp::test::ScratchFolder& folder, int files) {
    size_t total = 0;
    for (int n = 0; n < files; ++n) {
        const size_t size = 1024 + (static_cast<size_t>(n) * 2654435761u) % 3073;
        folder.write("part" + std::to_string(n / SMALL_FILES_PER_FOLDER) + "\\note" +
                         std::to_string(n) + ".txt",
                     proseBytes(size, 100u + static_cast<unsigned>(n)));
        total += size;
    }
    return total;
}

void runUntilIdle(kelp::Controller& controller) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
        controller.runPass();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of the command line, with `jobs` ("" for its default); false when it did not end
// with exit code 0.
bool runKelp(const std::string& kelp, const std::string& folder, const std::string& package,
             const std::string& jobs) {
    std::string command = "\"" + kelp + "\" pack \"" + folder + "\" -o \"" + package +
                          "\" --level 9 -q" + (jobs.empty() ? "" : " --jobs " + jobs);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_build_bench KELP_EXE [MEGABYTES] [RUNS [GUI_JOBS]]\n"
                             "       gui_build_bench KELP_EXE small [FILES] [RUNS [GUI_JOBS]]\n"
                             "       gui_build_bench KELP_EXE folder FOLDER [RUNS [GUI_JOBS]]\n");
        return 2;
    }
    const std::string kelp = argv[1];
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool smallFiles = mode == "small", given = mode == "folder";
    if (given && argc < 4) {
        std::fprintf(stderr, "gui_build_bench: folder needs a FOLDER\n");
        return 2;
    }
    const int at = smallFiles || given ? 3 : 2; // where the size (or folder) argument is
    const int size = argc > at ? std::max(1, std::atoi(argv[at])) : smallFiles ? 5000 : 50;
    const int runs = argc > at + 1 ? std::max(1, std::atoi(argv[at + 1])) : 3;
    const unsigned guiJobs = argc > at + 2
                                 ? static_cast<unsigned>(std::max(1, std::atoi(argv[at + 2])))
                                 : kelp::usableProcessors();

    const kelp::test::ScratchFolder source("kelp_build_bench");
    const kelp::test::ScratchFolder scratch("kelp_build_bench_work");
    const size_t bytes = given        ? 0
                         : smallFiles ? fillSmallFiles(source, size)
                                      : fillFolder(source, size);
    std::string root = given ? argv[3] : source.path();
    while (root.size() > 3 && (root.back() == '\\' || root.back() == '/'))
        root.pop_back();
    const std::string& work = scratch.path();
    const std::string guiPackage = work + "\\gui.bin";
    const std::string cliPackage = work + "\\cli.bin";
    const std::string jobsPackage = work + "\\cli-jobs.bin";

    kelp::ControllerRequesters requesters;
    requesters.chooseFolder = [&](const std::string&, const std::string&) { return root + "\\"; };
    requesters.chooseSaveFile = [&](const std::string&, const std::string&, const std::string&,
                                    int) { return guiPackage; };
    requesters.openWebPage = [](const std::string&) {};
    bool failed = false;
    requesters.showError = [&](const std::string&, const std::string& text) {
        std::fprintf(stderr, "gui_build_bench: %s\n", text.c_str());
        failed = true;
    };
    kelp::Controller controller(requesters);
    if (!controller.start()) {
        std::fprintf(stderr, "gui_build_bench: the main window did not open\n");
        return 1;
    }
    controller.useTemporaryFolder(work + "\\");
    controller.useBuildJobs(guiJobs);
    runUntilIdle(controller);
    HWND main = kelp::windowHandle(kelp::MAIN_WINDOW);
    HWND button = kelp::controlHandle(kelp::CONTROL_FOLDER_BUTTON);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(kelp::CONTROL_FOLDER_BUTTON, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    runUntilIdle(controller);
    std::printf("%s: %d files", root.c_str(), kelp::countRows(kelp::CONTROL_FILE_LIST));
    if (bytes) std::printf(", %.1f MB", bytes / 1e6);
    std::printf("; Kelp Creator packs on up to %u threads, kelp pack's default is %u\n", guiJobs,
                kelp::usableProcessors());

    // Each run builds every way, one after the other, so that a change in the machine's load
    // weighs on both sides of its ratios alike.
    struct Way {
        const char* name;
        const std::string& package;
        const char* jobs; // "" for kelp's default
        double best = 1e9;
        std::vector<double> ratios; // the program's time to this one's
    };
    Way ways[] = {{"kelp pack --jobs 1", cliPackage, "1", 1e9, {}},
                  {"kelp pack", jobsPackage, "", 1e9, {}}};
    double bestGui = 1e9;
    for (int run = 0; run < runs && !failed; ++run) {
        DeleteFileA(guiPackage.c_str());
        auto start = std::chrono::steady_clock::now();
        // Ctrl+B's command, as the build hot-spot's press makes it.
        PostMessageA(main, WM_COMMAND, MAKEWPARAM(kelp::COMMAND_BUILD, 1), 0);
        runUntilIdle(controller);
        const double gui = secondsSince(start);
        if (failed) break;
        bestGui = std::min(bestGui, gui);
        std::printf("run %d: Kelp Creator %.3f s", run + 1, gui);
        for (Way& way : ways) {
            DeleteFileA(way.package.c_str());
            start = std::chrono::steady_clock::now();
            if (!runKelp(kelp, root, way.package, way.jobs)) {
                std::fprintf(stderr, "\ngui_build_bench: %s pack failed\n", kelp.c_str());
                failed = true;
                break;
            }
            const double cli = secondsSince(start);
            std::printf(", %s %.3f s (ratio %.2f)", way.name, cli, gui / cli);
            way.best = std::min(way.best, cli);
            way.ratios.push_back(gui / cli);
        }
        std::printf("\n");
    }
    controller.shutdown();

    const std::string built = kelp::test::readFile(guiPackage);
    bool same = !failed && !built.empty();
    for (const Way& way : ways)
        same = same && built == kelp::test::readFile(way.package);
    if (!failed) {
        std::printf("best of %d: Kelp Creator %.3f s\n", runs, bestGui);
        for (Way& way : ways) {
            std::sort(way.ratios.begin(), way.ratios.end());
            std::printf("  %s %.3f s: ratio of the bests %.2f, median of the runs' ratios %.2f\n",
                        way.name, way.best, bestGui / way.best, way.ratios[way.ratios.size() / 2]);
        }
        std::printf("packages %s (%zu bytes)\n", same ? "identical" : "DIFFER", built.size());
    }
    return same ? 0 : 1;
}
