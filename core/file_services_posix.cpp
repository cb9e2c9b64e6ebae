// POSIX file services. Handles are file descriptors plus one, so that 0 stays "no file".

#include "core/file_services.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelp {
namespace {

// Undoes handleOf: handle 1 is descriptor 0, handle 6 is descriptor 5. NO_FILE comes out as -1,
// which no open file has.
int fdOf(FileHandle file) {
    return static_cast<int>(file) - 1;
}
// Makes no system call, so errno still holds the reason of a failed open when checked() reads it.
FileHandle handleOf(int fd) {
    return fd < 0 ? NO_FILE : static_cast<FileHandle>(fd) + 1;
}

class PosixFileServices final : public FileServices {
  public:
    std::string lastError() const override {
        return systemErrorText(static_cast<unsigned long>(error_.load(std::memory_order_relaxed)));
    }
    bool lastFailureWasMissing() const override {
        const int error = error_.load(std::memory_order_relaxed);
        return error == ENOENT || error == ENOTDIR;
    }

    FileHandle openRead(const std::string& path) override {
        // O_NONBLOCK so that a FIFO in the folder cannot hang the build at open; anything
        // but a regular file is refused.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return failed(NO_FILE);
        // The check looks at the open descriptor, not at the path, so the file examined is the one
        // that will be read.
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
            ::close(fd);
            return NO_FILE;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return handleOf(fd);
    }

    // The umask narrows 0666. The mode counts only when the file is created; an existing file that
    // is emptied keeps its permission bits.
    FileHandle createWrite(const std::string& path) override {
        return checked(
            handleOf(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)));
    }

