#include "core/package_format.h"

#include <cstdio>

namespace kelp {

std::string crcText(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

} // namespace kelp
