// kelp: packs a folder into a package, and lists, verifies and extracts packages.

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/size_limit.h"
#include "cli/terminal.h"
#include "core/processors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#ifndef KELP_VERSION
// Used when the build defines no version; --version then prints 'kelp unknown'.
#define KELP_VERSION "unknown"
#endif

namespace {

using namespace kelp::cli;

// The raw string starts with a line break, so joining it to the exit codes with one more '\n'
// leaves an empty line between the two in the help.
const char* PASSWORD_NOTE = R"(
About the password: the package format enciphers every entry with RC4 keyed by the raw
password bytes, with the same keystream for every entry, no salt, and nothing that detects a
wrong password except each entry's CRC-32. It keeps casual eyes out of the files, not a
determined attacker. The password never goes on the command line: kelp reads it from
--password-file FILE (first line), else from KELP_PASSWORD, else from the terminal without
echo. Its bytes are used as they are; use ASCII passwords for packages that move between
platforms.
)";

// More threads than this would only hold more files in memory at once.
constexpr unsigned MAX_JOBS = 1024;

// --jobs of verify and extract: entries read on threads of their own, answered in package
// order, so that the output is the same for every N.
void addReadJobsOption(CLI::App* command, unsigned& jobs, const std::string& what) {
    // Sets the default by hand, for a command line without --jobs. The clamp keeps it within the
    // range the option itself accepts: a count of 0 becomes 1, and 4 stays 4.
    jobs = std::clamp(kelp::usableProcessors(), 1u, MAX_JOBS);
    command
        ->add_option("--jobs", jobs,
                     what + ", each on a thread of its own (default: the number of cores "
                            "this process may run on); the output is the same for every N")
        ->check(CLI::Range(1u, MAX_JOBS))
        ->type_name("N");
}

// --max-size SIZE for the commands that expand entries.
void addMaxSizeOption(CLI::App* command, uint64_t& maxSize) {
    command
        ->add_option_function<std::string>(
            "--max-size",
            [&maxSize](const std::string& text) {
                // An exception thrown here leaves through app.parse, and main reports it as a
                // usage error of the command. maxSize is written only after the text has parsed;
                // without the option it keeps the value the caller's struct came with.
                const std::optional<uint64_t> size = parseSize(text);
                if (!size) throw CLI::ValidationError("--max-size", "not a size: " + text);
                maxSize = *size;
            },
            "refuse, before writing anything, a package whose entries would expand to more "
            "than SIZE bytes in all (K, M, G, T: powers of 1024; default 16G)")
        ->type_name("SIZE");
}

// Fills two separate fields. --password-file alone does not touch options.encrypt, so code that
// reads the struct has to look at passwordFile as well to know that a password is wanted.
void addPasswordOptions(CLI::App* command, PasswordOptions& options, const char* what) {
    command->add_flag("--encrypt", options.encrypt, what);
    command
        ->add_option("--password-file", options.passwordFile,
                     "read the password from the first line of FILE, a pipe, or standard "
                     "input for '-' (implies --encrypt)")
        ->type_name("FILE");
}

const char* EXIT_CODES = "Exit codes: 0 success, 1 failed operation, 2 usage error, 128 + N after "
                         "signal N (Ctrl+C: 130).";

// Options every command has: -q, -v, --version, and the exit codes under its help.
// --names for the readers: how the package's names are decoded.
void addReadNamesOption(CLI::App* command, std::optional<kelp::NamesEncoding>& names) {
    command
        ->add_option_function<std::string>(
            "--names",
            [&names](const std::string& text) {
                if (text == "auto") {
                    // An empty optional stands for auto. Resetting it, rather than just returning,
                    // lets the word undo a value that was already there.
                    names.reset();
                    return;
                }
                const std::optional<kelp::NamesEncoding> encoding = kelp::namesEncodingFrom(text);
                if (!encoding)
                    throw CLI::ValidationError("--names",
                                               "not an encoding this system converts: " + text);
                names = *encoding;
            },
            "read the names as ENCODING: utf-8, a Windows code page such as cp1252 or cp932, "
            "(on Windows) ansi, or auto (the default): utf-8 when every name is valid UTF-8, "
            "else " +
                kelp::namesEncodingName(kelp::legacyNamesEncoding()))
        ->type_name("ENCODING");
}

// A null quiet or verbose leaves that flag out of the command. The version flag is set on each
// command too, so 'kelp list --version' works as well as 'kelp --version'.
void addCommonOptions(CLI::App* command, bool* quiet, bool* verbose, const char* verboseWhat) {
    command->set_version_flag("--version", std::string("kelp ") + KELP_VERSION);
    if (quiet) command->add_flag("-q,--quiet", *quiet, "no progress and no summary");
    if (verbose) command->add_flag("-v,--verbose", *verbose, verboseWhat);
}

