#pragma once
// kelp's exit codes and its one-line messages on stderr.

#include <string>
#include <string_view>

namespace kelp::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Text from a package or the disk made safe to print: control bytes become '?'.
std::string printable(std::string_view text);

// "kelp: SUBJECT: CAUSE" on stderr; answers EXIT_FAILED.
int failure(std::string_view subject, std::string_view cause);
// "kelp: warning: SUBJECT: CAUSE" on stderr.
void warning(std::string_view subject, std::string_view cause);
// A usage error: "kelp: CAUSE (see kelp COMMAND --help)"; answers EXIT_USAGE.
int usageError(std::string_view command, std::string_view cause);

} // namespace kelp::cli
