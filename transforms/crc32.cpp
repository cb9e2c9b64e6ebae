#include "transforms/crc32.h"

#include "transforms/little_endian.h"

#include <array>

// The folding form needs the carry-less multiply of x86-64, and the compiler's way to pick it
// at run time; elsewhere (and on the cross build) the tables do it all.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define CRC_FOLDS 1
#include <immintrin.h>
#else
#define CRC_FOLDS 0
#endif

// The textbook table-driven loop, one byte at a time:
//
//     for each byte b: state = TABLE[(state ^ b) & 0xFF] ^ (state >> 8);
//
// The loop below takes 8 bytes per round ("slicing by 8"): table k gives the effect of a
// byte followed by k zero bytes, so the 8 lookups of one round are independent and the
// state is the XOR of them. It gives the same value as the byte loop for every input; the
// tail and inputs shorter than a round use the byte loop itself.

namespace kelp {
namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr size_t SLICES = 8;

using CrcTables = std::array<std::array<uint32_t, 256>, SLICES>;

// Table 0 holds the reflected CRC of each byte alone; table k that of the byte followed by
// k zero bytes. Computed by the compiler.
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? (c >> 1) ^ CRC32_POLYNOMIAL : c >> 1;
        }
        tables[0][n] = c;
    }
    for (size_t k = 1; k < SLICES; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t previous = tables[k - 1][n];
            tables[k][n] = tables[0][previous & 0xFFu] ^ (previous >> 8);
        }
    }
    return tables;
}

constexpr CrcTables CRC_TABLES = makeCrcTables();

static_assert(CRC_TABLES[0][1] == 0x77073096u && CRC_TABLES[0][255] == 0x2D02EF8Du);

uint32_t crcBytes(uint32_t state, const uint8_t* data, size_t length) {
    for (size_t n = 0; n < length; ++n) {
        state = CRC_TABLES[0][(state ^ data[n]) & 0xFFu] ^ (state >> 8);
    }
    return state;
}

uint32_t crcSliced(uint32_t state, const uint8_t* data, size_t length) {
    const auto& t = CRC_TABLES;
    while (length >= SLICES) {
        const uint32_t low = state ^ loadLe32(data);
        const uint32_t high = loadLe32(data + 4);
        state = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
                t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
                t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
        data += SLICES;
        length -= SLICES;
    }
    return crcBytes(state, data, length);
}

#if CRC_FOLDS
// Carry-less multiplication folds 64 bytes at a time into four 128-bit remainders, then
// into one, then reduces it to 32 bits (Barrett). The constants are x^n mod P for the fold
// distances, bit-reflected as the CRC is: 4 x 128 + 32 and 4 x 128 - 32 bits for the 64-byte
// fold, 128 + 32 and 128 - 32 for the 16-byte one, 64 for the last fold, then P and
// x^64 / P for the reduction. Takes a multiple of 16 bytes, at least 64.
[[gnu::target("pclmul,sse4.1")]] inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried 128 bits further, plus the next 128 bits.
[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

[[gnu::target("pclmul,sse4.1")]] uint32_t crcFolded(uint32_t state, const uint8_t* data,
                                                    size_t length) {
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    length -= 64;
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    while (length >= 64) {
        x1 = fold(x1, k1k2, load(data));
        x2 = fold(x2, k1k2, load(data + 16));
        x3 = fold(x3, k1k2, load(data + 32));
        x4 = fold(x4, k1k2, load(data + 48));
        data += 64;
        length -= 64;
    }
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = fold(x1, k3k4, load(data));
        data += 16;
        length -= 16;
    }
    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00),
                      _mm_srli_si128(x, 4));
    // 64 bits to 32.
    const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), polynomial, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), polynomial, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool cpuFolds() {
    static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return folds;
}
#endif

} // namespace

uint32_t crc32UpdateSliced(uint32_t state, const uint8_t* data, size_t length) {
    return crcSliced(state, data, length);
}

uint32_t crc32Update(uint32_t state, const uint8_t* data, size_t length) {
#if CRC_FOLDS
    // Below a few hundred bytes the set-up costs more than the tables.
    if (length >= 256 && cpuFolds()) {
        const size_t folded = length & ~size_t{15};
        state = crcFolded(state, data, folded);
        data += folded;
        length -= folded;
    }
#endif
    return crcSliced(state, data, length);
}

uint32_t crc32(const uint8_t* data, size_t length) {
    return crc32Final(crc32Update(CRC32_INIT, data, length));
}

} // namespace kelp
