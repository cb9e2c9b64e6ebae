#pragma once
// The package reader, for programs that consume packages: opens a package from a file or from
// memory, checks its whole table against the data area, and extracts entries (deciphered,
// CRC-checked, expanded). Damaged or hostile input gives an error, never a crash, an overread
// or an allocation driven by a count or size field.

#include "core/file_services.h"
#include "core/names_encoding.h"
#include "core/package_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

class StoredEntryStream;

enum class PackageError {
    NONE,
    CANNOT_OPEN,
    READ_FAILED,
    TRUNCATED,       // the table ends inside a field
    BAD_TAG,         // not a package
    COUNT_TOO_LARGE, // more entries than the file could hold
    BAD_KIND,
    BAD_TEXT,      // a name or folder with a stray CR or LF
    BAD_SIZES,     // sizes that no package can have
    BAD_OFFSET,    // offsets not contiguous
    OUTSIDE_DATA,  // an entry reaches past the end of the file
    TRAILING_DATA, // bytes after the last entry
    PATH_TOO_LONG  // a name or folder over 255 bytes, or a path the platform cannot hold
};

enum class EntryError {
    NONE,
    NO_SUCH_ENTRY,
    READ_FAILED,
    TOO_LARGE, // over the reader's entry size limit
    NO_MEMORY,
    CRC_MISMATCH,  // damaged, or deciphered with the wrong password
    BAD_BLOCK,     // not a packed block, damaged, or failing its own checksum
    SIZE_MISMATCH, // the block's size differs from the entry's original size
    SINK_FAILED    // the receiver of extractTo's pieces gave up
};

std::string_view describe(PackageError error);
std::string_view describe(EntryError error);

// What went wrong while opening, with the entry it concerns in the message.
struct PackageProblem {
    PackageError error = PackageError::NONE;
    std::string message;
};

// An entry's bytes. Allocated without zero-filling, so that a size claimed by a hostile block
// costs address space, not memory, until the decoder has produced that many bytes.
class EntryData {
  public:
    EntryData() = default;
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

  private:
    friend class PackageReader;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

// The default limit on one entry's expanded size: the largest file a package can hold.
inline constexpr uint64_t DEFAULT_ENTRY_SIZE_LIMIT = FILE_SIZE_LIMIT;

class PackageReader {
  public:
    // Where the package's bytes come from: a file, memory, or a caller's own stream.
    class Source {
      public:
        virtual ~Source() = default;
        virtual uint64_t size() const = 0;
        // Reads exactly count bytes at position; false when they are not all there. The reader
        // makes one call at a time, whichever thread extracts.
        virtual bool readAt(uint64_t position, uint8_t* buffer, size_t count) = 0;
    };

    static std::optional<PackageReader> openFile(const std::string& path, PackageProblem& problem,
                                                 FileServices& files = nativeFileServices());
    // The bytes must outlive the reader; nothing is copied.
    static std::optional<PackageReader> openMemory(const uint8_t* bytes, size_t size,
                                                   PackageProblem& problem);
    // Reads through the caller's source, which the reader then owns.
    static std::optional<PackageReader> openSource(std::unique_ptr<Source> source,
                                                   PackageProblem& problem);

    PackageReader(PackageReader&&) noexcept;
    PackageReader& operator=(PackageReader&&) noexcept;
    ~PackageReader();

    // The records, their folders and names decoded to UTF-8 from namesEncoding(); a folder or
    // name that is no text in that encoding stays as its stored bytes.
    const std::vector<PackageEntry>& entries() const { return entries_; }
    // The bytes the package stores for an entry's folder and name.
    const std::string& storedFolder(size_t index) const { return stored_[index].folder; }
    const std::string& storedName(size_t index) const { return stored_[index].name; }
    // Whether the entry's folder and name were text in namesEncoding().
    bool namesDecoded(size_t index) const { return stored_[index].decoded; }
    // The package does not say how its names are encoded. At open they are read as UTF-8 when
    // every one is valid UTF-8, else in legacyNamesEncoding() (a Windows front end's code
    // page); readNamesAs decodes them again in the encoding the caller knows.
    NamesEncoding namesEncoding() const { return namesEncoding_; }
    void readNamesAs(NamesEncoding encoding);
    // Decodes them again as at open: UTF-8 when every one is valid UTF-8, else legacy.
    void readNamesAuto();
    uint64_t dataAreaStart() const { return dataStart_; }
    uint64_t dataAreaSize() const { return dataSize_; }

