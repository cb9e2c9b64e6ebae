// The builder's step for an entry an update keeps: its stored bytes copied from the existing
// package into the data file as they are (enciphered bytes stay valid under the same
// password), and its record's kind, sizes and CRC-32 taken over.

#include "core/builder.h"

#include <algorithm>
#include <memory>
#include <new>

namespace kelp {

bool Builder::appendReused(size_t k) {
    const ReusedEntry& reused = *sourceOf(k)->reused;
    const PackageEntry& record = reused.record;
    if (!fitsDataArea(k, record.storedSize)) return true;
    // In pieces, so that memory does not grow with the entry. A read that fails fails the
    // build: part of the entry may be in the data file already.
    constexpr size_t PIECE = size_t(1) << 20;
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[PIECE]);
    if (!piece) return false;
    for (uint64_t done = 0; done < record.storedSize;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(PIECE, record.storedSize - done));
        if (!reused.readAt(reused.start + done, piece.get(), n) ||
            !files.write(data_.handle(), piece.get(), n))
            return false;
        done += n;
    }
    StoredName& name = storedNames_[k];
    report.entries.push_back({record.kind, std::move(name.name), std::move(name.folder),
                              record.sourceSize, record.storedSize,
                              static_cast<uint32_t>(report.dataAreaSize), record.crc});
    report.dataAreaSize += record.storedSize;
    report.outcomes[k] = EntryOutcome::RECORDED;
    lastPacked = record.kind == KIND_PACKED ? static_cast<int32_t>(record.storedSize) : 0;
    return true;
}

} // namespace kelp
