// The C interface over the C++ library: handles own a reader and the texts they hand out, and
// no exception crosses into C.
#define KELP_C_BUILDING
#include "library/kelp_c.h"

#include "core/entry_path.h"
#include "core/entry_stream.h"
#include "core/extract_package.h"
#include "core/names_encoding.h"
#include "core/pack_folder.h"
#include "core/package_reader.h"
#include "core/package_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The structures as version 4.0 made them: a caller's struct_size is at least this. Fields
// added later go after these, and are read or written only when struct_size covers them.
constexpr size_t ENTRY_INFO_SIZE_4_0 =
    offsetof(kelp_entry_info, problems) + sizeof(kelp_entry_info::problems);
// Measured to the end of `names` instead of by sizeof, so fields added after it do not raise the
// minimum asked of older callers.
constexpr size_t PACK_OPTIONS_SIZE_4_0 =
    offsetof(kelp_pack_options, names) + sizeof(kelp_pack_options::names);

// The handle behind every read call. The constructor takes only the reader; opened() adds the
// password and listEntries() fills the rest, whose vectors run parallel to reader.entries() and
// share its indexes.
struct kelp_package {
    explicit kelp_package(kelp::PackageReader opened) : reader(std::move(opened)) {}

    kelp::PackageReader reader;
    std::optional<std::string> password;
    // Per entry, for the names as they are decoded now: the '/'-joined path, the stored
    // bytes' path, and what is wrong with it.
    std::vector<std::string> paths, rawPaths;
    // KELP_ENTRY_* bits, combined; 0 means that nothing is wrong with the path.
    std::vector<uint32_t> problems;
    // The first entry at each path, as kelp_find answers.
    std::unordered_map<std::string, size_t> byPath, byRawPath;
    // Kept as a string so that kelp_names_encoding can hand out its text. listEntries() assigns it
    // anew, so a text handed out earlier lasts only until the names are read another way.
    std::string namesEncoding; // "utf-8", "cp1252"
    // kelp_last_error's texts, one per thread that had a call fail; the nodes of the map stay
    // where they are while others are added, so a text handed out stays valid.
    mutable std::mutex errorsLock;
    // Mutable because calls that take a const handle, such as kelp_find, record their failures
    // here too.
    mutable std::unordered_map<std::thread::id, std::string> errors;
};

// A stream of one entry of a handle; its texts are its own, so that threads with a stream each
// never share one.
struct kelp_stream {
    // Borrowed, not owned: messages of the stream calls look up package->paths, so the package has
    // to outlive the stream.
    const kelp_package* package = nullptr;
    size_t index = 0;
    std::unique_ptr<kelp::EntryStream> stream;
    std::string error;
};

