#pragma once
// One entry of a package read as a stream: its stored bytes read from the package in pieces,
// deciphered, a packed block expanded through a buffer of its window and a chunk, and the
// CRC-32 checked at the end. Every reader of entries goes this way, so that memory does not
// grow with the entry.

#include "core/package_format.h"
#include "core/package_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelp {

class BlockStream;
class PasswordCipher;

class StoredEntryStream {
  public:
    // Reads exactly count bytes at a position of the package; false when it cannot. Called
    // on the thread that calls next(), one call at a time.
    using ReadAt = std::function<bool(uint64_t position, uint8_t* buffer, size_t count)>;

    // The entry `record` whose stored bytes start at `start` in the package. An empty-file
    // placeholder gives no bytes; an entry expanding past sizeLimit is refused (TOO_LARGE).
    StoredEntryStream(ReadAt readAt, const PackageEntry& record, uint64_t start,
                      const std::optional<std::string>& password, uint64_t sizeLimit,
                      bool emptyFile);
    ~StoredEntryStream();
    StoredEntryStream(const StoredEntryStream&) = delete;
    StoredEntryStream& operator=(const StoredEntryStream&) = delete;

    // The next piece of the entry's bytes, valid until the next call: NONE with at least one
    // byte; NONE with none once every byte was given and the entry checked; otherwise why it
    // failed, which later calls answer again. The CRC-32 covers the whole entry, so nothing
    // handed over counts until the end: a receiver holds it back until then. Where a block
    // is damaged and its CRC-32 fails as well, the answer is CRC_MISMATCH, as it is for a
    // reader that checks the CRC before expanding.
    EntryError next(const uint8_t*& piece, size_t& size);

    // Before the first next(): an entry whose whole bytes fit `capacity` is read or expanded
    // straight into `destination` where it can be, its pieces then lying there in order.
    void setDestination(uint8_t* destination, size_t capacity) {
        destination_ = destination;
        destinationCapacity_ = capacity;
    }

    // Instead of next(): reads the stored bytes for their CRC-32 alone, without expanding:
    // NONE when it matches (or for the placeholder), CRC_MISMATCH, READ_FAILED.
    EntryError checkStoredBytes();

    // The entry's bytes given so far.
    uint64_t delivered() const { return delivered_; }

    // A stored entry goes in pieces of this size.
    static constexpr size_t PIECE = size_t(1) << 20;

  private:
    class Input;
    EntryError settle(EntryError error);
    EntryError nextStored(const uint8_t*& piece, size_t& size);
    EntryError nextPacked(const uint8_t*& piece, size_t& size);

    PackageEntry record_;
    uint64_t sizeLimit_;
    bool emptyFile_;
    std::unique_ptr<Input> input_;
    std::unique_ptr<BlockStream> block_;
    std::unique_ptr<uint8_t[]> piece_;
    uint8_t* destination_ = nullptr;
    size_t destinationCapacity_ = 0;
    uint64_t delivered_ = 0;
    bool started_ = false;
    std::optional<EntryError> final_;
};

} // namespace kelp
