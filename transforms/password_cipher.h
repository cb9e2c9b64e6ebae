#pragma once
// The password cipher: RC4 keyed by the password's bytes (first 256), no bytes dropped.
// Its own inverse. Every call of encipher starts a fresh keystream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelp {

// Enciphers (or deciphers) `length` bytes in place; length <= 0 leaves the buffer alone.
void encipher(uint8_t* buffer, int32_t length, std::string_view password);

// The same keystream taken in pieces: applying it to a buffer's pieces one after another
// gives what encipher gives on the whole buffer.
class PasswordCipher {
  public:
    explicit PasswordCipher(std::string_view password);
    void apply(uint8_t* buffer, size_t length);

  private:
    std::array<uint32_t, 256> state_{};
    uint32_t i_ = 0, j_ = 0;
};

} // namespace kelp
