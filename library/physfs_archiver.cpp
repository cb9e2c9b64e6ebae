// The archiver table PhysFS calls, and the settings a mount takes with it. Every function
// answers PhysFS's way (null or 0 with PHYSFS_setErrorCode); nothing throws out of here.

#include "library/physfs.h"
#include "library/physfs_archive.h"

#include <cstring>
#include <new>

namespace kelp::physfs {

namespace {

// What the next mount takes; guarded, since a program may set them from any thread.
std::mutex settingsLock;
// No value means no password, while an empty string counts as one that was set. Both settings are
// copied into each mount as it opens, so a later change leaves mounted archives as they were.
std::optional<std::string> nextPassword;
uint64_t nextExpandLimit = KELP_PHYSFS_DEFAULT_EXPAND_LIMIT;

// PhysFS holds this pointer as the archive's opaque handle.
struct Mounted {
    // The handle holds one share of the archive; open entry streams hold others.
    std::shared_ptr<Archive> archive;
};

Archive& archiveOf(void* opaque) {
    return *static_cast<Mounted*>(opaque)->archive;
}

// PhysFS takes a null result with *claimed at 0 as "not this format" and may try another archiver;
// once Archive::open sets it to 1, the failure is final.
void* openArchive(PHYSFS_Io* io, const char*, int forWrite, int* claimed) {
    *claimed = 0;
    if (forWrite) {
        PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
        return nullptr;
    }
    try {
        MountSettings settings;
        {
            // The lock covers only the copying, so a thread changing the settings never waits for
            // the package to be read. The local copy wipes its password when the try block ends.
            std::lock_guard<std::mutex> lock(settingsLock);
            settings.password = nextPassword;
            settings.expandLimit = nextExpandLimit;
        }
        std::shared_ptr<Archive> archive = Archive::open(io, settings, claimed);
        if (!archive) return nullptr;
        return new Mounted{std::move(archive)};
    } catch (const std::bad_alloc&) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
}

// A lookup builds a string; the one thing that can throw here is running out of memory.
const Node* findNode(const Archive& archive, const char* path) {
    try {
        const Node* node = archive.find(path);
        if (!node) PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return node;
    } catch (const std::bad_alloc&) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
}

PHYSFS_EnumerateCallbackResult enumerate(void* opaque, const char* dirname,
                                         PHYSFS_EnumerateCallback callback, const char* origdir,
                                         void* callbackdata) {
    // The lookup uses dirname, the path within the archive, but the callback is given origdir, the
    // path as the application knows it. An empty directory gives PHYSFS_ENUM_OK without a
    // callback.
    const Node* node = findNode(archiveOf(opaque), dirname);
    if (!node) return PHYSFS_ENUM_ERROR;
    if (!node->directory) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_A_FILE);
        return PHYSFS_ENUM_ERROR;
    }
    for (const std::string& name : node->children) {
        switch (callback(callbackdata, origdir, name.c_str())) {
        case PHYSFS_ENUM_OK:
            break;
        case PHYSFS_ENUM_STOP:
            // Stopping early is the callback's choice, not a failure, so no error code is set.
            return PHYSFS_ENUM_STOP;
        default:
            PHYSFS_setErrorCode(PHYSFS_ERR_APP_CALLBACK);
            return PHYSFS_ENUM_ERROR;
        }
    }
    return PHYSFS_ENUM_OK;
}

PHYSFS_Io* openRead(void* opaque, const char* path) {
    try {
        // Passes the shared pointer itself, not archiveOf's reference, because the stream keeps a
        // share of its own.
        return openEntry(static_cast<Mounted*>(opaque)->archive, path);
    } catch (const std::bad_alloc&) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
}

PHYSFS_Io* refuseOpen(void*, const char*) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return nullptr;
}

int refuseChange(void*, const char*) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return 0;
}

int stat(void* opaque, const char* path, PHYSFS_Stat* out) {
    const Archive& archive = archiveOf(opaque);
    const Node* node = findNode(archive, path);
    if (!node) return 0;
    // Packages keep no times.
    out->modtime = out->createtime = out->accesstime = -1;
    out->readonly = 1;
    if (node->directory) {
        out->filetype = PHYSFS_FILETYPE_DIRECTORY;
        out->filesize = 0;
    } else {
        out->filetype = PHYSFS_FILETYPE_REGULAR;
        // The empty-file placeholder has stored bytes but must read as an empty file; openEntry
        // gives its stream the same size of 0.
        out->filesize = node->empty ? 0 : archive.reader().entries()[node->entry].sourceSize;
    }
    return 1;
}

void closeArchive(void* opaque) {
    // Drops the handle's share only. The Archive, and the PHYSFS_Io it owns, last until the last
    // open stream is destroyed.
    delete static_cast<Mounted*>(opaque);
}

// The initialisers are positional and must keep PHYSFS_Archiver's field order: refuseOpen fills
// openWrite and openAppend, refuseChange fills remove and mkdir.
const PHYSFS_Archiver ARCHIVER = {
    0,
    {"BIN", "Kelp package", "Kelp Creator's developers", "", 0},
    openArchive,
    enumerate,
    openRead,
    refuseOpen,
    refuseOpen,
    refuseChange,
    refuseChange,
    stat,
    closeArchive,
};

} // namespace

} // namespace kelp::physfs

extern "C" {

const PHYSFS_Archiver* kelp_physfs_archiver(void) {
    return &kelp::physfs::ARCHIVER;
}

int kelp_physfs_set_password(const char* password) {
    using namespace kelp::physfs;
    // The copy is made before the lock is taken, and bad_alloc is caught because C callers cannot
    // receive an exception.
    std::optional<std::string> copy;
    bool copied = true;
    if (password) {
        try {
            copy.emplace(password);
        } catch (const std::bad_alloc&) {
            copied = false;
        }
    }
    std::lock_guard<std::mutex> lock(settingsLock);
    // Assigning alone could leave the old characters in memory. The old password goes even when
    // copying the new one failed: the result is then 0 and the next mount has none.
    if (nextPassword) wipe(*nextPassword);
    nextPassword = std::move(copy);
    return copied ? 1 : 0;
}

void kelp_physfs_set_expand_limit(PHYSFS_uint64 bytes) {
    std::lock_guard<std::mutex> lock(kelp::physfs::settingsLock);
    kelp::physfs::nextExpandLimit = bytes;
}

PHYSFS_uint64 kelp_physfs_expand_limit(void) {
    std::lock_guard<std::mutex> lock(kelp::physfs::settingsLock);
    return kelp::physfs::nextExpandLimit;
}

} // extern "C"