namespace {

// Cuts the text to the room given and always ends it with a null: "stopped" into 4 bytes becomes
// "sto". Without a buffer, or with a size of 0, nothing is written.
void copyMessage(char* message, size_t size, const std::string& text) {
    if (!message || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

// Records a failed call's message for the calling thread and answers its status.
kelp_status failed(const kelp_package* package, kelp_status status, std::string text) {
    // The text replaces this thread's earlier one, so a pointer from kelp_last_error lasts until
    // the same thread fails again on this handle.
    const std::lock_guard<std::mutex> hold(package->errorsLock);
    package->errors[std::this_thread::get_id()] = std::move(text);
    return status;
}

// The library's finer faults come together here: a bad block, a wrong size and a CRC-32 mismatch
// all reach the default and answer KELP_ERROR_DAMAGED. The message keeps them apart, as callers
// build it from describe(error).
kelp_status statusOf(kelp::EntryError error) {
    switch (error) {
    case kelp::EntryError::NONE:
        return KELP_OK;
    case kelp::EntryError::NO_SUCH_ENTRY:
        return KELP_ERROR_NO_ENTRY;
    case kelp::EntryError::READ_FAILED:
        return KELP_ERROR_OPEN;
    case kelp::EntryError::TOO_LARGE:
        return KELP_ERROR_TOO_LARGE;
    case kelp::EntryError::NO_MEMORY:
        return KELP_ERROR_NO_MEMORY;
    default:
        return KELP_ERROR_DAMAGED;
    }
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Folder and name joined by '/', also for a folder stored without its last separator.
std::string joinedPath(const std::string& folder, const std::string& name) {
    // For example, folder "data\po" and name "fr.po" give "data/po/fr.po". With an empty folder no
    // separator is put in front, so the path is the name alone.
    std::string path = folder;
    if (!path.empty() && !isSeparator(path.back())) path += '/';
    path += name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// What is wrong with a path as it is listed, on its own. Extraction's rules judge it, its
// separators all taken as folders' (those of a name too, which a caller that splits the path
// would follow); an empty name counts apart, so a stand-in takes its place.
uint32_t pathProblems(const std::string& name, const std::string& path) {
    uint32_t problems = 0;
    if (name.empty()) problems |= KELP_ENTRY_EMPTY_NAME;
    if (std::any_of(name.begin(), name.end(), isSeparator))
        problems |= KELP_ENTRY_SEPARATOR_IN_NAME;
    // The cut is made in the joined path, not between folder and name: folder "x" with name
    // "a/b.txt" is judged as folder "x/a/" and last part "b.txt".
    const size_t cut = path.rfind('/');
    const std::string_view folder =
        cut == std::string::npos ? std::string_view() : std::string_view(path).substr(0, cut + 1);
    std::string_view last =
        cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
    if (last.empty()) last = "x";
    std::string reason;
    if (!kelp::entryComponents(folder, last, reason)) problems |= KELP_ENTRY_UNSAFE_PATH;
    return problems;
}

// The paths and problems of every entry, for the names as they are decoded now.
void listEntries(kelp_package& package) {
    // Runs at the open and again whenever the names are decoded another way. It rebuilds
    // everything from nothing, so path pointers given out before a second run are no longer valid.
    const kelp::PackageReader& reader = package.reader;
    const size_t count = reader.entries().size();
    package.paths.assign(count, {});
    package.rawPaths.assign(count, {});
    package.problems.assign(count, 0);
    package.byPath.clear();
    package.byRawPath.clear();
    package.namesEncoding = kelp::namesEncodingName(reader.namesEncoding());
    // Every folder that some entry's path goes through, without its last separator, so that it can
    // be compared with whole paths.
    std::unordered_set<std::string> folders;
    for (size_t i = 0; i < count; ++i) {
        const kelp::PackageEntry& e = reader.entries()[i];
        std::string& path = package.paths[i];
        path = joinedPath(e.folder, e.name);
        package.rawPaths[i] = joinedPath(reader.storedFolder(i), reader.storedName(i));
        package.problems[i] = pathProblems(e.name, path);
        // try_emplace leaves an existing key alone. With entries 0 and 3 at one path, the map
        // keeps 0 and only entry 3 is marked as a duplicate.
        if (!package.byPath.try_emplace(path, i).second)
            package.problems[i] |= KELP_ENTRY_DUPLICATE;
        package.byRawPath.try_emplace(package.rawPaths[i], i);
        // Takes each leading part of the path: "a/b/c.txt" adds "a" and "a/b". A slash at position
        // 0 has nothing before it and is passed over.
        for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
            if (at > 0) folders.insert(path.substr(0, at));
    }
    // A second pass, because the folder may only show up in a later entry: entry 0 at "a" clashes
    // with entry 1 at "a/b.txt", which was not yet seen when 0 was listed.
    for (size_t i = 0; i < count; ++i)
        if (folders.count(package.paths[i])) package.problems[i] |= KELP_ENTRY_FILE_FOLDER_CLASH;
}

// Runs body, turning an escaping exception into a status (memory, mostly).
template <typename Body> kelp_status guarded(Body body) {
    // bad_alloc is itself a std::exception, so its handler has to stay first or a lack of memory
    // would be answered as a bad argument.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KELP_ERROR_NO_MEMORY;
    } catch (const std::exception&) {
        return KELP_ERROR_ARGUMENT;
    }
}

// Why a package did not open, in message, and its status.
kelp_status openFailure(const kelp::PackageProblem& problem, char* message, size_t messageSize) {
    // Failures to open or to read share one status; every other problem is about the content and
    // answers KELP_ERROR_FORMAT.
    copyMessage(message, messageSize, problem.message);
    return problem.error == kelp::PackageError::CANNOT_OPEN ||
                   problem.error == kelp::PackageError::READ_FAILED
               ? KELP_ERROR_OPEN
               : KELP_ERROR_FORMAT;
}

// Shared end of both opens: wraps the reader in a handle, lists its entries, then tries the
// password. The callers have already set *package to null, and it is filled only after the last
// check, so a failed open never leaves a handle behind.
kelp_status opened(std::optional<kelp::PackageReader> reader, const char* password,
                   const kelp::PackageProblem& problem, kelp_package** package, char* message,
                   size_t messageSize) {
    if (!reader) return openFailure(problem, message, messageSize);
    // Owned here until release(), so that each early return and any exception frees the handle.
    std::unique_ptr<kelp_package> handle(new (std::nothrow) kelp_package(std::move(*reader)));
    if (!handle) return KELP_ERROR_NO_MEMORY;
    if (password) handle->password = password;
    handle->reader.setEntrySizeLimit(KELP_DEFAULT_ENTRY_SIZE_LIMIT);
    // Has to come before the password check, whose message names an entry by handle->paths.
    listEntries(*handle);
    // Every entry would fail its CRC-32 with a password that does not fit: say so now.
    std::optional<size_t> tried;
    switch (handle->reader.checkPassword(handle->password, &tried)) {
    case kelp::EntryError::NONE:
        break;
    case kelp::EntryError::CRC_MISMATCH: {
        // With a password the whole message reads "wrong password (its smallest entry, a.txt,
        // fails its CRC-32 with it)"; without one it says that a password is needed and ends in
        // "without one".
        const std::string entry = "its smallest entry, " + handle->paths[*tried] +
                                  ", fails its CRC-32 " + (password ? "with it" : "without one");
        copyMessage(message, messageSize,
                    password ? "wrong password (" + entry + ")"
                             : "the package is enciphered: a password is needed (" + entry + ")");
        return KELP_ERROR_BAD_PASSWORD;
    }
    default:
        copyMessage(message, messageSize, "reading failed");
        return KELP_ERROR_OPEN;
    }
    *package = handle.release();
    copyMessage(message, messageSize, "");
    return KELP_OK;
}

// Passes a pack's progress to the C callback.
class CProgress final : public kelp::BuildObserver {
  public:
    // The callback may be null; the pack then runs on without asking anyone.
    CProgress(kelp_progress_fn callback, void* user) : callback_(callback), user_(user) {}
    bool overallProgress(int32_t percent) override {
        // The C callback takes both percentages in one call, so each one is remembered and sent
        // along when the other changes.
        overall_ = percent;
        return ask();
    }
    bool fileProgress(int32_t percent) override {
        file_ = percent;
        return ask();
    }
    bool stopped() const { return stopped_; }

  private:
    bool ask() {
        // A callback answer of 0 stops the pack; any other value lets it go on.
        if (!callback_ || callback_(user_, overall_, file_) != 0) return true;
        // Never cleared again: after the pack it tells a stop the caller asked for from a failure
        // that merely looks like one.
        stopped_ = true;
        return false;
    }
    kelp_progress_fn callback_;
    void* user_;
    int overall_ = 0, file_ = 0;
    bool stopped_ = false;
};

// The one source of defaults, for kelp_pack_options_init and for fields that a caller's shorter
// structure lacks. The braces zero everything not named here, so pointers are null and switches
// are off.
kelp_pack_options defaultPackOptions() {
    kelp_pack_options options{};
    options.struct_size = sizeof options;
    options.level = 9;
    options.include_subfolders = 1;
    options.jobs = 1;
    return options;
}

} // namespace

extern "C" {

// The texts are literals, valid for the whole run and not to be freed.
const char* kelp_status_text(kelp_status status) {
    switch (status) {
    case KELP_OK:
        return "no error";
    case KELP_ERROR_ARGUMENT:
        return "invalid argument";
    case KELP_ERROR_OPEN:
        return "cannot open or read the package";
    case KELP_ERROR_FORMAT:
        return "not a package, or a damaged table";
    case KELP_ERROR_NO_ENTRY:
        return "no such entry";
    case KELP_ERROR_DAMAGED:
        return "damaged entry";
    case KELP_ERROR_TOO_LARGE:
        return "entry too large";
    case KELP_ERROR_NO_MEMORY:
        return "not enough memory";
    case KELP_ERROR_BUFFER_TOO_SMALL:
        return "buffer too small";
    case KELP_ERROR_PACK:
        return "the pack failed";
    case KELP_ERROR_STOPPED:
        return "stopped";
    case KELP_ERROR_BAD_PASSWORD:
        return "wrong or missing password";
    case KELP_ERROR_UNSTORABLE_NAME:
        return "a name cannot be stored in the chosen encoding";
    case KELP_ERROR_NOT_EXTRACTED:
        return "an entry was not extracted";
    }
    // Reached by a number that is no status of this list, which a C caller can pass.
    return "unknown status";
}

unsigned kelp_version(void) {
    return KELP_VERSION;
}

kelp_status kelp_open_file(const char* path, const char* password, kelp_package** package,
                           char* message, size_t messageSize) {
    // The place for the handle is checked first, as *package is set to null before anything else
    // can fail.
    if (!package) {
        copyMessage(message, messageSize, "no place for the handle");
        return KELP_ERROR_ARGUMENT;
    }
    *package = nullptr;
    if (!path) {
        copyMessage(message, messageSize, "no path");
        return KELP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        kelp::PackageProblem problem;
        // openFile fills `problem` while the arguments are evaluated; opened() takes it by
        // reference and so reads it filled.
        return opened(kelp::PackageReader::openFile(path, problem), password, problem, package,
                      message, messageSize);
    });
}

kelp_status kelp_open_memory(const void* bytes, size_t size, const char* password,
                             kelp_package** package, char* message, size_t messageSize) {
    if (!package) {
        copyMessage(message, messageSize, "no place for the handle");
        return KELP_ERROR_ARGUMENT;
    }
    *package = nullptr;
    if (!bytes && size) {
        copyMessage(message, messageSize, "no bytes, but a size");
        return KELP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        kelp::PackageProblem problem;
        // Gives an empty package in memory a real address when `bytes` is null; static, so that
        // the address stays good after the call.
        static const uint8_t nothing = 0;
        const auto* data = bytes ? static_cast<const uint8_t*>(bytes) : &nothing;
        return opened(kelp::PackageReader::openMemory(data, size, problem), password, problem,
                      package, message, messageSize);
    });
}

void kelp_close(kelp_package* package) {
    // Ends every text, path and entry pointer the handle gave out. Streams opened on it must be
    // closed before, since they point back to it.
    delete package;
}

const char* kelp_last_error(const kelp_package* package) {
    if (!package) return "";
    const std::lock_guard<std::mutex> hold(package->errorsLock);
    // A later success does not clear the text, so it is meaningful only right after a call that
    // failed. A thread without a failure on this handle gets "".
    const auto it = package->errors.find(std::this_thread::get_id());
    return it == package->errors.end() ? "" : it->second.c_str();
}

kelp_status kelp_read_names_as(kelp_package* package, const char* encoding) {
    // An unknown encoding returns before anything is changed, so the names, paths and problems
    // stay as they were.
    if (!package || !encoding) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        if (std::strcmp(encoding, "auto") == 0) {
            package->reader.readNamesAuto();
        } else {
            const std::optional<kelp::NamesEncoding> names = kelp::namesEncodingFrom(encoding);
            if (!names)
                return failed(package, KELP_ERROR_ARGUMENT,
                              std::string(encoding) + ": not an encoding this system converts");
            package->reader.readNamesAs(*names);
        }
        // Paths, duplicates and lookups all depend on the decoded names, so they are listed anew.
        listEntries(*package);
        return KELP_OK;
    });
}

