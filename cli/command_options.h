#pragma once
// The command line's options: one function beside each command adds it to the parser, its
// options bound to the command's record, with the helpers the commands share. Only the kelp
// program itself includes this (it needs CLI11).

#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelp::cli {

// More threads than this would only hold more files in memory at once.
inline constexpr unsigned MAX_JOBS = 1024;

extern const char* const EXIT_CODES;
extern const char* const PASSWORD_NOTE;

// A command on the parser, its options bound to a record that the caller keeps.
struct CommandLine {
    CLI::App* command = nullptr;
    // After a parse that chose the command: what the parser leaves to us, answering the exit
    // code to end with when the command must not run.
    std::function<std::optional<int>()> finish = [] { return std::optional<int>(); };
    std::function<int()> run;
};

CommandLine addPackCommand(CLI::App& app, PackOptions& options);
CommandLine addListCommand(CLI::App& app, ListOptions& options);
CommandLine addVerifyCommand(CLI::App& app, VerifyOptions& options);
CommandLine addExtractCommand(CLI::App& app, ExtractOptions& options);

// Options that more than one command has.
// --jobs of verify and extract: entries read on threads of their own, answered in package
// order, so that the output is the same for every N.
void addReadJobsOption(CLI::App* command, unsigned& jobs, const std::string& what);
// --max-size SIZE for the commands that expand entries.
void addMaxSizeOption(CLI::App* command, uint64_t& maxSize);
void addPasswordOptions(CLI::App* command, PasswordOptions& options, const char* what);
// --names for the readers: how the package's names are decoded.
void addReadNamesOption(CLI::App* command, std::optional<NamesEncoding>& names);
// Options every command has: -q, -v, --version, and the exit codes under its help.
void addCommonOptions(CLI::App* command, bool* quiet, bool* verbose, const char* verboseWhat);

} // namespace kelp::cli
