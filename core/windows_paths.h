#pragma once
// Paths between the program and Windows: UTF-8 inside, UTF-16 at the system's wide calls, in
// the long-path form (\\?\) so that neither MAX_PATH nor the user's registry limits them.
// Windows only.

#include <string>
#include <string_view>

namespace kelp {

// Empty when the text is not valid UTF-8 (or not valid UTF-16 the other way).
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

// The path made absolute (against the current folder), "." and ".." resolved and '/' turned
// into '\', then given the long-path prefix (\\?\C:\..., \\?\UNC\server\share\...). Paths
// already in a \\?\ or \\.\ form stay as they are. Empty for an empty or invalid path.
std::wstring longPath(std::string_view utf8);

} // namespace kelp