const char* kelp_names_encoding(const kelp_package* package) {
    return package ? package->namesEncoding.c_str() : "";
}

kelp_status kelp_set_entry_size_limit(kelp_package* package, uint64_t bytes) {
    // Replaces the KELP_DEFAULT_ENTRY_SIZE_LIMIT that the open sets.
    if (!package) return KELP_ERROR_ARGUMENT;
    package->reader.setEntrySizeLimit(bytes);
    return KELP_OK;
}

size_t kelp_entry_count(const kelp_package* package) {
    return package ? package->reader.entries().size() : 0;
}

kelp_status kelp_entry(const kelp_package* package, size_t index, kelp_entry_info* info) {
    // The caller sets struct_size before the call: it says how much of *info may be written, and a
    // value below the first form is refused.
    if (!package || !info || info->struct_size < ENTRY_INFO_SIZE_4_0) return KELP_ERROR_ARGUMENT;
    if (index >= package->reader.entries().size()) return KELP_ERROR_NO_ENTRY;
    const kelp::PackageReader& reader = package->reader;
    const kelp::PackageEntry& e = reader.entries()[index];
    const bool empty = reader.isEmptyFile(index);
    // Filled whole on the side and then copied as far as the caller's structure reaches, so an
    // older and shorter structure is not written past its end.
    kelp_entry_info full{};
    full.struct_size = info->struct_size;
    // The pointers borrow from the handle, so they end with kelp_close and, for decoded names,
    // with kelp_read_names_as.
    full.name = e.name.c_str();
    full.folder = e.folder.c_str();
    full.path = package->paths[index].c_str();
    full.raw_name = reader.storedName(index).c_str();
    full.raw_name_size = reader.storedName(index).size();
    full.raw_folder = reader.storedFolder(index).c_str();
    full.raw_folder_size = reader.storedFolder(index).size();
    full.names_decoded = reader.namesDecoded(index) ? 1 : 0;
    // The placeholder test goes first: an empty file is reported as its own kind with size 0,
    // whatever kind and size its record holds. stored_size and crc32 still come from the record.
    full.kind = empty ? KELP_KIND_EMPTY
                      : (e.kind == kelp::KIND_PACKED ? KELP_KIND_PACKED : KELP_KIND_STORED);
    full.size = empty ? 0 : e.sourceSize;
    full.stored_size = e.storedSize;
    full.crc32 = e.crc;
    full.problems = package->problems[index];
    // The first field copied is the caller's own struct_size, put into `full` above, so it comes
    // back unchanged.
    std::memcpy(info, &full, std::min(info->struct_size, sizeof full));
    return KELP_OK;
}

kelp_status kelp_find(const kelp_package* package, const char* path, size_t* index) {
    if (!package || !path || !index) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        std::string wanted(path);
        // joinedPath() stores every path with '/', so the wanted one is brought to the same form:
        // "data\po\fr.po" finds "data/po/fr.po".
        for (char& c : wanted)
            if (c == '\\') c = '/';
        // Decoded paths are asked first; the stored bytes' paths serve only when none of those
        // match.
        for (const auto* paths : {&package->byPath, &package->byRawPath}) {
            if (const auto it = paths->find(wanted); it != paths->end()) {
                *index = it->second;
                return KELP_OK;
            }
        }
        return failed(package, KELP_ERROR_NO_ENTRY, wanted + ": no such entry");
    });
}

kelp_status kelp_read(kelp_package* package, size_t index, void* buffer, size_t capacity,
                      size_t* size) {
    // A null buffer is allowed with a capacity of 0, which is how a caller asks for the size
    // alone.
    if (!package || !size || (!buffer && capacity)) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        // The record says the size: a question of room is answered without expanding.
        const auto& entries = package->reader.entries();
        // An index past the end skips this step and gets its answer from extract() below.
        if (index < entries.size()) {
            const uint64_t length =
                package->reader.isEmptyFile(index) ? 0 : entries[index].sourceSize;
            // An entry of 100 bytes asked for with room for 40 sets *size to 100 and returns. One
            // above the size limit is not answered this way but goes on to extract(), rather than
            // asking the caller for a bigger buffer.
            if (length > capacity && length <= package->reader.entrySizeLimit()) {
                *size = static_cast<size_t>(length);
                return KELP_ERROR_BUFFER_TOO_SMALL;
            }
        }
        kelp::EntryData data;
        const kelp::EntryError error = package->reader.extract(index, package->password, data);
        if (error != kelp::EntryError::NONE)
            return failed(package, statusOf(error),
                          (index < package->paths.size() ? package->paths[index] + ": " : "") +
                              std::string(describe(error)));
        *size = data.size();
        // Checked again with the bytes really produced; *size already holds the room needed.
        if (data.size() > capacity) return KELP_ERROR_BUFFER_TOO_SMALL;
        // An empty entry may come with a null buffer, which memcpy must not be given even for 0
        // bytes.
        if (data.size()) std::memcpy(buffer, data.data(), data.size());
        return KELP_OK;
    });
}

