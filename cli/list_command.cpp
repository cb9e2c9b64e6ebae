/*
 * Prints the entries of one or more packages, as a table or as JSON. runList opens the packages in
 * turn and hands each one that opened to listOne, which reads the entries through the package's
 * reader and writes to standard output with printf. A package that does not open sets the exit
 * status but does not keep the later ones from being listed.
 */
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/package_input.h"

#include <cstdio>
#include <string>

namespace kelp::cli {
namespace {

// The entry's path as programs outside the package write it: folders joined with '/'.
std::string slashPath(const PackageEntry& e) {
    // No separator is put between the two, so the folder has to end with its own: 'docs\' and
    // 'a.txt' give 'docs/a.txt'.
    std::string path = e.folder + e.name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string hexText(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Taken as unsigned, because a byte such as 0xE9 could be negative as a plain char and index
    // outside digits; here it gives 'e9'.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

const char* kindName(const PackageReader& reader, size_t i) {
    // Asked before the kind, so an empty file shows as empty whichever kind its entry has.
    if (reader.isEmptyFile(i)) return "empty";
    return reader.entries()[i].kind == KIND_PACKED ? "packed" : "stored";
}

void listOne(const OpenedPackage& package, const ListOptions& options) {
    const bool json = options.json, quiet = options.quiet;
    const PackageReader* reader = &*package.reader;
    const auto& entries = reader->entries();

    // This branch returns by itself, so quiet and verbose change nothing in the JSON.
    if (json) {
        std::printf("{\"package\": %s, \"names\": \"%s\", \"entries\": [",
                    jsonString(package.shown).c_str(),
                    namesEncodingName(reader->namesEncoding()).c_str());
        for (size_t i = 0; i < entries.size(); ++i) {
            const PackageEntry& e = entries[i];
            const bool empty = reader->isEmptyFile(i);
            // The stored bytes, in hex, where they are not the decoded text's own.
            std::string stored;
            // One differing half is enough to print both hex fields.
            if (reader->storedFolder(i) != e.folder || reader->storedName(i) != e.name)
                stored = ", \"stored_folder_hex\": \"" + hexText(reader->storedFolder(i)) +
                         "\", \"stored_name_hex\": \"" + hexText(reader->storedName(i)) + "\"";
            std::printf("%s\n  {\"folder\": %s, \"name\": %s, \"path\": %s, \"kind\": \"%s\", "
                        "\"original\": %u, \"stored\": %u, \"offset\": %u, \"crc32\": "
                        "\"%s\"%s}",
                        i ? "," : "", jsonString(e.folder).c_str(), jsonString(e.name).c_str(),
                        jsonString(slashPath(e)).c_str(), kindName(*reader, i),
                        empty ? 0u : e.sourceSize, e.storedSize, e.offset, crcText(e.crc).c_str(),
                        stored.c_str());
        }
        std::printf("%s]}\n", entries.empty() ? "" : "\n");
        return;
    }

    if (!quiet) {
        std::printf("%-6s  %10s  %10s  %6s  %-8s  ", "kind", "original", "stored", "saved",
                    "crc32");
        if (options.verbose) std::printf("%10s  ", "offset");
        std::printf("path\n");
    }
    // Wider than the 32-bit sizes of the entries, whose sum can pass 4 GiB.
    uint64_t original = 0, stored = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackageEntry& e = entries[i];
        const bool empty = reader->isEmptyFile(i);
        const uint32_t size = empty ? 0 : e.sourceSize;
        // Space saved, as gzip -l counts it: 0% for an entry stored as it was.
        char saved[16] = "-";
        // 1000 bytes stored in 400 give 60.0%, and an entry that grew gives a negative figure.
        // Size 0 keeps the '-' and avoids a division by zero.
        if (size) std::snprintf(saved, sizeof saved, "%.1f%%", 100.0 - 100.0 * e.storedSize / size);
        std::printf("%-6s  %10u  %10u  %6s  %-8s  ", kindName(*reader, i), size, e.storedSize,
                    saved, crcText(e.crc).c_str());
        if (options.verbose) std::printf("%10u  ", e.offset);
        std::printf("%s\n", printable(e.folder + e.name).c_str());
        original += size;
        stored += e.storedSize;
    }
    if (!quiet)
        std::printf("%s, %s in %llu stored\n", counted(entries.size(), "entry", "entries").c_str(),
                    counted(original, "byte", "bytes").c_str(),
                    static_cast<unsigned long long>(stored));
}

} // namespace

// Several packages: each under a heading of its own (with --json, one object per line).
int runList(const ListOptions& options) {
    int status = EXIT_OK;
    bool first = true;
    for (const std::string& path : options.packages) {
        const std::unique_ptr<OpenedPackage> package = openPackage(path, options.names);
        if (!package) {
            status = EXIT_FAILED;
            continue;
        }
        if (options.packages.size() > 1 && !options.json && !options.quiet)
            std::printf("%s%s:\n", first ? "" : "\n", printable(package->shown).c_str());
        // Set only after a package has opened, so a failed one before it leaves no blank line
        // above the first heading.
        first = false;
        listOne(*package, options);
    }
    return status;
}

} // namespace kelp::cli
