#pragma once
// CRC-32 of ISO-HDLC / IEEE 802.3: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement. Shown to users as 8 upper-case hex digits.

#include <cstddef>
#include <cstdint>

namespace kelp {

// CRC-32 of `length` bytes at `data`.
uint32_t crc32(const uint8_t* data, size_t length);

// Streaming form: start with CRC32_INIT, feed pieces, finish with crc32Final.
inline constexpr uint32_t CRC32_INIT = 0xFFFFFFFFu;
uint32_t crc32Update(uint32_t state, const uint8_t* data, size_t length);
// The same by the tables alone, whatever the processor offers: the yardstick of the tests.
uint32_t crc32UpdateSliced(uint32_t state, const uint8_t* data, size_t length);
inline constexpr uint32_t crc32Final(uint32_t state) {
    return ~state;
}

} // namespace kelp
