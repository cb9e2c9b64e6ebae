#include "cli/private_files.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace kelp::cli {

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
    if (cut == 0) return path.substr(0, 1);
    return path.substr(0, cut);
}

FileHandle PrivateFiles::createWrite(const std::string& path) {
    // The data file holds the packed files' bytes: the owner's eyes only. The temporary
    // package becomes the output file, so it gets the access a new file normally has.
    if (path == dataPath_) return inner_.createNew(path, CreateAccess::PRIVATE);
    if (path == packagePath_) return inner_.createNew(path, CreateAccess::SHARED);
    return inner_.createWrite(path);
}

} // namespace kelp::cli