// Levenshtein distance, for "did you mean".
size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the distance table is enough. After round i, row[j] is the number of edits that
    // turn the first i characters of a into the first j of b; before the first round it is j, the
    // insertions needed to build that part of b from nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the value up and to the left of the current cell, which the single row would
        // otherwise have overwritten by the time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The cheapest of dropping a character of a, inserting one of b, or pairing the two,
            // which costs 1 only when they differ. 'extrac' against 'extract' ends at 1; two
            // swapped letters, as in 'lsit' for 'list', cost 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unknown command 'extrac'; did you mean 'extract'?" for a first word that names no
// command; empty when it does (or is an option).
std::string unknownCommand(const CLI::App& app, std::string_view word) {
    // Options and an empty word are left to the parser, which has its own errors for them.
    if (word.empty() || word[0] == '-') return {};
    std::string best;
    size_t bestDistance = SIZE_MAX;
    // The empty filter asks for every command that was added, parsed or not. Without an argument
    // the same call gives only those found on the command line, which is what main uses after a
    // parse error.
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == word) return {};
        const size_t distance = editDistance(word, sub->get_name());
        // Strictly less, so on a tie the command that was added first is the one suggested.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = sub->get_name();
        }
    }
    std::string message = "unknown command '" + printable(word) + "'";
    // Two edits still catch a swapped pair of letters, and 'ls' is near enough to suggest 'list'.
    // A word further away from every command gets the message without a guess.
    if (bestDistance <= 2) message += "; did you mean '" + best + "'?";
    return message;
}

// A password typed as an option would be seen by other users and kept in shell histories, and
// the parser's error would print it again: refuse it without repeating what follows.
bool refusesPasswordOption(int argc, char** argv) {
    // Starts after the program name and stops at '--', behind which words are no longer options.
    // It does not know which words are values of other options, so '-o --password' is refused too.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") return false;
        // Matches the exact word or the form with '=', not every word that begins this way, so
        // --password-file and --password-file=FILE pass through to the parser.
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
        // The Sub mode asks for a command as a block inside a larger help text, so it keeps the
        // library's expanded form and gets no usage line of its own.
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
               make_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
    }
};

} // namespace

