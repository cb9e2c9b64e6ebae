#pragma once
// Exclude patterns (kelp pack --exclude). '/' and '\' both separate folders; '*' and '?' stay
// within one name,
// '**' crosses folders. A pattern without a separator matches any one name on the path (so
// "*.tmp" and ".git" work at every depth); one with a separator matches the path from the
// top, or a folder on it and so everything inside.

#include <string>
#include <string_view>
#include <vector>

namespace kelp {

bool globMatches(std::string_view pattern, std::string_view text);

// folder as stored in packages ('\' after each name).
bool isExcluded(const std::vector<std::string>& patterns, std::string_view folder,
                std::string_view name);

} // namespace kelp