kelp_status kelp_read_alloc(kelp_package* package, size_t index, void** bytes, size_t* size) {
    // *bytes is null from here until the copy is complete, so after a failure there is nothing for
    // the caller to free.
    if (!package || !bytes || !size) return KELP_ERROR_ARGUMENT;
    *bytes = nullptr;
    return guarded([&] {
        kelp::EntryData data;
        const kelp::EntryError error = package->reader.extract(index, package->password, data);
        if (error != kelp::EntryError::NONE)
            return failed(package, statusOf(error),
                          (index < package->paths.size() ? package->paths[index] + ": " : "") +
                              std::string(describe(error)));
        // At least 1 byte, because malloc(0) may answer null, which would make an empty entry look
        // like a lack of memory.
        void* copy = std::malloc(data.size() ? data.size() : 1);
        if (!copy) return KELP_ERROR_NO_MEMORY;
        if (data.size()) std::memcpy(copy, data.data(), data.size());
        *bytes = copy;
        *size = data.size();
        return KELP_OK;
    });
}

void kelp_free(void* bytes) {
    // The memory goes back through the library's own free: a program on Windows may be linked to a
    // different C runtime, whose free cannot take it.
    std::free(bytes);
}

kelp_status kelp_verify(kelp_package* package, size_t* failedCount) {
    // Goes through all entries even after one fails: the count covers every failure, while the
    // status and the text come from the first.
    if (!package) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        kelp_status first = KELP_OK;
        std::string why;
        size_t count = 0;
        for (size_t i = 0; i < package->reader.entries().size(); ++i) {
            // The receiver drops the bytes and asks for more, so each entry is expanded and
            // checked without being kept.
            const kelp::EntryError error = package->reader.extractTo(
                i, package->password, [](const uint8_t*, size_t) { return true; });
            if (error == kelp::EntryError::NONE) continue;
            if (count++ == 0) {
                first = statusOf(error);
                why = package->paths[i] + ": " + std::string(describe(error));
            }
        }
        // Optional for the caller; 0 when every entry passed.
        if (failedCount) *failedCount = count;
        return count ? failed(package, first, why) : KELP_OK;
    });
}

kelp_status kelp_stream_open(kelp_package* package, size_t index, kelp_stream** stream) {
    if (!stream) return KELP_ERROR_ARGUMENT;
    *stream = nullptr;
    if (!package) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        // Held by a unique_ptr until the entry's stream is open, so a failed open frees it and
        // *stream stays null.
        std::unique_ptr<kelp_stream> made(new kelp_stream);
        made->package = package;
        made->index = index;
        kelp::EntryError error = kelp::EntryError::NONE;
        made->stream = kelp::EntryStream::open(package->reader, index, package->password, error);
        // The stream is about to be dropped, so the text is recorded with the package, for
        // kelp_last_error. An index without a path is named by number, as "entry 7".
        if (!made->stream)
            return failed(package, statusOf(error),
                          (index < package->paths.size() ? package->paths[index]
                                                         : "entry " + std::to_string(index)) +
                              ": " + std::string(describe(error)));
        *stream = made.release();
        return KELP_OK;
    });
}

kelp_status kelp_stream_read(kelp_stream* stream, void* buffer, size_t capacity, size_t* size) {
    // Zeroed before any check, so a caller that looks at the size after a failure does not find an
    // old count.
    if (size) *size = 0;
    if (!stream) return KELP_ERROR_ARGUMENT;
    if (!size || (!buffer && capacity)) {
        stream->error = "no buffer or no place for the size";
        return KELP_ERROR_ARGUMENT;
    }
    // Cleared at each valid read, so the text speaks of the latest call, unlike kelp_last_error's.
    stream->error.clear();
    return guarded([&] {
        const kelp::EntryError error = stream->stream->read(buffer, capacity, *size);
        // NONE with *size at 0, for a capacity above 0, is the end of the entry and not a failure.
        if (error == kelp::EntryError::NONE) return KELP_OK;
        stream->error = stream->package->paths[stream->index] + ": " + std::string(describe(error));
        return statusOf(error);
    });
}

kelp_status kelp_stream_seek(kelp_stream* stream, uint64_t offset) {
    if (!stream) return KELP_ERROR_ARGUMENT;
    stream->error.clear();
    return guarded([&] {
        // A refused offset is the caller's mistake, not damage: 20 in an entry of 10 bytes gives
        // "a.txt: offset 20 is past the end (10 bytes)" and KELP_ERROR_ARGUMENT.
        if (stream->stream->seek(offset)) return KELP_OK;
        stream->error = stream->package->paths[stream->index] + ": offset " +
                        std::to_string(offset) + " is past the end (" +
                        std::to_string(stream->stream->size()) + " bytes)";
        return KELP_ERROR_ARGUMENT;
    });
}

uint64_t kelp_stream_tell(const kelp_stream* stream) {
    // A null stream answers 0, the same as a stream at its start.
    return stream ? stream->stream->tell() : 0;
}

const char* kelp_stream_last_error(const kelp_stream* stream) {
    return stream ? stream->error.c_str() : "";
}

void kelp_stream_close(kelp_stream* stream) {
    // Frees the stream and its error text; the package it was opened on stays open.
    delete stream;
}

kelp_status kelp_pack_options_init(kelp_pack_options* options) {
    // struct_size has to be set before this call, because it bounds what is written here.
    if (!options || options->struct_size < PACK_OPTIONS_SIZE_4_0) return KELP_ERROR_ARGUMENT;
    kelp_pack_options defaults = defaultPackOptions();
    // The defaults carry the library's own size; without this line the copy would claim fields
    // that the caller's structure does not have.
    defaults.struct_size = options->struct_size;
    std::memcpy(options, &defaults, std::min(options->struct_size, sizeof defaults));
    return KELP_OK;
}

} // extern "C"

