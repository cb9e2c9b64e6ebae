#pragma once
// Generated inputs shared by the compressor tests: text-like, binary-like, runs and noise.
// The frozen outputs in block_compressor_test.cpp depend on these bytes: keep them stable.

#include "transforms/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelp::test {

inline uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
}

// Text-like input: words from a small vocabulary with numbers, in lines.
inline std::vector<uint8_t> textInput(size_t length, uint32_t seed = 1) {
    static const char* const WORDS[] = {"kelp",    "forest", "the", "of",    "package", "tide",
                                        "current", "and",    "a",   "stone", "harbour", "blue"};
    std::string text;
    while (text.size() < length) {
        text += WORDS[nextRandom(seed) % 12];
        text += nextRandom(seed) % 9 == 0 ? ".\n" : " ";
        if (nextRandom(seed) % 17 == 0) text += std::to_string(nextRandom(seed) % 1000) + " ";
    }
    text.resize(length);
    return {text.begin(), text.end()};
}

inline std::vector<uint8_t> randomBytes(size_t length, uint32_t seed = 5) {
    std::vector<uint8_t> bytes(length);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(nextRandom(seed));
    return bytes;
}

// Binary-like input: records of little-endian counters, flags and a few random bytes.
inline std::vector<uint8_t> binaryInput(size_t length) {
    std::vector<uint8_t> bytes;
    uint32_t seed = 3;
    for (uint32_t record = 0; bytes.size() < length; ++record) {
        appendLe32(bytes, record);
        bytes.push_back(record % 3 == 0 ? 0xFF : 0x80);
        bytes.insert(bytes.end(), 3, 0);
        for (int n = 0; n < 4; ++n)
            bytes.push_back(static_cast<uint8_t>(nextRandom(seed) % 4));
    }
    bytes.resize(length);
    return bytes;
}

inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> runsInput() {
    std::vector<uint8_t> bytes;
    uint32_t seed = 11;
    while (bytes.size() < 20000) {
        bytes.insert(bytes.end(), 1 + nextRandom(seed) % 300,
                     static_cast<uint8_t>(nextRandom(seed)));
    }
    return bytes;
}

} // namespace kelp::test
