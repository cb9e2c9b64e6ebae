/*
 * Turns an entry's folder and name into a list of single path components, or refuses the entry and
 * gives the reason. entryComponents looks at the name and at how the path begins, then cuts the
 * folder at either kind of separator and passes each piece through refusal. The name becomes the
 * last component.
 */
#include "cli/extract_path.h"

namespace kelp::cli {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isDrive(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// The reason a component cannot be written, or empty.
std::string refusal(std::string_view part) {
    // Must stay the first test: part.back() below needs at least one character.
    if (part.empty()) return "empty path component";
    if (part == "." || part == "..") return part == "." ? "'.' component" : "'..' component";
    if (part.find('\0') != std::string_view::npos) return "NUL byte in the path";
#ifdef _WIN32
    if (part.find(':') != std::string_view::npos) return "':' in the path";
    if (part.back() == '.' || part.back() == ' ') return "name ending with a dot or space";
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
        // 'a/b/' gives a and b; 'a//b' leaves an empty piece between them, which refusal rejects.
        parts.emplace_back(folder.substr(start, i - start));
        start = i + 1;
    }
    if (start < folder.size()) parts.emplace_back(folder.substr(start)); // no final '\'
    parts.emplace_back(name);
    for (const std::string& part : parts) {
        // parts holds at least the name, so reason is overwritten here and ends up empty on
        // success.
        reason = refusal(part);
        if (!reason.empty()) return std::nullopt;
    }
    return parts;
}

} // namespace kelp::cli
