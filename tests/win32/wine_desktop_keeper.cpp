// Keeps Wine's desktop process alive for a whole test run. Wine ends the desktop a moment
// after its last user quits and starts it again with the next program that opens a window;
// started by a test program, it inherits that program's output pipe, and ctest then waits
// for it to end before the test counts as finished (over a second per test). This program
// uses the desktop and waits for messages until the wineserver is stopped.
#include <windows.h>

int main() {
    HWND listener = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    if (!listener) return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    DestroyWindow(listener);
    return 0;
}
