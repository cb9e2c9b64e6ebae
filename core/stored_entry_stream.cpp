/*
 * Hands out one entry's bytes piece by piece and vouches for them only at the end. An inner input
 * reads, deciphers and sums the stored bytes; a stored entry passes them on as they are, while a
 * packed one runs them through a block stream that pulls from the same input. Each outcome of
 * either path ends in one settling step, which reads the remaining bytes, compares the CRC-32 and
 * fixes the answer that later calls repeat. A stream is used either for its pieces or for the
 * check alone, since both use up the one input.
 */
#include "core/stored_entry_stream.h"

#include "transforms/block_stream.h"
#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <algorithm>
#include <new>

namespace kelp {

// The stored bytes in order, deciphered and taken into the CRC-32 as they pass. Going back to
// the first byte starts the keystream and the CRC-32 again.
class StoredEntryStream::Input final : public BlockStream::Input {
  public:
    Input(ReadAt readAt, uint64_t start, uint64_t size, const std::optional<std::string>& password)
        : readAt_(std::move(readAt)), start_(start), size_(size) {
        // The password is kept beside the cipher because rewind() has to build the cipher from it
        // again.
        if (password) {
            password_ = *password;
            cipher_.emplace(password_);
        }
    }
    ~Input() override {
        // Written through a volatile pointer, since a compiler may drop plain writes to memory
        // that is about to be freed.
        volatile char* bytes = password_.data();
        for (size_t i = 0; i < password_.size(); ++i)
            bytes[i] = 0;
    }

    bool read(uint8_t* to, size_t count) override {
        // Compared by subtraction, which cannot wrap because at_ never passes size_: with size_ 10
        // and at_ 8, a count of 3 is refused before the package is touched.
        if (count > size_ - at_ || !readAt_(start_ + at_, to, count)) return false;
        // Deciphering comes before the sum: the recorded CRC-32 is compared with one taken over
        // the deciphered bytes.
        if (cipher_) cipher_->apply(to, count);
        crc_ = crc32Update(crc_, to, count);
        at_ += count;
        return true;
    }
    bool rewind() override {
        at_ = 0;
        crc_ = CRC32_INIT;
        if (cipher_) cipher_.emplace(password_);
        return true;
    }

    uint64_t left() const { return size_ - at_; }
    uint32_t crc() const { return crc32Final(crc_); }

    // Reads what is left through `buffer`, for the CRC-32 alone.
    bool drain(uint8_t* buffer, size_t capacity) {
        while (left() != 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, left()));
            if (!read(buffer, n)) return false;
        }
        return true;
    }

  private:
    ReadAt readAt_;
    uint64_t start_;
    uint64_t size_;
    uint64_t at_ = 0;
    uint32_t crc_ = CRC32_INIT;
    std::string password_;
    std::optional<PasswordCipher> cipher_;
};

StoredEntryStream::StoredEntryStream(ReadAt readAt, const PackageEntry& record, uint64_t start,
                                     const std::optional<std::string>& password,
                                     uint64_t sizeLimit, bool emptyFile)
    : record_(record), sizeLimit_(sizeLimit), emptyFile_(emptyFile),
      input_(std::make_unique<Input>(std::move(readAt), start, record.storedSize, password)) {}

StoredEntryStream::~StoredEntryStream() = default;

// The answer once the block has said its own: the rest of the stored bytes are read for the
// CRC-32, which, when it fails, names the fault first.
EntryError StoredEntryStream::settle(EntryError error) {
    // These two end at once: after a failed read or allocation the rest is not read, so no CRC-32
    // can overrule them.
    if (error == EntryError::READ_FAILED || error == EntryError::NO_MEMORY) {
        final_ = error;
        return error;
    }
    uint8_t buffer[16 * 1024];
    if (!input_->drain(buffer, sizeof buffer)) {
        final_ = EntryError::READ_FAILED;
    } else if (input_->crc() != record_.crc) {
        final_ = EntryError::CRC_MISMATCH;
    } else {
        // The CRC-32 holds, so the block's own answer stands, be it NONE or a fault.
        final_ = error;
    }
    return *final_;
}

