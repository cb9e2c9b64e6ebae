#include "ui/controller.h"

#include "core/copy_into_place.h"
#include "core/file_services.h"
#include "core/package_format.h"
#include "skin/skin_engine.h"
#include "toolkit/toolkit.h"
#include "ui/about_settings.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/ui_constants.h"

namespace kelp {
namespace {

void loadEmbeddedImages() {
    for (int image = FIRST_EMBEDDED_IMAGE; image <= LAST_EMBEDDED_IMAGE; ++image) {
        const auto file = embeddedImage(image);
        catchImage(image, file.data(), file.size());
    }
}

} // namespace

ControllerRequesters systemRequesters() {
    return {
        .chooseFolder = pathRequester,
        .chooseSaveFile = saveFileRequester,
        .openWebPage = [](const std::string& address) { openDocument(address); },
        .showError =
            [](const std::string& title, const std::string& text) {
                showErrorMessage(windowHandle(MAIN_WINDOW), title, text);
            },
    };
}

Controller::Controller(ControllerRequesters requesters)
    : requesters_(std::move(requesters)), packaging_({.fileList = CONTROL_FILE_LIST,
                                                      .encryptBox = CONTROL_ENCRYPT,
                                                      .passwordField = CONTROL_PASSWORD}),
      files_(&nativeFileServices()) {}

Controller::~Controller() {
    shutdown();
}

bool Controller::start() {
    // The CRC-32 table is made by the compiler; nothing to build here.
    initToolkit();
    initSkinEngine();
    started_ = true;
    loadEmbeddedImages();
    startupFolder_ = currentFolder();
    temporaryFolder_ = tempFolder();
    if (!openMainWindow()) return false;
    setWindowCallback(mainWindowCallback);
    addHotSpot(CONTROL_BUILD, IMAGE_BUILD, IMAGE_BUILD_LIT);
    addHotSpot(CONTROL_ABOUT, IMAGE_ABOUT, IMAGE_ABOUT_LIT);
    addHotSpot(CONTROL_QUIT, IMAGE_QUIT, IMAGE_QUIT_LIT);
    setControlState(CONTROL_LEVEL, LEVEL_START);
    shownLevel_ = -1;
    showLevel();
    focusControl(CONTROL_LEVEL);
    setControlState(CONTROL_SUB_FOLDERS, 1);
    disableControl(CONTROL_PASSWORD, 1);
    quit_ = false;
    return true;
}

void Controller::runMainLoop() {
    while (!quit_)
        runPass();
}

void Controller::runPass() {
    updateHotSpots();
    handleEvent(waitEvent());
    showLevel();
}

// Checked after every pass rather than on the slider's events: a build or a dialog takes
// those events itself.
void Controller::showLevel() {
    const int level = getControlState(CONTROL_LEVEL);
    if (level == shownLevel_) return;
    shownLevel_ = level;
    changeControlToolTip(CONTROL_LEVEL, LEVEL_TIP_PREFIX + std::to_string(level));
}

void Controller::shutdown() {
    if (!started_) return;
    started_ = false;
    closeWindow(MAIN_WINDOW);
    setWindowCallback(nullptr);
    shutdownToolkit();
}

void Controller::handleEvent(int code) {
    switch (code) {
    case EVENT_CLOSE:
        if (eventWindow() == MAIN_WINDOW) quit_ = true;
        break;
    case EVENT_LEFT_BUTTON_DOWN:
        onPress();
        break;
    case EVENT_CONTROL:
        onControlEvent(eventControl());
        break;
    case EVENT_COMMAND:
        if (eventWindow() == MAIN_WINDOW) onShortcut(eventControl());
        break;
    case EVENT_FILES_DROPPED:
        if (eventWindow() == MAIN_WINDOW) onDrop();
        break;
    default:
        break;
    }
}

void Controller::onPress() {
    switch (litHotSpot()) {
    case CONTROL_BUILD:
        requestBuild();
        return;
    case CONTROL_QUIT:
        quit_ = true;
        return;
    case CONTROL_ABOUT:
        requestAbout();
        return;
    default:
        break;
    }
    // Only the skin itself moves the window: a press on a button, box, field or the list
    // is that control's own, and a move loop would swallow its click.
    HWND target = eventRawWindowHandle();
    if (target &&
        (target == windowHandle(MAIN_WINDOW) || target == controlHandle(CONTROL_BACKGROUND)))
        dragWindow(MAIN_WINDOW);
}

void Controller::onShortcut(int command) {
    switch (command) {
    case COMMAND_BUILD:
        requestBuild();
        break;
    case COMMAND_ABOUT:
        requestAbout();
        break;
    case COMMAND_QUIT:
        quit_ = true;
        break;
    default:
        break;
    }
}

void Controller::onControlEvent(int control) {
    switch (control) {
    case CONTROL_ENCRYPT:
        // The password is kept while the field is disabled.
        disableControl(CONTROL_PASSWORD, getControlState(CONTROL_ENCRYPT) == 0 ? 1 : 0);
        break;
    case CONTROL_FOLDER_BUTTON:
        chooseFolder();
        break;
    case CONTROL_SUB_FOLDERS:
        rescan();
        break;
    default:
        break;
    }
}

void Controller::chooseFolder() {
    useFolder(requesters_.chooseFolder(FOLDER_REQUESTER_TITLE, startupFolder_));
}

// The first item dropped decides, as one folder is chosen at a time: a folder is chosen, a
// file chooses the folder it lies in. Anything else (gone since, a device) changes nothing.
void Controller::onDrop() {
    const std::vector<std::string>& dropped = droppedFiles();
    if (dropped.empty()) return;
    const std::string& path = dropped.front();
    switch (files_->targetKind(path)) {
    case PathKind::FOLDER:
        useFolder(withTrailingBackslash(path));
        break;
    case PathKind::FILE: {
        const size_t cut = path.rfind('\\');
        if (cut != std::string::npos) useFolder(path.substr(0, cut + 1));
        break;
    }
    default:
        break;
    }
}

void Controller::useFolder(std::string folder) {
    if (folder.empty()) return;
    // A drive root C:\ becomes C:, any other folder loses its trailing "\".
    if (folder.back() == '\\') folder.pop_back();
    setControlText(CONTROL_FOLDER_FIELD, folder);
    changeControlToolTip(CONTROL_FOLDER_FIELD, folder);
    rescan();
}

void Controller::rescan() {
    packaging_.scan(getControlText(CONTROL_FOLDER_FIELD),
                    getControlState(CONTROL_SUB_FOLDERS) != 0);
}

void Controller::requestBuild() {
    if (getControlText(CONTROL_FOLDER_FIELD).empty()) return;
    // Without a temporary folder the two work files would land in whatever folder is current.
    if (temporaryFolder_.empty()) return;
    FileServices& files = *files_;
    const std::string temporaryPackage = temporaryFolder_ + TEMPORARY_PACKAGE_NAME;
    files.deleteFile(temporaryPackage);

    std::string destination =
        requesters_.chooseSaveFile(SAVE_REQUESTER_TITLE, startupFolder_, SAVE_REQUESTER_PATTERN, 0);
    if (destination.empty()) return;
    destination = withPackageExtension(destination);

    const GuiBuildResult result =
        packaging_.build(getControlState(CONTROL_LEVEL), temporaryFolder_, destination);
    // A cancelled build leaves the destination as it was, as a failed one does; only a
    // failure is worth a word.
    if (!result.written || result.cancelled) {
        files.deleteFile(temporaryPackage);
        if (!result.cancelled) reportBuildFailure(destination, result.problem);
        return;
    }
    // Saved as the temporary package itself: copying it onto itself and deleting it would
    // leave nothing, so it stays where it is.
    if (samePath(destination, temporaryPackage)) return;
    // Copied beside the destination and renamed over it: a full disk or a failed write
    // leaves the old package whole.
    const CopyIntoPlaceResult copy = copyIntoPlace(files, temporaryPackage, destination);
    files.deleteFile(temporaryPackage);
    if (!copy.copied)
        reportBuildFailure(destination,
                           "It could not be written there" +
                               (copy.reason.empty() ? std::string() : ": " + copy.reason));
}

void Controller::reportBuildFailure(const std::string& destination, const std::string& problem) {
    if (requesters_.showError)
        requesters_.showError(BUILD_FAILED_TITLE, "The package " + destination +
                                                      " was not saved.\r\n\r\n" + problem + ".");
}

void Controller::requestAbout() {
    if (!openAboutWindow()) return;
    makeTopmost(ABOUT_WINDOW);
    beginModal(ABOUT_WINDOW, LAST_PROGRAM_WINDOW);
    SetWindowTextA(windowHandle(ABOUT_WINDOW), aboutTitle().c_str());
    setControlText(CONTROL_ABOUT_TEXT, aboutText());
    hideWindow(ABOUT_WINDOW, 0);

    // The About window's own loop: only its close box, Escape and its link end it.
    for (bool done = false; !done;) {
        const int code = waitEvent();
        if ((code == EVENT_CLOSE || (code == EVENT_COMMAND && eventControl() == COMMAND_CANCEL)) &&
            eventWindow() == ABOUT_WINDOW) {
            done = true;
        } else if (code == EVENT_CONTROL && eventControl() == CONTROL_ABOUT_LINK) {
            requesters_.openWebPage(MAKER_WEB_ADDRESS);
            done = true;
        }
    }
    closeWindow(ABOUT_WINDOW);
    endModal(MAIN_WINDOW, LAST_PROGRAM_WINDOW);
}

int runKelpCreator() {
    Controller controller;
    if (controller.start()) controller.runMainLoop();
    controller.shutdown();
    return 0;
}

} // namespace kelp
