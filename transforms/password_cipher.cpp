#include "transforms/password_cipher.h"

namespace kelp {

// RC4: the key schedule over the password's bytes, then the keystream XORed in place. The
// state is held in 32-bit cells: every value stays below 256, but whole-word loads and
// stores avoid the partial-register merges of byte cells in the keystream loop, which is
// a serial chain of dependent loads and is the whole cost.
PasswordCipher::PasswordCipher(std::string_view password) {
    // Only the first 256 characters reach the key table.
    const size_t keyLength = password.size() < 256 ? password.size() : 256;
    for (uint32_t x = 0; x < 256; ++x)
        state_[x] = x;
    uint32_t j = 0;
    for (size_t x = 0; x < 256; ++x) {
        // An empty password keys with zeros; characters count as unsigned 8-bit codes.
        const uint32_t key = keyLength == 0 ? 0 : static_cast<uint8_t>(password[x % keyLength]);
        j = (j + state_[x] + key) & 0xFFu;
        const uint32_t swap = state_[x];
        state_[x] = state_[j];
        state_[j] = swap;
    }
}

void PasswordCipher::apply(uint8_t* buffer, size_t length) {
    // Local copies keep the loop's chain in registers.
    uint32_t i = i_, j = j_;
    for (size_t n = 0; n < length; ++n) {
        i = (i + 1) & 0xFFu;
        const uint32_t si = state_[i];
        j = (j + si) & 0xFFu;
        const uint32_t sj = state_[j];
        state_[i] = sj;
        state_[j] = si;
        buffer[n] ^= static_cast<uint8_t>(state_[(si + sj) & 0xFFu]);
    }
    i_ = i;
    j_ = j;
}

void encipher(uint8_t* buffer, int32_t length, std::string_view password) {
    if (buffer == nullptr || length <= 0) return;
    PasswordCipher(password).apply(buffer, static_cast<size_t>(length));
}

} // namespace kelp
