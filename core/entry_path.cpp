#include "core/entry_path.h"

namespace kelp {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isDrive(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

} // namespace

bool isWindowsDeviceName(std::string_view part) {
    std::string base(part.substr(0, part.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

namespace {

// The reason a component cannot be written anywhere, or empty.
std::string refusal(std::string_view part) {
    if (part.empty()) return "empty path component";
    if (part == "." || part == "..") return part == "." ? "'.' component" : "'..' component";
    if (part.find('\0') != std::string_view::npos) return "NUL byte in the path";
    return {};
}

// The reason Windows cannot take a component, or empty.
std::string windowsRefusal(std::string_view part) {
#ifndef _WIN32
    (void)part;
#else
    if (part.find(':') != std::string_view::npos) return "':' in the path";
    // What Windows takes as wildcards, redirections and quotes, and the controls, which no
    // Windows file system holds in a name: refused here, before anything is expanded.
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            return std::string("control character 0x") + hex[byte >> 4] + hex[byte & 15] +
                   " in the path";
        }
        if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
            return std::string("'") + c + "' in the path";
    }
    if (part.back() == '.' || part.back() == ' ') return "name ending with a dot or space";
    if (isWindowsDeviceName(part)) return "Windows device name";
#endif
    return {};
}

} // namespace

std::optional<std::vector<std::string>>
entryComponents(std::string_view folder, std::string_view name, std::string& reason) {
    if (name.empty()) {
        reason = "empty name";
        return std::nullopt;
    }
    for (char c : name)
        if (isSeparator(c)) {
            reason = "name holds a folder separator";
            return std::nullopt;
        }
    if (!folder.empty() && isSeparator(folder.front())) {
        reason = "absolute path";
        return std::nullopt;
    }
    if (isDrive(folder.empty() ? name : folder)) {
        reason = "path with a drive";
        return std::nullopt;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (!isSeparator(folder[i])) continue;
        parts.emplace_back(folder.substr(start, i - start));
        start = i + 1;
    }
    if (start < folder.size()) parts.emplace_back(folder.substr(start)); // no final '\'
    parts.emplace_back(name);
    // What no platform takes first, so that a '..' is named as such wherever it stands.
    for (auto check : {refusal, windowsRefusal})
        for (const std::string& part : parts) {
            reason = check(part);
            if (!reason.empty()) return std::nullopt;
        }
    return parts;
}

} // namespace kelp
