#pragma once
// Owners for the Win32 handles the toolkit obtains: each releases its handle exactly once.

#include <windows.h>

#include <string>
#include <utility>

namespace kelp {

template <typename Handle, void (*freeHandle)(Handle)> class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, Handle{}));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Handle{}; }
    Handle release() { return std::exchange(handle_, Handle{}); }
    void reset(Handle handle = Handle{}) {
        Handle old = std::exchange(handle_, handle);
        if (old != Handle{}) freeHandle(old);
    }

  private:
    Handle handle_{};
};

inline void releaseFont(HFONT font) {
    DeleteObject(font);
}
inline void releaseBitmap(HBITMAP bitmap) {
    DeleteObject(bitmap);
}
inline void releaseBrush(HBRUSH brush) {
    DeleteObject(brush);
}
inline void releaseIcon(HICON icon) {
    DestroyIcon(icon);
}
inline void releaseAccelerators(HACCEL table) {
    DestroyAcceleratorTable(table);
}
inline void releaseWindow(HWND window) {
    DestroyWindow(window);
}
inline void releaseLibrary(HMODULE library) {
    FreeLibrary(library);
}
inline void releaseDisplayDc(HDC dc) {
    DeleteDC(dc);
}

// A function of a library looked up by name; 0 when the library or the name is missing.
template <typename Function> Function libraryFunction(HMODULE library, const char* name) {
    if (!library) return nullptr;
    // Through void(*)(), the one pointer type every function pointer converts to cleanly.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

using UniqueFont = UniqueHandle<HFONT, releaseFont>;
using UniqueBitmap = UniqueHandle<HBITMAP, releaseBitmap>;
using UniqueBrush = UniqueHandle<HBRUSH, releaseBrush>;
using UniqueIcon = UniqueHandle<HICON, releaseIcon>;
using UniqueAccelerators = UniqueHandle<HACCEL, releaseAccelerators>;
using UniqueWindow = UniqueHandle<HWND, releaseWindow>;
using UniqueLibrary = UniqueHandle<HMODULE, releaseLibrary>;
using UniqueDisplayDc = UniqueHandle<HDC, releaseDisplayDc>;

// A device context borrowed from a window (GetDC / ReleaseDC).
class WindowDc {
  public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// The paint device context of one WM_PAINT (BeginPaint / EndPaint).
class PaintDc {
  public:
    explicit PaintDc(HWND window) : window_(window) { dc_ = BeginPaint(window, &paint_); }
    ~PaintDc() { EndPaint(window_, &paint_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    HDC get() const { return dc_; }
    const RECT& area() const { return paint_.rcPaint; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// Restores a device context's state (clipping, selected objects, colours) when it ends.
class SavedDcState {
  public:
    explicit SavedDcState(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~SavedDcState() {
        if (saved_) RestoreDC(dc_, saved_);
    }
    SavedDcState(const SavedDcState&) = delete;
    SavedDcState& operator=(const SavedDcState&) = delete;

  private:
    HDC dc_;
    int saved_;
};

// A window class registered under its own name; unregistered when the owner ends.
class WindowClassRegistration {
  public:
    WindowClassRegistration() = default;
    WindowClassRegistration(std::string name, HINSTANCE instance)
        : name_(std::move(name)), instance_(instance) {}
    WindowClassRegistration(WindowClassRegistration&& other) noexcept
        : name_(std::move(other.name_)), instance_(std::exchange(other.instance_, nullptr)) {}
    WindowClassRegistration& operator=(WindowClassRegistration&& other) noexcept {
        if (this != &other) {
            unregister();
            name_ = std::move(other.name_);
            instance_ = std::exchange(other.instance_, nullptr);
        }
        return *this;
    }
    ~WindowClassRegistration() { unregister(); }
    const std::string& name() const { return name_; }

  private:
    void unregister() {
        if (instance_) UnregisterClassA(name_.c_str(), instance_);
        instance_ = nullptr;
    }
    std::string name_;
    HINSTANCE instance_ = nullptr;
};

} // namespace kelp
