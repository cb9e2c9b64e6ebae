#pragma once
// Helpers shared by the toolkit's tests: the toolkit started once per program, and a way
// to let queued messages through without waiting.

#include "ui/toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelp::testing {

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

inline RECT windowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

inline RECT clientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

inline DWORD styleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
}
inline DWORD exStyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
}

} // namespace kelp::testing

// Every test program starts the toolkit once, as the program does.
#define KELP_TOOLKIT_TEST_ENVIRONMENT()                                                            \
    static ::testing::Environment* const kelpToolkitEnvironment =                                  \
        ::testing::AddGlobalTestEnvironment(new ::kelp::testing::ToolkitEnvironment)
