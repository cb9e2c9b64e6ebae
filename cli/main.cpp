// kelp: packs a folder into a package, and lists, verifies and extracts packages. Each
// command's options are added beside it (cli/*_options.cpp); this file parses the command
// line and runs the command chosen.

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/terminal.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#ifndef KELP_VERSION
#define KELP_VERSION "unknown"
#endif

namespace {

using namespace kelp::cli;

// Levenshtein distance, for "did you mean".
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unknown command 'extrac'; did you mean 'extract'?" for a first word that names no
// command; empty when it does (or is an option).
std::string unknownCommand(const CLI::App& app, std::string_view word) {
    if (word.empty() || word[0] == '-') return {};
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == word) return {};
        const size_t distance = editDistance(word, sub->get_name());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = sub->get_name();
        }
    }
    std::string message = "unknown command '" + printable(word) + "'";
    if (bestDistance <= 2) message += "; did you mean '" + best + "'?";
    return message;
}

// A password typed as an option would be seen by other users and kept in shell histories, and
// the parser's error would print it again: refuse it without repeating what follows.
bool refusesPasswordOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") return false;
        if (argument == "--password" || argument.rfind("--password=", 0) == 0) {
            usageError("", "--password is no option: kelp never takes a password on the "
                           "command line (use --password-file FILE, KELP_PASSWORD or the "
                           "terminal)");
            return true;
        }
    }
    return false;
}

// Help that begins with its usage line, "Usage: kelp pack [OPTIONS] FOLDER", as a user types
// it (CLI11 puts the description first and names the program by the path it was started by).
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
               make_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
    }
};

// "kelp help" and "kelp help COMMAND", and a first word that names no command; nothing when
// the parser is to go on.
std::optional<int> answerBeforeParsing(const CLI::App& app, int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "help") {
        if (argc == 2) {
            std::printf("%s", app.help().c_str());
            return EXIT_OK;
        }
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == argv[2]) {
                std::printf("%s", sub->help(app.get_name()).c_str());
                return EXIT_OK;
            }
        return usageError("", unknownCommand(app, argv[2]));
    }
    if (argc >= 2) {
        if (const std::string unknown = unknownCommand(app, argv[1]); !unknown.empty())
            return usageError("", unknown);
    }
    return std::nullopt;
}

// The parse; an exit code when it ends the run (--help, --version, a usage error).
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error); // --help, --version
        std::string command;
        for (const CLI::App* sub : app.get_subcommands())
            command = sub->get_name();
        return usageError(command, error.what());
    }
    return std::nullopt;
}

int runCommand(const CommandLine& line) {
    try {
        return line.run();
    } catch (const std::bad_alloc&) {
        // A limit on memory (ulimit -v, a container) ends the run with a word, not an abort.
        std::fputs("kelp: not enough memory\n", stderr);
        return EXIT_FAILED;
    }
}

// How a command that ran ends the process.
int endRun(int status) {
    // A run cut short by a signal ends as the shell expects of one.
    if (interrupted()) return 128 + interruptSignal();
    // What was printed must have reached its reader (said once, also when a command has
    // already met the failure).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return standardOutputFailure(errno);
    return status;
}

} // namespace

int main(int argc, char** narrowArgv) {
    // Every path inside kelp is UTF-8; argv keeps its shape for the parser.
    const std::vector<std::string> arguments = utf8Arguments(argc, narrowArgv);
    std::vector<char*> argvStorage;
    for (const std::string& argument : arguments)
        argvStorage.push_back(const_cast<char*>(argument.c_str()));
    argvStorage.push_back(nullptr);
    char** argv = argvStorage.data();
    if (refusesPasswordOption(argc, argv)) return EXIT_USAGE;
    failWritesPastFileSizeLimit();
    // Named here, so that no help or usage line shows the path kelp was started by.
    CLI::App app{"kelp: packs the files of a folder into a .bin package, and lists, verifies "
                 "and extracts packages.",
                 "kelp"};
    app.formatter(std::make_shared<HelpFormatter>()); // before the commands: they take it over
    app.set_version_flag("--version", std::string("kelp ") + KELP_VERSION);
    app.require_subcommand(1);
    app.footer(std::string("Commands: kelp help COMMAND shows one command's help.\n") + EXIT_CODES);

    PackOptions pack;
    ListOptions list;
    VerifyOptions verify;
    ExtractOptions extract;
    const CommandLine commands[] = {addPackCommand(app, pack), addListCommand(app, list),
                                    addVerifyCommand(app, verify), addExtractCommand(app, extract)};

    if (const std::optional<int> answered = answerBeforeParsing(app, argc, argv)) return *answered;
    if (const std::optional<int> ended = parse(app, argc, argv)) return *ended;
    // The parser requires one command, so one of them was parsed.
    const CommandLine* chosen = &commands[3];
    for (const CommandLine& line : commands)
        if (line.command->parsed()) {
            chosen = &line;
            break;
        }
    if (const std::optional<int> refused = chosen->finish()) return *refused;
    return endRun(runCommand(*chosen));
}
