// Top-level windows: one window class per window number, the flag rules, placement and the
// Tab / Shift+Tab shortcut table every window carries.
#include "toolkit/toolkit_windows.h"

#include "toolkit/control_table.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/win32_handles.h"
#include "toolkit/window_procedure.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kelp {
namespace {

// Keeps one record per window number, and beside them a current window that resizeWindow works on.
// openWindow closes the previous holder of the number, registers a class, creates the window and
// stores the finished record; closeWindow takes the record out again before destroying anything.
// Lookups by number go through findWindow, which also drops records whose window is already gone,
// while windowNumberOf and windowShortcuts search by handle.
struct WindowRecord {
    // Declaration order is release order reversed: the window goes first, then its class,
    // then its shortcut table.
    UniqueAccelerators shortcuts;
    WindowClassRegistration windowClass;
    UniqueWindow window;
    std::vector<ACCEL> shortcutEntries;
};

// The index is the window number. Unused numbers below the highest one hold records with a null
// window.
std::vector<WindowRecord> windows;
// Borrowed from the owning record, never destroyed through this variable.
HWND currentWindow = nullptr;

// Null for a negative number, one past the end, an empty slot or a destroyed window. The pointer
// holds only until slotFor grows the vector.
WindowRecord* findWindow(int window) {
    if (window < 0 || static_cast<size_t>(window) >= windows.size()) return nullptr;
    WindowRecord& record = windows[static_cast<size_t>(window)];
    if (!record.window) return nullptr;
    if (!IsWindow(record.window.get())) {
        // Destroyed behind the toolkit's back: forget it, but keep its class tidy.
        record.window.release();
        // Releases the class and shortcut table. The dead handle was given up just before, so it
        // is not destroyed a second time.
        record = WindowRecord{};
        return nullptr;
    }
    return &record;
}

// The number must not be negative; openWindow checks that. Opening window 5 first creates slots 0
// to 5, and growing moves the existing records.
WindowRecord& slotFor(int window) {
    if (static_cast<size_t>(window) >= windows.size())
        windows.resize(static_cast<size_t>(window) + 1);
    return windows[static_cast<size_t>(window)];
}

std::string className(int window) {
    char name[40];
    std::snprintf(name, sizeof name, WINDOW_CLASS_FORMAT, static_cast<long>(window));
    return name;
}

WindowClassRegistration registerWindowClass(int window) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    std::string name = className(window);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // Without CS_DBLCLKS Windows would send this class no double-click messages.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = toolkitWindowProcedure;
    windowClass.hInstance = instance;
    // A program without icon resource 1 simply gets windows without an icon.
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(PROGRAM_ICON_RESOURCE));
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // A system colour given as a class brush must be its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = name.c_str();
    if (!RegisterClassExA(&windowClass)) return {};
    return WindowClassRegistration(name, instance);
}

struct WindowStyle {
    DWORD style = 0;
    bool centreScreen = false;
    bool centreActive = false;
    bool hidden = false;
    bool maximise = false;
};

// The two centring bits are the toolkit's own and are stripped before the rest becomes a window
// style. For example, 0x10000001 loses the centring bit, equals WINDOW_HIDDEN, gains WS_CAPTION
// and then loses the hidden bit, leaving just WS_CAPTION.
WindowStyle styleFromFlags(uint32_t flags) {
    WindowStyle result;
    result.centreScreen = (flags & WINDOW_CENTRE_SCREEN) != 0;
    flags &= ~WINDOW_CENTRE_SCREEN;
    result.centreActive = (flags & WINDOW_CENTRE_ACTIVE) != 0;
    flags &= ~WINDOW_CENTRE_ACTIVE;
    // When both centring flags are given, the active window wins.
    if (result.centreActive) result.centreScreen = false;
    if (flags == 0 || flags == WINDOW_HIDDEN) flags |= WS_CAPTION;
    if (flags & WINDOW_HIDDEN) {
        flags &= ~WINDOW_HIDDEN;
        result.hidden = true;
    } else {
        flags |= WS_VISIBLE;
        // Set just for visible windows, because the later ShowWindow call would reveal a hidden
        // one.
        result.maximise = (flags & WS_MAXIMIZE) != 0;
    }
    result.style = flags;
    return result;
}

