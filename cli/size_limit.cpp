/*
 * Reads a size limit from text and holds a package's chosen entries to it, so that a caller can
 * stop before it expands anything.
 */
#include "cli/size_limit.h"

#include "cli/messages.h"
#include "core/extract_package.h"

#include <charconv>

namespace kelp::cli {

std::optional<uint64_t> parseSize(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    // The suffix is all that follows the digits, so "64KB" leaves "KB" and is refused.
    const std::string_view suffix(end, size_t(text.data() + text.size() - end));
    int shift = 0;
    if (suffix.empty())
        shift = 0;
    else if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (suffix == "T" || suffix == "t")
        shift = 40;
    else
        return std::nullopt;
    // The shift would silently drop high bits: for T, UINT64_MAX >> 40 is 16777215, so 16777216T
    // is refused.
    if (shift && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

int checkExpansion(const std::string& package, const PackageReader& reader,
                   const std::vector<size_t>& entries, uint64_t maxSize,
                   const char* untouched) {
    const uint64_t total = expandedSize(reader, entries);
    // A total equal to the limit still fits.
    if (total <= maxSize) return 0;
    return failure(package, "would expand to " + counted(total, "byte", "bytes") +
                                ", more than --max-size allows (" + std::to_string(maxSize) +
                                "); " + untouched);
}

} // namespace kelp::cli
