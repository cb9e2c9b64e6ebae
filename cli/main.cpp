// kelp: packs a folder into a package, and lists, verifies and extracts packages.

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/size_limit.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <thread>

#ifndef KELP_VERSION
#define KELP_VERSION "unknown"
#endif

namespace {

using namespace kelp::cli;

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

// --max-size SIZE for the commands that expand entries.
void addMaxSizeOption(CLI::App* command, uint64_t& maxSize) {
    command
        ->add_option_function<std::string>(
            "--max-size",
            [&maxSize](const std::string& text) {
                const std::optional<uint64_t> size = parseSize(text);
                if (!size) throw CLI::ValidationError("--max-size", "not a size: " + text);
                maxSize = *size;
            },
            "refuse, before writing anything, a package whose entries would expand to more "
            "than SIZE bytes in all (K, M, G, T: powers of 1024; default 16G)")
        ->type_name("SIZE");
}

void addPasswordOptions(CLI::App* command, PasswordOptions& options, const char* what) {
    command->add_flag("--encrypt", options.encrypt, what);
    command
        ->add_option("--password-file", options.passwordFile,
                     "read the password from the first line of FILE, a pipe, or standard "
                     "input for '-' (implies --encrypt)")
        ->type_name("FILE");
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

} // namespace

int main(int argc, char** argv) {
    if (refusesPasswordOption(argc, argv)) return EXIT_USAGE;
    CLI::App app{"kelp: packs the files of a folder into a .bin package, and lists, verifies "
                 "and extracts packages."};
    app.set_version_flag("--version", std::string("kelp ") + KELP_VERSION);
    app.require_subcommand(1);
    app.footer(std::string("Exit codes: 0 success, 1 failed operation, 2 usage error.\n") +
               PASSWORD_NOTE);

    PackOptions pack;
    CLI::App* packCommand = app.add_subcommand("pack", "pack a folder into a package");
    packCommand->add_option("FOLDER", pack.folder, "the folder to pack")->required();
    packCommand
        ->add_option("-o,--output", pack.output,
                     "the package to write (.bin is added when missing), replaced "
                     "atomically; '-' writes it to standard output")
        ->required()
        ->type_name("OUT");
    packCommand->add_option("--level", pack.level, "compression level, 0 (fast) to 9 (best)")
        ->check(CLI::Range(0, 9))
        ->capture_default_str();
    packCommand->add_flag("--no-subfolders", pack.noSubFolders, "leave sub-folders out");
    packCommand
        ->add_option("--exclude", pack.excludes,
                     "leave out files matching GLOB (repeatable); '*' and '?' stay within a "
                     "name, '**' crosses folders; a GLOB without '/' or '\\' matches any one "
                     "name on the path, one with a separator the path from the top")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    addPasswordOptions(packCommand, pack.password, "encipher every entry with a password");
    packCommand->add_flag("-q,--quiet", pack.quiet, "no progress and no summary");
    std::string order = "scan";
    packCommand
        ->add_option("--sort", order,
                     "entry order: 'scan' (as the file system lists them, as Kelp Creator "
                     "packs) or 'name' (by folder and name, the same package on every machine)")
        ->check(CLI::IsMember({"scan", "name"}))
        ->capture_default_str();
    packCommand->add_flag("--strict", pack.strict,
                          "fail when a file vanished or a link leads nowhere, instead of "
                          "leaving it out with a warning");
    pack.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_JOBS);
    packCommand
        ->add_option("--jobs", pack.jobs,
                     "files packed at once, each on a thread of its own (default: the "
                     "machine's cores); the package is the same for every N")
        ->check(CLI::Range(1u, MAX_JOBS))
        ->type_name("N")
        ->capture_default_str();
    packCommand->footer(PASSWORD_NOTE);

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "list the entries of a package");
    listCommand->add_option("PKG", list.packages, "the packages ('-': standard input)")->required();
    listCommand->add_flag("--json", list.json, "machine-readable output");

    VerifyOptions verify;
    CLI::App* verifyCommand =
        app.add_subcommand("verify", "check every entry's CRC-32 and packed block");
    verifyCommand->add_option("PKG", verify.packages, "the packages ('-': standard input)")
        ->required();
    addPasswordOptions(verifyCommand, verify.password, "the package is enciphered");
    addMaxSizeOption(verifyCommand, verify.maxSize);
    verifyCommand->footer(PASSWORD_NOTE);

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand("extract", "write a package's files to disk");
    extractCommand->add_option("PKG", extract.package, "the package ('-': standard input)")
        ->required();
    extractCommand->add_option("ENTRY", extract.entries,
                               "entries to extract (default: all): a path (folder/name, '/' or "
                               "'\\'), a folder (everything below it), or a pattern with '*', "
                               "'?' and '**' as --exclude takes them");
    extractCommand->add_option("-C,--directory", extract.folder, "the folder to write into")
        ->type_name("DIR")
        ->capture_default_str();
    addPasswordOptions(extractCommand, extract.password, "the package is enciphered");
    extractCommand->add_flag("--force", extract.force, "replace existing files");
    extractCommand->add_flag("-O,--stdout", extract.toStdout,
                             "write the entries' bytes to standard output, one after another, "
                             "instead of files");
    addMaxSizeOption(extractCommand, extract.maxSize);
    extractCommand->footer(PASSWORD_NOTE);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error); // --help, --version
        std::string command;
        for (const CLI::App* sub : app.get_subcommands())
            command = sub->get_name();
        return usageError(command, error.what());
    }

    pack.sortByName = order == "name";
    if (packCommand->parsed()) return runPack(pack);
    if (listCommand->parsed()) return runList(list);
    if (verifyCommand->parsed()) return runVerify(verify);
    return runExtract(extract);
}
