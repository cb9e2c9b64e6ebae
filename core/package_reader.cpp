// Package layout, as this reader checks it:
//   u32 count | "Kelp\xA9Copper Fern Industries" CR LF |
//   count x { u8 kind | name CR LF | folder CR LF | u32 source | u32 stored | u32 offset |
//             u32 crc } |
//   data area: the stored bytes of every entry, in table order, nothing between or after.
// Integers are little-endian. Offsets count from the data area's first byte.

#include "core/package_reader.h"

#include "core/memory_hints.h"
#include "core/ordered_pool.h"
#include "core/stored_entry_stream.h"

#include "transforms/crc32.h"
#include "transforms/little_endian.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_watch.h"
#include "transforms/password_cipher.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <new>

namespace kelp {

namespace {

// Buffers from this size on are worth the large-page hint.
constexpr size_t LARGE_BUFFER = size_t{4} << 20;

class MemorySource final : public PackageReader::Source {
  public:
    MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t position, uint8_t* buffer, size_t count) override {
        if (position > size_ || count > size_ - position) return false;
        if (count) std::memcpy(buffer, bytes_ + position, count);
        return true;
    }

  private:
    const uint8_t* bytes_;
    size_t size_;
};

class FileSource final : public PackageReader::Source {
  public:
    FileSource(FileServices& files, File file, uint64_t size)
        : files_(files), file_(std::move(file)), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t position, uint8_t* buffer, size_t count) override {
        if (position > size_ || count > size_ - position) return false;
        return files_.seek(file_.handle(), position) &&
               files_.read(file_.handle(), buffer, count) == count;
    }

  private:
    FileServices& files_;
    File file_;
    uint64_t size_;
};

// Sequential reads of the table through a small buffer.
class Cursor {
  public:
    explicit Cursor(PackageReader::Source& source) : source_(source) {}

    uint64_t position() const { return position_; }
    uint64_t left() const { return source_.size() - position_; }
    bool failed() const { return failed_; }

    bool byte(uint8_t& value) {
        if (next_ == filled_ && !refill()) return false;
        value = buffer_[next_++];
        ++position_;
        return true;
    }

    bool u32(uint32_t& value) {
        uint8_t bytes[4];
        for (uint8_t& b : bytes) {
            if (!byte(b)) return false;
        }
        value = loadLe32(bytes);
        return true;
    }

    enum class Line { OK, END, STRAY, LONG };
    // A text field up to its CR LF; a CR or LF on its own inside it is STRAY. A field with
    // more than `longest` bytes is LONG, found after reading no more of it than that: a
    // stream of junk must not become one line in memory.
    Line line(std::string& text, size_t longest) {
        text.clear();
        uint8_t b;
        for (;;) {
            if (!byte(b)) return Line::END;
            if (b == '\n') return Line::STRAY;
            if (b == '\r') break;
            if (text.size() == longest) return Line::LONG;
            text.push_back(static_cast<char>(b));
        }
        if (!byte(b)) return Line::END;
        return b == '\n' ? Line::OK : Line::STRAY;
    }

  private:
    bool refill() {
        if (failed_ || left() == 0) return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left(), sizeof buffer_));
        if (!source_.readAt(position_, buffer_, n)) {
            failed_ = true;
            return false;
        }
        next_ = 0;
        filled_ = n;
        return true;
    }

    PackageReader::Source& source_;
    uint64_t position_ = 0;
    uint8_t buffer_[64 * 1024];
    size_t next_ = 0;
    size_t filled_ = 0;
    bool failed_ = false;
};

// Smallest record: kind, two empty text lines, four integers; and every entry holds at
// least one byte of data.
constexpr uint64_t SMALLEST_ENTRY = 1 + 2 + 2 + 16 + 1;

bool problem(PackageProblem& out, PackageError error, std::string message) {
    out.error = error;
    out.message = std::move(message);
    return false;
}

std::string entryText(size_t i) {
    return "entry " + std::to_string(i);
}

