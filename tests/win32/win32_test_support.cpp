#include "win32_test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelp::test {
namespace {

// A path for the wide file calls: past MAX_PATH in the long-path form, which alone reaches
// there on every system.
std::wstring systemPathOf(std::wstring path) {
    // CreateDirectoryW's own limit leaves room for an 8.3 name below the folder.
    if (path.size() < MAX_PATH - 12) return path;
    if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    if (path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

std::wstring systemPathOf(const std::string& utf8) {
    return systemPathOf(wideOf(utf8));
}

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW item;
    HANDLE find = FindFirstFileW(systemPathOf(folder + L"\\*").c_str(), &item);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = item.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(systemPathOf(path).c_str());
        } while (FindNextFileW(find, &item));
        FindClose(find);
    }
    RemoveDirectoryW(systemPathOf(folder).c_str());
}

// The generators' one random step.
unsigned nextSeed(unsigned& seed) {
    // Wraps modulo 2^32. The low bits of such a generator repeat after a few steps, so the callers
    // shift them away and use higher ones.
    seed = seed * 1103515245u + 12345u;
    return seed;
}

} // namespace

std::string classNameOf(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string textOf(HWND window) {
    // One more for the terminator. The reported length can exceed the real one, so the final size
    // comes from the count copied: "Seven" takes 6 characters here and ends as 5.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

std::string utf8TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return utf8Of(text);
}

RECT windowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

RECT clientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

DWORD styleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
}

DWORD exStyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
}

RECT placeOf(HWND control) {
    RECT rect = windowRect(control);
    // The RECT is passed as its two corner points. With the parent's client area starting at 100
    // on the screen, a control from 110 to 210 becomes 10 to 110, hence left 10 and width 100.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return RECT{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::vector<HWND> childrenOf(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

void expectControl(HWND control, int number, const char* className, const RECT& place) {
    EXPECT_EQ(GetDlgCtrlID(control), number);
    // Window class names ignore case, so "Button" and "BUTTON" are the same class.
    EXPECT_STRCASEEQ(classNameOf(control).c_str(), className);
    const RECT actual = placeOf(control);
    EXPECT_EQ(actual.left, place.left);
    EXPECT_EQ(actual.top, place.top);
    EXPECT_EQ(actual.right, place.right);
    EXPECT_EQ(actual.bottom, place.bottom);
}

std::string toolTipText(HWND tips, HWND owner, HWND control) {
    // Read as wide text: the ANSI message hands back at most 80 characters.
    wchar_t text[1024] = L"";
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    SendMessageW(tips, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
    return utf8Of(text);
}

int iconWidth(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP mask{};
    // The mask serves every icon: a monochrome one has no colour bitmap, and its mask is doubled
    // in height only. GetIconInfo makes both bitmaps anew, so they are deleted here.
    GetObjectA(info.hbmMask, sizeof mask, &mask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return mask.bmWidth;
}

HBITMAP createPictureBitmap(HDC dc, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

ScreenPixels::ScreenPixels(HWND window) {
    const RECT client = clientRect(window);
    width_ = client.right;
    height_ = client.bottom;
    // An empty client area leaves pixels_ empty, so at() must not be called then.
    if (width_ <= 0 || height_ <= 0) return;
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = createPictureBitmap(memory, width_, height_, &bits);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width_, height_, screen, 0, 0, SRCCOPY);
    // GDI may batch its calls; the copy has to be finished before the bits are read directly.
    GdiFlush();
    std::memcpy(pixels_.data(), bits, pixels_.size() * sizeof(DWORD));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
}

int ScreenPixels::countDifferences(const ScreenPixels& other) const {
    if (other.width_ != width_ || other.height_ != height_) return width_ * height_;
    int count = 0;
    // The top byte of a 32-bit pixel carries no colour and may hold anything, so it is masked off.
    for (size_t i = 0; i < pixels_.size(); ++i)
        count += (pixels_[i] & 0xFFFFFF) != (other.pixels_[i] & 0xFFFFFF);
    return count;
}

std::wstring wideCellOf(HWND list, int row, int column) {
    wchar_t text[512] = L"";
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

void mouseInput(HWND window, int x, int y, DWORD buttonFlags) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    // The button event carries no position of its own and takes effect where the cursor is, so the
    // cursor moves first. SendInput only queues the event; the window sees it once its thread
    // handles messages.
    SetCursorPos(point.x, point.y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = buttonFlags;
    SendInput(1, &input, sizeof input);
}

void clickAt(HWND window, int x, int y) {
    mouseInput(window, x, y, MOUSEEVENTF_LEFTDOWN);
    mouseInput(window, x, y, MOUSEEVENTF_LEFTUP);
}

std::wstring wideOf(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8Of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, text.data(), length,
                            nullptr, nullptr);
    return text;
}

std::string temporaryFolder() {
    wchar_t path[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, path);
    std::wstring longPath(32768, L'\0');
    const DWORD length =
        GetLongPathNameW(path, longPath.data(), static_cast<DWORD>(longPath.size()));
    if (length == 0 || length >= longPath.size()) return utf8Of(path);
    longPath.resize(length);
    return utf8Of(longPath);
}

bool makeFolder(const std::string& path) {
    return CreateDirectoryW(systemPathOf(path).c_str(), nullptr) != FALSE;
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
    static int serial = 0;
    path_ = temporaryFolder() + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++serial);
    makeFolder(path_);
}

ScratchFolder::~ScratchFolder() {
    removeTree(wideOf(path_));
}

void ScratchFolder::write(const std::string& relative, const std::string& bytes) const {
    for (size_t at = relative.find('\\'); at != std::string::npos; at = relative.find('\\', at + 1))
        makeFolder(file(relative.substr(0, at)));
    writeFile(file(relative), bytes);
}

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(systemPathOf(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(systemPathOf(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(systemPathOf(path)), std::ios::binary) << bytes;
}

std::string proseBytes(size_t size, unsigned seed) {
    static const char* const WORDS[] = {"kelp ",   "frond ", "holdfast ", "tide ", "current ",
                                        "urchin ", "otter ", "canopy ",   "\r\n",  "drift "};
    std::string text;
    // The loop overshoots by at most one word less a character, 8 with "holdfast ", so 16 spare
    // characters avoid a reallocation. The resize then cuts the last word to fit.
    text.reserve(size + 16);
    while (text.size() < size)
        text += WORDS[(nextSeed(seed) >> 16) % std::size(WORDS)];
    text.resize(size);
    return text;
}

std::string noiseBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The shift leaves 9 bits and the cast keeps the lower 8, bits 23 to 30 of the seed.
    for (char& b : bytes)
        b = static_cast<char>(nextSeed(seed) >> 23);
    return bytes;
}

} // namespace kelp::test
