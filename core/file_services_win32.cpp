// Win32 file services over the wide calls. Paths come in as UTF-8 and go to the system as
// UTF-16 in the long-path form (\\?\), so that no name and no depth is out of reach; names
// from a listing come back as UTF-8. Handles are Win32 file handles.

#include "core/file_services.h"
#include "core/windows_paths.h"

#include <windows.h>

#include <atomic>

namespace kelp {
namespace {

// Both types are as wide as a pointer, so the cast loses nothing and, unlike in the POSIX version,
// no offset is needed.
HANDLE nativeOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}
// CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not 0, so it has to be translated
// to NO_FILE. No Win32 call is made here, so GetLastError() still holds the reason for checked().
FileHandle handleOf(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? NO_FILE : reinterpret_cast<FileHandle>(h);
}

// Largest piece handed to one ReadFile or WriteFile call.
constexpr size_t IO_PIECE = 1u << 30;

} // namespace

std::string systemErrorText(unsigned long error) {
    if (error == 0) return {};
    wchar_t text[512] = L"";
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, 512, nullptr);
    std::string message = utf8FromWide(std::wstring_view(text, length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

namespace {

class Win32FileServices final : public FileServices {
  public:
    std::string lastError() const override {
        return systemErrorText(error_.load(std::memory_order_relaxed));
    }
    bool lastFailureWasMissing() const override {
        const DWORD error = error_.load(std::memory_order_relaxed);
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }

    FileHandle openRead(const std::string& path) override {
        HANDLE h = CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return failed(NO_FILE);
        if (GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            error_ = ERROR_INVALID_FUNCTION;
            return NO_FILE;
        }
        return handleOf(h);
    }

    FileHandle createWrite(const std::string& path) override {
        return checked(
            handleOf(CreateFileW(longPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    }

    FileHandle createNew(const std::string& path, CreateAccess) override {
        // CREATE_NEW fails on any existing name, a link included; the folder's default
        // access applies to both kinds.
        return checked(handleOf(CreateFileW(longPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    }

    int64_t length(FileHandle file) override {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(nativeOf(file), &size)) return failed(int64_t{-1});
        return size.QuadPart;
    }

    bool seek(FileHandle file, uint64_t position) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(position);
        // The range is tested first, so a position that turned negative in the cast above never
        // reaches SetFilePointerEx.
        return position <= static_cast<uint64_t>(INT64_MAX) &&
               SetFilePointerEx(nativeOf(file), to, nullptr, FILE_BEGIN);
    }

    size_t read(FileHandle file, uint8_t* buffer, size_t count) override {
        size_t done = 0;
        while (done < count) {
            // ReadFile counts in 32 bits, and a larger size_t would be cut by the cast. A request
            // for 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB.
            DWORD piece = static_cast<DWORD>(count - done < IO_PIECE ? count - done : IO_PIECE);
            DWORD got = 0;
            if (!ReadFile(nativeOf(file), buffer + done, piece, &got, nullptr)) {
                error_ = GetLastError();
                break;
            }
            // Success with no bytes is the end of the file, so no error is kept.
            if (got == 0) break;
            done += got;
        }
        return done;
    }

    bool write(FileHandle file, const uint8_t* buffer, size_t count) override {
        size_t done = 0;
        while (done < count) {
            DWORD piece = static_cast<DWORD>(count - done < IO_PIECE ? count - done : IO_PIECE);
            DWORD put = 0;
            // A write that takes nothing counts as a failure; otherwise the loop could run forever
            // without progress.
            if (!WriteFile(nativeOf(file), buffer + done, piece, &put, nullptr) || put == 0)
                return failed(false);
            done += put;
        }
        return true;
    }

    bool close(FileHandle file) override {
        return CloseHandle(nativeOf(file)) != 0 || failed(false);
    }

    // FlushFileBuffers needs write access, so this is for files from createWrite or createNew, not
    // from openRead.
    bool syncFile(FileHandle file) override {
        return FlushFileBuffers(nativeOf(file)) != 0 || failed(false);
    }

    std::optional<std::vector<ListItem>> listFolder(const std::string& folder) override {
        std::wstring pattern = longPath(folder);
        if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
        pattern += L"*.*";
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(pattern.c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) {
            error_ = GetLastError();
            return std::nullopt;
        }
        std::vector<ListItem> items;
        do {
            ListItem item;
            item.name = utf8FromWide(found.cFileName);
            item.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            item.size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            // Junctions and symbolic links to folders; other reparse points (for example
            // cloud placeholders) are plain folders.
            item.isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                           found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
            items.push_back(std::move(item));
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return items;
    }

    bool deleteFile(const std::string& path) override {
        return DeleteFileW(longPath(path).c_str()) != 0 || failed(false);
    }

    bool copyFile(const std::string& source, const std::string& destination) override {
        return CopyFileW(longPath(source).c_str(), longPath(destination).c_str(), FALSE) != 0 ||
               failed(false);
    }

    bool renameFile(const std::string& source, const std::string& destination) override {
        return MoveFileExW(longPath(source).c_str(), longPath(destination).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
               failed(false);
    }

    bool makeFolder(const std::string& path) override {
        return CreateDirectoryW(longPath(path).c_str(), nullptr) != 0 || failed(false);
    }

    PathKind pathKind(const std::string& path) override {
        DWORD attributes = GetFileAttributesW(longPath(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::MISSING;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::LINK;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::FOLDER;
        if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::OTHER;
        return PathKind::FILE;
    }

    PathKind targetKind(const std::string& path) override {
        // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the links on the way.
        HANDLE handle = CreateFileW(longPath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return PathKind::MISSING;
        BY_HANDLE_FILE_INFORMATION information{};
        const bool known = GetFileInformationByHandle(handle, &information) != 0;
        CloseHandle(handle);
        if (!known) return PathKind::OTHER;
        return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::FOLDER
                                                                         : PathKind::FILE;
    }

  private:
    // Keeps GetLastError() as the reason of the call that failed, and answers `result`.
    template <typename T> T failed(T result) {
        // Must run before another Win32 call replaces the thread's last error.
        error_ = GetLastError();
        return result;
    }
    FileHandle checked(FileHandle handle) { return handle == NO_FILE ? failed(NO_FILE) : handle; }

    // One object serves a whole process; the reason is a plain number, shared.
    std::atomic<DWORD> error_{0};
};

} // namespace

FileServices& nativeFileServices() {
    // Built once, at the first call, even when several threads arrive together.
    static Win32FileServices services;
    return services;
}

} // namespace kelp
