#pragma once
// kelp's exit codes, its one-line messages on stderr, and the escaping of every name it
// prints.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Text from a package or the disk made safe to print, on stdout and stderr alike: every
// control becomes '?'. Controls are the C0 bytes, DEL, the C1 range U+0080-U+009F written in
// UTF-8 and, on POSIX, the bytes 0x80-0x9F outside a UTF-8 sequence (a terminal in a
// single-byte locale takes them as C1; in the Windows ANSI code pages they are letters).
// Everything else passes unchanged.
std::string printable(std::string_view text);

// The text as a JSON string, quotes included. Valid UTF-8 passes, except that the controls
// above are written as \u escapes; any other byte is taken as the code point of the same
// value, so the output is always valid JSON.
std::string jsonString(std::string_view text);

// "kelp: SUBJECT: CAUSE" on stderr, both made printable; answers EXIT_FAILED.
int failure(std::string_view subject, std::string_view cause);
// "kelp: warning: SUBJECT: CAUSE" on stderr, both made printable.
void warning(std::string_view subject, std::string_view cause);
// A usage error: "kelp: CAUSE (see kelp COMMAND --help)"; answers EXIT_USAGE.
int usageError(std::string_view command, std::string_view cause);

// "kelp: standard output: writing failed: REASON" (the reason from error, an errno value;
// none for 0), said at most once in a run: a write that fails is usually followed by others,
// and by the last flush before exit. Answers EXIT_FAILED.
int standardOutputFailure(int error);

// The count with its noun in the number it takes: counted(1, "entry", "entries") is "1 entry",
// counted(5, ...) "5 entries".
std::string counted(uint64_t count, std::string_view one, std::string_view many);

} // namespace kelp::cli