// The entries are also kept in the record, since addKeyboardShortcut rebuilds the whole table from
// them.
UniqueAccelerators makeShortcuts(WindowRecord& record) {
    record.shortcutEntries = {
        ACCEL{FVIRTKEY | FNOINVERT, VK_TAB, COMMAND_FOCUS_NEXT},
        ACCEL{FVIRTKEY | FNOINVERT | FSHIFT, VK_TAB, COMMAND_FOCUS_PREVIOUS},
    };
    return UniqueAccelerators(CreateAcceleratorTableA(
        record.shortcutEntries.data(), static_cast<int>(record.shortcutEntries.size())));
}

// SHORTCUT_CONTROL with key 0x53 gives FVIRTKEY, FNOINVERT and FCONTROL. The base flags match
// those in makeShortcuts, so a program shortcut for Tab replaces the built-in entry.
BYTE shortcutModifiers(int shortcut) {
    BYTE flags = FVIRTKEY | FNOINVERT;
    if (shortcut & SHORTCUT_SHIFT) flags |= FSHIFT;
    if (shortcut & SHORTCUT_CONTROL) flags |= FCONTROL;
    if (shortcut & SHORTCUT_ALT) flags |= FALT;
    return flags;
}

} // namespace

POINT centredPosition(int outerWidth, int outerHeight, bool onActive) {
    RECT active{};
    HWND activeWindow = onActive ? GetActiveWindow() : nullptr;
    if (activeWindow && GetWindowRect(activeWindow, &active)) {
        LONG x = active.left + (active.right - active.left) / 2 - outerWidth / 2;
        LONG y = active.top + (active.bottom - active.top) / 2 - outerHeight / 2;
        // An active window spanning 100 to 500 and a new width of 300 give x = 100 + 200 - 150 =
        // 150. Negative results become 0, so the corner does not fall left of or above the primary
        // screen.
        return POINT{std::max(x, 0L), std::max(y, 0L)};
    }
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // A window larger than the screen starts at 0: width 2400 on a 1920 screen counts as 1920.
    return POINT{screenWidth / 2 - std::min(outerWidth, screenWidth) / 2,
                 screenHeight / 2 - std::min(outerHeight, screenHeight) / 2};
}

HWND openWindow(int window, int x, int y, int width, int height, uint32_t flags,
                const std::string& title) {
    if (window < 0) return nullptr;
    // Frees the number and its class name, which the registration below uses again.
    closeWindow(window);

    WindowRecord record;
    record.windowClass = registerWindowClass(window);
    WindowStyle style = styleFromFlags(flags);

    // width and height describe the client area, so the frame is added here. x and y stay the
    // outer corner unless centring replaces them.
    RECT outer{x, y, x + width, y + height};
    AdjustWindowRect(&outer, style.style, FALSE);
    int outerWidth = outer.right - outer.left;
    int outerHeight = outer.bottom - outer.top;
    if (style.centreScreen || style.centreActive) {
        POINT corner = centredPosition(outerWidth, outerHeight, style.centreActive);
        x = corner.x;
        y = corner.y;
    }

    HWND handle =
        CreateWindowExA(0, className(window).c_str(), title.c_str(), style.style, x, y, outerWidth,
                        outerHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!handle) return nullptr;
    record.window.reset(handle);
    currentWindow = handle;
    if (style.maximise) ShowWindow(handle, SW_SHOWMAXIMIZED);
    record.shortcuts = makeShortcuts(record);
    // Until this point windowNumberOf returns WINDOW_NONE for the new handle, even for messages
    // sent during CreateWindowExA and ShowWindow.
    slotFor(window) = std::move(record);
    return handle;
}

