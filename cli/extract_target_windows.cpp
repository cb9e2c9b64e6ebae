// The Win32 half, over the wide calls: paths are UTF-8 here and go to the system as UTF-16 in
// the long-path form. Win32 has no call relative to a folder handle, so each
// folder stays open, without FILE_SHARE_DELETE, for as long as anything below it is in use:
// while it is open nobody can rename, delete or replace it, and a path through the open
// folders names what the handles hold. Folders are opened with FILE_FLAG_OPEN_REPARSE_POINT
// and refused when what was opened is a reparse point (a symbolic link, a junction).

#include "cli/extract_target.h"

#include "core/temporary_files.h"
#include "core/windows_paths.h"

#include <set>
#include <windows.h>

namespace kelp::cli {

struct ExtractFolder::State {
    State(HANDLE folder, std::string folderPath, std::shared_ptr<const State> above,
          std::wstring reached)
        : handle(folder), path(std::move(folderPath)), parent(std::move(above)),
          final(std::move(reached)) {}
    ~State() { CloseHandle(handle); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::string child(const std::string& name) const {
        const char last = path.empty() ? '\\' : path.back();
        return last == '\\' || last == '/' ? path + name : path + '\\' + name;
    }

    HANDLE handle;
    std::string path;
    std::shared_ptr<const State> parent; // kept open while this one is
    std::wstring final;                  // where the system says the handle leads
};

namespace {

// Read access, so that the handle takes part in sharing checks; others may read and write
// inside, but not delete or rename the folder.
HANDLE openFolderHandle(const std::string& path, DWORD flags) {
    return CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// What the handle holds: a folder, and (when reparse points are refused) not a reparse point.
bool holdsFolder(HANDLE h, bool refuseReparsePoints) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return !refuseReparsePoints || !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The path that the system reached for a handle, every link on the way resolved, in one form
// for every handle ("\\?\C:\..."); empty when it cannot say.
std::wstring finalPath(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n); // n counts the terminating NUL when the room was short
    }
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether the handle, opened as name in the folder that the system reached as `folder`, is
// that name itself and not what a link there leads to. The attributes say so on Windows (a
// reparse point); under Wine a Unix symbolic link looks like what it leads to, and only the
// path that the system reached tells.
bool reachedDirectly(const std::wstring& folder, HANDLE h, const std::string& name) {
    if (folder.empty()) return true; // nothing to compare with: the attributes decide
    const std::wstring reached = finalPath(h);
    const std::wstring expected =
        (folder.back() == L'\\' ? folder : folder + L'\\') + wideFromUtf8(name);
    return !reached.empty() && sameName(reached, expected);
}

// Largest piece handed to one WriteFile call.
constexpr size_t IO_PIECE = 1u << 30;

bool writeAll(HANDLE h, const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const DWORD piece = static_cast<DWORD>(size - done < IO_PIECE ? size - done : IO_PIECE);
        DWORD put = 0;
        if (!WriteFile(h, bytes + done, piece, &put, nullptr) || put == 0) return false;
        done += put;
    }
    return true;
}

} // namespace

std::optional<ExtractFolder> ExtractFolder::open(const std::string& path) {
    HANDLE h = openFolderHandle(path, 0);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    auto state = std::make_shared<const State>(h, path, nullptr, finalPath(h));
    if (!holdsFolder(h, false)) return std::nullopt;
    return ExtractFolder(std::move(state));
}

PathKind ExtractFolder::kindOf(const std::string& name) const {
    const std::string path = state_->child(name);
    const PathKind kind = nativeFileServices().pathKind(path);
    if (kind == PathKind::MISSING) {
        // A link that leads nowhere is missing to the attribute call under Wine, yet listed.
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(longPath(path).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return kind;
        FindClose(search);
        return PathKind::LINK;
    }
    if (kind != PathKind::FILE && kind != PathKind::FOLDER) return kind;
    HANDLE h = CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return kind;
    const bool direct = reachedDirectly(state_->final, h, name);
    CloseHandle(h);
    return direct ? kind : PathKind::LINK;
}

std::optional<ExtractFolder> ExtractFolder::openFolder(const std::string& name) const {
    const std::string path = state_->child(name);
    HANDLE h = openFolderHandle(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        return std::nullopt;
    }
    auto state = std::make_shared<const State>(h, path, state_, finalPath(h));
    if (!holdsFolder(h, true) || !reachedDirectly(state_->final, h, name)) return std::nullopt;
    return ExtractFolder(std::move(state));
}

bool ExtractFolder::makeFolder(const std::string& name) const {
    if (CreateDirectoryW(longPath(state_->child(name)).c_str(), nullptr)) return true;
    error_ = GetLastError();
    return false;
}

std::optional<std::string> ExtractFolder::writeTemporary(const Fill& fill, bool durable) const {
    const std::string name = uniqueName(".kelp-", ".tmp");
    // CREATE_NEW fails on any existing name, a link included.
    HANDLE h =
        CreateFileW(longPath(state_->child(name)).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        return std::nullopt;
    }
    bool writeFailed = false;
    bool written = fill([&](const uint8_t* bytes, size_t size) {
        if (writeAll(h, bytes, size)) return true;
        error_ = GetLastError();
        writeFailed = true;
        return false;
    });
    written = written && !writeFailed;
    if (written && durable && !FlushFileBuffers(h)) {
        error_ = GetLastError();
        written = false;
    }
    if (!CloseHandle(h) && written) {
        error_ = GetLastError();
        written = false;
    }
    if (!written) {
        removeFile(name);
        return std::nullopt;
    }
    return name;
}

MoveResult ExtractFolder::moveInto(const std::string& temporary, const std::string& name,
                                   bool replace) const {
    const std::wstring from = longPath(state_->child(temporary));
    const std::wstring to = longPath(state_->child(name));
    if (!replace) {
        // A second name for the file fails on anything at the name, in one step. A rename
        // that must not replace does not: under Wine it looks at the name first, through
        // calls to which a Unix link that leads nowhere is not there, and then replaces it.
        if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
            DeleteFileW(from.c_str());
            return MoveResult::MOVED;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return MoveResult::EXISTS;
        // A file system without hard links (FAT) goes on to the rename.
    }
    // MoveFileEx replaces a link itself, never what it points to.
    if (MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return MoveResult::MOVED;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return MoveResult::EXISTS;
    return failedMove();
}

MoveResult ExtractFolder::failedMove() const {
    error_ = GetLastError();
    return MoveResult::FAILED;
}

bool ExtractFolder::removeFile(const std::string& name) const {
    return DeleteFileW(longPath(state_->child(name)).c_str()) != 0;
}

namespace {

// NTFS and FAT tell names apart without case, by the system's upper-case table.
struct OrdinalIgnoringCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                    static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    }
};

} // namespace

struct ClaimedPaths::Set {
    std::set<std::wstring, OrdinalIgnoringCase> paths;
};

ClaimedPaths::ClaimedPaths() : set_(std::make_unique<Set>()) {}
ClaimedPaths::~ClaimedPaths() = default;

bool ClaimedPaths::claim(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts)
        (path += '\\') += part;
    return set_->paths.insert(wideFromUtf8(path)).second;
}

} // namespace kelp::cli
