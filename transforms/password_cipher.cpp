#include "transforms/password_cipher.h"

#include <array>
#include <cstddef>

namespace kelp {

// RC4: the key schedule over the password's bytes, then the keystream XORed in place. The
// state is held in 32-bit cells: every value stays below 256, but whole-word loads and
// stores avoid the partial-register merges of byte cells in the keystream loop, which is
// a serial chain of dependent loads and is the whole cost.
void encipher(uint8_t* buffer, int32_t length, std::string_view password) {
    if (buffer == nullptr || length <= 0) return;

    // Only the first 256 characters reach the key table.
    const size_t keyLength = password.size() < 256 ? password.size() : 256;
    std::array<uint32_t, 256> state{};
    for (uint32_t x = 0; x < 256; ++x)
        state[x] = x;

    uint32_t j = 0;
    for (size_t x = 0; x < 256; ++x) {
        // An empty password keys with zeros; characters count as unsigned 8-bit codes.
        const uint32_t key = keyLength == 0 ? 0 : static_cast<uint8_t>(password[x % keyLength]);
        j = (j + state[x] + key) & 0xFFu;
        const uint32_t swap = state[x];
        state[x] = state[j];
        state[j] = swap;
    }

    uint32_t i = 0;
    j = 0;
    const auto count = static_cast<size_t>(length);
    for (size_t n = 0; n < count; ++n) {
        i = (i + 1) & 0xFFu;
        const uint32_t si = state[i];
        j = (j + si) & 0xFFu;
        const uint32_t sj = state[j];
        state[i] = sj;
        state[j] = si;
        buffer[n] ^= static_cast<uint8_t>(state[(si + sj) & 0xFFu]);
    }
}

} // namespace kelp