// The longest name the file systems take, and the longest path the platform holds: PATH_MAX
// on Linux, the long-path form's 32,767 UTF-16 units on Windows, each less its terminating NUL.
constexpr size_t LONGEST_NAME = 255;
#ifdef _WIN32
constexpr size_t LONGEST_PATH = 32767 - 1;
#else
constexpr size_t LONGEST_PATH = 4096 - 1;
#endif

// A name or folder field is read no further than this: far past any path that pathProblem
// lets through (so its own words name the length), and small enough that junk costs little.
constexpr size_t LONGEST_FIELD = 1 << 20;

// Why an entry's folder and name cannot become a path, or empty. Names end at '\' and at
// '/', as they do when the entry is extracted.
std::string pathProblem(const std::string& folder, const std::string& name) {
    const size_t length = folder.size() + name.size();
    if (length > LONGEST_PATH)
        return "path of " + std::to_string(length) + " bytes, longer than " +
               std::to_string(LONGEST_PATH);
    size_t longest = 0;
    for (const std::string* text : {&folder, &name}) {
        size_t run = 0;
        for (char c : *text) {
            run = c == '\\' || c == '/' ? 0 : run + 1;
            longest = std::max(longest, run);
        }
    }
    if (longest > LONGEST_NAME)
        return "a name of " + std::to_string(longest) + " bytes on the path, longer than " +
               std::to_string(LONGEST_NAME);
    return {};
}

// The entry's path for a message: its start, when it is long, not cut inside a UTF-8
// sequence.
std::string shortPath(const std::string& folder, const std::string& name) {
    constexpr size_t SHOWN = 48;
    const std::string path = folder + name;
    if (path.size() <= SHOWN) return path;
    size_t cut = SHOWN;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
        --cut;
    return path.substr(0, cut) + "...";
}

} // namespace

std::string_view describe(PackageError error) {
    switch (error) {
    case PackageError::NONE:
        return "no error";
    case PackageError::CANNOT_OPEN:
        return "cannot open the file";
    case PackageError::READ_FAILED:
        return "reading failed";
    case PackageError::TRUNCATED:
        return "truncated";
    case PackageError::BAD_TAG:
        return "not a package (the tag line does not match)";
    case PackageError::COUNT_TOO_LARGE:
        return "entry count larger than the file can hold";
    case PackageError::BAD_KIND:
        return "unknown storage kind";
    case PackageError::BAD_TEXT:
        return "damaged name or folder field";
    case PackageError::BAD_SIZES:
        return "impossible sizes";
    case PackageError::BAD_OFFSET:
        return "data offsets are not contiguous";
    case PackageError::OUTSIDE_DATA:
        return "entry reaches past the end of the file";
    case PackageError::TRAILING_DATA:
        return "bytes after the last entry";
    case PackageError::PATH_TOO_LONG:
        return "name or path too long";
    }
    return "unknown error";
}

std::string_view describe(EntryError error) {
    switch (error) {
    case EntryError::NONE:
        return "no error";
    case EntryError::NO_SUCH_ENTRY:
        return "no such entry";
    case EntryError::READ_FAILED:
        return "reading failed";
    case EntryError::TOO_LARGE:
        return "larger than the size limit";
    case EntryError::NO_MEMORY:
        return "not enough memory";
    case EntryError::CRC_MISMATCH:
        return "CRC-32 mismatch (damaged, or wrong password)";
    case EntryError::BAD_BLOCK:
        return "damaged packed block (bad stream or its own checksum fails)";
    case EntryError::SIZE_MISMATCH:
        return "packed block size differs from the entry's size";
    case EntryError::SINK_FAILED:
        return "writing it out failed";
    }
    return "unknown error";
}

PackageReader::PackageReader(std::unique_ptr<Source> source)
    : source_(std::move(source)), sourceLock_(std::make_unique<std::mutex>()) {}
PackageReader::PackageReader(PackageReader&&) noexcept = default;
PackageReader& PackageReader::operator=(PackageReader&&) noexcept = default;
PackageReader::~PackageReader() = default;

