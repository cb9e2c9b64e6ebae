// kelp list's options.

#include "cli/command_options.h"

namespace kelp::cli {

CommandLine addListCommand(CLI::App& app, ListOptions& list) {
    CLI::App* listCommand = app.add_subcommand("list", "list the entries of a package");
    listCommand->add_option("PKG", list.packages, "the packages ('-': standard input)")->required();
    listCommand->add_flag("--json", list.json, "machine-readable output");
    addReadNamesOption(listCommand, list.names);
    addCommonOptions(listCommand, &list.quiet, &list.verbose,
                     "show each entry's offset in the data area too");
    listCommand->footer(EXIT_CODES);
    CommandLine line;
    line.command = listCommand;
    // Holds list by reference and runs only after parsing has filled it, so the caller's
    // ListOptions must outlive both the parser and the returned CommandLine.
    line.run = [&list] { return runList(list); };
    return line;
}

} // namespace kelp::cli
