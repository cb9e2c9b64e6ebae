#pragma once
// The four kelp commands. Each answers an exit code and has reported its own errors.

#include "cli/password_source.h"
#include "core/file_services.h"
#include "core/package_builder.h"

#include <cstdio>

#include <cstdint>
#include <string>
#include <vector>

namespace kelp::cli {

struct PackOptions {
    std::string folder;
    std::string output;
    int32_t level = 9;
    bool optimal = false; // --optimal: the optimal parser instead of the level
    uint32_t window = 0;  // --window: the whole block format with this window; 0: level-9 readers
    bool noSubFolders = false;
    std::vector<std::string> excludes;
    PasswordOptions password;
    bool quiet = false;
    unsigned jobs = 1;       // files packed at once (kelp's option defaults to the machine's cores)
    bool verbose = false;    // -v: each file named as it goes in
    bool sortByName = false; // --sort name
    bool strict = false; // vanished or changed files and dangling links fail the pack
    bool update = false; // --update: unchanged entries of the existing package kept
    NamesEncoding names = defaultNamesEncoding(); // --names
};

struct ListOptions {
    std::vector<std::string> packages; // "-": standard input
    bool json = false;
    bool quiet = false;   // no heading and no summary line
    bool verbose = false; // each entry's offset in the data area too
    std::optional<NamesEncoding> names; // --names; none: auto
};

// What an extraction or a verification may expand to in all, unless --max-size says otherwise.
inline constexpr uint64_t DEFAULT_MAX_SIZE = uint64_t(16) << 30;

struct VerifyOptions {
    std::vector<std::string> packages; // "-": standard input
    bool quiet = false;   // no summary line
    bool verbose = false; // each entry named as it is checked
    PasswordOptions password;
    uint64_t maxSize = DEFAULT_MAX_SIZE;
    unsigned jobs = 1; // entries checked at once
    std::optional<NamesEncoding> names; // --names; none: auto
};

struct ExtractOptions {
    std::string package;
    std::string folder = ".";
    std::vector<std::string> entries;
    PasswordOptions password;
    bool force = false;
    bool toStdout = false; // -O: the entries' bytes to standard output, no files
    bool quiet = false;    // no summary line
    bool verbose = false;  // each file named as it is written
    uint64_t maxSize = DEFAULT_MAX_SIZE;
    unsigned jobs = 1; // entries expanded at once
    std::optional<NamesEncoding> names; // --names; none: auto
};

// files and limits are the platform's and the format's; tests put their own in.
int runPack(const PackOptions& options, FileServices& files = nativeFileServices(),
            const BuildLimits& limits = {});
int runList(const ListOptions& options);
int runVerify(const VerifyOptions& options);
int runExtract(const ExtractOptions& options);

} // namespace kelp::cli
