/*
 * Holds the option helpers that several commands share, plus the notes for their help texts. Each
 * helper registers options on a CLI11 command and binds them to fields of the caller's record, by
 * reference or pointer. CLI11 writes those fields later, while it parses, so the record must
 * outlive the parser. Values that CLI11 cannot convert itself go through callbacks that throw its
 * ValidationError, so a bad value fails the parse before any command runs.
 */
#include "cli/command_options.h"

#include "cli/size_limit.h"
#include "core/processors.h"

#include <algorithm>

#ifndef KELP_VERSION
#define KELP_VERSION "unknown"
#endif

namespace kelp::cli {

// The raw string opens with a line break, which sets the note apart from whatever text is put
// before it.
const char* const PASSWORD_NOTE = R"(
About the password: the package format enciphers every entry with RC4 keyed by the raw
password bytes, with the same keystream for every entry, no salt, and nothing that detects a
wrong password except each entry's CRC-32. It keeps casual eyes out of the files, not a
determined attacker. The password never goes on the command line: kelp reads it from
--password-file FILE (first line), else from KELP_PASSWORD, else from the terminal without
echo. Its bytes are used as they are; use ASCII passwords for packages that move between
platforms.
)";

const char* const EXIT_CODES = "Exit codes: 0 success, 1 failed operation, 2 usage error, 128 + "
                               "N after signal N (Ctrl+C: 130).";

void addReadJobsOption(CLI::App* command, unsigned& jobs, const std::string& what) {
    // The default goes into the bound field before parsing, replacing the record's own value. The
    // clamp keeps it inside the range checked below: 0 processors gives 1, 4000 gives 1024.
    jobs = std::clamp(usableProcessors(), 1u, MAX_JOBS);
    command
        ->add_option("--jobs", jobs,
                     what + ", each on a thread of its own (default: the number of cores "
                            "this process may run on); the output is the same for every N")
        ->check(CLI::Range(1u, MAX_JOBS))
        ->type_name("N");
}

// Without the option the callback does not run and maxSize keeps the caller's value, so the 16G in
// the help text has to agree with DEFAULT_MAX_SIZE.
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

// Giving --password-file fills in only passwordFile and leaves encrypt as it was, so code that
// reads the record has to look at both fields.
void addPasswordOptions(CLI::App* command, PasswordOptions& options, const char* what) {
    command->add_flag("--encrypt", options.encrypt, what);
    command
        ->add_option("--password-file", options.passwordFile,
                     "read the password from the first line of FILE, a pipe, or standard "
                     "input for '-' (implies --encrypt)")
        ->type_name("FILE");
}

void addReadNamesOption(CLI::App* command, std::optional<NamesEncoding>& names) {
    command
        ->add_option_function<std::string>(
            "--names",
            [&names](const std::string& text) {
                if (text == "auto") {
                    // An empty optional stands for auto; resetting it also drops any encoding the
                    // field held before.
                    names.reset();
                    return;
                }
                const std::optional<NamesEncoding> encoding = namesEncodingFrom(text);
                if (!encoding)
                    throw CLI::ValidationError("--names",
                                               "not an encoding this system converts: " + text);
                names = *encoding;
            },
            "read the names as ENCODING: utf-8, a Windows code page such as cp1252 or cp932, "
            "(on Windows) ansi, or auto (the default): utf-8 when every name is valid UTF-8, "
            "else " +
                namesEncodingName(legacyNamesEncoding()))
        ->type_name("ENCODING");
}

// A null quiet or verbose leaves that flag out of the command; verboseWhat is used only when
// verbose is given.
void addCommonOptions(CLI::App* command, bool* quiet, bool* verbose, const char* verboseWhat) {
    command->set_version_flag("--version", std::string("kelp ") + KELP_VERSION);
    if (quiet) command->add_flag("-q,--quiet", *quiet, "no progress and no summary");
    if (verbose) command->add_flag("-v,--verbose", *verbose, verboseWhat);
}

} // namespace kelp::cli
