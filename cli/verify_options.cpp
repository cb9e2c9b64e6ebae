// kelp verify's options.

#include "cli/command_options.h"

namespace kelp::cli {

CommandLine addVerifyCommand(CLI::App& app, VerifyOptions& verify) {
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
    CommandLine line;
    line.command = verifyCommand;
    line.run = [&verify] { return runVerify(verify); };
    return line;
}

} // namespace kelp::cli
