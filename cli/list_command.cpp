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

// Names are the platform's single-byte text; valid UTF-8 passes, any other byte is taken as
// the code point of the same value, so the output is always valid JSON.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    auto escape = [&](unsigned value) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
        out += buffer;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const size_t length = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
            bool valid = length > 0 && i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.append(text.substr(i, length));
                i += length - 1;
            } else {
                escape(c);
            }
        }
    }
    return out + "\"";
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
