#pragma once
// The password cipher: RC4 keyed by the password's bytes (first 256), no bytes dropped.
// Its own inverse. Every call starts a fresh keystream.

#include <cstdint>
#include <string_view>

namespace kelp {

// Enciphers (or deciphers) `length` bytes in place; length <= 0 leaves the buffer alone.
void encipher(uint8_t* buffer, int32_t length, std::string_view password);

} // namespace kelp
