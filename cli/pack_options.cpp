// kelp pack's options.

#include "cli/command_options.h"
#include "cli/messages.h"
#include "cli/size_limit.h"
#include "core/processors.h"

#include <algorithm>
#include <memory>

namespace kelp::cli {

CommandLine addPackCommand(CLI::App& app, PackOptions& pack) {
    CLI::App* packCommand = app.add_subcommand("pack", "pack a folder into a package");
    packCommand->add_option("FOLDER", pack.folder, "the folder to pack")->required();
    packCommand
        ->add_option("-o,--output", pack.output,
                     "the package to write (.bin is added when missing), replaced "
                     "atomically; '-' writes it to standard output")
        ->required()
        ->type_name("OUT");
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
                const std::optional<uint64_t> size = parseSize(text);
                if (!size || *size < OPTIMAL_WINDOW_SMALLEST || *size > OPTIMAL_WINDOW_LARGEST)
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
                const std::optional<NamesEncoding> names = namesEncodingFrom(text);
                if (!names)
                    throw CLI::ValidationError("--names",
                                               "not an encoding this system converts: " + text);
                pack.names = *names;
            },
            "store the names in ENCODING: utf-8, a Windows code page such as cp1252, cp1251 or "
            "cp932, or (on Windows) ansi for the system's; default: " +
                namesEncodingName(defaultNamesEncoding()) +
                ". A name the encoding cannot hold fails the pack, with every such file named")
        ->type_name("ENCODING");
    packCommand->add_flag("--no-subfolders", pack.noSubFolders, "leave sub-folders out");
    packCommand
        ->add_option("--exclude", pack.excludes,
                     "leave out files matching GLOB (repeatable); '*' and '?' stay within a "
                     "name, '**' crosses folders; a GLOB without '/' or '\\' matches any one "
                     "name on the path, one with a separator the path from the top")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    addPasswordOptions(packCommand, pack.password, "encipher every entry with a password");
    addCommonOptions(packCommand, &pack.quiet, &pack.verbose, "name each file as it goes in");
    // The parser writes the word; finish() turns it into the record's choice.
    const auto order = std::make_shared<std::string>("scan");
    packCommand
        ->add_option("--sort", *order,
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
    pack.jobs = std::clamp(usableProcessors(), 1u, MAX_JOBS);
    packCommand
        ->add_option("--jobs", pack.jobs,
                     "files packed at once, each on a thread of its own (default: the number of "
                     "cores this process may run on); the package is the same for every N")
        ->check(CLI::Range(1u, MAX_JOBS))
        ->type_name("N");
    packCommand->footer(std::string(EXIT_CODES) + "\n" + PASSWORD_NOTE);

    CommandLine line;
    line.command = packCommand;
    // Checked here rather than by the parser, whose notes would crowd the options' help.
    line.finish = [&pack, order, levelOption]() -> std::optional<int> {
        pack.sortByName = *order == "name";
        if (pack.optimal && levelOption->count() > 0)
            return usageError("pack", "--level and --optimal exclude each other");
        if (pack.window != 0 && !pack.optimal)
            return usageError("pack", "--window requires --optimal");
        return std::nullopt;
    };
    line.run = [&pack] { return runPack(pack); };
    return line;
}

} // namespace kelp::cli
