/*
 * Reads back the state and pixels of windows, sends mouse input, and makes scratch folders and
 * file contents for the tests. The window helpers build on one another: expectControl compares
 * what classNameOf and placeOf answer, and ScreenPixels takes its size from clientRect and its
 * bitmap from createPictureBitmap. ScratchFolder creates its folder under temporaryFolder, and its
 * destructor deletes the tree through removeTree. The content makers step a local seed through
 * nextSeed, so the same size and seed give the same bytes.
 */
#include "win32_test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kelp::test {
namespace {

void removeTree(const std::string& folder) {
    WIN32_FIND_DATAA item;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = item.cFileName;
            // Both entries come up in a listing; following ".." would climb out of the folder and
            // delete its neighbours.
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
    char ansi[2048] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
    return ansi;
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

std::string temporaryFolder() {
    char path[MAX_PATH] = "";
    GetTempPathA(sizeof path, path);
    char longPath[MAX_PATH] = "";
    if (!GetLongPathNameA(path, longPath, sizeof longPath)) return path;
    return longPath;
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
    static int serial = 0;
    path_ = temporaryFolder() + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++serial);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
    removeTree(path_);
}

void ScratchFolder::write(const std::string& relative, const std::string& bytes) const {
    // Makes each folder from the outside in: "a\b\c.txt" creates "a", then "a\b". One that exists
    // already makes the call fail, which does no harm.
    for (size_t at = relative.find('\\'); at != std::string::npos; at = relative.find('\\', at + 1))
        CreateDirectoryA(file(relative.substr(0, at)).c_str(), nullptr);
    writeFile(file(relative), bytes);
}

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file can be read back at
    // once.
    std::ofstream(path, std::ios::binary) << bytes;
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