    // The entry with this folder and name, decoded or as stored: the folder exactly as a record
    // holds it, or its
    // names separated by '\' or '/', with or without a separator after the last one.
    std::optional<size_t> find(std::string_view folder, std::string_view name) const;
    // The entry at this path: its folder's names and its name, joined by '/' or '\'
    // ("data/po/fr.po" or "data\po\fr.po").
    std::optional<size_t> findPath(std::string_view path) const;

    // Entries whose expanded size is above the limit are refused with TOO_LARGE.
    void setEntrySizeLimit(uint64_t limit) { limit_ = limit; }
    uint64_t entrySizeLimit() const { return limit_; }

    // True when the entry is the empty-file placeholder; it then extracts as no bytes.
    bool isEmptyFile(size_t index) const;

    // Whether the password (or none) is the package's. A package records nothing of it, so
    // the smallest entry that is not the empty-file placeholder (which is never enciphered)
    // must match its CRC-32 once deciphered: NONE when it does or there is no such entry,
    // CRC_MISMATCH when not, READ_FAILED. *tried (may be null) is set to the entry read.
    EntryError checkPassword(const std::optional<std::string>& password,
                             std::optional<size_t>* tried = nullptr) const;

    // extract, extractTo and the streams may run on several threads at once, for different
    // entries or the same: only the reads of the source take turns.

    // The entry as a stream of pieces (deciphered with the password when one is given, never
    // the placeholder; expanded; CRC-checked at the end); null when there is no such entry.
    // It reads through this reader, which must outlive it.
    std::unique_ptr<StoredEntryStream> openStream(size_t index,
                                                  const std::optional<std::string>& password) const;

    // Extracts one entry whole: deciphers it with the password when one is given (never the
    // placeholder), checks the CRC-32, and expands a packed block.
    EntryError extract(size_t index, const std::optional<std::string>& password,
                       EntryData& out) const;

    // Receives an entry's bytes in order; answers false to stop.
    using EntrySink = std::function<bool(const uint8_t* bytes, size_t size)>;
    // The same, with the bytes handed to a sink on the calling thread, in pieces as the
    // stream gives them: a stored entry in pieces of at most EXTRACT_PIECE bytes, a packed one
    // in pieces of its buffer (a chunk, or a quarter of a window over 4 MiB), so memory stays
    // bounded whatever its size. Its CRC (and a block's own checksum) is known only after
    // the last piece, so the sink must hold back what it got until the answer is NONE.
    EntryError extractTo(size_t index, const std::optional<std::string>& password,
                         const EntrySink& sink) const;
    static constexpr size_t EXTRACT_PIECE = size_t(1) << 20;

    // Overlapped expansion (off by default): extractTo expands a packed entry of at least
    // OVERLAP_SIZE bytes on a second thread while the calling thread hands over what is
    // made, so that writing it out costs little more than its expansion.
    void setOverlappedExpansion(bool on) { overlapped_ = on; }
    static constexpr size_t OVERLAP_SIZE = size_t(4) << 20;
    // True when extractTo hands this entry over in several pieces: above EXTRACT_PIECE bytes.
    bool extractsInPieces(size_t index) const;
    // For tests: called on the expanding thread each time an overlapped expansion has handed
    // a piece over, with the bytes made so far, before it goes on. A hook that waits for the
    // sink to take those bytes makes every piece wait for the sink, whatever the timing.
    void setExpansionHook(std::function<void(size_t produced)> hook) {
        expansionHook_ = std::move(hook);
    }

  private:
    explicit PackageReader(std::unique_ptr<Source> source);
    bool readTable(PackageProblem& problem);
    bool readSource(uint64_t position, uint8_t* buffer, size_t count) const;
    EntryError extractStream(StoredEntryStream& stream, const EntrySink& sink) const;
    EntryError extractOverlapped(StoredEntryStream& stream, const EntrySink& sink) const;

    std::unique_ptr<Source> source_;
    std::unique_ptr<std::mutex> sourceLock_; // held apart, so that the reader stays movable
    std::vector<PackageEntry> entries_;
    struct StoredNames {
        std::string folder, name;
        bool decoded = true;
    };
    std::vector<StoredNames> stored_; // per entry
    NamesEncoding namesEncoding_{CODE_PAGE_UTF8};
    uint64_t dataStart_ = 0;
    uint64_t dataSize_ = 0;
    uint64_t limit_ = DEFAULT_ENTRY_SIZE_LIMIT;
    bool overlapped_ = false;
    std::function<void(size_t)> expansionHook_;
};

} // namespace kelp
