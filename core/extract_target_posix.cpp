// The POSIX half: a folder is a descriptor, and every call is its *at() form with that
// descriptor, with O_NOFOLLOW where a name is opened.

#include "core/extract_target.h"

#include "core/temporary_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kelp {

struct ExtractFolder::State {
    explicit State(int descriptor) : fd(descriptor) {}
    ~State() { ::close(fd); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    int fd;
};

namespace {

// A folder descriptor serves only as the base of other calls: O_PATH where there is one, so
// that a folder without read permission can still be walked through.
#ifdef O_PATH
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool isFolder(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EPERM;
}

} // namespace

std::optional<ExtractFolder> ExtractFolder::open(const std::string& path) {
    const int fd = ::open(path.c_str(), FOLDER_FLAGS);
    if (fd < 0) return std::nullopt;
    auto state = std::make_shared<const State>(fd);
    if (!isFolder(fd)) return std::nullopt;
    return ExtractFolder(std::move(state));
}

PathKind ExtractFolder::kindOf(const std::string& name) const {
    struct stat st;
    error_ = 0;
    if (::fstatat(state_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return PathKind::MISSING;
        error_ = static_cast<unsigned long>(errno); // what stands there cannot be asked
        return PathKind::OTHER;
    }
    if (S_ISLNK(st.st_mode)) return PathKind::LINK;
    if (S_ISDIR(st.st_mode)) return PathKind::FOLDER;
    if (S_ISREG(st.st_mode)) return PathKind::FILE;
    return PathKind::OTHER;
}

std::optional<ExtractFolder> ExtractFolder::openFolder(const std::string& name) const {
    const int fd = ::openat(state_->fd, name.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
    if (fd < 0) {
        error_ = static_cast<unsigned long>(errno);
        return std::nullopt;
    }
    auto state = std::make_shared<const State>(fd);
    // O_PATH with O_NOFOLLOW would open a link itself; O_DIRECTORY refuses it, and this
    // check stands whatever the platform does.
    if (!isFolder(fd)) return std::nullopt;
    return ExtractFolder(std::move(state));
}

bool ExtractFolder::makeFolder(const std::string& name) const {
    if (::mkdirat(state_->fd, name.c_str(), 0777) == 0) return true;
    error_ = static_cast<unsigned long>(errno);
    return false;
}

std::optional<std::string> ExtractFolder::writeTemporary(const Fill& fill, bool durable) const {
    const std::string name = uniqueName(".kelp-", ".tmp");
    const int fd = ::openat(state_->fd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = static_cast<unsigned long>(errno);
        return std::nullopt;
    }
    bool writeFailed = false;
    bool written = fill([&](const uint8_t* bytes, size_t size) {
        if (writeAll(fd, bytes, size)) return true;
        error_ = static_cast<unsigned long>(errno);
        writeFailed = true;
        return false;
    });
    written = written && !writeFailed;
    if (written && durable && ::fsync(fd) != 0) {
        error_ = static_cast<unsigned long>(errno);
        written = false;
    }
    if (::close(fd) != 0 && written) {
        error_ = static_cast<unsigned long>(errno);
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
    const int fd = state_->fd;
    const char* from = temporary.c_str();
    const char* to = name.c_str();
    if (replace) return ::renameat(fd, from, fd, to) == 0 ? MoveResult::MOVED : failedMove();
#ifdef RENAME_NOREPLACE
    if (::renameat2(fd, from, fd, to, RENAME_NOREPLACE) == 0) return MoveResult::MOVED;
    if (errno == EEXIST) return MoveResult::EXISTS;
    if (!unsupported(errno)) return failedMove();
#endif
    // No rename that refuses an existing name here: a second link, which does refuse one,
    // and then the temporary name goes.
    if (::linkat(fd, from, fd, to, 0) == 0) {
        removeFile(temporary);
        return MoveResult::MOVED;
    }
    if (errno == EEXIST) return MoveResult::EXISTS;
    if (!unsupported(errno)) return failedMove();
    // No hard links either: check, then rename. Only another writer in this very folder can
    // come between the two, and the rename never follows what it replaces.
    if (kindOf(name) != PathKind::MISSING) return MoveResult::EXISTS;
    return ::renameat(fd, from, fd, to) == 0 ? MoveResult::MOVED : failedMove();
}

MoveResult ExtractFolder::failedMove() const {
    error_ = static_cast<unsigned long>(errno);
    return MoveResult::FAILED;
}

bool ExtractFolder::removeFile(const std::string& name) const {
    return ::unlinkat(state_->fd, name.c_str(), 0) == 0;
}

bool ExtractFolder::lastErrorWasLength() const {
    return error_ == ENAMETOOLONG;
}

struct ClaimedPaths::Set {
    std::set<std::string> paths;
};

ClaimedPaths::ClaimedPaths() : set_(std::make_unique<Set>()) {}
ClaimedPaths::~ClaimedPaths() = default;

bool ClaimedPaths::claim(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts)
        (path += '/') += part;
    return set_->paths.insert(std::move(path)).second;
}

} // namespace kelp
