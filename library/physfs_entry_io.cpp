// One open entry as a PHYSFS_Io. An entry stored unchanged reads straight from the package at
// its offset: the cipher is a stream, so a read deciphers from where the last one ended, and a
// seek backwards starts the keystream again. A packed block's matches may reach back anywhere
// in it, so a packed entry is expanded whole on its first read.

#include "library/physfs_archive.h"

#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <algorithm>
#include <new>

namespace kelp::physfs {

namespace {

struct EntryStream {
    std::shared_ptr<Archive> archive;
    size_t index = 0;
    bool packed = false;
    uint64_t size = 0; // what the entry reads as
    uint64_t position = 0;

    // Stored entries: the keystream's position, and the CRC-32 of bytes [0, checked).
    std::optional<PasswordCipher> cipher;
    uint64_t cipherAt = 0;
    uint32_t crc = CRC32_INIT;
    uint64_t checked = 0;
    bool corrupt = false;

    // Packed entries, once expanded; copies of the stream share it.
    std::shared_ptr<const EntryData> expanded;
};

EntryStream& streamOf(PHYSFS_Io* io) {
    return *static_cast<EntryStream*>(io->opaque);
}

PHYSFS_ErrorCode errorCode(EntryError error) {
    switch (error) {
    case EntryError::READ_FAILED:
        return PHYSFS_ERR_IO;
    case EntryError::TOO_LARGE:
    case EntryError::NO_MEMORY:
        return PHYSFS_ERR_OUT_OF_MEMORY;
    case EntryError::CRC_MISMATCH:
    case EntryError::BAD_BLOCK:
    case EntryError::SIZE_MISMATCH:
        return PHYSFS_ERR_CORRUPT;
    default:
        return PHYSFS_ERR_OTHER_ERROR;
    }
}

bool expand(EntryStream& s) {
    try {
        auto data = std::make_shared<EntryData>();
        if (const EntryError error = s.archive->extract(s.index, *data);
            error != EntryError::NONE) {
            PHYSFS_setErrorCode(errorCode(error));
            return false;
        }
        s.expanded = std::move(data);
        return true;
    } catch (const std::bad_alloc&) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return false;
    }
}

// Brings the keystream to the stream's position.
void seekCipher(EntryStream& s) {
    if (s.cipherAt > s.position) {
        s.cipher.emplace(*s.archive->password());
        s.cipherAt = 0;
    }
    uint8_t skipped[4096] = {};
    while (s.cipherAt < s.position) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(sizeof skipped, s.position - s.cipherAt));
        s.cipher->apply(skipped, n);
        s.cipherAt += n;
    }
}

// Reads n bytes at the position of a stored entry; false once its CRC-32 proves it damaged.
bool readStored(EntryStream& s, uint8_t* buffer, size_t n) {
    const PackageReader& reader = s.archive->reader();
    const PackageEntry& entry = reader.entries()[s.index];
    if (!s.archive->readAt(reader.dataAreaStart() + entry.offset + s.position, buffer, n)) {
        PHYSFS_setErrorCode(PHYSFS_ERR_IO);
        return false;
    }
    if (s.cipher) {
        seekCipher(s);
        s.cipher->apply(buffer, n);
        s.cipherAt += n;
    }
    const uint64_t end = s.position + n;
    if (s.position <= s.checked && s.checked < end) {
        s.crc = crc32Update(s.crc, buffer + (s.checked - s.position),
                            static_cast<size_t>(end - s.checked));
        s.checked = end;
        if (s.checked == s.size && crc32Final(s.crc) != entry.crc) {
            s.corrupt = true;
            PHYSFS_setErrorCode(PHYSFS_ERR_CORRUPT);
            return false;
        }
    }
    return true;
}

PHYSFS_sint64 entryRead(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length) {
    EntryStream& s = streamOf(io);
    if (s.corrupt) {
        PHYSFS_setErrorCode(PHYSFS_ERR_CORRUPT);
        return -1;
    }
    if (s.position >= s.size || length == 0) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, s.size - s.position));
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (s.packed) {
        if (!s.expanded && !expand(s)) return -1;
        std::copy_n(s.expanded->data() + s.position, n, bytes);
    } else if (!readStored(s, bytes, n)) {
        return -1;
    }
    s.position += n;
    return static_cast<PHYSFS_sint64>(n);
}

PHYSFS_sint64 entryWrite(PHYSFS_Io*, const void*, PHYSFS_uint64) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

int entrySeek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
    EntryStream& s = streamOf(io);
    if (offset > s.size) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    s.position = offset;
    return 1;
}

PHYSFS_sint64 entryTell(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(streamOf(io).position);
}

PHYSFS_sint64 entryLength(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(streamOf(io).size);
}

PHYSFS_Io* makeIo(EntryStream* stream);

PHYSFS_Io* entryDuplicate(PHYSFS_Io* io) {
    auto* copy = new (std::nothrow) EntryStream(streamOf(io));
    if (!copy) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return makeIo(copy);
}

int entryFlush(PHYSFS_Io*) {
    return 1;
}

void entryDestroy(PHYSFS_Io* io) {
    delete &streamOf(io);
    delete io;
}

// Takes the stream; frees it when the Io cannot be made.
PHYSFS_Io* makeIo(EntryStream* stream) {
    auto* io = new (std::nothrow)
        PHYSFS_Io{0,         stream,      entryRead,      entryWrite, entrySeek,
                  entryTell, entryLength, entryDuplicate, entryFlush, entryDestroy};
    if (!io) {
        delete stream;
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
    }
    return io;
}

} // namespace

PHYSFS_Io* openEntry(const std::shared_ptr<Archive>& archive, const char* path) {
    const Node* node = archive->find(path);
    if (!node) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return nullptr;
    }
    if (node->directory) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_A_FILE);
        return nullptr;
    }
    const PackageEntry& entry = archive->reader().entries()[node->entry];
    const bool packed = entry.kind == KIND_PACKED;
    if (packed && entry.sourceSize > archive->expandLimit()) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* stream = new (std::nothrow) EntryStream;
    if (!stream) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    stream->archive = archive;
    stream->index = node->entry;
    stream->packed = packed;
    stream->size = node->empty ? 0 : entry.sourceSize;
    if (!packed && archive->password()) stream->cipher.emplace(*archive->password());
    return makeIo(stream);
}

} // namespace kelp::physfs
