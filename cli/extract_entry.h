#pragma once
// Writing one extracted entry below the target folder: the folders on its way opened or made
// one at a time, the file written under a temporary name beside its final one and renamed
// into place only once it is complete, so that a cut-short file never carries the final name.

#include "cli/extract_target.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::cli {

// writeEntry's answer for a file that is there already and not to be replaced.
inline constexpr std::string_view ENTRY_EXISTS = "exists (use --force to replace it)";

// Writes the bytes at parts (from entryComponents) below root, which messages call shown.
// Answers "" or why the entry was not written. A link, a file or anything else in the way is
// refused before anything is made, an existing file is replaced only with replace, and a
// failure leaves no temporary name.
std::string writeEntry(const ExtractFolder& root, const std::string& shown,
                       const std::vector<std::string>& parts, const uint8_t* bytes, size_t size,
                       bool replace);

// The same with the file's bytes coming from fill, piece by piece; when fill gives up the
// entry is not written and the answer is `fillFailed`.
std::string writeEntry(const ExtractFolder& root, const std::string& shown,
                       const std::vector<std::string>& parts, const ExtractFolder::Fill& fill,
                       bool replace, const std::string& fillFailed);

} // namespace kelp::cli