namespace {

// "a.txt, b/c.txt, d.txt and 2 more": the first few files of a pack's catalogue.
std::string someFiles(const kelp::FileCatalogue& catalogue, const std::vector<size_t>& which) {
    // `which` holds indexes into the catalogue. With 5 of them, three are named and 5 - 3 = 2 are
    // counted as more.
    constexpr size_t SHOWN = 3;
    std::string text;
    for (size_t k = 0; k < which.size() && k < SHOWN; ++k) {
        if (k) text += ", ";
        text += joinedPath(catalogue[which[k]].folder, catalogue[which[k]].name);
    }
    if (which.size() > SHOWN) text += " and " + std::to_string(which.size() - SHOWN) + " more";
    return text;
}

// Why a pack did not complete, naming what it concerns, and its status.
kelp_status packFailure(const kelp::PackFolderResult& result, const std::string& folder,
                        const kelp::NamesEncoding names, bool stopped, std::string& why) {
    // Adds the system's or the library's reason after a colon when there is one, and leaves no
    // loose colon when there is none.
    auto withReason = [&](std::string text) {
        return result.reason.empty() ? text : text + ": " + result.reason;
    };
    switch (result.status) {
    case kelp::PackStatus::CANNOT_LIST_FOLDER:
        why = withReason(folder + ": cannot list this folder");
        return KELP_ERROR_PACK;
    case kelp::PackStatus::OUTPUT_IS_FOLDER:
        why = result.output + ": is a folder";
        return KELP_ERROR_PACK;
    case kelp::PackStatus::OUTPUT_FOLDER_MISSING:
        why = result.output + ": its folder does not exist";
        return KELP_ERROR_PACK;
    case kelp::PackStatus::FOLDER_MISSED:
        // front() needs at least one missed folder, which this status stands for; the same goes
        // for `unreadable` below.
        why = result.missedFolders.front() + ": cannot list this folder; " + result.output +
              " left as it was";
        return KELP_ERROR_PACK;
    case kelp::PackStatus::UNREADABLE_FILES:
        why = result.catalogue[result.unreadable.front()].sourcePath() + ": cannot be read; " +
              result.output + " left as it was";
        return KELP_ERROR_PACK;
    case kelp::PackStatus::CANNOT_REPLACE_OUTPUT:
        why = withReason(result.output + ": cannot replace this file");
        return KELP_ERROR_PACK;
    case kelp::PackStatus::BAD_LEVEL:
        why = "the level is not 0 to 9";
        return KELP_ERROR_ARGUMENT;
    case kelp::PackStatus::BUILD_FAILED:
        // The one build failure with a status of its own, since the caller can cure it by another
        // encoding or other names.
        if (result.report.failure == kelp::BuildFailure::UNSTORABLE_NAMES) {
            std::vector<size_t> files;
            for (const kelp::NameRefusal& refusal : result.report.unstorableNames)
                files.push_back(refusal.index);
            why = someFiles(result.catalogue, files) + ": " +
                  (files.size() == 1 ? "a name that cannot" : "names that cannot") +
                  " be stored in " + kelp::namesEncodingName(names) + "; nothing written";
            return KELP_ERROR_UNSTORABLE_NAME;
        }
        why = withReason(result.output + ": the package could not be made");
        return KELP_ERROR_PACK;
    case kelp::PackStatus::STOPPED:
    default:
        // The status alone does not settle it: only when the callback itself answered 0 is this
        // KELP_ERROR_STOPPED, otherwise it counts as a failed pack.
        why = result.output + ": " + (stopped ? "stopped" : "the package could not be made") +
              "; left as it was";
        return stopped ? KELP_ERROR_STOPPED : KELP_ERROR_PACK;
    }
}

// The refusal of a method, in the words of the C calls; empty when it may pack.
std::string methodRefusal(const kelp::PackMethod& method) {
    // Used before any work starts, by the folder pack and by the writer, so both refuse a level or
    // window in the same words: level 12 gives "level 12 is not 0 to 9".
    switch (kelp::methodProblem(method)) {
    case kelp::MethodProblem::NONE:
        return {};
    case kelp::MethodProblem::LEVEL:
        return "level " + std::to_string(method.level) + " is not 0 to 9";
    case kelp::MethodProblem::WINDOW:
        break;
    }
    // Only a window problem gets here, and its method must have `optimal` set for the number to be
    // read.
    return "window " + std::to_string(method.optimal->window) + " is neither 0 nor " +
           std::to_string(kelp::OPTIMAL_WINDOW_SMALLEST) + " to " +
           std::to_string(kelp::OPTIMAL_WINDOW_LARGEST);
}

// The options' level, or with `optimal` set the optimal parser, as the method.
kelp::PackMethod methodOf(const kelp_pack_options& options,
                          const std::optional<kelp::PackMethod>& optimal) {
    // With an optimal method the options' level is not looked at, not even to check it.
    return optimal ? *optimal : kelp::PackMethod::atLevel(options.level);
}

// Both pack calls: by the options' level, or with `optimal` set by the optimal parser.
kelp_status packFolderWith(const kelp_pack_options* given,
                           const std::optional<kelp::PackMethod>& optimal, char* message,
                           size_t messageSize) {
    // Puts the reason into the caller's message and answers KELP_ERROR_ARGUMENT, so that each
    // check below can be a single return.
    auto refuse = [&](const std::string& why) {
        copyMessage(message, messageSize, why);
        return KELP_ERROR_ARGUMENT;
    };
    if (!given) return refuse("no options");
    // Checked before any other field is read, since a shorter structure may not have them.
    if (given->struct_size < PACK_OPTIONS_SIZE_4_0)
        return refuse("options.struct_size is " + std::to_string(given->struct_size) +
                      ", less than the " + std::to_string(PACK_OPTIONS_SIZE_4_0) +
                      " bytes of version 4.0 (set it to sizeof(kelp_pack_options))");
    // Fields past the caller's structure keep their defaults.
    kelp_pack_options options = defaultPackOptions();
    // Copies the part both sides know. A longer structure from a newer caller is cut at this
    // library's size, and its further fields are ignored.
    std::memcpy(&options, given, std::min(given->struct_size, sizeof options));
    if (!options.folder) return refuse("no folder to pack");
    if (!options.output) return refuse("no output");
    const kelp::PackMethod method = methodOf(options, optimal);
    // Made here, outside guarded(), from the local copy, so all later checks see the same values
    // even if the caller's structure changes.
    if (const std::string why = methodRefusal(method); !why.empty()) return refuse(why);
    // A count without a list would be read through a null pointer in the loop below.
    if (options.exclude_count && !options.excludes)
        return refuse(std::to_string(options.exclude_count) + " excludes, but excludes is NULL");
    return guarded([&] {
        kelp::PackFolderOptions pack;
        // A null `names` keeps the encoding that PackFolderOptions starts with.
        if (options.names) {
            const std::optional<kelp::NamesEncoding> names = kelp::namesEncodingFrom(options.names);
            if (!names)
                return refuse(std::string(options.names) +
                              ": not an encoding this system converts");
            pack.names = *names;
        }
        pack.folder = options.folder;
        pack.output = options.output;
        pack.method() = method;
        pack.includeSubFolders = options.include_subfolders != 0;
        // Null items in the list are passed over, so a caller may leave holes in it.
        for (size_t i = 0; i < options.exclude_count; ++i)
            if (options.excludes[i]) pack.excludes.emplace_back(options.excludes[i]);
        pack.order = options.sort_by_name ? kelp::PackOrder::NAME : kelp::PackOrder::SCAN;
        // 0 jobs counts as 1.
        pack.jobs = options.jobs ? options.jobs : 1;
        pack.update = options.update != 0;
        // Set only when given: a null password leaves the option empty and the package is not
        // enciphered.
        if (options.password) pack.password = options.password;
        CProgress progress(options.progress, options.user);
        const kelp::PackFolderResult result = kelp::packFolder(pack, progress);
        if (result.done()) {
            copyMessage(message, messageSize, "");
            return KELP_OK;
        }
        std::string why;
        // stopped() is read after packFolder has returned, when no more callbacks can change it.
        const kelp_status status =
            packFailure(result, pack.folder, pack.names, progress.stopped(), why);
        copyMessage(message, messageSize, why);
        return status;
    });
}

} // namespace

