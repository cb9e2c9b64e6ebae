#include "transforms/password_cipher.h"

#include <array>
#include <utility>

namespace kelp {

// RC4: the key schedule over the password's bytes, then the keystream XORed in place.
void encipher(uint8_t* buffer, int32_t length, std::string_view password) {
    if (buffer == nullptr || length <= 0) return;

    // Only the first 256 characters reach the key table.
    const size_t keyLength = password.size() < 256 ? password.size() : 256;
    std::array<uint8_t, 256> state{};
    std::array<uint8_t, 256> key{};
    for (size_t x = 0; x < 256; ++x) {
        state[x] = static_cast<uint8_t>(x);
        // An empty password keys with zeros; characters count as unsigned 8-bit codes.
        key[x] = keyLength == 0 ? 0 : static_cast<uint8_t>(password[x % keyLength]);
    }

    uint8_t j = 0;
    for (size_t x = 0; x < 256; ++x) {
        j = static_cast<uint8_t>(j + state[x] + key[x]);
        std::swap(state[x], state[j]);
    }

    uint8_t i = 0;
    j = 0;
    for (int32_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + state[i]);
        std::swap(state[i], state[j]);
        buffer[n] ^= state[static_cast<uint8_t>(state[i] + state[j])];
    }
}

} // namespace kelp
