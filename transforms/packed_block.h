#pragma once
// Packed block: a 10-byte header ("QM", unpacked size, blockChecksum) followed by a bit
// stream of 32-bit little-endian words read from bit 31 down. See docs/package-format.md.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelp {

inline constexpr size_t BLOCK_HEADER_SIZE = 10;
inline constexpr uint8_t BLOCK_MAGIC_0 = 0x51; // 'Q'
inline constexpr uint8_t BLOCK_MAGIC_1 = 0x4D; // 'M'

// Bytes added to the coded length of a new-distance match, by distance class.
inline constexpr uint32_t lengthBonus(uint32_t distance) {
    if (distance < 0x80u) return 4;
    if (distance < 0x27Fu) return 0;
    if (distance < 0x37FFu) return 1;
    if (distance < 0x10000u) return 2;
    return 3;
}

struct BlockHeader {
    uint32_t unpackedSize;
    uint32_t checksum; // 0: the expansion is not verified
};

// The block's own checksum, unrelated to CRC-32; 0 for fewer than 4 bytes.
uint32_t blockChecksum(const uint8_t* data, size_t length);

// The header of a block of `length` bytes, or nothing when it is too short or lacks the magic.
std::optional<BlockHeader> readBlockHeader(const uint8_t* block, size_t length);

// Expands a block into a destination of at least unpackedSize bytes. Trusts the block: it
// does not know where the block ends. Answers the bytes written, or 0 on failure.
int32_t unpackBlock(const uint8_t* block, uint8_t* destination);

// Expands a block of `blockLength` bytes into `capacity` bytes of destination. Never reads
// outside the block nor writes outside the destination, whatever the bytes; a damaged block
// answers 0. Use this form for anything read from outside the program.
int32_t unpackBlockBounded(const uint8_t* block, size_t blockLength, uint8_t* destination,
                           size_t capacity);

} // namespace kelp
