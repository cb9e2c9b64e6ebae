#pragma once
// The application controller: starts the program's services, opens the main window, turns
// window events into commands (folder choice, rescan, password field, build, About, moving
// the window, quitting) and ends the run.

#include "ui/gui_packaging.h"

#include <functional>
#include <string>

namespace kelp {

class FileServices;

// The system dialogs and the shell, which the controller reaches only through here. The
// program uses the toolkit's; tests answer them without a modal dialog.
struct ControllerRequesters {
    // The chosen folder ending with "\", or "" when cancelled.
    std::function<std::string(const std::string& title, const std::string& initialFolder)>
        chooseFolder;
    // The chosen path, or "" when cancelled.
    std::function<std::string(const std::string& title, const std::string& defaultPath,
                              const std::string& pattern, int patternIndex)>
        chooseSaveFile;
    // Opens a web address with the system's handler.
    std::function<void(const std::string& address)> openWebPage;
    // Tells the user why a command failed, in one modal message.
    std::function<void(const std::string& title, const std::string& text)> showError;
};

ControllerRequesters systemRequesters();

class Controller {
  public:
    explicit Controller(ControllerRequesters requesters = systemRequesters());
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Starts the toolkit and the skin engine, loads the embedded images, opens the main window
    // and sets the controls' start state. False when the main window could not be opened.
    bool start();
    // Passes of the main loop until a close request of the main window or the quit hot-spot.
    void runMainLoop();
    // One pass: light the hot-spot under the pointer, wait for one event, act on it; then
    // the slider's tooltip names its level, however it was moved.
    void runPass();
    bool quitRequested() const { return quit_; }
    // Closes the main window and frees the toolkit's windows, images and fonts.
    void shutdown();

    const std::string& startupFolder() const { return startupFolder_; }
    const std::string& temporaryFolder() const { return temporaryFolder_; }
    // For runs that must not use the system's temporary folder; "" disables building.
    void useTemporaryFolder(std::string folder) { temporaryFolder_ = std::move(folder); }
    // For runs that pace the progress window by a clock of their own.
    void useBuildClock(MillisecondClock now) { packaging_.useClock(now); }
    // For runs that pack on a chosen number of threads (the processors this process may use
    // by default).
    void useBuildJobs(unsigned jobs) { packaging_.useJobs(jobs); }
    // For runs that put the finished package in its place through other file services.
    void useFileServices(FileServices& files) { files_ = &files; }

  private:
    void handleEvent(int code);
    void onPress();
    void onControlEvent(int control);
    void onShortcut(int command);
    void chooseFolder();
    void onDrop();
    // Puts a folder ending with "\" into the folder field (without it) and scans it; "" is
    // no choice.
    void useFolder(std::string folder);
    void rescan();
    void requestBuild();
    void reportBuildFailure(const std::string& destination, const std::string& problem);
    void requestAbout();
    void showLevel();

    ControllerRequesters requesters_;
    GuiPackaging packaging_;
    FileServices* files_;
    std::string startupFolder_;
    std::string temporaryFolder_;
    bool started_ = false;
    bool quit_ = false;
    int shownLevel_ = -1; // the level the slider's tooltip names
};

// The whole program: start, main loop, shutdown. Always answers exit code 0.
int runKelpCreator();

} // namespace kelp