std::optional<PackageReader>
PackageReader::openFile(const std::string& path, PackageProblem& problemOut, FileServices& files) {
    File file(files, files.openRead(path));
    const int64_t size = file ? files.length(file.handle()) : -1;
    if (size < 0) {
        std::string message(describe(PackageError::CANNOT_OPEN));
        if (const std::string reason = files.lastError(); !reason.empty()) message += ": " + reason;
        problem(problemOut, PackageError::CANNOT_OPEN, message);
        return std::nullopt;
    }
    PackageReader reader(
        std::make_unique<FileSource>(files, std::move(file), static_cast<uint64_t>(size)));
    if (!reader.readTable(problemOut)) return std::nullopt;
    return reader;
}

std::optional<PackageReader> PackageReader::openMemory(const uint8_t* bytes, size_t size,
                                                       PackageProblem& problemOut) {
    PackageReader reader(std::make_unique<MemorySource>(bytes, bytes ? size : 0));
    if (!reader.readTable(problemOut)) return std::nullopt;
    return reader;
}

std::optional<PackageReader> PackageReader::openSource(std::unique_ptr<Source> source,
                                                       PackageProblem& problemOut) {
    if (!source) {
        problem(problemOut, PackageError::CANNOT_OPEN,
                std::string(describe(PackageError::CANNOT_OPEN)));
        return std::nullopt;
    }
    PackageReader reader(std::move(source));
    if (!reader.readTable(problemOut)) return std::nullopt;
    return reader;
}

bool PackageReader::readTable(PackageProblem& out) {
    out = {};
    Cursor cursor(*source_);
    auto cut = [&](const std::string& where) {
        if (cursor.failed()) return problem(out, PackageError::READ_FAILED, "reading failed");
        return problem(out, PackageError::TRUNCATED, "truncated in " + where);
    };

    uint32_t count;
    if (!cursor.u32(count)) return cut("the entry count");
    std::string tag;
    switch (cursor.line(tag, PACKAGE_TAG.size())) {
    case Cursor::Line::END:
        if (cursor.failed()) return cut("the tag line");
        [[fallthrough]];
    case Cursor::Line::STRAY:
    case Cursor::Line::LONG:
        return problem(out, PackageError::BAD_TAG, std::string(describe(PackageError::BAD_TAG)));
    case Cursor::Line::OK:
        if (tag != PACKAGE_TAG)
            return problem(out, PackageError::BAD_TAG,
                           std::string(describe(PackageError::BAD_TAG)));
    }
    if (count > cursor.left() / SMALLEST_ENTRY)
        return problem(out, PackageError::COUNT_TOO_LARGE,
                       "entry count " + std::to_string(count) + " does not fit in " +
                           std::to_string(source_->size()) + " bytes");

    entries_.clear();
    entries_.reserve(count);
    uint64_t expectedOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PackageEntry r;
        if (!cursor.byte(r.kind)) return cut(entryText(i) + " (storage kind)");
        if (r.kind != KIND_STORED && r.kind != KIND_PACKED)
            return problem(out, PackageError::BAD_KIND,
                           entryText(i) + ": unknown storage kind " + std::to_string(r.kind));
        for (std::string* field : {&r.name, &r.folder}) {
            const char* what = field == &r.name ? " (name)" : " (folder)";
            switch (cursor.line(*field, LONGEST_FIELD)) {
            case Cursor::Line::OK:
                break;
            case Cursor::Line::END:
                return cut(entryText(i) + what);
            case Cursor::Line::STRAY:
                return problem(out, PackageError::BAD_TEXT,
                               entryText(i) + what + ": stray CR or LF");
            case Cursor::Line::LONG:
                return problem(out, PackageError::PATH_TOO_LONG,
                               entryText(i) + what + ": longer than " +
                                   std::to_string(LONGEST_FIELD) + " bytes");
            }
        }
        if (const std::string why = pathProblem(r.folder, r.name); !why.empty())
            return problem(out, PackageError::PATH_TOO_LONG,
                           entryText(i) + " (" + shortPath(r.folder, r.name) + "): " + why);
        if (!cursor.u32(r.sourceSize) || !cursor.u32(r.storedSize) || !cursor.u32(r.offset) ||
            !cursor.u32(r.crc))
            return cut(entryText(i) + " (sizes, offset, CRC)");
        const bool sizesOk =
            r.storedSize > 0 && (r.kind == KIND_PACKED ? r.storedSize > BLOCK_HEADER_SIZE
                                                       : r.sourceSize == r.storedSize);
        if (!sizesOk)
            return problem(out, PackageError::BAD_SIZES,
                           entryText(i) + ": impossible sizes (original " +
                               std::to_string(r.sourceSize) + ", stored " +
                               std::to_string(r.storedSize) + ")");
        if (r.offset != expectedOffset)
            return problem(out, PackageError::BAD_OFFSET,
                           entryText(i) + ": data offset " + std::to_string(r.offset) +
                               ", expected " + std::to_string(expectedOffset));
        expectedOffset += r.storedSize;
        entries_.push_back(std::move(r));
    }
    dataStart_ = cursor.position();
    dataSize_ = source_->size() - dataStart_;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (uint64_t{entries_[i].offset} + entries_[i].storedSize > dataSize_)
            return problem(out, PackageError::OUTSIDE_DATA,
                           entryText(i) + " reaches past the end of the file (data area of " +
                               std::to_string(dataSize_) + " bytes)");
    }
    if (expectedOffset != dataSize_)
        return problem(out, PackageError::TRAILING_DATA,
                       std::to_string(dataSize_ - expectedOffset) + " bytes after the last entry");
    stored_.clear();
    stored_.reserve(entries_.size());
    for (const PackageEntry& e : entries_)
        stored_.push_back({e.folder, e.name, true});
    readNamesAuto();
    return true;
}