HWND windowHandle(int window) {
    WindowRecord* record = findWindow(window);
    return record ? record->window.get() : nullptr;
}

HWND currentWindowHandle() {
    return currentWindow;
}

void useWindow(int window) {
    if (WindowRecord* record = findWindow(window)) currentWindow = record->window.get();
}

void resizeWindow(int width, int height) {
    if (!currentWindow) return;
    RECT outer{0, 0, width, height};
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(currentWindow, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(currentWindow, GWL_EXSTYLE));
    // Converts the wanted client size to an outer size from the window's present styles and menu.
    AdjustWindowRectEx(&outer, style, GetMenu(currentWindow) != nullptr, exStyle);
    SetWindowPos(currentWindow, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void hideWindow(int window, int hidden) {
    HWND handle = windowHandle(window);
    if (!handle) return;
    if (!hidden) {
        ShowWindow(handle, SW_SHOWNORMAL);
        return;
    }
    // The owner is activated before the window disappears; otherwise Windows might activate
    // another program's window.
    if (HWND owner = GetWindow(handle, GW_OWNER)) SetActiveWindow(owner);
    ShowWindow(handle, SW_HIDE);
}

void closeWindow(int window) {
    WindowRecord* found = findWindow(window);
    if (!found) return;
    // Emptying the slot first means that messages sent during destruction already find the number
    // closed.
    WindowRecord record = std::move(*found);
    *found = WindowRecord{};
    HWND handle = record.window.get();
    if (HWND owner = GetWindow(handle, GW_OWNER)) SetActiveWindow(owner);
    if (currentWindow == handle) currentWindow = nullptr;
    // The window must go before its class, since Windows refuses to unregister a class that still
    // has windows.
    record.window.reset();
    record.windowClass = WindowClassRegistration{};
    record.shortcuts.reset();
    forgetDestroyedControls();
}

bool windowExists(int window) {
    return findWindow(window) != nullptr;
}

int windowNumberOf(HWND handle) {
    // Empty slots hold null, so a null handle would otherwise match one of them.
    if (!handle) return WINDOW_NONE;
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].window.get() == handle) return static_cast<int>(i);
    return WINDOW_NONE;
}

bool addKeyboardShortcut(int window, int shortcut, int event) {
    WindowRecord* record = findWindow(window);
    // The event is stored in a 16-bit field, and 0 is refused as well.
    if (!record || event <= 0 || event > 0xFFFF) return false;
    const ACCEL entry{shortcutModifiers(shortcut), static_cast<WORD>(shortcut & SHORTCUT_KEY_MASK),
                      static_cast<WORD>(event)};
    std::vector<ACCEL> entries = record->shortcutEntries;
    // The same keys again take the new event: a table's first match wins.
    std::erase_if(entries,
                  [&](const ACCEL& e) { return e.fVirt == entry.fVirt && e.key == entry.key; });
    entries.push_back(entry);
    // Built from a copy, so a failure leaves the old entries and table in force.
    UniqueAccelerators table(
        CreateAcceleratorTableA(entries.data(), static_cast<int>(entries.size())));
    if (!table) return false;
    record->shortcutEntries = std::move(entries);
    record->shortcuts = std::move(table);
    return true;
}

// The record keeps ownership; adding a shortcut or closing the window ends the returned table's
// life.
HACCEL windowShortcuts(HWND handle) {
    int window = windowNumberOf(handle);
    return window == WINDOW_NONE ? nullptr : windows[static_cast<size_t>(window)].shortcuts.get();
}

void closeAllWindows() {
    // The test decrements the unsigned index before use, so three slots are visited as 2, 1, 0.
    for (size_t i = windows.size(); i-- > 0;)
        closeWindow(static_cast<int>(i));
    windows.clear();
}

} // namespace kelp
