// Mounting a package: a quick look at its first 33 bytes decides whether it is ours (PhysFS
// offers every archive to every archiver), then the reader checks the whole table, one entry
// proves the password, and the entries' folders become the directory tree.

#include "library/physfs_archive.h"

#include "core/package_format.h"

#include <cstring>
#include <new>

namespace kelp::physfs {

namespace {

bool ioReadAt(PHYSFS_Io* io, uint64_t position, uint8_t* buffer, size_t count) {
    if (!io->seek(io, position)) return false;
    while (count > 0) {
        const PHYSFS_sint64 got = io->read(io, buffer, count);
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool beginsAsPackage(PHYSFS_Io* io) {
    uint8_t header[PACKAGE_HEADER_SIZE];
    if (!ioReadAt(io, 0, header, sizeof header)) return false;
    const uint8_t* line = header + 4;
    return std::memcmp(line, PACKAGE_TAG.data(), PACKAGE_TAG.size()) == 0 &&
           line[PACKAGE_TAG.size()] == '\r' && line[PACKAGE_TAG.size() + 1] == '\n';
}

PHYSFS_ErrorCode errorCode(PackageError error) {
    return error == PackageError::READ_FAILED || error == PackageError::CANNOT_OPEN
               ? PHYSFS_ERR_IO
               : PHYSFS_ERR_CORRUPT;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The entry's path as names, decoded to UTF-8 as PhysFS takes paths, or nothing when PhysFS
// could not name it: names that are no text in the package's encoding, an empty name, "." or
// "..", or a ':' (PhysFS refuses all of them in the paths it is asked for).
std::optional<std::vector<std::string>> entryPath(const PackageReader& reader, size_t index) {
    if (!reader.namesDecoded(index)) return std::nullopt;
    const PackageEntry& entry = reader.entries()[index];
    std::string path = entry.folder;
    if (!path.empty() && !isSeparator(path.back())) path += '\\';
    path += entry.name;
    std::vector<std::string> names(1);
    for (char c : path) {
        if (isSeparator(c))
            names.emplace_back();
        else
            names.back() += c;
    }
    for (const std::string& name : names) {
        if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos)
            return std::nullopt;
    }
    return names;
}

std::string joined(const std::vector<std::string>& names, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i) path += '/';
        path += names[i];
    }
    return path;
}

} // namespace

void wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

// The reader's reads take the mount's lock, and nothing else does: the entries' streams
// decipher and expand beside each other, taking turns only to read the package.
class Archive::IoSource final : public PackageReader::Source {
  public:
    IoSource(PHYSFS_Io* io, uint64_t size, std::mutex& lock) : io_(io), size_(size), lock_(lock) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t position, uint8_t* buffer, size_t count) override {
        if (position > size_ || count > size_ - position) return false;
        const std::lock_guard<std::mutex> hold(lock_);
        return ioReadAt(io_, position, buffer, count);
    }

  private:
    PHYSFS_Io* io_;
    uint64_t size_;
    std::mutex& lock_;
};

Archive::Archive(PHYSFS_Io* io, const MountSettings& settings) : io_(io), settings_(settings) {}

Archive::~Archive() {
    reader_.reset(); // it reads through io_
    if (ownsIo_) io_->destroy(io_);
}

std::shared_ptr<Archive> Archive::open(PHYSFS_Io* io, const MountSettings& settings, int* claimed) {
    *claimed = 0;
    if (!beginsAsPackage(io)) {
        PHYSFS_setErrorCode(PHYSFS_ERR_UNSUPPORTED);
        return nullptr;
    }
    *claimed = 1;
    const PHYSFS_sint64 length = io->length(io);
    if (length < 0) {
        PHYSFS_setErrorCode(PHYSFS_ERR_IO);
        return nullptr;
    }
    std::shared_ptr<Archive> archive(new (std::nothrow) Archive(io, settings));
    if (!archive) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    PackageProblem problem;
    archive->reader_ = PackageReader::openSource(
        std::make_unique<IoSource>(io, static_cast<uint64_t>(length), archive->ioLock_), problem);
    if (!archive->reader_) {
        PHYSFS_setErrorCode(errorCode(problem.error));
        return nullptr;
    }
    // The reader's own limit would refuse stored entries too; openEntry applies the mount's
    // to packed ones.
    if (!archive->passwordFits()) return nullptr;
    archive->buildTree();
    archive->ownsIo_ = true;
    return archive;
}

// The package says nothing of its password: the reader proves it on one entry.
bool Archive::passwordFits() const {
    switch (reader_->checkPassword(settings_.password)) {
    case EntryError::NONE:
        return true;
    case EntryError::CRC_MISMATCH:
        PHYSFS_setErrorCode(PHYSFS_ERR_BAD_PASSWORD);
        return false;
    default:
        PHYSFS_setErrorCode(PHYSFS_ERR_IO);
        return false;
    }
}

void Archive::buildTree() {
    const std::vector<PackageEntry>& entries = reader_->entries();
    std::vector<std::optional<std::vector<std::string>>> paths;
    paths.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        paths.push_back(entryPath(*reader_, i));

    nodes_[""].directory = true;
    // Folders first, so that a folder wins over an entry of the same path whatever their order.
    for (const auto& names : paths) {
        if (!names) continue;
        for (size_t depth = 1; depth < names->size(); ++depth) {
            auto [node, added] = nodes_.try_emplace(joined(*names, depth));
            if (!added) continue;
            node->second.directory = true;
            nodes_[joined(*names, depth - 1)].children.push_back((*names)[depth - 1]);
        }
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        auto [node, added] = nodes_.try_emplace(joined(*paths[i], paths[i]->size()));
        if (!added) continue; // a folder, or an earlier entry, has this path
        node->second.entry = i;
        node->second.empty = reader_->isEmptyFile(i);
        nodes_[joined(*paths[i], paths[i]->size() - 1)].children.push_back(paths[i]->back());
    }
}

const Node* Archive::find(const char* path) const {
    const auto it = nodes_.find(path);
    return it == nodes_.end() ? nullptr : &it->second;
}

} // namespace kelp::physfs