int main(int argc, char** narrowArgv) {
    // Every path inside kelp is UTF-8; argv keeps its shape for the parser.
    const std::vector<std::string> arguments = utf8Arguments(argc, narrowArgv);
    // These pointers lead into the strings of arguments, which must therefore stay alive and
    // unchanged until parsing is over. argc is still main's own count, so the converted list needs
    // one string for each original argument.
    std::vector<char*> argvStorage;
    for (const std::string& argument : arguments)
        argvStorage.push_back(const_cast<char*>(argument.c_str()));
    // Keeps the C rule that argv[argc] is null.
    argvStorage.push_back(nullptr);
    char** argv = argvStorage.data();
    // Has to come before anything that could print an argument back, the unknown-command message
    // and the parser's errors included.
    if (refusesPasswordOption(argc, argv)) return EXIT_USAGE;
    failWritesPastFileSizeLimit();
    // Named here, so that no help or usage line shows the path kelp was started by.
    CLI::App app{"kelp: packs the files of a folder into a .bin package, and lists, verifies "
                 "and extracts packages.",
                 "kelp"};
    app.formatter(std::make_shared<HelpFormatter>()); // before the commands: they take it over
    app.set_version_flag("--version", std::string("kelp ") + KELP_VERSION);
    // Exactly one command: none, or two, is a parse error. The dispatch at the end relies on this
    // when it takes extract as the case left over.
    app.require_subcommand(1);
    app.footer(std::string("Commands: kelp help COMMAND shows one command's help.\n") + EXIT_CODES);

    // The parser keeps references to the fields of this struct and of the other option structs,
    // and writes to them during app.parse. They live in main so that they are still there then and
    // when the command runs.
    PackOptions pack;
    CLI::App* packCommand = app.add_subcommand("pack", "pack a folder into a package");
    packCommand->add_option("FOLDER", pack.folder, "the folder to pack")->required();
    packCommand
        ->add_option("-o,--output", pack.output,
                     "the package to write (.bin is added when missing), replaced "
                     "atomically; '-' writes it to standard output")
        ->required()
        ->type_name("OUT");
    // Kept so that its count can be read after parsing: pack.level alone cannot tell a typed
    // --level from the default, and only a typed one conflicts with --optimal.
    CLI::Option* levelOption =
        packCommand->add_option("--level", pack.level, "compression level, 0 (fast) to 9 (best)")
            ->check(CLI::Range(0, 9))
            ->capture_default_str();
    packCommand->add_flag("--optimal", pack.optimal,
                          "instead of --level, search each file for its smallest block (several "
                          "times slower than level 9, never larger); every reader of level-9 "
                          "packages expands it");
    packCommand
        ->add_option_function<std::string>(
            "--window",
            [&pack](const std::string& text) {
                // The bounds are checked on the 64-bit value, before the cast. 16M fits in 32
                // bits, but 4G plus 1K would be cut down to 1K and accepted if the cast came
                // first.
                const std::optional<uint64_t> size = parseSize(text);
                if (!size || *size < kelp::OPTIMAL_WINDOW_SMALLEST ||
                    *size > kelp::OPTIMAL_WINDOW_LARGEST)
                    throw CLI::ValidationError("--window", "not a size from 1K to 16M: " + text);
                pack.window = static_cast<uint32_t>(*size);
            },
            "with --optimal: reach back up to SIZE bytes (1K to 16M; K, M: powers of 1024) and "
            "use the whole block format; smaller still, but only for readers that follow the "
            "whole format (kelp's own do)")
        ->type_name("SIZE");
    packCommand
        ->add_option_function<std::string>(
            "--names",
            [&pack](const std::string& text) {
                // Unlike --names of the reading commands, this one has no branch for 'auto': the
                // text goes straight to namesEncodingFrom, and what that does not know is a usage
                // error.
                const std::optional<kelp::NamesEncoding> names = kelp::namesEncodingFrom(text);
                if (!names)
                    throw CLI::ValidationError("--names",
                                               "not an encoding this system converts: " + text);
                pack.names = *names;
            },
            "store the names in ENCODING: utf-8, a Windows code page such as cp1252, cp1251 or "
            "cp932, or (on Windows) ansi for the system's; default: " +
                kelp::namesEncodingName(kelp::defaultNamesEncoding()) +
                ". A name the encoding cannot hold fails the pack, with every such file named")
        ->type_name("ENCODING");
    packCommand->add_flag("--no-subfolders", pack.noSubFolders, "leave sub-folders out");
    // The list option would otherwise take several words after one --exclude, and in 'kelp pack
    // --exclude *.o src' the folder would be swallowed as a second pattern. Switching extra
    // arguments off means one GLOB for each --exclude.
    packCommand
        ->add_option("--exclude", pack.excludes,
                     "leave out files matching GLOB (repeatable); '*' and '?' stay within a "
                     "name, '**' crosses folders; a GLOB without '/' or '\\' matches any one "
                     "name on the path, one with a separator the path from the top")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    addPasswordOptions(packCommand, pack.password, "encipher every entry with a password");
    addCommonOptions(packCommand, &pack.quiet, &pack.verbose, "name each file as it goes in");
    // Bound to the option by reference, so it must outlive the parse. The parser lets only the two
    // listed words through, which is why a single comparison with 'name' settles pack.sortByName
    // afterwards.
    std::string order = "scan";
    packCommand
        ->add_option("--sort", order,
                     "entry order: 'scan' (as the file system lists them, as Kelp Creator "
                     "packs) or 'name' (by folder and name, the same package on every machine)")
        ->check(CLI::IsMember({"scan", "name"}))
        ->capture_default_str();
    packCommand->add_flag("--strict", pack.strict,
                          "fail when a file vanished, a link leads nowhere or a file changed "
                          "while it was read, instead of a warning");
    packCommand->add_flag("--update", pack.update,
                          "keep the entries of the existing package for files that did not "
                          "change, when it was packed with the same options; the package is "
                          "the one a full pack makes");
    pack.jobs = std::clamp(kelp::usableProcessors(), 1u, MAX_JOBS);
    packCommand
        ->add_option("--jobs", pack.jobs,
                     "files packed at once, each on a thread of its own (default: the number of "
                     "cores this process may run on); the package is the same for every N")
        ->check(CLI::Range(1u, MAX_JOBS))
        ->type_name("N");
    packCommand->footer(std::string(EXIT_CODES) + "\n" + PASSWORD_NOTE);

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "list the entries of a package");
    listCommand->add_option("PKG", list.packages, "the packages ('-': standard input)")->required();
    listCommand->add_flag("--json", list.json, "machine-readable output");
    addReadNamesOption(listCommand, list.names);
    addCommonOptions(listCommand, &list.quiet, &list.verbose,
                     "show each entry's offset in the data area too");
    listCommand->footer(EXIT_CODES);

    VerifyOptions verify;
    CLI::App* verifyCommand =
        app.add_subcommand("verify", "check every entry's CRC-32 and packed block");
    verifyCommand->add_option("PKG", verify.packages, "the packages ('-': standard input)")
        ->required();
    addReadNamesOption(verifyCommand, verify.names);
    addPasswordOptions(verifyCommand, verify.password, "the package is enciphered");
    addMaxSizeOption(verifyCommand, verify.maxSize);
    addCommonOptions(verifyCommand, &verify.quiet, &verify.verbose,
                     "name each entry as it is checked");
    addReadJobsOption(verifyCommand, verify.jobs, "entries checked at once");
    verifyCommand->footer(std::string(EXIT_CODES) + "\n" + PASSWORD_NOTE);

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand("extract", "write a package's files to disk");
    extractCommand->add_option("PKG", extract.package, "the package ('-': standard input)")
        ->required();
    // Positionals are filled in the order they are added, so PKG has to come before this list: in
    // 'kelp extract a.bin docs' the first word is the package and the rest are entries.
    extractCommand->add_option("ENTRY", extract.entries,
                               "entries to extract (default: all): a path (folder/name, '/' or "
                               "'\\'), a folder (everything below it), or a pattern with '*', "
                               "'?' and '**' as --exclude takes them");
    extractCommand->add_option("-C,--directory", extract.folder, "the folder to write into")
        ->type_name("DIR")
        ->capture_default_str();
    addPasswordOptions(extractCommand, extract.password, "the package is enciphered");
    extractCommand->add_flag("--force", extract.force, "replace existing files");
    addReadNamesOption(extractCommand, extract.names);
    extractCommand->add_flag("-O,--stdout", extract.toStdout,
                             "write the entries' bytes to standard output, one after another, "
                             "instead of files");
    addMaxSizeOption(extractCommand, extract.maxSize);
    addCommonOptions(extractCommand, &extract.quiet, &extract.verbose,
                     "name each file as it is written");
    addReadJobsOption(extractCommand, extract.jobs, "entries expanded at once");
    extractCommand->footer(std::string(EXIT_CODES) + "\n" + PASSWORD_NOTE);

    // "kelp help" and "kelp help COMMAND".
    if (argc >= 2 && std::string_view(argv[1]) == "help") {
        if (argc == 2) {
            std::printf("%s", app.help().c_str());
            return EXIT_OK;
        }
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == argv[2]) {
                // The program's name is passed in so that the usage line reads 'kelp pack' and not
                // just 'pack'.
                std::printf("%s", sub->help(app.get_name()).c_str());
                return EXIT_OK;
            }
        return usageError("", unknownCommand(app, argv[2]));
    }
    if (argc >= 2) {
        // Comes before the parser so that a mistyped command gets the suggestion instead of the
        // parser's general error. Only the first word is looked at.
        if (const std::string unknown = unknownCommand(app, argv[1]); !unknown.empty())
            return usageError("", unknown);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // The library reports a request for help or the version as an exception with code 0;
        // app.exit prints the text and returns that code.
        if (error.get_exit_code() == 0) return app.exit(error); // --help, --version
        std::string command;
        // Lists the commands the parser had reached when it failed. The last one goes into the
        // usage message, and the name stays empty when the error came before any command.
        for (const CLI::App* sub : app.get_subcommands())
            command = sub->get_name();
        return usageError(command, error.what());
    }

    pack.sortByName = order == "name";
    int status = EXIT_OK;
    // Checked here rather than by the parser, whose notes would crowd the options' help.
    if (packCommand->parsed() && pack.optimal && levelOption->count() > 0)
        return usageError("pack", "--level and --optimal exclude each other");
    // A window of 0 means that none was given, as the option accepts nothing below 1K.
    if (packCommand->parsed() && pack.window != 0 && !pack.optimal)
        return usageError("pack", "--window requires --optimal");
    try {
        if (packCommand->parsed())
            status = runPack(pack);
        else if (listCommand->parsed())
            status = runList(list);
        else if (verifyCommand->parsed())
            status = runVerify(verify);
        else
            status = runExtract(extract);
    } catch (const std::bad_alloc&) {
        // A limit on memory (ulimit -v, a container) ends the run with a word, not an abort.
        std::fputs("kelp: not enough memory\n", stderr);
        // Sets the status and goes on instead of returning, so that the signal and standard output
        // are still looked at below.
        status = EXIT_FAILED;
    }
    // A run cut short by a signal ends as the shell expects of one.
    if (interrupted()) return 128 + interruptSignal();
    // What was printed must have reached its reader (said once, also when a command has
    // already met the failure).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return standardOutputFailure(errno);
    // The command's own status counts only when neither check above has returned: Ctrl+C gives 128
    // + 2 = 130 even if the command reported a failure. The flush matters because printf buffers,
    // and a full disk may show only when the buffer is written out.
    return status;
}
