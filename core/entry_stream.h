#pragma once
// One entry of a package read as a seekable stream, for programs that read entries in pieces:
// a packed entry expands through a buffer of its window and a chunk, never whole, whatever its
// size.
//
// The CRC-32 covers the whole entry, so it is proven only when the reading reaches the end:
// the read that takes the last byte fails when the entry is damaged (or deciphered with the
// wrong password), and the bytes read before it are not proven. An entry of at most WHOLE
// bytes is read and checked whole on the first read, so it never hands out a byte unproven.
//
// Threads: streams of one reader may be used on different threads at once (only their reads
// of the package take turns); one stream is used by one thread at a time. The reader must
// outlive its streams, and its changing calls (readNamesAs, setEntrySizeLimit, a move) must
// not overlap a stream's calls.

#include "core/package_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelp {

class StoredEntryStream;

class EntryStream {
  public:
    // Entry `index` of the reader, deciphered with the password when one is given, under the
    // reader's entry size limit. Null with `error` set when it cannot be opened: NO_SUCH_ENTRY,
    // TOO_LARGE, NO_MEMORY. Nothing is read until the first read.
    static std::unique_ptr<EntryStream> open(const PackageReader& reader, size_t index,
                                             const std::optional<std::string>& password,
                                             EntryError& error);
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Up to capacity bytes at the position into buffer; `size` says how many, 0 only at the
    // end of the entry (or for a capacity of 0). A failure gives no bytes, leaves the position
    // where it was, and is answered again by every read until a seek.
    EntryError read(void* buffer, size_t capacity, size_t& size);

    // Moves the position to offset, 0 to size(); false past the end. Nothing is read here: the
    // next read gets there, forward by expanding on, backward within the piece in hand for
    // free, and otherwise by starting again from the entry's first byte.
    bool seek(uint64_t offset);

    uint64_t tell() const { return position_; }
    // The entry's length: its expanded size, 0 for the empty-file placeholder.
    uint64_t size() const { return size_; }

    // Entries up to this size are read whole on the first read: the stream's buffer would
    // hold all of them anyway.
    static constexpr size_t WHOLE = size_t(1) << 20;

    // How many times the stream started the entry again from its first byte (for tests and
    // benchmarks of seeking).
    unsigned restarts() const { return restarts_; }

  private:
    EntryStream(const PackageReader& reader, size_t index,
                const std::optional<std::string>& password, uint64_t size);
    EntryError restart();
    EntryError readWhole();
    EntryError nextPiece();
    EntryError finish();
    EntryError fail(EntryError error, uint64_t position, size_t& size);

    const PackageReader& reader_;
    size_t index_;
    std::optional<std::string> password_;
    uint64_t size_;
    uint64_t position_ = 0;
    std::unique_ptr<StoredEntryStream> stream_;
    // The piece in hand: bytes [pieceStart_, pieceStart_ + pieceSize_) of the entry.
    const uint8_t* piece_ = nullptr;
    size_t pieceSize_ = 0;
    uint64_t pieceStart_ = 0;
    bool ended_ = false;               // the stream gave every byte and its answer was NONE
    std::unique_ptr<uint8_t[]> whole_; // an entry of at most WHOLE bytes, once read and proven
    std::optional<EntryError> error_;
    unsigned restarts_ = 0;
};

} // namespace kelp
