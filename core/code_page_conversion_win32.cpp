#include "core/code_page_conversion.h"

#include <windows.h>

namespace kelp {
namespace {

std::optional<std::wstring> wideFrom(std::string_view bytes, UINT codePage) {
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int count =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (count <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(count), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                            count) != count)
        return std::nullopt;
    return wide;
}

std::optional<std::string> bytesFrom(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    // UTF-8 takes neither flag nor the default-character check.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* defaulted = utf8 ? nullptr : &usedDefault;
    const int count =
        WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, defaulted);
    if (count <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<size_t>(count), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), count, nullptr,
                            defaulted) != count ||
        usedDefault)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<std::string> convertFromUtf8(std::string_view utf8, uint32_t codePage) {
    const auto wide = wideFrom(utf8, CP_UTF8);
    if (!wide) return std::nullopt;
    return bytesFrom(*wide, codePage);
}

std::optional<std::string> convertToUtf8(std::string_view bytes, uint32_t codePage) {
    const auto wide = wideFrom(bytes, codePage);
    if (!wide) return std::nullopt;
    return bytesFrom(*wide, CP_UTF8);
}

bool canConvert(uint32_t codePage) {
    return IsValidCodePage(codePage) != 0;
}

std::optional<uint32_t> systemCodePage() {
    return GetACP();
}

} // namespace kelp
