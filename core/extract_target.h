#pragma once
// The folders that extraction writes into, as open handles. Every name is resolved in the
// folder handle it belongs to, one component at a time, and never through a link (on Windows,
// a reparse point), so that a link another process swaps in between a check and a use cannot
// send a file outside the target folder. One POSIX and one Win32 half.

#include "core/file_services.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelp {

enum class MoveResult { MOVED, EXISTS, FAILED };

// An open folder. Copies share the handle, which closes with the last of them. Names given to
// the operations are single components (no separator, not "." or "..").
class ExtractFolder {
  public:
    // The folder at path, links on the way followed (the path is the user's own choice);
    // nothing when it is not a folder that can be opened.
    static std::optional<ExtractFolder> open(const std::string& path);

    // What is at name here, a link reported as a link.
    PathKind kindOf(const std::string& name) const;
    // The sub-folder name; nothing when it is missing, a link or not a folder.
    std::optional<ExtractFolder> openFolder(const std::string& name) const;
    bool makeFolder(const std::string& name) const;
    // Appends bytes to the file being written; false when the write failed.
    using Write = std::function<bool(const uint8_t* bytes, size_t size)>;
    // Fills a new file here, under a unique temporary name, through the Write it is handed;
    // answers false to give up.
    using Fill = std::function<bool(const Write& write)>;
    // Writes a new file here under a unique temporary name and answers that name; when the
    // fill gives up or a write fails, answers nothing and leaves nothing. `durable`: its
    // bytes reach the disk before it is closed, for a file that will replace another, so that
    // a power cut leaves the old file or the new one.
    std::optional<std::string> writeTemporary(const Fill& fill, bool durable = false) const;
    std::optional<std::string> writeTemporary(const uint8_t* bytes, size_t size) const {
        return writeTemporary([&](const Write& write) { return write(bytes, size); });
    }
    // Renames the file temporary to name, both here, in one step. Without replace an existing
    // name stays and the answer is EXISTS; with it, what was at name (never followed) goes.
    MoveResult moveInto(const std::string& temporary, const std::string& name, bool replace) const;
    bool removeFile(const std::string& name) const;
    // The system's reason for this folder's last failed open, make, write or move ("No
    // space left on device"); empty when none failed.
    std::string lastError() const { return systemErrorText(error_); }
    // Whether that failure was a length limit of the system's (a name or a path too long),
    // which lies in where the entry goes as much as in the entry.
    bool lastErrorWasLength() const;

  private:
    struct State; // the platform's handle
    explicit ExtractFolder(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    // Keeps the system's reason of a failed move and answers FAILED.
    MoveResult failedMove() const;
    std::shared_ptr<const State> state_;
    mutable unsigned long error_ = 0;
};

// The paths that one extraction has claimed, told apart as the file system tells names apart:
// byte for byte on POSIX, without letter case on Windows (as CompareStringOrdinal ignoring
// case compares), so that "A.txt" and "a.txt", or "Sub\x" and "sub\X", are one path there.
class ClaimedPaths {
  public:
    ClaimedPaths();
    ~ClaimedPaths();
    ClaimedPaths(const ClaimedPaths&) = delete;
    ClaimedPaths& operator=(const ClaimedPaths&) = delete;
    // False when an earlier call claimed the same path.
    bool claim(const std::vector<std::string>& parts);

  private:
    struct Set; // the platform's
    std::unique_ptr<Set> set_;
};

} // namespace kelp
