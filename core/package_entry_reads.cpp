// An entry's bytes: deciphered, expanded and checked through one stored-entry stream, either
// into a buffer of the entry's size or piece by piece to a sink, the stream running ahead on
// a worker of the pool while the sink takes the pieces before.

#include "core/package_reader.h"

#include "core/memory_hints.h"
#include "core/ordered_pool.h"
#include "core/stored_entry_stream.h"

#include <condition_variable>
#include <cstring>
#include <new>

namespace kelp {

namespace {

// Buffers from this size on are worth the large-page hint.
constexpr size_t LARGE_BUFFER = size_t{4} << 20;

} // namespace

std::unique_ptr<StoredEntryStream>
PackageReader::openStream(size_t index, const std::optional<std::string>& password) const {
    if (index >= entries_.size()) return nullptr;
    const PackageEntry& r = entries_[index];
    return std::make_unique<StoredEntryStream>(
        [this](uint64_t position, uint8_t* buffer, size_t count) {
            return readSource(position, buffer, count);
        },
        r, dataStart_ + r.offset, password, limit_, isEmptyFile(index));
}

EntryError PackageReader::checkPassword(const std::optional<std::string>& password,
                                        std::optional<size_t>* tried) const {
    std::optional<size_t> smallest;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (smallest && entries_[i].storedSize >= entries_[*smallest].storedSize) continue;
        if (!isEmptyFile(i)) smallest = i;
    }
    if (tried) *tried = smallest;
    if (!smallest) return EntryError::NONE;
    // The stored bytes alone, streamed: proving a password costs no memory whatever the
    // entry's size, and no expansion.
    return openStream(*smallest, password)->checkStoredBytes();
}

EntryError PackageReader::extract(size_t index, const std::optional<std::string>& password,
                                  EntryData& out) const {
    out = EntryData();
    const std::unique_ptr<StoredEntryStream> stream = openStream(index, password);
    if (!stream) return EntryError::NO_SUCH_ENTRY;
    const PackageEntry& r = entries_[index];
    if (isEmptyFile(index)) return EntryError::NONE; // the placeholder is never enciphered
    if (r.sourceSize > limit_) return EntryError::TOO_LARGE;
    // Not zero-filled, so that a size claimed by a hostile block costs address space, not
    // memory, until the stream has made that many bytes. The stream reads or expands into it
    // where it can, and otherwise its pieces are copied.
    const size_t size = r.sourceSize;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes) return EntryError::NO_MEMORY;
    if (size >= LARGE_BUFFER) adviseLargeBuffer(bytes.get(), size);
    stream->setDestination(bytes.get(), size);
    size_t filled = 0;
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t n = 0;
        const EntryError error = stream->next(piece, n);
        if (error != EntryError::NONE) return error;
        if (n == 0) break;
        if (n > size - filled) return EntryError::BAD_BLOCK; // no stream gives more
        if (piece != bytes.get() + filled) std::memcpy(bytes.get() + filled, piece, n);
        filled += n;
    }
    out.bytes_ = std::move(bytes);
    out.size_ = filled;
    return EntryError::NONE;
}

bool PackageReader::extractsInPieces(size_t index) const {
    if (index >= entries_.size()) return false;
    return entries_[index].sourceSize > EXTRACT_PIECE && !isEmptyFile(index);
}

// The stream runs on a worker of the pool; this thread hands its pieces to the sink meanwhile. Two
// buffers take turns between them, so that at most two pieces are held besides the stream.
EntryError PackageReader::extractOverlapped(StoredEntryStream& stream,
                                            const EntrySink& sink) const {
    struct Slot {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
        size_t size = 0;
        bool full = false;
    };
    struct Shared {
        std::mutex lock;
        std::condition_variable moved;
        Slot slots[2];
        bool finished = false;
        bool stop = false;
        EntryError result = EntryError::NONE;
    } shared;
    const std::function<void(size_t)>* hook = expansionHook_ ? &expansionHook_ : nullptr;
    auto expand = [&] {
        size_t k = 0;
        uint64_t produced = 0;
        auto finish = [&](EntryError error) {
            {
                const std::lock_guard<std::mutex> hold(shared.lock);
                shared.finished = true;
                shared.result = error;
            }
            shared.moved.notify_all();
        };
        for (;;) {
            const uint8_t* piece = nullptr;
            size_t n = 0;
            const EntryError error = stream.next(piece, n);
            if (error != EntryError::NONE || n == 0) return finish(error);
            Slot& slot = shared.slots[k];
            {
                std::unique_lock<std::mutex> hold(shared.lock);
                shared.moved.wait(hold, [&] { return shared.stop || !slot.full; });
                if (shared.stop) return;
            }
            // The slot is not full, so the sink's side does not touch it.
            if (slot.capacity < n) {
                slot.bytes.reset(new (std::nothrow) uint8_t[n]);
                slot.capacity = slot.bytes ? n : 0;
                if (!slot.bytes) return finish(EntryError::NO_MEMORY);
            }
            std::memcpy(slot.bytes.get(), piece, n);
            {
                const std::lock_guard<std::mutex> hold(shared.lock);
                slot.size = n;
                slot.full = true;
            }
            shared.moved.notify_all();
            produced += n;
            if (hook) (*hook)(static_cast<size_t>(produced));
            k ^= 1;
        }
    };
    OrderedPool expander;
    if (expander.start(1, 1, 1, [&](size_t, unsigned) { expand(); }) == 0)
        return extractStream(stream, sink); // no thread to be had: the plain way
    // A sink that throws still leaves the expansion stopped and joined.
    struct Joiner {
        OrderedPool& pool;
        Shared& shared;
        ~Joiner() {
            {
                const std::lock_guard<std::mutex> hold(shared.lock);
                shared.stop = true;
            }
            shared.moved.notify_all();
            pool.stop();
        }
    } joiner{expander, shared};

    for (size_t k = 0;; k ^= 1) {
        Slot& slot = shared.slots[k];
        {
            std::unique_lock<std::mutex> hold(shared.lock);
            shared.moved.wait(hold, [&] { return slot.full || shared.finished; });
            // The expansion fills the slots in turn, so the one waited for is filled before
            // it finishes, if at all.
            if (!slot.full) return shared.result;
        }
        if (!sink(slot.bytes.get(), slot.size)) return EntryError::SINK_FAILED;
        {
            const std::lock_guard<std::mutex> hold(shared.lock);
            slot.full = false;
        }
        shared.moved.notify_all();
    }
}

EntryError PackageReader::extractStream(StoredEntryStream& stream, const EntrySink& sink) const {
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t n = 0;
        const EntryError error = stream.next(piece, n);
        if (error != EntryError::NONE || n == 0) return error;
        if (!sink(piece, n)) return EntryError::SINK_FAILED;
    }
}

EntryError PackageReader::extractTo(size_t index, const std::optional<std::string>& password,
                                    const EntrySink& sink) const {
    const std::unique_ptr<StoredEntryStream> stream = openStream(index, password);
    if (!stream) return EntryError::NO_SUCH_ENTRY;
    const PackageEntry& r = entries_[index];
    if (overlapped_ && r.kind == KIND_PACKED && r.sourceSize >= OVERLAP_SIZE)
        return extractOverlapped(*stream, sink);
    return extractStream(*stream, sink);
}

} // namespace kelp
