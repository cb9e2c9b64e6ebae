#include "transforms/crc32.h"

#include "transforms/little_endian.h"

#include <array>

// The textbook table-driven loop, one byte at a time:
//
//     for each byte b: state = TABLE[(state ^ b) & 0xFF] ^ (state >> 8);
//
// The loop below takes 8 bytes per round ("slicing by 8"): table k gives the effect of a
// byte followed by k zero bytes, so the 8 lookups of one round are independent and the
// state is the XOR of them. It gives the same value as the byte loop for every input; the
// tail and inputs shorter than a round use the byte loop itself.

namespace kelp {
namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr size_t SLICES = 8;

using CrcTables = std::array<std::array<uint32_t, 256>, SLICES>;

// Table 0 holds the reflected CRC of each byte alone; table k that of the byte followed by
// k zero bytes. Computed by the compiler.
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? (c >> 1) ^ CRC32_POLYNOMIAL : c >> 1;
        }
        tables[0][n] = c;
    }
    for (size_t k = 1; k < SLICES; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t previous = tables[k - 1][n];
            tables[k][n] = tables[0][previous & 0xFFu] ^ (previous >> 8);
        }
    }
    return tables;
}

constexpr CrcTables CRC_TABLES = makeCrcTables();

static_assert(CRC_TABLES[0][1] == 0x77073096u && CRC_TABLES[0][255] == 0x2D02EF8Du);

uint32_t crcBytes(uint32_t state, const uint8_t* data, size_t length) {
    for (size_t n = 0; n < length; ++n) {
        state = CRC_TABLES[0][(state ^ data[n]) & 0xFFu] ^ (state >> 8);
    }
    return state;
}

} // namespace

uint32_t crc32Update(uint32_t state, const uint8_t* data, size_t length) {
    const auto& t = CRC_TABLES;
    while (length >= SLICES) {
        const uint32_t low = state ^ loadLe32(data);
        const uint32_t high = loadLe32(data + 4);
        state = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
                t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
                t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
        data += SLICES;
        length -= SLICES;
    }
    return crcBytes(state, data, length);
}

uint32_t crc32(const uint8_t* data, size_t length) {
    return crc32Final(crc32Update(CRC32_INIT, data, length));
}

} // namespace kelp
