#pragma once
// What the tests of Kelp Creator's windows and controller share: a scratch folder of files,
// requesters that answer from a script, and a running controller whose main loop the tests
// drive with real messages and real mouse input.
//
// This header reaches the toolkit only through headers that do not name its constants, so
// that the tests of the core's seams can include it beside core/file_list.h.

#include "toolkit/controls.h"
#include "toolkit/toolkit_windows.h"
#include "ui/controller.h"
#include "ui/ui_constants.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelp::testing {

inline std::string classOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

inline std::string textOf(HWND window) {
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// x, y, width, height in the parent's client area.
inline RECT placeOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return RECT{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// A control's number, window class and place (x, y, width, height in its parent).
inline void expectControl(HWND control, int number, const char* className, const RECT& place) {
    EXPECT_EQ(GetDlgCtrlID(control), number);
    EXPECT_STRCASEEQ(classOf(control).c_str(), className);
    const RECT actual = placeOf(control);
    EXPECT_EQ(actual.left, place.left);
    EXPECT_EQ(actual.top, place.top);
    EXPECT_EQ(actual.right, place.right);
    EXPECT_EQ(actual.bottom, place.bottom);
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        char base[MAX_PATH] = "";
        GetTempPathA(MAX_PATH, base);
        static int serial = 0;
        path_ = std::string(base) + "kelp-ui-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++serial);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { removeTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Without a trailing "\".
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "\\" + relative; }

    // Writes a file, making the folders on its way.
    void write(const std::string& relative, const std::string& bytes) const {
        for (size_t at = relative.find('\\'); at != std::string::npos;
             at = relative.find('\\', at + 1))
            CreateDirectoryA(file(relative.substr(0, at)).c_str(), nullptr);
        std::ofstream(file(relative), std::ios::binary) << bytes;
    }

  private:
    static void removeTree(const std::string& folder) {
        WIN32_FIND_DATAA item;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = item.cFileName;
                if (name == "." || name == "..") continue;
                const std::string path = folder + "\\" + name;
                if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(path);
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(find, &item));
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }
    std::string path_;
};

inline bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text that packs well but not trivially: words from a small vocabulary in a varying order.
inline std::string proseBytes(size_t size, unsigned seed = 7) {
    static const char* const WORDS[] = {"kelp ",   "frond ", "holdfast ", "tide ", "current ",
                                        "urchin ", "otter ", "canopy ",   "\r\n",  "drift "};
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += WORDS[(seed >> 16) % std::size(WORDS)];
    }
    text.resize(size);
    return text;
}

// Bytes that do not pack.
inline std::string noiseBytes(size_t size, unsigned seed = 11) {
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 23);
    }
    return bytes;
}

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

    ControllerRequesters requesters() {
        return {
            .chooseFolder =
                [this](const std::string& title, const std::string& initialFolder) {
                    folderCalls.push_back({title, initialFolder});
                    return next(folderAnswers);
                },
            .chooseSaveFile =
                [this](const std::string& title, const std::string& defaultPath,
                       const std::string& pattern, int patternIndex) {
                    saveCalls.push_back({title, defaultPath, pattern, patternIndex});
                    return next(saveAnswers);
                },
            .openWebPage = [this](const std::string& address) { openedPages.push_back(address); },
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

// A started controller with the main window open, its temporary folder in a scratch folder.
class ControllerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        parkPointer();
        ASSERT_TRUE(controller.start());
        main = windowHandle(MAIN_WINDOW);
        ASSERT_NE(main, nullptr);
        controller.useTemporaryFolder(temporary.path() + "\\");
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

    void mouse(HWND window, int x, int y, DWORD flags) const {
        const POINT point = screenPointOf(window, x, y);
        SetCursorPos(point.x, point.y);
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        SendInput(1, &input, sizeof input);
    }

    // A real click (press and release) at a point of a control, then the loop until idle.
    void click(int control, int x = 5, int y = 5) {
        HWND handle = controlHandle(control);
        mouse(handle, x, y, MOUSEEVENTF_LEFTDOWN);
        mouse(handle, x, y, MOUSEEVENTF_LEFTUP);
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

} // namespace kelp::testing
