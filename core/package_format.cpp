/*
 * Gives a CRC its printed form and completes package names that lack the extension.
 */
#include "core/package_format.h"

#include <cstdio>

namespace kelp {

std::string crcText(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

std::string withPackageExtension(std::string path) {
    const size_t length = PACKAGE_EXTENSION.size();
    // A path shorter than the extension leaves the tail empty, so it counts as lacking it.
    std::string tail = path.size() >= length ? path.substr(path.size() - length) : "";
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail != PACKAGE_EXTENSION) path += PACKAGE_EXTENSION;
    return path;
}

} // namespace kelp
