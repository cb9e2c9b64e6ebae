#include "core/extract_entry.h"

namespace kelp {
namespace {

// shown followed by the first count parts: built only for a message, so that the work per
// entry stays linear in its path's length.
std::string pathOf(const std::string& shown, const std::vector<std::string>& parts, size_t count) {
    std::string path = shown;
    for (size_t i = 0; i < count; ++i)
        (path += NATIVE_SEPARATOR) += parts[i];
    return path;
}

// "cause: the system's reason", or the cause alone.
std::string withReason(std::string cause, const std::string& reason) {
    if (!reason.empty()) cause += ": " + reason;
    return cause;
}

WriteResult result(ExtractOutcome outcome, std::string reason) {
    return {outcome, std::move(reason)};
}

// The folder's last reason, and when it was a length limit, the length that met it: the
// target folder counts as much as the entry's own path.
std::string reasonOf(const ExtractFolder& folder, const std::string& shown,
                     const std::vector<std::string>& parts) {
    std::string reason = folder.lastError();
    if (folder.lastErrorWasLength()) {
        size_t length = shown.size();
        for (const std::string& part : parts)
            length += 1 + part.size();
        reason += " (a limit of this system: the path is " + std::to_string(length) +
                  " bytes with the target folder)";
    }
    return reason;
}

// Why what is at a folder's place could not be opened as one; reason: the system's, when an
// open or a make failed.
WriteResult notAFolder(PathKind kind, const std::string& path, const std::string& reason) {
    switch (kind) {
    case PathKind::MISSING:
        return result(ExtractOutcome::WRITE_FAILED,
                      withReason("cannot create the folder " + path, reason));
    case PathKind::LINK:
        return result(ExtractOutcome::THROUGH_LINK,
                      "refused: the path goes through a link (" + path + ")");
    case PathKind::FILE:
        return result(ExtractOutcome::IN_THE_WAY, "a file is in the way (" + path + ")");
    case PathKind::FOLDER:
        return result(ExtractOutcome::WRITE_FAILED,
                      withReason("cannot open the folder " + path, reason));
    case PathKind::OTHER:
        break;
    }
    return result(ExtractOutcome::IN_THE_WAY,
                  "something that is not a folder is in the way (" + path + ")");
}

} // namespace

WriteResult writeEntry(const ExtractFolder& root, const std::string& shown,
                       const std::vector<std::string>& parts, const uint8_t* bytes, size_t size,
                       bool replace) {
    return writeEntry(
        root, shown, parts, [&](const ExtractFolder::Write& write) { return write(bytes, size); },
        replace, "");
}

WriteResult writeEntry(const ExtractFolder& root, const std::string& shown,
                       const std::vector<std::string>& parts, const ExtractFolder::Fill& fill,
                       bool replace, const std::string& fillFailed) {
    ExtractFolder folder = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::optional<ExtractFolder> next = folder.openFolder(parts[i]);
        if (!next && folder.kindOf(parts[i]) == PathKind::MISSING && folder.makeFolder(parts[i]))
            next = folder.openFolder(parts[i]);
        // Asked again: what is there now decides the message, a link swapped in included.
        if (!next)
            return notAFolder(folder.kindOf(parts[i]), pathOf(shown, parts, i + 1),
                              reasonOf(folder, shown, parts));
        folder = std::move(*next);
    }

    const std::string& name = parts.back();
    bool replacing = false;
    switch (folder.kindOf(name)) {
    case PathKind::MISSING:
        break;
    case PathKind::FILE:
        if (!replace) return result(ExtractOutcome::EXISTS, "exists");
        replacing = true;
        break;
    case PathKind::FOLDER:
        return result(ExtractOutcome::IN_THE_WAY, "a folder is in the way");
    case PathKind::LINK:
        return result(ExtractOutcome::THROUGH_LINK, "refused: the path goes through a link (" +
                                                        pathOf(shown, parts, parts.size()) + ")");
    case PathKind::OTHER:
        if (folder.lastErrorWasLength())
            return result(ExtractOutcome::WRITE_FAILED,
                          withReason("cannot write the file", reasonOf(folder, shown, parts)));
        return result(ExtractOutcome::IN_THE_WAY, "something that is not a file is in the way");
    }
    // Why no file came of it: a write that failed is the disk's fault, anything else the
    // fill's.
    bool writeFailed = false;
    const std::optional<std::string> temporary = folder.writeTemporary(
        [&](const ExtractFolder::Write& write) {
            return fill([&](const uint8_t* bytes, size_t size) {
                if (write(bytes, size)) return true;
                writeFailed = true;
                return false;
            });
        },
        replacing);
    if (!temporary && !writeFailed && !fillFailed.empty())
        return result(ExtractOutcome::ENTRY_FAILED, fillFailed);
    if (!temporary)
        return result(ExtractOutcome::WRITE_FAILED,
                      withReason("cannot write the file", reasonOf(folder, shown, parts)));
    switch (folder.moveInto(*temporary, name, replace)) {
    case MoveResult::MOVED:
        return {};
    case MoveResult::EXISTS:
        folder.removeFile(*temporary);
        return result(ExtractOutcome::EXISTS, "exists");
    case MoveResult::FAILED:
        break;
    }
    const std::string reason = reasonOf(folder, shown, parts);
    folder.removeFile(*temporary);
    return result(
        ExtractOutcome::WRITE_FAILED,
        withReason(replace ? "cannot replace the file" : "cannot write the file", reason));
}

} // namespace kelp
