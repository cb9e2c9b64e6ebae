// kelp extract's options.

#include "cli/command_options.h"

namespace kelp::cli {

// Binds the command to the caller's record and starts nothing. The record's fields are filled
// during the parse, and finish keeps its default, which never holds the command back.
CommandLine addExtractCommand(CLI::App& app, ExtractOptions& extract) {
    CLI::App* extractCommand = app.add_subcommand("extract", "write a package's files to disk");
    extractCommand->add_option("PKG", extract.package, "the package ('-': standard input)")
        ->required();
    // Positionals fill in the order they are added, so PKG has to come first: "extract a.pkg x y"
    // gives package a.pkg and entries x and y.
    extractCommand->add_option("ENTRY", extract.entries,
                               "entries to extract (default: all): a path (folder/name, '/' or "
                               "'\\'), a folder (everything below it), or a pattern with '*', "
                               "'?' and '**' as --exclude takes them");
    // The default shown in the help is read from the record at this point, so it is "." unless the
    // caller set another folder.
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
    CommandLine line;
    line.command = extractCommand;
    // Captured by reference, so that run sees the values the parse stored, not those present now.
    line.run = [&extract] { return runExtract(extract); };
    return line;
}

} // namespace kelp::cli
