#pragma once
// The inputs the fast coders are held to the reference on: text, binary records, runs,
// periods, repeated blocks against the length limit, lengths around the offset-width reaches,
// few distinct bytes.

#include "tests/transforms/test_inputs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelp::test {

inline std::vector<uint8_t> periodic(uint32_t period, size_t length, uint32_t seed) {
    std::vector<uint8_t> pattern = randomBytes(period, seed);
    std::vector<uint8_t> bytes(length);
    for (size_t n = 0; n < length; ++n)
        bytes[n] = pattern[n % period];
    return bytes;
}

// A random block, then that block again, then `tail` more bytes: the second copy's match runs
// into the length limit set by the bytes left, for every remainder of the 4-byte steps.
inline std::vector<uint8_t> repeatedBlock(size_t block, size_t tail, uint32_t seed) {
    auto bytes = randomBytes(block, seed);
    bytes = concat(bytes, bytes);
    return concat(bytes, randomBytes(tail, seed + 1));
}

// Text with mutations every few hundred bytes: many medium matches, long chains.
inline std::vector<uint8_t> mutatedText(size_t length, uint32_t seed) {
    auto bytes = textInput(length, seed);
    for (size_t n = 0; n < bytes.size(); n += 1 + nextRandom(seed) % 300)
        bytes[n] = static_cast<uint8_t>(nextRandom(seed));
    return bytes;
}

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
};

inline std::vector<Case> identityCases() {
    std::vector<Case> cases = {
        {"text", textInput(30000, 4)},
        {"mutated text", mutatedText(40000, 6)},
        {"binary records", binaryInput(30000)},
        {"runs", runsInput()},
        {"zeros", std::vector<uint8_t>(7000, 0)},
        {"random (does not pay)", randomBytes(5000, 9)},
        {"text then high bytes", concat(textInput(2500), std::vector<uint8_t>(3000, 0xC8))},
        {"short text", textInput(60, 2)},
        {"eleven bytes", {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
    };
    for (uint32_t period = 1; period <= 16; ++period) {
        // Noise around the periodic stretch, so the walk meets it with a full window behind.
        auto bytes = concat(randomBytes(300, period), periodic(period, 6000, period + 40));
        bytes = concat(concat(bytes, textInput(2000, period)), periodic(period, 3000, period));
        cases.push_back({"period " + std::to_string(period), std::move(bytes)});
    }
    for (size_t tail = 0; tail < 5; ++tail) {
        for (size_t block : {size_t{300}, size_t{1019}, size_t{1021}, size_t{1022}, size_t{1023}}) {
            cases.push_back(
                {"block " + std::to_string(block) + " twice, tail " + std::to_string(tail),
                 repeatedBlock(block, tail, static_cast<uint32_t>(block + tail))});
        }
    }
    // Runs whose lengths straddle the level-0 limit of 1023 and its 4-byte steps.
    for (size_t run = 1018; run <= 1030; ++run) {
        cases.push_back(
            {"run of " + std::to_string(run),
             concat(concat(textInput(200, 3), std::vector<uint8_t>(run, 'x')), textInput(200, 5))});
    }
    for (size_t length : {49151, 49152, 49153, 65535, 65536, 65537}) {
        cases.push_back({"mixed, around the offset-width reaches",
                         concat(mutatedText(length / 2, 11), binaryInput(length - length / 2))});
    }
    cases.push_back({"above 100000 bytes", concat(binaryInput(40000), mutatedText(70000, 3))});
    // Few distinct bytes, zero among them: single bytes copied from every distance up to 14,
    // and the longer chains built, dropped and built again as matches come and go.
    for (uint32_t symbols : {2u, 5u, 15u, 40u}) {
        std::vector<uint8_t> bytes = randomBytes(20000, symbols + 70);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(byte % symbols * 7);
        bytes = concat(concat(bytes, randomBytes(9000, symbols)), textInput(6000, symbols));
        cases.push_back({std::to_string(symbols) + " distinct bytes", std::move(bytes)});
    }
    return cases;
}

} // namespace kelp::test
