#pragma once
// --max-size: how much an extraction or a verification may expand to in all. A package of a
// few hundred bytes can claim gigabytes of entries; the table's sizes are checked before
// anything is written (the decoder holds every entry to its recorded size).

#include "core/package_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::cli {

// "512", "64K", "300M", "16G", "2T" (powers of 1024): the bytes, or nothing.
std::optional<uint64_t> parseSize(std::string_view text);

// Reports and answers EXIT_FAILED when the entries would expand to more than maxSize; 0 when
// they fit. `untouched` ends the report: what the command then did not do ("nothing written").
int checkExpansion(const std::string& package, const PackageReader& reader,
                   const std::vector<size_t>& entries, uint64_t maxSize,
                   const char* untouched);

} // namespace kelp::cli