void PackageReader::readNamesAuto() {
    bool allUtf8 = true;
    for (const StoredNames& stored : stored_)
        allUtf8 = allUtf8 && isValidUtf8(stored.folder) && isValidUtf8(stored.name);
    readNamesAs(allUtf8 ? NamesEncoding{CODE_PAGE_UTF8} : legacyNamesEncoding());
}

void PackageReader::readNamesAs(NamesEncoding encoding) {
    namesEncoding_ = encoding;
    for (size_t i = 0; i < entries_.size(); ++i) {
        StoredNames& stored = stored_[i];
        auto folder = decodeName(stored.folder, encoding);
        auto name = decodeName(stored.name, encoding);
        stored.decoded = folder && name;
        entries_[i].folder = stored.decoded ? std::move(*folder) : stored.folder;
        entries_[i].name = stored.decoded ? std::move(*name) : stored.name;
    }
}

std::optional<size_t> PackageReader::find(std::string_view folder, std::string_view name) const {
    // Decoded names first, then the bytes as stored, for a caller that has those.
    auto at = [&](std::string_view f) -> std::optional<size_t> {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].folder == f && entries_[i].name == name) return i;
        for (size_t i = 0; i < stored_.size(); ++i)
            if (stored_[i].folder == f && stored_[i].name == name) return i;
        return std::nullopt;
    };
    // The folder exactly as a record holds it comes first: another writer's package may store
    // one without the last '\' or with a '/' in it.
    if (auto found = at(folder)) return found;
    std::string stored(folder);
    for (char& c : stored)
        if (c == '/') c = '\\';
    if (!stored.empty() && stored.back() != '\\') stored += '\\';
    if (stored == folder) return std::nullopt;
    return at(stored);
}

std::optional<size_t> PackageReader::findPath(std::string_view path) const {
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) return find({}, path);
    return find(path.substr(0, cut + 1), path.substr(cut + 1));
}

bool PackageReader::readSource(uint64_t position, uint8_t* buffer, size_t count) const {
    const std::lock_guard<std::mutex> hold(*sourceLock_);
    return source_->readAt(position, buffer, count);
}

bool PackageReader::isEmptyFile(size_t index) const {
    if (index >= entries_.size()) return false;
    const PackageEntry& r = entries_[index];
    uint8_t byte = 0;
    return r.storedSize == 1 && readSource(dataStart_ + r.offset, &byte, 1) &&
           isPlaceholder(r.kind, r.sourceSize, r.storedSize, r.crc, byte);
}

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
