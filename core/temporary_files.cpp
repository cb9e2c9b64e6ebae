/*
 * Makes random file names and works out the folders they can go in; the functions share no state,
 * and none of them creates a file or checks that a folder exists.
 */
#include "core/temporary_files.h"

#include "core/file_services.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace kelp {

std::string uniqueName(const std::string& prefix, const std::string& suffix) {
    std::random_device random;
    const uint64_t value = (uint64_t{random()} << 32) ^ random();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
    return prefix + hex + suffix;
}

std::string temporaryFolder() {
#ifdef _WIN32
    for (const char* name : {"TMP", "TEMP"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return ".";
#else
    if (const char* value = std::getenv("TMPDIR"); value && *value) return value;
    return "/tmp";
#endif
}

std::string folderOf(const std::string& path) {
    const size_t cut = path.find_last_of(NATIVE_SEPARATOR == '/' ? "/" : "/\\");
    if (cut == std::string::npos) return ".";
    // Here the last separator is the leading one, so "/a" gives "/"; the general case below would
    // give an empty string.
    if (cut == 0) return path.substr(0, 1);
    return path.substr(0, cut);
}

} // namespace kelp
