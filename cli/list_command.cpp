#include "cli/commands.h"
#include "cli/messages.h"
#include "core/package_reader.h"

#include <cstdio>

namespace kelp::cli {
namespace {

const char* kindName(const PackageReader& reader, size_t i) {
    if (reader.isEmptyFile(i)) return "empty";
    return reader.entries()[i].kind == KIND_PACKED ? "packed" : "stored";
}

} // namespace

int runList(const ListOptions& options) {
    PackageProblem problem;
    auto reader = PackageReader::openFile(options.package, problem);
    if (!reader) return failure(options.package, problem.message);
    const auto& entries = reader->entries();

    if (options.json) {
        std::printf("{\"package\": %s, \"entries\": [", jsonString(options.package).c_str());
        for (size_t i = 0; i < entries.size(); ++i) {
            const PackageEntry& e = entries[i];
            const bool empty = reader->isEmptyFile(i);
            std::printf("%s\n  {\"folder\": %s, \"name\": %s, \"kind\": \"%s\", \"original\": %u, "
                        "\"stored\": %u, \"offset\": %u, \"crc32\": \"%s\"}",
                        i ? "," : "", jsonString(e.folder).c_str(), jsonString(e.name).c_str(),
                        kindName(*reader, i), empty ? 0u : e.sourceSize, e.storedSize, e.offset,
                        crcText(e.crc).c_str());
        }
        std::printf("%s]}\n", entries.empty() ? "" : "\n");
        return EXIT_OK;
    }

    std::printf("%-6s  %10s  %10s  %6s  %-8s  %s\n", "kind", "original", "stored", "ratio", "crc32",
                "path");
    uint64_t original = 0, stored = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackageEntry& e = entries[i];
        const bool empty = reader->isEmptyFile(i);
        const uint32_t size = empty ? 0 : e.sourceSize;
        char ratio[16] = "-";
        if (size) std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * e.storedSize / size);
        std::printf("%-6s  %10u  %10u  %6s  %-8s  %s\n", kindName(*reader, i), size, e.storedSize,
                    ratio, crcText(e.crc).c_str(), printable(e.folder + e.name).c_str());
        original += size;
        stored += e.storedSize;
    }
    std::printf("%zu entries, %llu bytes in %llu stored\n", entries.size(),
                static_cast<unsigned long long>(original), static_cast<unsigned long long>(stored));
    return EXIT_OK;
}

} // namespace kelp::cli
