#pragma once
// Fixtures shared by the core tests: temporary folders, a file-services wrapper that fails
// chosen calls, a recording build observer, a writer of hand-made package bytes, and a
// reader of what a built package holds.

#include "core/file_services.h"
#include "core/package_builder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelp::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + separator + relative ('/' in relative becomes the platform's separator).
    std::string at(const std::string& relative) const;
    // Writes a file, creating its folders.
    std::string write(const std::string& relative, const std::string& bytes) const;
    std::string makeFolder(const std::string& relative) const;

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Deterministic bytes: text-like when compressible, noise otherwise.
std::string textBytes(size_t size, uint32_t seed = 1);
std::string noiseBytes(size_t size, uint32_t seed = 1);
// stem followed by n in decimal ("f" and 3 give "f3"). Written as an append because GCC 12,
// once it inlines `"f" + std::to_string(n)` in an optimised build, reports a false
// -Wrestrict overlap inside std::string (its bug 105329).
std::string numbered(const std::string& stem, uint64_t n);

// The package's entries by stored folder and name ('\' after each folder name) and their
// bytes, each read and checked with the password; a failed open or read is a test failure.
std::map<std::string, std::string> packagedEntries(const std::string& package,
                                                   const std::optional<std::string>& password);

enum class Op {
    OPEN_READ,
    CREATE_WRITE,
    CREATE_NEW,
    LENGTH,
    SEEK,
    READ,
    WRITE,
    CLOSE,
    LIST,
    DELETE,
    COPY,
    RENAME,
    MAKE_FOLDER,
    PATH_KIND
};

// Forwards to the platform's services; fails the n-th call (from 0) of chosen operations and
// counts every call. Hooks let a test change the disk between two calls.
class FaultyFiles final : public FileServices {
  public:
    explicit FaultyFiles(FileServices& inner = nativeFileServices()) : inner_(inner) {}

    void failCall(Op op, int index) { failures_[op].push_back(index); }
    // The n-th read (from 0) delivers only half of what was asked, as a file that shrank or a
    // failing disk would.
    void shortenRead(int index) { shortReads_.push_back(index); }
    int calls(Op op) const {
        auto it = counts_.find(op);
        return it == counts_.end() ? 0 : it->second;
    }
    // Called after every successful length(); may change the file's length seen by callers.
    std::function<int64_t(FileHandle, int64_t)> onLength;
    // Called before every openRead with its path; may change the disk there.
    std::function<void(const std::string&)> beforeOpen;
    // Called before every listing; answering false fails it.
    std::function<bool(const std::string&)> onList;
    // Called before every delete; answering false fails it.
    std::function<bool(const std::string&)> onDelete;
    size_t largestRead = 0;
    std::vector<std::string> created; // paths given to createWrite, in order

    // The inner services' reason, unless the call that failed was one made to fail here.
    std::string lastError() const override;
    bool lastFailureWasMissing() const override;
    FileHandle openRead(const std::string& path) override;
    FileHandle createWrite(const std::string& path) override;
    FileHandle createNew(const std::string& path, CreateAccess access) override;
    int64_t length(FileHandle file) override;
    bool seek(FileHandle file, uint64_t position) override;
    size_t read(FileHandle file, uint8_t* buffer, size_t count) override;
    bool write(FileHandle file, const uint8_t* buffer, size_t count) override;
    bool close(FileHandle file) override;
    std::optional<std::vector<ListItem>> listFolder(const std::string& folder) override;
    bool deleteFile(const std::string& path) override;
    bool copyFile(const std::string& source, const std::string& destination) override;
    bool renameFile(const std::string& source, const std::string& destination) override;
    bool makeFolder(const std::string& path) override;
    PathKind pathKind(const std::string& path) override;

  private:
    bool fails(Op op); // counts the call; true when it is one to fail
    FileServices& inner_;
    std::map<Op, int> counts_;
    std::map<Op, std::vector<int>> failures_;
    std::vector<int> shortReads_;
    bool injected_ = false; // the last failure was made here
};

// What a build told its observer: one record per call, in the order of the calls.
struct ObservedCall {
    enum class Kind { OVERALL, FILE, FINISHED };
    Kind kind = Kind::OVERALL;
    // The catalogue entry the build was at: that of the latest overallProgress call (which
    // comes before each entry), 0 before the first.
    size_t position = 0;
    int32_t percent = 0; // OVERALL and FILE
    // FINISHED: the result, its record copied.
    size_t index = 0;
    EntryOutcome outcome = EntryOutcome::NOT_REACHED;
    std::optional<PackageEntry> record;
    int32_t packedSize = 0;
};

// An observer that records every call and answers from a script: it stops the build at the
// first call `stopWhen` holds for, and answers false from then on (a Ctrl+C stays), or only
// that once with stopOnce (a close request is one event).
class RecordingObserver : public BuildObserver {
  public:
    bool overallProgress(int32_t percent) override;
    bool fileProgress(int32_t percent) override;
    bool entryFinished(const EntryResult& result) override;

    // While catalogue entry k is packed (a fileProgress call), before it (overallProgress),
    // or once it is done (its entryFinished).
    void stopWhilePacking(size_t k);
    void stopBefore(size_t k);
    void stopAfter(size_t k);

    std::vector<int32_t> overallPercents() const;
    std::vector<int32_t> filePercents() const;
    std::vector<ObservedCall> finished() const;
    // The FINISHED record of entry k, or null.
    const ObservedCall* finishedEntry(size_t k) const;
    // Forgets the calls and the stop, keeping the script.
    void reset();

    std::function<bool(const ObservedCall&)> stopWhen;
    bool stopOnce = false;
    std::vector<ObservedCall> calls;
    // Position in `calls` of the first call answered with false, or -1.
    int64_t stoppedAt = -1;

  private:
    bool answer(ObservedCall call);
    size_t overallCalls_ = 0;
};

// Hand-made package bytes, for the reader's hostile cases.
struct RawRecord {
    uint8_t kind = 0;
    std::string name, folder;
    uint32_t sourceSize = 0, storedSize = 0, offset = 0, crc = 0;
};
std::string le32(uint32_t value);
std::string packageBytes(const std::vector<RawRecord>& records, const std::string& data,
                         uint32_t count);
inline std::string packageBytes(const std::vector<RawRecord>& records, const std::string& data) {
    return packageBytes(records, data, static_cast<uint32_t>(records.size()));
}

} // namespace kelp::test
