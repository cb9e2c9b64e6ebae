/*
 * Decides whether a packed path is excluded by glob patterns. isExcluded brings path and patterns
 * to '/' separators, cuts the path at each name and hands the pieces to globMatches, which
 * recurses on what remains of pattern and text. The first match ends the search, and matching is
 * case-sensitive.
 */
#include "core/exclude_glob.h"

namespace kelp {
namespace {

std::string slashed(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

} // namespace

bool globMatches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.substr(0, 2) == "**") {
        std::string_view rest = pattern.substr(2);
        if (!rest.empty() && rest[0] == '/') {
            // "**/" also matches no folder at all.
            if (globMatches(rest.substr(1), text)) return true;
        }
        for (size_t i = 0; i <= text.size(); ++i)
            if (globMatches(rest, text.substr(i))) return true;
        return false;
    }
    if (pattern[0] == '*') {
        for (size_t i = 0; i <= text.size(); ++i) {
            if (globMatches(pattern.substr(1), text.substr(i))) return true;
            // The star may end just before a '/' but never takes it in: "*.tmp" fails on
            // "a/b.tmp".
            if (i < text.size() && text[i] == '/') break;
        }
        return false;
    }
    if (text.empty()) return false;
    if (pattern[0] == '?' ? text[0] == '/' : pattern[0] != text[0]) return false;
    return globMatches(pattern.substr(1), text.substr(1));
}

bool isExcluded(const std::vector<std::string>& patterns, std::string_view folder,
                std::string_view name) {
    const std::string path = slashed(folder) + std::string(name);
    for (const std::string& raw : patterns) {
        std::string pattern = slashed(raw);
        while (!pattern.empty() && pattern.back() == '/')
            pattern.pop_back();
        while (!pattern.empty() && pattern.front() == '/')
            pattern.erase(0, 1);
        if (pattern.empty()) continue;
        // Judged after trimming, so "obj/" counts as a plain name.
        const bool anchored = pattern.find('/') != std::string::npos;
        // Every prefix of the path that ends at a name: its folders, then the whole path.
        size_t start = 0;
        // For "src/obj/a.o", end stops at 3, 7 and 11: anchored patterns see "src", "src/obj" and
        // the whole path, others "src", "obj" and "a.o".
        for (size_t end = 0; end <= path.size(); ++end) {
            if (end != path.size() && path[end] != '/') continue;
            const std::string_view part = anchored
                                              ? std::string_view(path).substr(0, end)
                                              : std::string_view(path).substr(start, end - start);
            if (globMatches(pattern, part)) return true;
            start = end + 1;
        }
    }
    return false;
}

} // namespace kelp
