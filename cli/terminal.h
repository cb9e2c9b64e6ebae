#pragma once
// What kelp needs from the terminal: whether to draw progress, reading a password without
// echo, and Ctrl+C as a clean cancel. POSIX and Windows (C runtime only) halves.

#include <optional>
#include <string>
#include <vector>

namespace kelp::cli {

// stderr is a terminal that can redraw a line (not TERM=dumb).
bool stderrIsSmartTerminal();

// Prompts on the terminal and reads one line without echo. Nothing when there is no
// terminal or Ctrl+C was pressed. The bytes are kept as the terminal hands them over.
std::optional<std::string> readHiddenLine(const char* prompt);

// From now on the first Ctrl+C (or termination request, hang-up or broken pipe) only sets
// interrupted(); a second one ends the program at once.
void catchInterrupts();
bool interrupted();
// The signal that interrupted the run, 0 when none did: kelp then exits with 128 + it.
int interruptSignal();

// From now on a write to a pipe whose reader has gone fails (EPIPE) instead of raising a
// signal. For `pack -o -` and `extract -O`, whose standard output is what they make: a reader
// gone there is a failed write (exit 1, said once), and a second signal from the next write
// would end the program without a word and leave its temporary package behind.
void failWritesToClosedPipes();

// From now on a write past the file-size limit (ulimit -f) fails (EFBIG, "File too large")
// instead of killing the program without a word and leaving its temporary files behind.
void failWritesPastFileSizeLimit();

// The command line as UTF-8, as every path inside kelp is: on Windows taken anew from the
// wide command line (the narrow argv holds only what the ANSI code page can), and the
// console set to show UTF-8; on POSIX argv as it is.
std::vector<std::string> utf8Arguments(int argc, char** argv);

} // namespace kelp::cli