EntryError StoredEntryStream::checkStoredBytes() {
    if (final_) return *final_;
    started_ = true;
    uint8_t buffer[16 * 1024];
    if (emptyFile_)
        final_ = EntryError::NONE;
    else if (!input_->drain(buffer, sizeof buffer))
        final_ = EntryError::READ_FAILED;
    else
        final_ = input_->crc() == record_.crc ? EntryError::NONE : EntryError::CRC_MISMATCH;
    return *final_;
}

EntryError StoredEntryStream::nextStored(const uint8_t*& piece, size_t& size) {
    if (input_->left() == 0) return settle(EntryError::NONE);
    // Tested against the whole stored size, so the entry goes to the destination in a single read
    // or not at all.
    if (destination_ != nullptr && record_.storedSize <= destinationCapacity_) {
        const size_t n = static_cast<size_t>(input_->left()); // all of it, where it goes
        uint8_t* const to = destination_ + delivered_;
        if (!input_->read(to, n)) return settle(EntryError::READ_FAILED);
        piece = to;
        size = n;
        delivered_ += n;
        return EntryError::NONE;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(PIECE, input_->left()));
    if (!piece_) {
        // Sized by the first piece, the largest there will be: 2.5 MiB goes as 1 MiB, 1 MiB and
        // 0.5 MiB through one buffer.
        piece_.reset(new (std::nothrow) uint8_t[n]);
        if (!piece_) return settle(EntryError::NO_MEMORY);
    }
    if (!input_->read(piece_.get(), n)) return settle(EntryError::READ_FAILED);
    piece = piece_.get();
    size = n;
    delivered_ += n;
    return EntryError::NONE;
}

EntryError StoredEntryStream::nextPacked(const uint8_t*& piece, size_t& size) {
    if (!block_) {
        block_ = std::make_unique<BlockStream>(*input_, record_.storedSize);
        if (destination_ != nullptr) block_->setDestination(destination_, destinationCapacity_);
        switch (block_->begin()) {
        case BlockStream::Step::PIECE:
            break;
        case BlockStream::Step::READ_FAILED:
            return settle(EntryError::READ_FAILED);
        case BlockStream::Step::NO_MEMORY:
            return settle(EntryError::NO_MEMORY);
        default:
            return settle(EntryError::BAD_BLOCK);
        }
        const BlockHeader header = *block_->header();
        // Both sizes are checked before a first piece is handed over, so a block that disagrees
        // with its record gives no bytes.
        if (header.unpackedSize == 0) return settle(EntryError::BAD_BLOCK);
        if (header.unpackedSize != record_.sourceSize) return settle(EntryError::SIZE_MISMATCH);
    }
    switch (block_->next(piece, size)) {
    case BlockStream::Step::PIECE:
        delivered_ += size;
        return EntryError::NONE;
    case BlockStream::Step::END:
        // A block may end early without being reported as damaged, so the count produced is held
        // against the record.
        return settle(block_->produced() == record_.sourceSize ? EntryError::NONE
                                                               : EntryError::BAD_BLOCK);
    case BlockStream::Step::READ_FAILED:
        return settle(EntryError::READ_FAILED);
    case BlockStream::Step::NO_MEMORY:
        return settle(EntryError::NO_MEMORY);
    case BlockStream::Step::DAMAGED:
        break;
    }
    return settle(EntryError::BAD_BLOCK);
}

EntryError StoredEntryStream::next(const uint8_t*& piece, size_t& size) {
    piece = nullptr;
    size = 0;
    if (final_) return *final_;
    if (!started_) {
        started_ = true;
        if (emptyFile_) return *(final_ = EntryError::NONE);
        // Refused before any read, and set directly rather than through settle(), which would read
        // all the stored bytes.
        if (record_.sourceSize > sizeLimit_ || record_.storedSize > INT32_MAX)
            return *(final_ = EntryError::TOO_LARGE);
    }
    return record_.kind == KIND_STORED ? nextStored(piece, size) : nextPacked(piece, size);
}

} // namespace kelp