    // O_EXCL makes the test for an existing name and the creation one step, so two processes
    // cannot both succeed.
    FileHandle createNew(const std::string& path, CreateAccess access) override {
        // The mode is given at creation, so a PRIVATE file is never open to others, not even
        // briefly.
        const mode_t mode = access == CreateAccess::PRIVATE ? 0600 : 0666;
        return checked(handleOf(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)));
    }

    int64_t length(FileHandle file) override {
        struct stat st;
        if (::fstat(fdOf(file), &st) != 0) return failed(-1);
        return static_cast<int64_t>(st.st_size);
    }

    bool seek(FileHandle file, uint64_t position) override {
        // off_t is signed, so a larger position would turn negative in the cast. A seek past the
        // end succeeds, and the next read then answers 0.
        if (position > static_cast<uint64_t>(INT64_MAX)) return false;
        return ::lseek(fdOf(file), static_cast<off_t>(position), SEEK_SET) ==
               static_cast<off_t>(position);
    }

    size_t read(FileHandle file, uint8_t* buffer, size_t count) override {
        size_t done = 0;
        // One read() may bring fewer bytes than asked, so this goes on until count is reached, the
        // file ends (n is 0) or an error comes. Bytes read before an error still count: 60 of 100
        // and then a failure answers 60, with the reason kept in error_.
        while (done < count) {
            ssize_t n = ::read(fdOf(file), buffer + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error_ = errno;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

    bool write(FileHandle file, const uint8_t* buffer, size_t count) override {
        size_t done = 0;
        // The system may take only part of the bytes: if 4096 of 10000 are taken, the next round
        // starts at buffer + 4096 with 5904 left. After a failure the file may hold the part
        // already written.
        while (done < count) {
            ssize_t n = ::write(fdOf(file), buffer + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failed(false);
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // failed() runs only when the left side is false, so a success leaves the kept reason alone.
    // Other one-call methods here use the same form.
    bool close(FileHandle file) override { return ::close(fdOf(file)) == 0 || failed(false); }

    bool syncFile(FileHandle file) override { return ::fsync(fdOf(file)) == 0 || failed(false); }

    bool syncFolder(const std::string& folder) override {
        // fsync needs a descriptor, so the folder is opened for reading; O_DIRECTORY refuses
        // anything else.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return failed(false);
        // Some file systems cannot sync a folder; that is no failure of the write.
        const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
        // Kept before close(), which may change errno.
        if (!synced) error_ = errno;
        ::close(fd);
        return synced;
    }

    bool copyPermissions(const std::string& model, const std::string& path) override {
        struct stat st;
        // A model that does not exist leaves nothing to copy and counts as success. stat follows
        // links, so a linked model gives its target's bits.
        if (::stat(model.c_str(), &st) != 0) return errno == ENOENT || failed(false);
        // The mask drops the file type and the set-ID and sticky bits: 0100640 becomes 0640.
        return ::chmod(path.c_str(), st.st_mode & 0777) == 0 || failed(false);
    }

    std::optional<std::vector<ListItem>> listFolder(const std::string& folder) override {
        // opendir refuses an empty name, so the empty path is read as the current folder.
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!dir) {
            error_ = errno;
            return std::nullopt;
        }
        std::vector<ListItem> items;
        while (dirent* d = ::readdir(dir)) {
            ListItem item;
            item.name = d->d_name;
            struct stat st;
            // Looks the name up relative to the open folder, without following a link. If this
            // fails, the item is still listed, as a file of size 0.
            if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(st.st_mode)) {
                    item.isFolder = true;
                } else if (S_ISLNK(st.st_mode)) {
                    item.isLink = true;
                    struct stat target;
                    // Flags of 0 follow the link. One that leads nowhere stays a link with
                    // isFolder false and size 0.
                    if (::fstatat(::dirfd(dir), d->d_name, &target, 0) == 0) {
                        item.isFolder = S_ISDIR(target.st_mode);
                        if (S_ISREG(target.st_mode)) item.size = uint64_t(target.st_size);
                    }
                } else if (S_ISREG(st.st_mode)) {
                    item.size = uint64_t(st.st_size);
                }
            }
            items.push_back(std::move(item));
        }
        ::closedir(dir);
        return items;
    }

    bool deleteFile(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 || failed(false);
    }

    bool copyFile(const std::string& source, const std::string& destination) override {
        File in(*this, openRead(source));
        if (!in) return false;
        File out(*this, createWrite(destination));
        if (!out) return false;
        uint8_t buffer[64 * 1024];
        for (;;) {
            size_t n = read(in.handle(), buffer, sizeof buffer);
            if (n == 0) break;
            if (!write(out.handle(), buffer, n)) return false;
        }
        // Closed by hand because the destructor drops the answer, and a failed close must fail the
        // copy.
        return out.close();
    }

    bool renameFile(const std::string& source, const std::string& destination) override {
        // Works within one file system only; a destination on another one fails.
        return ::rename(source.c_str(), destination.c_str()) == 0 || failed(false);
    }

    bool makeFolder(const std::string& path) override {
        return ::mkdir(path.c_str(), 0777) == 0 || failed(false);
    }

    PathKind pathKind(const std::string& path) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return PathKind::MISSING;
        if (S_ISLNK(st.st_mode)) return PathKind::LINK;
        if (S_ISDIR(st.st_mode)) return PathKind::FOLDER;
        if (S_ISREG(st.st_mode)) return PathKind::FILE;
        return PathKind::OTHER;
    }

    PathKind targetKind(const std::string& path) override {
        struct stat st;
        // stat follows links, so LINK is never answered here, and a dangling link fails and
        // becomes MISSING.
        if (::stat(path.c_str(), &st) != 0) return PathKind::MISSING;
        if (S_ISDIR(st.st_mode)) return PathKind::FOLDER;
        if (S_ISREG(st.st_mode)) return PathKind::FILE;
        return PathKind::OTHER;
    }

  private:
    // Keeps errno as the reason of the call that failed, and answers `result`.
    template <typename T> T failed(T result) {
        // Must run before any other call that could change errno.
        error_ = errno;
        return result;
    }
    FileHandle checked(FileHandle handle) { return handle == NO_FILE ? failed(NO_FILE) : handle; }

    // One object serves a whole process; the reason is a plain number, shared.
    std::atomic<int> error_{0};
};

} // namespace

std::string systemErrorText(unsigned long code) {
    return code ? std::strerror(static_cast<int>(code)) : "";
}

FileServices& nativeFileServices() {
    // Built at the first call; the language makes that safe when several threads come at once.
    static PosixFileServices services;
    return services;
}

} // namespace kelp