extern "C" {

kelp_status kelp_pack_folder(const kelp_pack_options* options, char* message, size_t messageSize) {
    return packFolderWith(options, std::nullopt, message, messageSize);
}

kelp_status kelp_pack_folder_optimal(const kelp_pack_options* options, uint32_t window,
                                     char* message, size_t messageSize) {
    // Built before the options are seen, so a bad window is the answer even when the options are
    // wrong as well.
    const kelp::PackMethod method = kelp::PackMethod::optimalReaching(window);
    // The window first, as the call has always checked it.
    if (const std::string why = methodRefusal(method); !why.empty()) {
        copyMessage(message, messageSize, why);
        return KELP_ERROR_ARGUMENT;
    }
    return packFolderWith(options, method, message, messageSize);
}

kelp_status kelp_needs_password(const char* path, int* needed, char* message, size_t messageSize) {
    // *needed is 0 from the start and after each failure, so it means "no password" only together
    // with KELP_OK.
    if (!needed) {
        copyMessage(message, messageSize, "no place for the answer");
        return KELP_ERROR_ARGUMENT;
    }
    *needed = 0;
    if (!path) {
        copyMessage(message, messageSize, "no path");
        return KELP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        kelp::PackageProblem problem;
        const std::optional<kelp::PackageReader> reader =
            kelp::PackageReader::openFile(path, problem);
        if (!reader) return openFailure(problem, message, messageSize);
        // The open's own proof, so that the answer is what kelp_open_file(path, NULL) meets.
        switch (reader->checkPassword(std::nullopt)) {
        case kelp::EntryError::NONE:
            break;
        case kelp::EntryError::CRC_MISMATCH:
            *needed = 1;
            break;
        default:
            copyMessage(message, messageSize, "reading failed");
            return KELP_ERROR_OPEN;
        }
        copyMessage(message, messageSize, "");
        return KELP_OK;
    });
}

} // extern "C"

// ---- Writing a package entry by entry ----

struct kelp_writer {
    // The options are moved in, so the caller's copy is not to be used afterwards. The progress is
    // only kept here and is handed over in kelp_writer_finish.
    kelp_writer(kelp::PackageWriterOptions options, kelp_progress_fn callback, void* user)
        : writer(std::move(options)), progress(callback, user) {}

    kelp::PackageWriter writer;
    CProgress progress;
    // Holds the result of the latest add: empty after one that succeeded, so the pointer given out
    // changes with the next add.
    std::string error; // kelp_writer_last_error's text
};

namespace {

// Options both opens share, checked as a pack checks them; `optimal` set replaces the level.
kelp_status openWriter(const kelp_pack_options* given,
                       const std::optional<kelp::PackMethod>& optimal, kelp_writer** writer,
                       char* message, size_t messageSize) {
    // As in the pack calls, but with a status to choose, since a bad output place is
    // KELP_ERROR_PACK and not a bad argument.
    auto refuse = [&](const std::string& why, kelp_status status = KELP_ERROR_ARGUMENT) {
        copyMessage(message, messageSize, why);
        return status;
    };
    if (!writer) return refuse("no place for the writer");
    *writer = nullptr;
    if (!given) return refuse("no options");
    // The size comes first here too: nothing else in the structure may be read until it is known
    // to be long enough.
    if (given->struct_size < PACK_OPTIONS_SIZE_4_0)
        return refuse("options.struct_size is " + std::to_string(given->struct_size) +
                      ", less than the " + std::to_string(PACK_OPTIONS_SIZE_4_0) +
                      " bytes of version 4.0 (set it to sizeof(kelp_pack_options))");
    kelp_pack_options options = defaultPackOptions();
    std::memcpy(&options, given, std::min(given->struct_size, sizeof options));
    if (!options.output) return refuse("no output");
    const kelp::PackMethod method = methodOf(options, optimal);
    if (const std::string why = methodRefusal(method); !why.empty()) return refuse(why);
    return guarded([&] {
        kelp::PackageWriterOptions writing;
        if (options.names) {
            const std::optional<kelp::NamesEncoding> names = kelp::namesEncodingFrom(options.names);
            if (!names)
                return refuse(std::string(options.names) +
                              ": not an encoding this system converts");
            writing.names = *names;
        }
        writing.output = options.output;
        writing.method() = method;
        writing.jobs = options.jobs ? options.jobs : 1;
        writing.update = options.update != 0;
        if (options.password) writing.password = options.password;
        // Still owned here, so a writer refused below is destroyed and *writer stays null.
        auto opened =
            std::make_unique<kelp_writer>(std::move(writing), options.progress, options.user);
        switch (opened->writer.status()) {
        case kelp::WriterStatus::DONE:
            break;
        case kelp::WriterStatus::OUTPUT_IS_FOLDER:
            return refuse(std::string(options.output) + ": is a folder", KELP_ERROR_PACK);
        case kelp::WriterStatus::OUTPUT_FOLDER_MISSING:
            return refuse(std::string(options.output) + ": its folder does not exist",
                          KELP_ERROR_PACK);
        // Whatever else keeps the writer from starting is told in its own words.
        default:
            return refuse(opened->writer.lastError());
        }
        copyMessage(message, messageSize, "");
        *writer = opened.release();
        return KELP_OK;
    });
}

kelp_status addedStatus(kelp_writer* writer, kelp::WriterStatus status) {
    // Success clears the text, so an old failure is not mistaken for one of this add.
    writer->error = status == kelp::WriterStatus::DONE ? std::string() : writer->writer.lastError();
    switch (status) {
    case kelp::WriterStatus::DONE:
        return KELP_OK;
    case kelp::WriterStatus::UNSTORABLE_NAME:
        return KELP_ERROR_UNSTORABLE_NAME;
    default:
        return KELP_ERROR_ARGUMENT;
    }
}

// An entry as the caller named it, for a message.
std::string entryPath(const kelp::CatalogueEntry& entry) {
    return joinedPath(entry.folder, entry.name);
}

// Why an added entry did not go in, in words.
const char* leftOutCause(kelp::EntryOutcome outcome) {
    // The default takes in every outcome not listed, so it is also what a new one would be called
    // until it gets a case.
    switch (outcome) {
    case kelp::EntryOutcome::VANISHED:
        return "no such file";
    case kelp::EntryOutcome::TOO_LARGE:
        return "2 GiB or more";
    case kelp::EntryOutcome::DATA_AREA_FULL:
        return "the package would pass 4 GiB";
    case kelp::EntryOutcome::NO_MEMORY:
        return "out of memory";
    default:
        return "cannot be read";
    }
}

} // namespace

