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

// Runs whose ends the search indexes: runs of `runBytes` (taken in turn) of `shortest` to
// `longest` bytes, each followed by one of `afterCount` bytes and then 0 to `noiseLongest`
// bytes from an alphabet of `noiseAlphabet`. Small alphabets make many runs of one length end
// alike, so that matches go on past the run by a few bytes or many.
struct RunShape {
    std::string name;
    std::vector<uint8_t> runBytes;
    uint32_t shortest, longest;
    uint32_t afterCount;
    uint32_t noiseLongest, noiseAlphabet;
};

inline std::vector<uint8_t> shapedRuns(const RunShape& shape, size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes;
    bytes.reserve(length + shape.longest + shape.noiseLongest + 1);
    for (size_t n = 0; bytes.size() < length; ++n) {
        const uint8_t run = shape.runBytes[n % shape.runBytes.size()];
        bytes.insert(bytes.end(),
                     shape.shortest + nextRandom(seed) % (shape.longest - shape.shortest + 1), run);
        // After the run: a byte other than the run's, from a few.
        uint8_t after = static_cast<uint8_t>('0' + nextRandom(seed) % shape.afterCount);
        if (after == run) after = static_cast<uint8_t>(after + 64);
        bytes.push_back(after);
        const uint32_t noise = nextRandom(seed) % (shape.noiseLongest + 1);
        for (uint32_t k = 0; k < noise; ++k)
            bytes.push_back(static_cast<uint8_t>('A' + nextRandom(seed) % shape.noiseAlphabet));
    }
    bytes.resize(length);
    return bytes;
}

inline std::vector<RunShape> runShapes() {
    const std::vector<uint8_t> a = {'a'};
    return {
        {"runs of 8 to 24, few bytes after", a, 8, 24, 2, 6, 4},
        {"runs of 8, random noise", a, 8, 8, 256, 8, 256},
        {"runs of 12, few bytes after", a, 12, 12, 3, 3, 2},
        {"runs of 16, one byte after", a, 16, 16, 1, 5, 3},
        {"runs of 23 to 25, random noise", a, 23, 25, 256, 12, 256},
        {"runs of 40, short noise", a, 40, 40, 4, 2, 8},
        {"runs of 6 to 90, long noise", a, 6, 90, 8, 60, 20},
        {"runs of two bytes", {'a', 'b'}, 7, 30, 3, 3, 4},
        {"runs of zeros and 0xFF", {0, 0xFF}, 8, 70, 2, 4, 3},
    };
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
