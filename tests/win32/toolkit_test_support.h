#pragma once
// Helpers shared by the tests that use the toolkit: the toolkit started once per program,
// ways to let queued messages through without waiting and to see the events they made, and
// a picture of what a window paints.

#include "toolkit/toolkit.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

namespace kelp::test {

class ToolkitEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { initToolkit(); }
    void TearDown() override { shutdownToolkit(); }
};

// Takes events with pollEvent until the queue is empty; returns every code taken.
inline std::vector<int> drainEvents() {
    std::vector<int> codes;
    for (int code; (code = pollEvent()) != EVENT_NONE;)
        codes.push_back(code);
    return codes;
}

// Polls until `code` comes out of the queue (true), or the queue runs dry (false). The
// event record then describes that event.
inline bool pollUntil(int code) {
    for (int taken; (taken = pollEvent()) != EVENT_NONE;)
        if (taken == code) return true;
    return false;
}

// Opens a pop-up window, makes it the control parent and the active window, and empties the
// queue; nullptr when the window does not open or does not become the control parent.
inline HWND openActiveTestWindow(int number, int x, int y, int width, int height,
                                 const char* title) {
    HWND window = openWindow(number, x, y, width, height, WS_POPUP, title);
    if (window == nullptr || beginControls(window) != window) return nullptr;
    SetForegroundWindow(window);
    SetActiveWindow(window);
    drainEvents();
    return window;
}

// Ends a windowed test: no window callback, every window closed, the queue empty.
inline void closeTestWindows() {
    setWindowCallback(nullptr);
    closeAllWindows();
    drainEvents();
}

struct TakenEvent {
    int code;
    int window;
    int control;
    int type;
    bool operator==(const TakenEvent&) const = default;
};

// Every event taken with pollEvent until the queue is empty, with what the record said.
inline std::vector<TakenEvent> collectEvents() {
    std::vector<TakenEvent> events;
    for (int code; (code = pollEvent()) != EVENT_NONE;)
        events.push_back({code, eventWindow(), eventControl(), eventType()});
    return events;
}

inline bool containsEvent(const std::vector<TakenEvent>& events, const TakenEvent& wanted) {
    for (const TakenEvent& event : events)
        if (event == wanted) return true;
    return false;
}

inline void PrintTo(const TakenEvent& event, std::ostream* out) {
    *out << "{code " << event.code << ", window " << event.window << ", control " << event.control
         << ", type " << event.type << "}";
}

// Posts a key press to the focused window with the `held` keys down (Alt makes it a system
// key), runs `take` while they are down, so that it can let the press through, then lets
// them all go.
template <typename Take>
void withKeyPressed(UINT key, std::initializer_list<UINT> held, Take take) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    bool alt = false;
    for (UINT down : held) {
        keys[down] = 0x80;
        alt = alt || down == VK_MENU;
    }
    keys[key] = 0x80;
    SetKeyboardState(keys);
    const LPARAM flags = alt ? LPARAM{1} | (LPARAM{KF_ALTDOWN} << 16) : 1;
    PostMessageA(GetFocus(), alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, flags);
    take();
    for (UINT down : held)
        keys[down] = 0;
    keys[key] = 0;
    SetKeyboardState(keys);
}

// Posts a key press to the focused window with Shift held or not, then lets it through.
inline void pressKey(UINT key, bool shift = false) {
    if (shift)
        withKeyPressed(key, {VK_SHIFT}, drainEvents);
    else
        withKeyPressed(key, {}, drainEvents);
}

// A 24-bit picture of what a window paints for WM_PRINTCLIENT on a background of `fill`.
class PrintedWindow {
  public:
    PrintedWindow(HWND window, COLORREF fill) {
        RECT client{};
        GetClientRect(window, &client);
        width_ = client.right;
        height_ = client.bottom;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = createPictureBitmap(dc_, width_, height_, &bits_);
        old_ = SelectObject(dc_, bitmap_);
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc_, &client, brush);
        DeleteObject(brush);
        SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
        GdiFlush();
    }
    ~PrintedWindow() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    PrintedWindow(const PrintedWindow&) = delete;
    PrintedWindow& operator=(const PrintedWindow&) = delete;
    COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }
    int width() const { return width_; }
    int height() const { return height_; }
    template <typename Test> bool any(Test test) const {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (test(at(x, y))) return true;
        return false;
    }

  private:
    int width_ = 0, height_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

} // namespace kelp::test

// Every test program starts the toolkit once, as the program does.
#define KELP_TOOLKIT_TEST_ENVIRONMENT()                                                            \
    static ::testing::Environment* const kelpToolkitEnvironment =                                  \
        ::testing::AddGlobalTestEnvironment(new ::kelp::test::ToolkitEnvironment)