extern "C" {

kelp_status kelp_writer_open(const kelp_pack_options* options, kelp_writer** writer, char* message,
                             size_t messageSize) {
    return openWriter(options, std::nullopt, writer, message, messageSize);
}

kelp_status kelp_writer_open_optimal(const kelp_pack_options* options, uint32_t window,
                                     kelp_writer** writer, char* message, size_t messageSize) {
    const kelp::PackMethod method = kelp::PackMethod::optimalReaching(window);
    if (const std::string why = methodRefusal(method); !why.empty()) {
        // openWriter() would do this, but it is not reached with a bad window; the caller must not
        // be left with an old pointer to finish or abort.
        if (writer) *writer = nullptr;
        copyMessage(message, messageSize, why);
        return KELP_ERROR_ARGUMENT;
    }
    return openWriter(options, method, writer, message, messageSize);
}

kelp_status kelp_writer_add_file(kelp_writer* writer, const char* path, const char* folder,
                                 const char* name) {
    if (!writer) return KELP_ERROR_ARGUMENT;
    // A null folder is allowed, and stands for the top of the package; a path and a name are
    // required. The text goes to the writer, which is why a null writer can only answer with a
    // status.
    if (!path || !name) {
        writer->error = path ? "no name" : "no path";
        return KELP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        return addedStatus(writer, writer->writer.addFile(path, folder ? folder : "", name));
    });
}

kelp_status kelp_writer_add_memory(kelp_writer* writer, const void* bytes, size_t size,
                                   const char* folder, const char* name) {
    if (!writer) return KELP_ERROR_ARGUMENT;
    // No bytes with a size of 0 is a valid empty entry.
    if ((!bytes && size) || !name) {
        writer->error = name ? "no bytes, but a size" : "no name";
        return KELP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        return addedStatus(writer,
                           writer->writer.addMemory(bytes, size, folder ? folder : "", name));
    });
}

const char* kelp_writer_last_error(const kelp_writer* writer) {
    return writer ? writer->error.c_str() : "no writer";
}

kelp_status kelp_writer_finish(kelp_writer* writer, char* message, size_t messageSize) {
    if (!writer) {
        copyMessage(message, messageSize, "no writer");
        return KELP_ERROR_ARGUMENT;
    }
    // Takes the writer over before anything can fail, so it is freed on success, on failure and on
    // an exception alike. After this call the caller may neither use it nor abort it.
    const std::unique_ptr<kelp_writer> owned(writer);
    return guarded([&] {
        // Written by the function given to finish() and read in the switch after it.
        std::string firstLeftOut;
        const kelp::WriterResult result =
            owned->writer.finish(owned->progress, [&](const kelp::BuildReport& report) {
                // outcomes[k] belongs to entries()[k]. The first entry that is neither recorded, a
                // placeholder nor deliberately not included ends the search, and answering false
                // rejects the package.
                for (size_t k = 0; k < report.outcomes.size(); ++k) {
                    const kelp::EntryOutcome outcome = report.outcomes[k];
                    if (outcome == kelp::EntryOutcome::RECORDED ||
                        outcome == kelp::EntryOutcome::PLACEHOLDER ||
                        outcome == kelp::EntryOutcome::NOT_INCLUDED)
                        continue;
                    firstLeftOut =
                        entryPath(owned->writer.entries()[k]) + ": " + leftOutCause(outcome);
                    return false;
                }
                return true;
            });
        std::string why;
        // The status for all failures below except a stop the caller asked for.
        kelp_status status = KELP_ERROR_PACK;
        switch (result.status) {
        case kelp::WriterStatus::DONE:
            copyMessage(message, messageSize, "");
            return KELP_OK;
        case kelp::WriterStatus::STOPPED:
            why = "stopped; the output was left as it was";
            // The same distinction as for a folder pack: without a 0 from the callback, a stopped
            // build is an ordinary failure.
            status = owned->progress.stopped() ? KELP_ERROR_STOPPED : KELP_ERROR_PACK;
            break;
        case kelp::WriterStatus::ENTRIES_LEFT_OUT:
            // Reads, for example, "lang/fr.po: no such file; the output was left as it was".
            why = firstLeftOut + "; the output was left as it was";
            break;
        case kelp::WriterStatus::CANNOT_REPLACE_OUTPUT:
            why = "cannot replace the output";
            break;
        default:
            why = "the package could not be made; the output was left as it was";
            break;
        }
        if (!result.reason.empty()) why += ": " + result.reason;
        copyMessage(message, messageSize, why);
        return status;
    });
}

void kelp_writer_abort(kelp_writer* writer) {
    if (!writer) return;
    // The build is given up before the writer is destroyed. A finished writer is already freed and
    // must not come here.
    writer->writer.abort();
    delete writer;
}

} // extern "C"

// ---- Extracting ----

