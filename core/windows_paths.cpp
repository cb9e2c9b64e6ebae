/*
 * Converts between UTF-8 and UTF-16 by asking the system for the length first and filling a string
 * of that length second. An empty result stands for failure as well as for empty input, and the
 * long-path form builds on that.
 */
#include "core/windows_paths.h"

#include <windows.h>

namespace kelp {

std::wstring wideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int count =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (count <= 0) return {};
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), count);
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int count = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr,
                                          0, nullptr, nullptr);
    if (count <= 0) return {};
    std::string utf8(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), count,
                        nullptr, nullptr);
    return utf8;
}

std::wstring longPath(std::string_view utf8) {
    const std::wstring wide = wideFromUtf8(utf8);
    if (wide.empty()) return {};
    // Already a verbatim or device path, so a second prefix is not added.
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    // The long-path form takes the path as it stands, so it must be whole and tidy first.
    DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return {};
    // `need` counts the terminating null, while `got` leaves it out; got >= need means the path no
    // longer fits, as when the current folder changed in between.
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return {};
    full.resize(got);
    // A device name (CON, NUL...) comes back as \\.\NAME: it stays a device path.
    if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return full;
    // \\server\share becomes \\?\UNC\server\share: substr(2) drops the two leading backslashes.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace kelp
