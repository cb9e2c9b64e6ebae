#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/size_limit.h"
#include "core/package_reader.h"

#include <cstdio>

namespace kelp::cli {

int runVerify(const VerifyOptions& options) {
    const PasswordResult password = obtainPassword(options.password, "verify");
    if (password.exitCode) return password.exitCode;
    PackageProblem problem;
    auto reader = PackageReader::openFile(options.package, problem);
    if (!reader) return failure(options.package, problem.message);
    std::vector<size_t> all(reader->entries().size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    if (int status = checkExpansion(options.package, *reader, all, options.maxSize)) return status;

    size_t failed = 0;
    for (size_t i = 0; i < reader->entries().size(); ++i) {
        const PackageEntry& e = reader->entries()[i];
        EntryData data;
        const EntryError error = reader->extract(i, password.password, data);
        if (error == EntryError::NONE) continue;
        ++failed;
        failure(options.package + ": " + e.folder + e.name, describe(error));
    }
    if (failed) {
        std::fprintf(stderr, "kelp: %s: %zu of %zu entries failed\n",
                     printable(options.package).c_str(), failed, reader->entries().size());
        return EXIT_FAILED;
    }
    std::printf("%s: all %zu entries verified\n", printable(options.package).c_str(),
                reader->entries().size());
    return EXIT_OK;
}

} // namespace kelp::cli