namespace {

// The extraction structures' first forms: a caller's struct_size is at least this.
constexpr size_t EXTRACT_OPTIONS_SIZE_FIRST =
    offsetof(kelp_extract_options, user) + sizeof(kelp_extract_options::user);
// The same scheme as for the options, but for a structure that the library fills in.
constexpr size_t EXTRACT_RESULT_SIZE_FIRST =
    offsetof(kelp_extract_result, expanded_size) + sizeof(kelp_extract_result::expanded_size);

kelp_extract_options defaultExtractOptions() {
    kelp_extract_options options{};
    options.struct_size = sizeof options;
    // No bound on the expanded size. Left to the braces it would be 0, a limit instead of the lack
    // of one.
    options.max_size = UINT64_MAX;
    options.jobs = 1;
    return options;
}

int outcomeCode(kelp::ExtractOutcome outcome) {
    switch (outcome) {
    case kelp::ExtractOutcome::WRITTEN:
        return KELP_EXTRACT_WRITTEN;
    case kelp::ExtractOutcome::UNSAFE_PATH:
        return KELP_EXTRACT_UNSAFE_PATH;
    case kelp::ExtractOutcome::DUPLICATE_PATH:
        return KELP_EXTRACT_DUPLICATE_PATH;
    case kelp::ExtractOutcome::THROUGH_LINK:
        return KELP_EXTRACT_THROUGH_LINK;
    case kelp::ExtractOutcome::IN_THE_WAY:
        return KELP_EXTRACT_IN_THE_WAY;
    case kelp::ExtractOutcome::EXISTS:
        return KELP_EXTRACT_EXISTS;
    // An entry that was not reached shares the code of a failed one; the reason passed beside it
    // can still tell them apart.
    case kelp::ExtractOutcome::ENTRY_FAILED:
    case kelp::ExtractOutcome::NOT_REACHED:
        return KELP_EXTRACT_ENTRY_FAILED;
    case kelp::ExtractOutcome::WRITE_FAILED:
        // Breaks to the return after the switch instead of using a default, so a compiler that
        // checks enums can point out an outcome without a case.
        break;
    }
    return KELP_EXTRACT_WRITE_FAILED;
}

// Hands each outcome to the caller's callback and keeps the first failure for the message.
class CallbackObserver final : public kelp::ExtractionObserver {
  public:
    // Both are kept as references, so the handle and the options must outlive the observer; in
    // kelp_extract_to they do, as the options are a local declared before it.
    CallbackObserver(const kelp_package& package, const kelp_extract_options& options)
        : package_(package), options_(options) {}
    // The extraction asks this to learn whether to go on; it turns false for good once the
    // callback has answered 0.
    bool proceed() override { return go_; }
    void entryDone(const kelp::EntryReport& report) override {
        // Taken from the first failure reported and kept from then on, for the message of
        // kelp_extract_to.
        if (report.outcome != kelp::ExtractOutcome::WRITTEN && firstFailure.empty()) {
            // Appended piece by piece: GCC 12 reports a false -Wrestrict overlap in
            // `"#" + std::to_string(n)` once inlined (its bug 105329).
            if (report.index < package_.paths.size()) {
                firstFailure = package_.paths[report.index];
            } else {
                firstFailure = "entry ";
                firstFailure += std::to_string(report.index);
            }
            firstFailure += ": ";
            firstFailure += report.reason;
        }
        // Called for written entries too, not only for failures. Without a callback the extraction
        // is never stopped from here.
        if (options_.on_entry &&
            !options_.on_entry(options_.user, report.index, outcomeCode(report.outcome),
                               report.reason.c_str()))
            go_ = false;
    }
    std::string firstFailure;

  private:
    const kelp_package& package_;
    const kelp_extract_options& options_;
    bool go_ = true;
};

} // namespace

extern "C" {

kelp_status kelp_extract_options_init(kelp_extract_options* options) {
    if (!options || options->struct_size < EXTRACT_OPTIONS_SIZE_FIRST) return KELP_ERROR_ARGUMENT;
    kelp_extract_options defaults = defaultExtractOptions();
    // Keeps the caller's size, so the copy below neither claims nor writes fields past its
    // structure.
    defaults.struct_size = options->struct_size;
    std::memcpy(options, &defaults, std::min(options->struct_size, sizeof defaults));
    return KELP_OK;
}

// GCC 12 at -O3 with ThreadSanitizer takes the unwinding destructor of the options' optional
// password for a read of an unset string; the options are whole on every path.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
kelp_status kelp_extract_to(kelp_package* package, const kelp_extract_options* given,
                            kelp_extract_result* result) {
    // Refusals before guarded() give a status but record no text for kelp_last_error.
    if (!package || !given || given->struct_size < EXTRACT_OPTIONS_SIZE_FIRST)
        return KELP_ERROR_ARGUMENT;
    // Checked before the extraction, so a wrong result structure is refused while nothing has been
    // written yet. A null result is allowed.
    if (result && result->struct_size < EXTRACT_RESULT_SIZE_FIRST) return KELP_ERROR_ARGUMENT;
    // Fields past the caller's struct_size keep their defaults.
    kelp_extract_options options = defaultExtractOptions();
    std::memcpy(&options, given, std::min(given->struct_size, sizeof options));
    // An empty folder name is refused like a missing one, as is a count of entries without a list.
    if (!options.folder || !*options.folder || (options.entry_count && !options.entries))
        return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        kelp::ExtractionOptions extraction;
        extraction.folder = options.folder;
        extraction.replace = options.replace != 0;
        // A null list leaves the choice unset, while a list with a count of 0 sets it to an empty
        // choice; the two are not the same to extractPackage.
        if (options.entries)
            extraction.entries.emplace(options.entries, options.entries + options.entry_count);
        extraction.password = package->password;
        extraction.maxSize = options.max_size;
        extraction.jobs = options.jobs ? options.jobs : 1;
        CallbackObserver observer(*package, options);
        const kelp::ExtractionReport report =
            kelp::extractPackage(package->reader, extraction, &observer);
        // Filled in before the outcome is judged, so the caller gets the counts also when the
        // extraction was stopped or some entries failed.
        if (result) {
            kelp_extract_result counts{};
            counts.struct_size = result->struct_size;
            counts.written = report.written;
            counts.failed = report.failed;
            counts.expanded_size = report.expandedSize;
            std::memcpy(result, &counts, std::min(result->struct_size, sizeof counts));
        }
        const std::string& folder = extraction.folder;
        switch (report.result) {
        case kelp::ExtractionResult::DONE:
            break;
        case kelp::ExtractionResult::TOO_LARGE:
            return failed(package, KELP_ERROR_TOO_LARGE,
                          "would expand to " + std::to_string(report.expandedSize) +
                              " bytes, more than max_size allows (" +
                              std::to_string(options.max_size) + "); nothing written");
        case kelp::ExtractionResult::CANNOT_MAKE_FOLDER:
            return failed(package, KELP_ERROR_OPEN, folder + ": cannot create this folder");
        case kelp::ExtractionResult::CANNOT_OPEN_FOLDER:
            return failed(package, KELP_ERROR_OPEN, folder + ": cannot open this folder");
        case kelp::ExtractionResult::STOPPED:
            return failed(package, KELP_ERROR_STOPPED, "stopped");
        }
        // The run itself went through, but some entries did not. The status says so, and the text
        // names the first of them; the rest are known only from the count and the callback.
        if (report.failed) return failed(package, KELP_ERROR_NOT_EXTRACTED, observer.firstFailure);
        return KELP_OK;
    });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // extern "C"
