#pragma once
// File services: the only road from the packaging core to the file system. One POSIX and one
// Win32 (ANSI) implementation stand behind this interface; tests put their own in front of it
// to fail any operation at any call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// An open file of one FileServices object; NO_FILE is "no file".
using FileHandle = std::uintptr_t;
inline constexpr FileHandle NO_FILE = 0;

#ifdef _WIN32
inline constexpr char NATIVE_SEPARATOR = '\\';
#else
inline constexpr char NATIVE_SEPARATOR = '/';
#endif

// One item of a folder listing. A link to a folder is reported as a folder with isLink set so
// that callers can refuse to follow it; a link to a file is reported as a file.
struct ListItem {
    std::string name;
    bool isFolder = false;
    bool isLink = false;
    uint64_t size = 0; // a file's length as the listing saw it (through a link: its target's)
};

enum class PathKind { MISSING, FILE, FOLDER, LINK, OTHER };

// Who may read a file made by createNew: anyone the platform lets (SHARED) or the owner only.
enum class CreateAccess { SHARED, PRIVATE };

class FileServices {
  public:
    virtual ~FileServices() = default;

    // An existing regular file for reading; others may keep reading it.
    virtual FileHandle openRead(const std::string& path) = 0;
    // Creates the file, or empties an existing one; write access, others may read.
    virtual FileHandle createWrite(const std::string& path) = 0;
    // Creates a file that must not exist yet (never follows a link in its place).
    virtual FileHandle createNew(const std::string& path, CreateAccess access) = 0;
    // Size in bytes, or -1.
    virtual int64_t length(FileHandle file) = 0;
    // Moves the read position (for readers that pick entries out of a package).
    virtual bool seek(FileHandle file, uint64_t position) = 0;
    // Reads up to count bytes; answers how many were read (0 at the end or on failure).
    virtual size_t read(FileHandle file, uint8_t* buffer, size_t count) = 0;
    // Appends count bytes; false unless all were written.
    virtual bool write(FileHandle file, const uint8_t* buffer, size_t count) = 0;
    // Flushes and closes; false when the flush failed.
    virtual bool close(FileHandle file) = 0;

    // Every item of the folder, "." and ".." and hidden ones included, in the file system's
    // own order; nothing when the listing cannot start.
    virtual std::optional<std::vector<ListItem>> listFolder(const std::string& folder) = 0;
    virtual bool deleteFile(const std::string& path) = 0;
    // Copies over an existing destination.
    virtual bool copyFile(const std::string& source, const std::string& destination) = 0;
    // Renames over an existing destination in one step.
    virtual bool renameFile(const std::string& source, const std::string& destination) = 0;
    virtual bool makeFolder(const std::string& path) = 0;
    // What is at the path itself, without following a link there.
    virtual PathKind pathKind(const std::string& path) = 0;
    // The system's reason for this object's last failed call, as the system words it
    // ("Permission denied"); empty when there is none or the services keep none.
    virtual std::string lastError() const { return {}; }
    // Whether that call failed because nothing was at the path, or a folder on the way was
    // missing: a file gone since it was listed, as against one that is there and refuses.
    virtual bool lastFailureWasMissing() const { return false; }

    // Makes a written file's bytes durable before it is closed (fsync), and a folder's names
    // after a rename in it. Services without a disk answer true.
    virtual bool syncFile(FileHandle file) { return (void)file, true; }
    virtual bool syncFolder(const std::string& folder) { return (void)folder, true; }
    // Gives `path` the permission bits of `model` (an existing package that is replaced
    // keeps who may read it). True when there was nothing to do.
    virtual bool copyPermissions(const std::string& model, const std::string& path) {
        return (void)model, (void)path, true;
    }

    // What the path leads to when every link on the way is followed: MISSING for a link that
    // leads nowhere. Services without links answer as pathKind does.
    virtual PathKind targetKind(const std::string& path) { return pathKind(path); }
};

// The platform's file services (POSIX or Win32), one per process.
FileServices& nativeFileServices();

// The system's words for one of its error codes (errno on POSIX, GetLastError() on Windows),
// without a line end; empty for 0.
std::string systemErrorText(unsigned long code);

// The package format's integer and text writers, on top of write().
bool writeU32(FileServices& files, FileHandle file, uint32_t value);
bool writeByte(FileServices& files, FileHandle file, uint8_t value);
// The text's bytes and then CR LF.
bool writeTextLine(FileServices& files, FileHandle file, std::string_view text);

// Owns an open file and closes it on every path.
class File {
  public:
    File(FileServices& files, FileHandle handle) : files_(&files), handle_(handle) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : files_(other.files_), handle_(other.handle_) {
        other.handle_ = NO_FILE;
    }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            close();
            files_ = other.files_;
            handle_ = other.handle_;
            other.handle_ = NO_FILE;
        }
        return *this;
    }
    ~File() { close(); }

    explicit operator bool() const { return handle_ != NO_FILE; }
    FileHandle handle() const { return handle_; }
    // Closes now; false when the file was not open or its flush failed.
    bool close() {
        if (handle_ == NO_FILE) return false;
        FileHandle h = handle_;
        handle_ = NO_FILE;
        return files_->close(h);
    }

  private:
    FileServices* files_;
    FileHandle handle_;
};

} // namespace kelp
