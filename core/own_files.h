#pragma once
// What a pack never takes in from the folder it packs: the package it is writing and the
// temporary files of our own runs (a package or data file in progress, a copy on its way to
// its place), which a run that was killed leaves behind. One rule for every front end.

#include "core/folder_scan.h"

#include <cstddef>
#include <string_view>

namespace kelp {

// Our temporaries are named uniqueName(OWN_TEMPORARY_PREFIX, suffix) (temporary_files.h).
inline constexpr std::string_view OWN_TEMPORARY_PREFIX = ".kelp-";
inline constexpr size_t OWN_TEMPORARY_DIGITS = 16;
inline constexpr std::string_view OWN_TEMPORARY_SUFFIXES[] = {".tmp", ".dat"};

// ".kelp-", 16 lower-case hex digits, ".tmp" or ".dat": exactly the names uniqueName makes,
// so that a user's own ".kelp-notes.txt" still goes in.
inline bool isOwnTemporaryName(std::string_view name) {
    if (!name.starts_with(OWN_TEMPORARY_PREFIX)) return false;
    name.remove_prefix(OWN_TEMPORARY_PREFIX.size());
    if (name.size() < OWN_TEMPORARY_DIGITS) return false;
    for (size_t k = 0; k < OWN_TEMPORARY_DIGITS; ++k) {
        const char c = name[k];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    name.remove_prefix(OWN_TEMPORARY_DIGITS);
    for (std::string_view suffix : OWN_TEMPORARY_SUFFIXES)
        if (name == suffix) return true;
    return false;
}

// Leaves out (included = 0) every entry that is one of our temporaries or whose source path
// isOutput(path) names as the package being written. The caller compares paths as its
// platform does (without case on Windows). Answers how many it left out.
template <typename IsOutput> size_t leaveOutOwnFiles(FileCatalogue& entries, IsOutput&& isOutput) {
    size_t left = 0;
    for (CatalogueEntry& entry : entries) {
        if (!entry.included) continue;
        if (isOwnTemporaryName(entry.name) || isOutput(entry.sourcePath())) {
            entry.included = 0;
            ++left;
        }
    }
    return left;
}

} // namespace kelp
