#include "core/copy_into_place.h"

#include "core/temporary_files.h"

#include <vector>

namespace kelp {
namespace {

constexpr size_t COPY_CHUNK = 1 << 20;

// Copies every byte of `in` to `out`; false on a short read or a failed write. The read
// count alone cannot tell the end from a failure, so the length decides.
bool copyBytes(FileServices& files, FileHandle in, FileHandle out) {
    const int64_t length = files.length(in);
    if (length < 0) return false;
    std::vector<uint8_t> buffer(COPY_CHUNK);
    for (uint64_t left = uint64_t(length); left > 0;) {
        const size_t want = left < COPY_CHUNK ? size_t(left) : COPY_CHUNK;
        const size_t got = files.read(in, buffer.data(), want);
        if (got == 0 || !files.write(out, buffer.data(), got)) return false;
        left -= got;
    }
    return true;
}

} // namespace

CopyIntoPlaceResult copyIntoPlace(FileServices& files, const std::string& source,
                                  const std::string& destination) {
    CopyIntoPlaceResult result;
    // The reason is that of the first failed step, before the clean-up's calls replace it.
    bool failed = false;
    auto step = [&](bool done) {
        if (!done && !failed) {
            failed = true;
            result.reason = files.lastError();
        }
        return done;
    };
    File in(files, files.openRead(source));
    if (!step(bool(in))) return result;
    const std::string temporary =
        folderOf(destination) + NATIVE_SEPARATOR + uniqueName(".kelp-", ".tmp");
    File out(files, files.createNew(temporary, CreateAccess::SHARED));
    if (!step(bool(out))) return result;

    bool ok =
        step(copyBytes(files, in.handle(), out.handle())) && step(files.syncFile(out.handle()));
    ok = step(out.close()) && ok;
    // A package that replaces another keeps who may read it.
    ok = ok && (files.pathKind(destination) != PathKind::FILE ||
                step(files.copyPermissions(destination, temporary)));
    ok = ok && step(files.renameFile(temporary, destination));
    if (!ok) {
        files.deleteFile(temporary);
        return result;
    }
    files.syncFolder(folderOf(destination));
    result.copied = true;
    return result;
}

} // namespace kelp
