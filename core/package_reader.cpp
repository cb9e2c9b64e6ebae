// The package reader: a package opened from a file, from memory or from a source of the
// caller's, its table read and checked (package_table.cpp), and its entries looked up by
// path. Reading an entry's bytes is package_entry_reads.cpp.

#include "core/package_reader.h"

#include <cstring>

namespace kelp {

namespace {

// Serves reads from the caller's own bytes. Only the pointer is kept, so the buffer must outlive
// the reader that holds this source.
class MemorySource final : public PackageReader::Source {
  public:
    MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t position, uint8_t* buffer, size_t count) override {
        // Testing the position first keeps the subtraction from wrapping, where position + count
        // could overflow. With 100 bytes, a read of 20 at 90 is refused because 20 > 10, and a
        // read of 0 at 100 succeeds.
        if (position > size_ || count > size_ - position) return false;
        // An empty package may have a null pointer here, which memcpy must not be given even for
        // zero bytes.
        if (count) std::memcpy(buffer, bytes_ + position, count);
        return true;
    }

  private:
    const uint8_t* bytes_;
    size_t size_;
};

// Owns the open file but only refers to the file services, which must outlive it. The size is the
// one taken at opening and is not asked for again.
class FileSource final : public PackageReader::Source {
  public:
    FileSource(FileServices& files, File file, uint64_t size)
        : files_(files), file_(std::move(file)), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t position, uint8_t* buffer, size_t count) override {
        if (position > size_ || count > size_ - position) return false;
        // The seek and the read share the handle's one position, so two overlapping calls would
        // read from the wrong place; readSource holds a lock around both. A short read counts as a
        // failure.
        return files_.seek(file_.handle(), position) &&
               files_.read(file_.handle(), buffer, count) == count;
    }

  private:
    FileServices& files_;
    File file_;
    uint64_t size_;
};

// The result is false in every case, so a check that returns bool can record its problem and fail
// in one statement.
bool problem(PackageProblem& out, PackageError error, std::string message) {
    out.error = error;
    out.message = std::move(message);
    return false;
}

} // namespace

// The views refer to string literals, so they stay valid however long a caller keeps them.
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
    // Reached only by a value outside the enumeration.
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

// The mutex lives on the heap because a std::mutex cannot be moved, while the open functions move
// the finished reader into their result.
PackageReader::PackageReader(std::unique_ptr<Source> source)
    : source_(std::move(source)), sourceLock_(std::make_unique<std::mutex>()) {}
// Source and lock go to the new reader; the one moved from has neither left and must not be read
// from again.
PackageReader::PackageReader(PackageReader&&) noexcept = default;
PackageReader& PackageReader::operator=(PackageReader&&) noexcept = default;
PackageReader::~PackageReader() = default;

std::optional<PackageReader>
PackageReader::openFile(const std::string& path, PackageProblem& problemOut, FileServices& files) {
    File file(files, files.openRead(path));
    // A failed open becomes -1 too, so both failures share the branch below.
    const int64_t size = file ? files.length(file.handle()) : -1;
    if (size < 0) {
        std::string message(describe(PackageError::CANNOT_OPEN));
        // The reason is fetched before any further file call could replace it.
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
    // A null pointer counts as zero bytes whatever size says, so it is never read through.
    PackageReader reader(std::make_unique<MemorySource>(bytes, bytes ? size : 0));
    if (!reader.readTable(problemOut)) return std::nullopt;
    return reader;
}

std::optional<PackageReader> PackageReader::openSource(std::unique_ptr<Source> source,
                                                       PackageProblem& problemOut) {
    // readSource uses the source without a null check, so a missing one has to be refused here.
    if (!source) {
        problem(problemOut, PackageError::CANNOT_OPEN,
                std::string(describe(PackageError::CANNOT_OPEN)));
        return std::nullopt;
    }
    PackageReader reader(std::move(source));
    if (!reader.readTable(problemOut)) return std::nullopt;
    return reader;
}

// One choice covers the whole package: a single name such as "caf" followed by a lone byte E9 is
// not valid UTF-8 and sends every name to the legacy encoding. A package without entries counts as
// UTF-8.
void PackageReader::readNamesAuto() {
    bool allUtf8 = true;
    for (const StoredNames& stored : stored_)
        allUtf8 = allUtf8 && isValidUtf8(stored.folder) && isValidUtf8(stored.name);
    readNamesAs(allUtf8 ? NamesEncoding{CODE_PAGE_UTF8} : legacyNamesEncoding());
}

// Decoding starts from the stored bytes, not from the names now in entries_, so it can be repeated
// with another encoding. stored_ must run parallel to entries_.
void PackageReader::readNamesAs(NamesEncoding encoding) {
    namesEncoding_ = encoding;
    for (size_t i = 0; i < entries_.size(); ++i) {
        StoredNames& stored = stored_[i];
        auto folder = decodeName(stored.folder, encoding);
        auto name = decodeName(stored.name, encoding);
        // Folder and name are decoded together or not at all: if either fails, both keep their
        // stored bytes.
        stored.decoded = folder && name;
        entries_[i].folder = stored.decoded ? std::move(*folder) : stored.folder;
        entries_[i].name = stored.decoded ? std::move(*name) : stored.name;
    }
}

std::optional<size_t> PackageReader::find(std::string_view folder, std::string_view name) const {
    // Decoded names first, then the bytes as stored, for a caller that has those.
    auto at = [&](std::string_view f) -> std::optional<size_t> {
        // The comparison is exact, letter case included, and among duplicates the first in package
        // order wins.
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].folder == f && entries_[i].name == name) return i;
        for (size_t i = 0; i < stored_.size(); ++i)
            if (stored_[i].folder == f && stored_[i].name == name) return i;
        return std::nullopt;
    };
    // The folder exactly as a record holds it comes first: another writer's package may store
    // one without the last '\' or with a '/' in it.
    if (auto found = at(folder)) return found;
    // Second try, in the form records normally use: "docs/img" becomes "docs\img\". An empty
    // folder stays empty.
    std::string stored(folder);
    for (char& c : stored)
        if (c == '/') c = '\\';
    if (!stored.empty() && stored.back() != '\\') stored += '\\';
    // Nothing changed, so a second search would only repeat the first.
    if (stored == folder) return std::nullopt;
    return at(stored);
}

std::optional<size_t> PackageReader::findPath(std::string_view path) const {
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) return find({}, path);
    // The separator stays with the folder: "docs/a.txt" is looked up as "docs/" and "a.txt", and
    // find turns the slash round if needed.
    return find(path.substr(0, cut + 1), path.substr(cut + 1));
}

// Every read takes the lock, since a stream may be reading on a worker thread while another thread
// asks for bytes. The position counts from the start of the package, not of the data area.
bool PackageReader::readSource(uint64_t position, uint8_t* buffer, size_t count) const {
    const std::lock_guard<std::mutex> hold(*sourceLock_);
    return source_->readAt(position, buffer, count);
}

bool PackageReader::isEmptyFile(size_t index) const {
    if (index >= entries_.size()) return false;
    const PackageEntry& r = entries_[index];
    uint8_t byte = 0;
    // The size is tested first, so only one-byte entries cost a read. If that read fails, the
    // entry is not taken for an empty file.
    return r.storedSize == 1 && readSource(dataStart_ + r.offset, &byte, 1) &&
           isPlaceholder(r.kind, r.sourceSize, r.storedSize, r.crc, byte);
}

} // namespace kelp
