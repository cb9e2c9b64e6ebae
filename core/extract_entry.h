#pragma once
// Writing one extracted entry below the target folder: the folders on its way opened or made
// one at a time, the file written under a temporary name beside its final one and renamed
// into place only once it is complete, so that a cut-short file never carries the final name.

#include "core/extract_target.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelp {

// What became of an entry that an extraction took in hand.
enum class ExtractOutcome {
    WRITTEN,
    UNSAFE_PATH,    // its folder and name make no safe path below the target (entryComponents)
    DUPLICATE_PATH, // an earlier entry of the same extraction has the same path
    THROUGH_LINK,   // a link (on Windows, a reparse point) stands on its path
    IN_THE_WAY,     // a folder, a file or something else stands where it must go
    EXISTS,         // a file is there and was not to be replaced
    ENTRY_FAILED,   // the entry could not be read, deciphered, checked or expanded
    WRITE_FAILED,   // the system would not make a folder or write the file
    NOT_REACHED     // the extraction stopped before it
};

// An entry's outcome, and when it was not written, why: a short English text naming the
// place concerned under the target folder as shown.
struct WriteResult {
    ExtractOutcome outcome = ExtractOutcome::WRITTEN;
    std::string reason;
    bool written() const { return outcome == ExtractOutcome::WRITTEN; }
};

// Writes the bytes at parts (from entryComponents) below root, which reasons call shown.
// A link, a file or anything else in the way is refused before anything is made, an existing
// file is replaced only with replace, and a failure leaves no temporary name.
WriteResult writeEntry(const ExtractFolder& root, const std::string& shown,
                       const std::vector<std::string>& parts, const uint8_t* bytes, size_t size,
                       bool replace);

// The same with the file's bytes coming from fill, piece by piece; when fill gives up the
// entry is not written and the answer is ENTRY_FAILED with `fillFailed` as its reason.
WriteResult writeEntry(const ExtractFolder& root, const std::string& shown,
                       const std::vector<std::string>& parts, const ExtractFolder::Fill& fill,
                       bool replace, const std::string& fillFailed);

} // namespace kelp
