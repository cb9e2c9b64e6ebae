#pragma once
// Inputs on which a match search without a bound would walk long chains at every position:
// runs of one byte, short periods (every chain then holds every position), periods on either
// side of the chains' prefix lengths and of the windows, runs alternating with noise, and
// random bytes. The identity tests pack them small; bench/pathological.sh packs them large.

#include "tests/transforms/test_inputs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelp::test {

struct NamedInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

// `length` bytes of `pattern` over and over.
inline std::vector<uint8_t> repeatPattern(const std::vector<uint8_t>& pattern, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t n = 0; n < length; ++n)
        bytes[n] = pattern[n % pattern.size()];
    return bytes;
}

// Runs of `run` equal bytes, each followed by `noise` random bytes.
inline std::vector<uint8_t> runsAndNoise(size_t run, size_t noise, size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes;
    bytes.reserve(length + run + noise);
    while (bytes.size() < length) {
        bytes.insert(bytes.end(), run, static_cast<uint8_t>('a'));
        for (size_t n = 0; n < noise; ++n)
            bytes.push_back(static_cast<uint8_t>(nextRandom(seed)));
    }
    bytes.resize(length);
    return bytes;
}

// Periods of the table: 2..64, and a period on either side of each chain prefix length (all
// within 2..64), of the distance-1 stop (63, 65) and of the windows a level can ask for.
inline std::vector<uint32_t> pathologicalPeriods() {
    std::vector<uint32_t> periods;
    for (uint32_t period = 2; period <= 64; ++period)
        periods.push_back(period);
    for (uint32_t period : {65u, 1023u, 1025u, 4095u, 4097u, 32767u, 32769u, 65535u, 65537u})
        periods.push_back(period);
    return periods;
}

// The table, each input `length` bytes long.
inline std::vector<NamedInput> pathologicalInputs(size_t length) {
    std::vector<NamedInput> inputs;
    inputs.push_back({"run of one byte", std::vector<uint8_t>(length, 'a')});
    inputs.push_back({"run of zeros", std::vector<uint8_t>(length, 0)});
    for (uint32_t period : pathologicalPeriods()) {
        if (period >= length) continue;
        inputs.push_back({"period " + std::to_string(period),
                          repeatPattern(randomBytes(period, period), length)});
    }
    inputs.push_back({"period 2 of text", repeatPattern({'a', 'b'}, length)});
    inputs.push_back({"period 3 of text", repeatPattern({'a', 'b', 'c'}, length)});
    struct Mix {
        size_t run, noise;
    };
    for (const Mix mix : {Mix{8, 8}, Mix{32, 32}, Mix{64, 64}, Mix{100, 100}, Mix{300, 30},
                          Mix{1000, 1000}, Mix{4000, 100}, Mix{70000, 1000}}) {
        inputs.push_back(
            {"runs of " + std::to_string(mix.run) + ", noise of " + std::to_string(mix.noise),
             runsAndNoise(mix.run, mix.noise, length, static_cast<uint32_t>(mix.run))});
    }
    inputs.push_back({"random", randomBytes(length, 77)});
    return inputs;
}

} // namespace kelp::test
