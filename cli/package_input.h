#pragma once
// Where list, verify and extract read a package from: a file, or a stream (standard input for
// "-", a FIFO, a device). A stream cannot seek and the reader picks entries out anywhere, so
// once its first bytes show a package's tag it is copied to a private temporary file, which
// is gone again by the time the command runs (POSIX) or when it ends (Windows).

#include "core/package_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelp::cli {

struct OpenedPackage {
    OpenedPackage() = default;
    OpenedPackage(const OpenedPackage&) = delete;
    OpenedPackage& operator=(const OpenedPackage&) = delete;
    ~OpenedPackage();

    std::string shown; // how messages name it: the path, or "standard input"
    std::optional<PackageReader> reader;
    std::string spool; // a stream's copy still to be removed (where an open file cannot be)
};

// The package at path ("-": standard input); on failure nothing, and the error reported.
// Its names are read in `names`, or, when none is given, as the reader judges (UTF-8 or the
// legacy code page).
std::unique_ptr<OpenedPackage> openPackage(const std::string& path,
                                           std::optional<NamesEncoding> names = std::nullopt);

// The entries that ENTRY arguments name, in package order: an entry's path or a folder's
// (names joined by '/' or '\', with or without a separator at the end: a folder gives
// everything below it), or a pattern with '*', '?' or '**' as --exclude takes them. None
// given: every entry. Each argument that names nothing is reported and counted in failed.
std::vector<size_t> selectEntries(const OpenedPackage& package,
                                  const std::vector<std::string>& arguments, size_t& failed);

} // namespace kelp::cli
