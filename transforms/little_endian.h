/*
 * Converts between unsigned integers and byte sequences with the lowest byte first. The wider
 * fallbacks are composed from the narrower functions, and the append functions go through the
 * stores. Callers must guarantee that the full width is accessible at the pointer, since no bounds
 * are checked.
 */
#pragma once
// Little-endian loads and stores, whatever the machine's own byte order. On a little-endian
// machine each one is a single unaligned access.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelp {

inline uint16_t loadLe16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t value;
        // Copying avoids the alignment and aliasing rules that dereferencing a cast pointer would
        // break.
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        // Bytes 0x34, 0x12 give 0x34 | 0x1200 = 0x1234.
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
}

inline uint32_t loadLe32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        return uint32_t{loadLe16(p)} | uint32_t{loadLe16(p + 2)} << 16;
    }
}

inline uint64_t loadLe64(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        // Widening must precede the shift: shifting a 32-bit value by 32 is undefined.
        return uint64_t{loadLe32(p)} | uint64_t{loadLe32(p + 4)} << 32;
    }
}

inline void storeLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void storeLe32(uint8_t* p, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, sizeof value);
    } else {
        // The cast keeps the low half, so 0x12345678 stores 0x5678 first, then 0x1234.
        storeLe16(p, static_cast<uint16_t>(value));
        storeLe16(p + 2, static_cast<uint16_t>(value >> 16));
    }
}

inline void appendLe16(std::vector<uint8_t>& out, uint16_t value) {
    uint8_t bytes[2];
    storeLe16(bytes, value);
    for (uint8_t byte : bytes)
        out.push_back(byte);
}

inline void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    storeLe32(bytes, value);
    // Growth may reallocate, invalidating pointers into the vector.
    for (uint8_t byte : bytes)
        out.push_back(byte);
}

} // namespace kelp
