#pragma once
// The file services of one kelp run: like the platform's, except that the data file and the
// temporary package are created as new files with unique names (never an existing name, never
// through a link), so that nobody can slip a file or link in under a fixed name.

#include "core/file_services.h"

#include <string>

namespace kelp::cli {

// A name that no other run picks: prefix + 16 random hex digits + suffix.
std::string uniqueName(const std::string& prefix, const std::string& suffix);

// The folder for temporary files: TMPDIR (POSIX), TMP or TEMP (Windows), else the default.
std::string temporaryFolder();

// The folder part of a path, or "." when there is none.
std::string folderOf(const std::string& path);

class PrivateFiles final : public FileServices {
  public:
    PrivateFiles(FileServices& inner, std::string dataPath, std::string packagePath)
        : inner_(inner), dataPath_(std::move(dataPath)), packagePath_(std::move(packagePath)) {}

    FileHandle createWrite(const std::string& path) override;

    FileHandle openRead(const std::string& path) override { return inner_.openRead(path); }
    FileHandle createNew(const std::string& path, CreateAccess access) override {
        return inner_.createNew(path, access);
    }
    int64_t length(FileHandle file) override { return inner_.length(file); }
    bool seek(FileHandle file, uint64_t position) override { return inner_.seek(file, position); }
    size_t read(FileHandle file, uint8_t* buffer, size_t count) override {
        return inner_.read(file, buffer, count);
    }
    bool write(FileHandle file, const uint8_t* buffer, size_t count) override {
        return inner_.write(file, buffer, count);
    }
    bool close(FileHandle file) override { return inner_.close(file); }
    std::optional<std::vector<ListItem>> listFolder(const std::string& folder) override {
        return inner_.listFolder(folder);
    }
    bool deleteFile(const std::string& path) override { return inner_.deleteFile(path); }
    bool copyFile(const std::string& source, const std::string& destination) override {
        return inner_.copyFile(source, destination);
    }
    bool renameFile(const std::string& source, const std::string& destination) override {
        return inner_.renameFile(source, destination);
    }
    bool makeFolder(const std::string& path) override { return inner_.makeFolder(path); }
    PathKind pathKind(const std::string& path) override { return inner_.pathKind(path); }

  private:
    FileServices& inner_;
    std::string dataPath_;
    std::string packagePath_;
};

} // namespace kelp::cli
