#include "core/entry_stream.h"

#include "core/stored_entry_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelp {

std::unique_ptr<EntryStream> EntryStream::open(const PackageReader& reader, size_t index,
                                               const std::optional<std::string>& password,
                                               EntryError& error) {
    error = EntryError::NONE;
    if (index >= reader.entries().size()) {
        error = EntryError::NO_SUCH_ENTRY;
        return nullptr;
    }
    const bool empty = reader.isEmptyFile(index);
    const uint64_t size = empty ? 0 : reader.entries()[index].sourceSize;
    if (size > reader.entrySizeLimit()) {
        error = EntryError::TOO_LARGE;
        return nullptr;
    }
    try {
        return std::unique_ptr<EntryStream>(new EntryStream(reader, index, password, size));
    } catch (const std::bad_alloc&) {
        error = EntryError::NO_MEMORY;
        return nullptr;
    }
}

EntryStream::EntryStream(const PackageReader& reader, size_t index,
                         const std::optional<std::string>& password, uint64_t size)
    : reader_(reader), index_(index), password_(password), size_(size) {}

EntryStream::~EntryStream() {
    stream_.reset();
    if (password_) {
        volatile char* bytes = password_->data();
        for (size_t i = 0; i < password_->size(); ++i)
            bytes[i] = 0;
    }
}

// Back to the entry's first byte, with a stream of its own.
EntryError EntryStream::restart() {
    stream_.reset();
    piece_ = nullptr;
    pieceSize_ = 0;
    pieceStart_ = 0;
    ended_ = false;
    try {
        stream_ = reader_.openStream(index_, password_);
    } catch (const std::bad_alloc&) {
        return EntryError::NO_MEMORY;
    }
    if (!stream_) return EntryError::NO_SUCH_ENTRY;
    ++restarts_;
    return EntryError::NONE;
}

// The next piece from the stream; an end before the entry's size is a damaged entry.
EntryError EntryStream::nextPiece() {
    pieceStart_ += pieceSize_;
    piece_ = nullptr;
    pieceSize_ = 0;
    const uint8_t* piece = nullptr;
    size_t n = 0;
    const EntryError error = stream_->next(piece, n);
    if (error != EntryError::NONE) return error;
    if (n == 0 || n > size_ - pieceStart_) return EntryError::BAD_BLOCK; // no stream gives that
    piece_ = piece;
    pieceSize_ = n;
    return EntryError::NONE;
}

// Every byte was given: the stream's last answer, with the entry's CRC-32. The piece in hand
// is then no longer the stream's to keep.
EntryError EntryStream::finish() {
    const uint8_t* piece = nullptr;
    size_t n = 0;
    const EntryError error = stream_->next(piece, n);
    piece_ = nullptr;
    pieceStart_ += pieceSize_;
    pieceSize_ = 0;
    if (error != EntryError::NONE) return error;
    if (n != 0) return EntryError::BAD_BLOCK;
    ended_ = true;
    return EntryError::NONE;
}

// Read straight into a buffer of the entry's size (where the stream can put it) and proven
// before anything is handed out.
EntryError EntryStream::readWhole() {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[std::max<uint64_t>(size_, 1)]);
    if (!bytes) return EntryError::NO_MEMORY;
    if (const EntryError error = restart(); error != EntryError::NONE) return error;
    stream_->setDestination(bytes.get(), static_cast<size_t>(size_));
    size_t filled = 0;
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t n = 0;
        const EntryError error = stream_->next(piece, n);
        if (error != EntryError::NONE) {
            stream_.reset();
            return error;
        }
        if (n == 0) break;
        if (n > size_ - filled) {
            stream_.reset();
            return EntryError::BAD_BLOCK;
        }
        if (piece != bytes.get() + filled) std::memcpy(bytes.get() + filled, piece, n);
        filled += n;
    }
    stream_.reset();
    if (filled != size_) return EntryError::BAD_BLOCK;
    whole_ = std::move(bytes);
    return EntryError::NONE;
}

EntryError EntryStream::fail(EntryError error, uint64_t position, size_t& size) {
    error_ = error;
    position_ = position;
    size = 0;
    return error;
}

EntryError EntryStream::read(void* buffer, size_t capacity, size_t& size) {
    size = 0;
    if (error_) return *error_;
    if (capacity == 0 || position_ >= size_) return EntryError::NONE;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t from = position_;

    if (size_ <= WHOLE) {
        if (!whole_) {
            if (const EntryError error = readWhole(); error != EntryError::NONE)
                return fail(error, from, size);
        }
        size = static_cast<size_t>(std::min<uint64_t>(capacity, size_ - position_));
        std::memcpy(out, whole_.get() + position_, size);
        position_ += size;
        return EntryError::NONE;
    }

    try {
        while (size < capacity && position_ < size_) {
            if (piece_ && position_ >= pieceStart_ && position_ < pieceStart_ + pieceSize_) {
                const size_t at = static_cast<size_t>(position_ - pieceStart_);
                const size_t n = std::min(capacity - size, pieceSize_ - at);
                std::memcpy(out + size, piece_ + at, n);
                size += n;
                position_ += n;
                continue;
            }
            // Behind the piece in hand, or past the end of a stream that is done: from the
            // first byte again.
            if (!stream_ || ended_ || position_ < pieceStart_) {
                if (const EntryError error = restart(); error != EntryError::NONE)
                    return fail(error, from, size);
            }
            if (const EntryError error = nextPiece(); error != EntryError::NONE)
                return fail(error, from, size);
        }
        // This read took the last byte: the entry's CRC-32 says whether any of it counts.
        if (position_ == size_ && !ended_) {
            if (const EntryError error = finish(); error != EntryError::NONE)
                return fail(error, from, size);
        }
    } catch (const std::bad_alloc&) {
        return fail(EntryError::NO_MEMORY, from, size);
    }
    return EntryError::NONE;
}

bool EntryStream::seek(uint64_t offset) {
    if (offset > size_) return false;
    position_ = offset;
    if (error_) {
        // A failed stream answers its failure for good: the next read starts again.
        error_.reset();
        stream_.reset();
        piece_ = nullptr;
        pieceSize_ = 0;
        pieceStart_ = 0;
        ended_ = false;
    }
    return true;
}

} // namespace kelp
