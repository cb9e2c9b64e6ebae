#pragma once
// Inputs on which a match search without a bound would walk long chains at every position:
// runs of one byte, short periods (every chain then holds every position), periods on either
// side of the chains' prefix lengths and of the windows, runs alternating with noise, random
// bytes, and records of a fixed size whose fields mostly repeat (every record in the window
// then agrees on the first bytes at many positions). The identity tests pack them small;
// bench/pathological.sh packs them large.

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

// Records of `size` bytes (a multiple of 8, 16 or more) whose fields are mostly equal from one
// record to the next: a counter rising by one, a tag that stays for a long while, a field of
// few values, two random bytes, zeros. Every record in a window then agrees with q's on its
// first fields and parts from it at the random ones.
inline std::vector<uint8_t> fixedRecords(uint32_t size, size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes;
    bytes.reserve(length + size);
    uint64_t tag = 0x00000000A1B2C3D4ull;
    for (uint32_t record = 0; bytes.size() < length; ++record) {
        if (nextRandom(seed) % 4096 == 0) ++tag;
        const size_t start = bytes.size();
        appendLe32(bytes, record);
        appendLe32(bytes, static_cast<uint32_t>(tag));
        bytes.push_back(static_cast<uint8_t>(nextRandom(seed) % 3));
        bytes.push_back(static_cast<uint8_t>(nextRandom(seed)));
        bytes.push_back(static_cast<uint8_t>(nextRandom(seed)));
        bytes.resize(start + size, 0);
    }
    bytes.resize(length);
    return bytes;
}

// Relocation-like tuples of three 8-byte little-endian fields: an offset rising by 8, a
// constant type, an addend taken from a few thousand pointers, some of them often.
inline std::vector<uint8_t> relocationRecords(size_t length, uint32_t seed) {
    std::vector<uint64_t> pointers(3000);
    for (uint64_t& pointer : pointers)
        pointer = 0x2C00000u + 8u * (nextRandom(seed) % 0x20000u);
    std::vector<uint8_t> bytes;
    bytes.reserve(length + 24);
    uint64_t offset = 0x358A500u;
    const auto appendLe64 = [&](uint64_t value) {
        appendLe32(bytes, static_cast<uint32_t>(value));
        appendLe32(bytes, static_cast<uint32_t>(value >> 32));
    };
    while (bytes.size() < length) {
        appendLe64(offset);
        appendLe64(8); // the same relocation type throughout
        const uint32_t pick = nextRandom(seed);
        appendLe64(pointers[pick % 4 == 0 ? pick % 16 : pick % pointers.size()]);
        offset += 8;
    }
    bytes.resize(length);
    return bytes;
}

// Relocation tuples as a shared library's section holds them: long stretches of relative ones
// (type 8, an addend from a few thousand pointers) and shorter ones against symbols (types 1
// and 6, a symbol number in the high half of the second field, an addend of 0 or a few bytes),
// the offset rising by 8 inside a stretch and jumping ahead between stretches. The records then
// agree on different fields from stretch to stretch.
inline std::vector<uint8_t> mixedRelocations(size_t length, uint32_t seed) {
    std::vector<uint64_t> pointers(3000);
    for (uint64_t& pointer : pointers)
        pointer = 0x1A00000u + 8u * (nextRandom(seed) % 0x40000u);
    std::vector<uint8_t> bytes;
    bytes.reserve(length + 24);
    uint64_t offset = 0x2D4F0E8u;
    const auto appendLe64 = [&](uint64_t value) {
        appendLe32(bytes, static_cast<uint32_t>(value));
        appendLe32(bytes, static_cast<uint32_t>(value >> 32));
    };
    for (uint32_t stretch = 0; bytes.size() < length; ++stretch) {
        const bool relative = stretch % 3 != 2;
        const uint32_t count = relative ? 20 + nextRandom(seed) % 400 : 1 + nextRandom(seed) % 60;
        const uint64_t type = nextRandom(seed) % 2 == 0 ? 1 : 6;
        for (uint32_t n = 0; n < count && bytes.size() < length; ++n) {
            appendLe64(offset);
            if (relative) {
                appendLe64(8);
                const uint32_t pick = nextRandom(seed);
                appendLe64(pointers[pick % 4 == 0 ? pick % 16 : pick % pointers.size()]);
            } else {
                appendLe64(uint64_t{1 + nextRandom(seed) % 5000} << 32 | type);
                appendLe64(nextRandom(seed) % 4 == 0 ? 8u * (nextRandom(seed) % 8) : 0);
            }
            offset += 8;
        }
        offset += 8u * (nextRandom(seed) % 64);
    }
    bytes.resize(length);
    return bytes;
}

// A table of 8-byte pointers into a few areas, with now and then a null or a small number.
inline std::vector<uint8_t> pointerTable(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes;
    bytes.reserve(length + 8);
    while (bytes.size() < length) {
        const uint32_t pick = nextRandom(seed);
        uint64_t value = 0;
        if (pick % 8 == 0) {
            value = pick % 16 == 0 ? 0 : nextRandom(seed) % 8;
        } else {
            value = 0x1F0000u * (1 + pick % 3) + 16u * (nextRandom(seed) % 0x4000u);
        }
        appendLe32(bytes, static_cast<uint32_t>(value));
        appendLe32(bytes, static_cast<uint32_t>(value >> 32));
    }
    bytes.resize(length);
    return bytes;
}

// Runs of one byte of about `run` bytes (from 7 / 8 to 9 / 8 of it) between about as much
// noise.
inline std::vector<uint8_t> runsAboutNoise(uint32_t run, size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes;
    bytes.reserve(length + 2 * run);
    const uint32_t spread = run / 4 + 1;
    while (bytes.size() < length) {
        bytes.insert(bytes.end(), run - run / 8 + nextRandom(seed) % spread, 'a');
        const uint32_t noise = run - run / 8 + nextRandom(seed) % spread;
        for (uint32_t n = 0; n < noise; ++n)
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
    // Record-shaped data: relocation sections, pointer tables, fixed-size records.
    for (uint32_t size : {16u, 32u, 64u}) {
        inputs.push_back({"records of " + std::to_string(size) + " bytes, mostly equal fields",
                          fixedRecords(size, length, size)});
    }
    inputs.push_back({"relocations (24-byte tuples)", relocationRecords(length, 24)});
    inputs.push_back({"relocations of mixed types", mixedRelocations(length, 25)});
    inputs.push_back({"pointer table", pointerTable(length, 8)});
    inputs.push_back({"runs of about 40, noise of about 40", runsAboutNoise(40, length, 40)});
    return inputs;
}

} // namespace kelp::test
