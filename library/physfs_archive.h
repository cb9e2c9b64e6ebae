#pragma once
// One mounted package: its reader over the PHYSFS_Io it came from, the directory tree its
// entries imply, and what the mount was given (password, expansion limit). Not installed.

#include "core/package_reader.h"

#include <physfs.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelp::physfs {

struct Node {
    bool directory = false;
    size_t entry = 0;                  // files: the entry's index
    bool empty = false;                // files: the empty-file placeholder
    std::vector<std::string> children; // directories: names, in the order the table gives
};

// Overwrites the text before it is freed, so a password does not linger in freed memory.
void wipe(std::string& text);

// Every copy wipes its password when it goes.
struct MountSettings {
    MountSettings() = default;
    MountSettings(const MountSettings&) = default;
    MountSettings& operator=(const MountSettings&) = default;
    ~MountSettings() {
        if (password) wipe(*password);
    }
    std::optional<std::string> password;
    uint64_t expandLimit = 0;
};

class Archive {
  public:
    // Null with *claimed and PhysFS's error code set: claimed is 1 once the bytes begin as a
    // package does, whatever goes wrong after.
    static std::shared_ptr<Archive> open(PHYSFS_Io* io, const MountSettings& settings,
                                         int* claimed);
    ~Archive();

    // A path as PhysFS gives it: '/'-separated, no leading '/'; "" is the root.
    const Node* find(const char* path) const;

    const PackageReader& reader() const { return *reader_; }
    const std::optional<std::string>& password() const { return settings_.password; }
    uint64_t expandLimit() const { return settings_.expandLimit; }

    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

  private:
    class IoSource;
    Archive(PHYSFS_Io* io, const MountSettings& settings);
    void buildTree();
    bool passwordFits() const;

    PHYSFS_Io* io_;
    bool ownsIo_ = false; // PhysFS hands the Io over only when the open succeeds
    MountSettings settings_;
    mutable std::mutex ioLock_;
    std::optional<PackageReader> reader_;
    std::unordered_map<std::string, Node> nodes_;
};

// The entry's stream for PhysFS, or null with the error code set.
PHYSFS_Io* openEntry(const std::shared_ptr<Archive>& archive, const char* path);

} // namespace kelp::physfs
