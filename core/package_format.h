#pragma once
// The package file: entry count, tag line, entry table, data area. See docs/package-format.md.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelp {

// "Kelp", the byte 0xA9, "Copper Fern Industries": 27 bytes, then CR LF.
inline constexpr std::string_view PACKAGE_TAG = "Kelp\xA9"
                                                "Copper Fern Industries";
inline constexpr size_t PACKAGE_HEADER_SIZE = 4 + PACKAGE_TAG.size() + 2; // 33

inline constexpr uint8_t KIND_STORED = 0;
inline constexpr uint8_t KIND_PACKED = 1;

// An empty file goes in as one space byte, never enciphered.
inline constexpr uint8_t PLACEHOLDER_BYTE = 0x20;
inline constexpr uint32_t PLACEHOLDER_CRC = 0xE96CCF45u;

// Sizes and offsets are 32-bit: the data area holds at most this many bytes.
inline constexpr uint64_t DATA_AREA_LIMIT = 0xFFFFFFFFu;
// The largest file a package takes (sizes are kept as signed 32-bit values).
inline constexpr uint64_t FILE_SIZE_LIMIT = 0x7FFFFFFFu;

// One record of the entry table.
struct PackageEntry {
    uint8_t kind = KIND_STORED;
    std::string name;
    std::string folder; // as stored: each folder name followed by '\'
    uint32_t sourceSize = 0;
    uint32_t storedSize = 0;
    uint32_t offset = 0; // from the first byte of the data area
    uint32_t crc = 0;
};

// True for a record that is exactly the empty-file placeholder (given its one stored byte).
inline bool isPlaceholder(uint8_t kind, uint32_t sourceSize, uint32_t storedSize, uint32_t crc,
                          uint8_t storedByte) {
    return kind == KIND_STORED && sourceSize == 1 && storedSize == 1 && crc == PLACEHOLDER_CRC &&
           storedByte == PLACEHOLDER_BYTE;
}

// A CRC-32 as shown to users: 8 upper-case hex digits.
std::string crcText(uint32_t crc);

inline constexpr std::string_view PACKAGE_EXTENSION = ".bin";

// A package name typed without the extension gets it; ".bin" in any letter case counts as there.
std::string withPackageExtension(std::string path);

} // namespace kelp
