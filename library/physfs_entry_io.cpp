// One open entry as a PHYSFS_Io, over an entry stream of its own: reads stream (a packed entry
// through a buffer of its window and a chunk, never whole), a seek moves the stream, and a
// copy opens a stream of its own at the same position. Only the stream's reads of the package
// take the mount's lock, so entries read beside each other on different threads.

#include "library/physfs_archive.h"

#include "core/entry_stream.h"

#include <algorithm>
#include <new>

namespace kelp::physfs {

namespace {

struct OpenEntry {
    std::shared_ptr<Archive> archive;
    size_t index = 0;
    std::unique_ptr<EntryStream> stream;
    // A damaged entry stays so for this Io, also after a seek: PhysFS callers retry a read
    // after seeking, and must not get the bytes of an entry known to be wrong as sound.
    bool corrupt = false;
};

OpenEntry& entryOf(PHYSFS_Io* io) {
    return *static_cast<OpenEntry*>(io->opaque);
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

// The entry's stream at `position`, or null with the error code set.
OpenEntry* openAt(const std::shared_ptr<Archive>& archive, size_t index, uint64_t position) {
    auto* entry = new (std::nothrow) OpenEntry;
    if (!entry) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    entry->archive = archive;
    entry->index = index;
    EntryError error = EntryError::NONE;
    entry->stream = EntryStream::open(archive->reader(), index, archive->password(), error);
    if (!entry->stream || !entry->stream->seek(position)) {
        PHYSFS_setErrorCode(entry->stream ? PHYSFS_ERR_OTHER_ERROR : errorCode(error));
        delete entry;
        return nullptr;
    }
    return entry;
}

// Fills what it can of the request: the stream may hand over less at a time.
PHYSFS_sint64 entryRead(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length) {
    OpenEntry& entry = entryOf(io);
    if (entry.corrupt) {
        PHYSFS_setErrorCode(PHYSFS_ERR_CORRUPT);
        return -1;
    }
    EntryStream& stream = *entry.stream;
    const size_t wanted = static_cast<size_t>(
        std::min<uint64_t>(length, stream.size() - std::min(stream.size(), stream.tell())));
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < wanted) {
        size_t got = 0;
        const EntryError error = stream.read(bytes + total, wanted - total, got);
        if (error != EntryError::NONE) {
            const PHYSFS_ErrorCode code = errorCode(error);
            if (code == PHYSFS_ERR_CORRUPT) entry.corrupt = true;
            // What this call got before the failure is given; the next call fails.
            if (total != 0 && !entry.corrupt) break;
            if (code != PHYSFS_ERR_CORRUPT) stream.seek(stream.tell()); // may be retried
            PHYSFS_setErrorCode(code);
            return -1;
        }
        if (got == 0) break;
        total += got;
    }
    return static_cast<PHYSFS_sint64>(total);
}

PHYSFS_sint64 entryWrite(PHYSFS_Io*, const void*, PHYSFS_uint64) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

int entrySeek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
    if (!entryOf(io).stream->seek(offset)) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    return 1;
}

PHYSFS_sint64 entryTell(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(entryOf(io).stream->tell());
}

PHYSFS_sint64 entryLength(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(entryOf(io).stream->size());
}

PHYSFS_Io* makeIo(OpenEntry* entry);

PHYSFS_Io* entryDuplicate(PHYSFS_Io* io) {
    const OpenEntry& original = entryOf(io);
    OpenEntry* copy = openAt(original.archive, original.index, original.stream->tell());
    if (!copy) return nullptr;
    copy->corrupt = original.corrupt;
    return makeIo(copy);
}

int entryFlush(PHYSFS_Io*) {
    return 1;
}

void entryDestroy(PHYSFS_Io* io) {
    delete &entryOf(io);
    delete io;
}

// Takes the entry; frees it when the Io cannot be made.
PHYSFS_Io* makeIo(OpenEntry* entry) {
    auto* io = new (std::nothrow)
        PHYSFS_Io{0,         entry,       entryRead,      entryWrite, entrySeek,
                  entryTell, entryLength, entryDuplicate, entryFlush, entryDestroy};
    if (!io) {
        delete entry;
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
    // The expansion limit bounds what a packed entry may make the stream's buffer grow to: a
    // block whose copies reach further back than its window makes it grow towards the
    // entry's size. A stored entry's buffer is one piece whatever its size.
    const PackageEntry& record = archive->reader().entries()[node->entry];
    if (record.kind == KIND_PACKED && !node->empty && record.sourceSize > archive->expandLimit()) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    OpenEntry* entry = openAt(archive, node->entry, 0);
    return entry ? makeIo(entry) : nullptr;
}

} // namespace kelp::physfs
