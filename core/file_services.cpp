/*
 * Small writers that turn an integer, a byte or a text line into bytes and pass them on in a
 * single write() call, whose answer they return.
 */
#include "core/file_services.h"

#include "transforms/little_endian.h"

namespace kelp {

bool writeU32(FileServices& files, FileHandle file, uint32_t value) {
    uint8_t bytes[4];
    storeLe32(bytes, value);
    return files.write(file, bytes, sizeof bytes);
}

bool writeByte(FileServices& files, FileHandle file, uint8_t value) {
    return files.write(file, &value, 1);
}

bool writeTextLine(FileServices& files, FileHandle file, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return files.write(file, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

} // namespace kelp
