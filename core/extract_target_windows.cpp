// The Win32 half, over the wide calls: paths are UTF-8 here and go to the system as UTF-16 in
// the long-path form. Win32 has no call relative to a folder handle, so each
// folder stays open, without FILE_SHARE_DELETE, for as long as anything below it is in use:
// while it is open nobody can rename, delete or replace it, and a path through the open
// folders names what the handles hold. Folders are opened with FILE_FLAG_OPEN_REPARSE_POINT
// and refused when what was opened is a reparse point (a symbolic link, a junction), or when
// the path the system reached is not the path walked (a Unix link under Wine).

#include "core/extract_target.h"

#include "core/temporary_files.h"
#include "core/windows_paths.h"

#include <set>
#include <vector>
#include <windows.h>

namespace kelp {

// Where the system says a handle leads, every link on the way resolved: its volume and its
// path from that volume's root ("\\data\\sub"); an empty path when it cannot say. (Not
// GetFinalPathNameByHandleW: under Wine it fails for any path past MAX_PATH.)
namespace {
struct Reached {
    DWORD volume = 0;
    std::wstring path;
};
} // namespace

struct ExtractFolder::State {
    State(HANDLE folder, std::string folderPath, std::shared_ptr<const State> above,
          Reached where)
        : handle(folder), path(std::move(folderPath)), parent(std::move(above)),
          reached(std::move(where)) {}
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
    Reached reached;                     // where the system says the handle leads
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

Reached reachedBy(HANDLE h) {
    Reached reached;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return reached;
    std::vector<char> room(sizeof(FILE_NAME_INFO) + 4096);
    for (;;) {
        auto* name = reinterpret_cast<FILE_NAME_INFO*>(room.data());
        if (GetFileInformationByHandleEx(h, FileNameInfo, name, static_cast<DWORD>(room.size()))) {
            reached.volume = info.dwVolumeSerialNumber;
            reached.path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
            return reached;
        }
        if (GetLastError() != ERROR_MORE_DATA || room.size() > 256 * 1024) return reached;
        room.resize(room.size() * 2);
    }
}

// As NTFS and FAT tell names apart: without case, by the system's upper-case table.
int compareNames(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    return compareNames(a, b) == CSTR_EQUAL;
}

// Whether the handle, opened as name in the folder that the system reached as `folder`, is
// that name itself and not what a link there leads to. The attributes say so on Windows (a
// reparse point); under Wine a Unix symbolic link looks like what it leads to, and only the
// path that the system reached tells.
bool reachedDirectly(const Reached& folder, HANDLE h, const std::string& name) {
    if (folder.path.empty()) return true; // nothing to compare with: the attributes decide
    const Reached reached = reachedBy(h);
    const std::wstring expected =
        (!folder.path.empty() && folder.path.back() == L'\\' ? folder.path
                                                               : folder.path + L'\\') +
        wideFromUtf8(name);
    return reached.volume == folder.volume && !reached.path.empty() &&
           sameName(reached.path, expected);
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
    auto state = std::make_shared<const State>(h, path, nullptr, reachedBy(h));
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
    const bool direct = reachedDirectly(state_->reached, h, name);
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
    auto state = std::make_shared<const State>(h, path, state_, reachedBy(h));
    if (!holdsFolder(h, true) || !reachedDirectly(state_->reached, h, name)) return std::nullopt;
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

bool ExtractFolder::lastErrorWasLength() const {
    return error_ == ERROR_FILENAME_EXCED_RANGE || error_ == ERROR_BUFFER_OVERFLOW;
}

MoveResult ExtractFolder::failedMove() const {
    error_ = GetLastError();
    return MoveResult::FAILED;
}

bool ExtractFolder::removeFile(const std::string& name) const {
    return DeleteFileW(longPath(state_->child(name)).c_str()) != 0;
}

namespace {

struct OrdinalIgnoringCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return compareNames(a, b) == CSTR_LESS_THAN;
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

} // namespace kelp
