#pragma once
// Names and places for temporary files that nobody else can guess or slip a link in under.

#include <string>

namespace kelp {

// A name that no other run picks: prefix + 16 random hex digits + suffix.
std::string uniqueName(const std::string& prefix, const std::string& suffix);

// The folder for temporary files: TMPDIR (POSIX), TMP or TEMP (Windows), else the default.
std::string temporaryFolder();

// The folder part of a path, or "." when there is none.
std::string folderOf(const std::string& path);

} // namespace kelp
