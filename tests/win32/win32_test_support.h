#pragma once
// What the Win32 tests share: reading back windows and controls, real mouse input, scratch
// folders and files, and file contents made to measure.
//
// Nothing here names the toolkit's constants or the core's, so that every test can include
// it, the tests of the core's seams too.

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelp::test {

// --- Windows and controls ---

std::string classNameOf(HWND window);
std::string textOf(HWND window); // in the ANSI code page
// The window's text read through the wide call, in UTF-8.
std::string utf8TextOf(HWND window);
RECT windowRect(HWND window); // on the screen
RECT clientRect(HWND window);
DWORD styleOf(HWND window);
DWORD exStyleOf(HWND window);

// x, y, width and height in the parent's client area.
RECT placeOf(HWND control);

// The child windows in the order the system keeps them, which is the order of creation.
std::vector<HWND> childrenOf(HWND window);

// Checks a control's number, window class and place (x, y, width, height in its parent).
void expectControl(HWND control, int number, const char* className, const RECT& place);

// A list view's cell as the control holds it, read through the wide message (up to 511
// UTF-16 units).
std::wstring wideCellOf(HWND list, int row, int column);

// The text the tooltip window `tips` shows for `control`, a child of `owner`, in UTF-8.
std::string toolTipText(HWND tips, HWND owner, HWND control);

// The width of an icon, read from its mask; 0 when the handle is no icon.
int iconWidth(HICON icon);

// A 32-bit top-down DIB section of the given size for `dc`; its pixels at *bits.
HBITMAP createPictureBitmap(HDC dc, int width, int height, void** bits);

// What the screen shows of a window's client area right now, read back from its device
// context: stale paint stays in it, where WM_PRINTCLIENT would draw the window afresh.
class ScreenPixels {
  public:
    explicit ScreenPixels(HWND window);
    // As a COLORREF (0x00BBGGRR).
    COLORREF at(int x, int y) const {
        const DWORD pixel = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + x];
        return RGB(GetBValue(pixel), GetGValue(pixel), GetRValue(pixel));
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixels that differ from `other`'s (of the same size).
    int countDifferences(const ScreenPixels& other) const;

  private:
    int width_ = 0, height_ = 0;
    std::vector<DWORD> pixels_; // 0x00RRGGBB rows, top first, as the DIB holds them
};

// --- Input ---

// Real mouse input at a point of a window's client area, through the system's input queue.
void mouseInput(HWND window, int x, int y, DWORD buttonFlags);
// A press and a release there.
void clickAt(HWND window, int x, int y);

// --- Text ---

// UTF-8 to UTF-16 and back, for the system's wide calls; "" for invalid text.
std::wstring wideOf(const std::string& utf8);
std::string utf8Of(const std::wstring& wide);

// --- Folders and files ---
// Paths are UTF-8 and reach the system through its wide calls, so that any name works, past
// MAX_PATH in the long-path form.

// The system's temporary folder, long names throughout, ending in "\".
std::string temporaryFolder();

// Makes one folder; false when it could not.
bool makeFolder(const std::string& path);

// A fresh folder in the temporary folder, removed with everything in it when it ends.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix = "kelp-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Without a trailing "\".
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "\\" + relative; }

    // Writes a file, making the folders on its way.
    void write(const std::string& relative, const std::string& bytes) const;

  private:
    std::string path_;
};

bool fileExists(const std::string& path);
// The whole file; "" when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Sets TMP for as long as it lives, then gives it back its earlier value.
class TemporaryVariable {
  public:
    explicit TemporaryVariable(const std::wstring& value) {
        wchar_t saved[MAX_PATH] = L"";
        had_ = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH) != 0;
        saved_ = saved;
        set_ = SetEnvironmentVariableW(L"TMP", value.c_str()) != FALSE;
    }
    ~TemporaryVariable() { SetEnvironmentVariableW(L"TMP", had_ ? saved_.c_str() : nullptr); }
    TemporaryVariable(const TemporaryVariable&) = delete;
    TemporaryVariable& operator=(const TemporaryVariable&) = delete;
    bool set() const { return set_; }

  private:
    std::wstring saved_;
    bool had_ = false, set_ = false;
};

// --- Contents ---

// Text that packs well but not trivially: words from a small vocabulary in a varying order.
std::string proseBytes(size_t size, unsigned seed = 7);
// Bytes that do not pack.
std::string noiseBytes(size_t size, unsigned seed = 11);

} // namespace kelp::test
