#include "transforms/crc32.h"

#include <array>

namespace kelp {
namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

// One entry per byte value: the reflected CRC of that byte alone, computed by the compiler.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? (c >> 1) ^ CRC32_POLYNOMIAL : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CRC_TABLE = makeCrcTable();

static_assert(CRC_TABLE[1] == 0x77073096u && CRC_TABLE[255] == 0x2D02EF8Du);

} // namespace

uint32_t crc32Update(uint32_t state, const uint8_t* data, size_t length) {
    for (size_t n = 0; n < length; ++n) {
        state = CRC_TABLE[(state ^ data[n]) & 0xFFu] ^ (state >> 8);
    }
    return state;
}

uint32_t crc32(const uint8_t* data, size_t length) {
    return crc32Final(crc32Update(CRC32_INIT, data, length));
}

} // namespace kelp
