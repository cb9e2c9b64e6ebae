#pragma once
// Where list, verify and extract read a package from: a file, or standard input for "-",
// which is read whole first (a pipe cannot seek, and the reader picks entries out anywhere).

#include "core/package_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelp::cli {

struct OpenedPackage {
    std::string shown;          // how messages name it: the path, or "standard input"
    std::vector<uint8_t> bytes; // standard input's bytes, which the reader points into
    std::optional<PackageReader> reader;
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
