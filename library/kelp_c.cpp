// The C interface over the C++ library: handles own a reader and the texts they hand out, and
// no exception crosses into C.
#define KELP_C_BUILDING
#include "library/kelp_c.h"

#include "core/pack_folder.h"
#include "core/package_reader.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

// What a C caller holds as an opaque pointer. The paths run parallel to reader.entries() and are
// not changed after opening, because kelp_entry hands out pointers into them that must last until
// kelp_close. The error text is rewritten by later reads, so pointers to it are short-lived.
struct kelp_package {
    kelp::PackageReader reader;
    std::optional<std::string> password;
    std::vector<std::string> paths; // '/'-joined, one per entry
    std::string error;
};

namespace {

// Cuts the text to fit and always terminates it: with size 8 and a text of 10 characters, n is 7
// and message[7] takes the '\0'. A null message or a size of 0 writes nothing, so callers pass
// theirs on unchecked.
void copyMessage(char* message, size_t size, const std::string& text) {
    if (!message || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

// Errors without a case of their own become KELP_ERROR_DAMAGED, and so would a new EntryError
// value until it gets a case here.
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

// Common end of both open calls. They have already set *package to null, so the failure returns
// here leave it that way.
kelp_status opened(std::optional<kelp::PackageReader> reader, const char* password,
                   const kelp::PackageProblem& problem, kelp_package** package, char* message,
                   size_t messageSize) {
    if (!reader) {
        copyMessage(message, messageSize, problem.message);
        return problem.error == kelp::PackageError::CANNOT_OPEN ||
                       problem.error == kelp::PackageError::READ_FAILED
                   ? KELP_ERROR_OPEN
                   : KELP_ERROR_FORMAT;
    }
    // The initializers follow the field order of kelp_package, so a field added or moved there has
    // to be matched here. The nothrow form answers null, which the next line turns into a status.
    auto* handle = new (std::nothrow) kelp_package{std::move(*reader), std::nullopt, {}, {}};
    if (!handle) return KELP_ERROR_NO_MEMORY;
    // A null password leaves the optional empty, while "" sets an empty password. Neither open
    // call hands the password to the reader, so a wrong one shows up only when an entry is
    // extracted.
    if (password) handle->password = password;
    for (const kelp::PackageEntry& e : handle->reader.entries()) {
        // The stored folder already ends in its separator, so plain joining is enough: "data\po\"
        // and "fr.po" become "data/po/fr.po" after the loop.
        std::string path = e.folder + e.name;
        for (char& c : path)
            if (c == '\\') c = '/';
        handle->paths.push_back(std::move(path));
    }
    *package = handle;
    copyMessage(message, messageSize, "");
    return KELP_OK;
}

// Runs body, turning an escaping exception into a status (memory, mostly).
template <typename Body> kelp_status guarded(Body body) {
    // std::bad_alloc derives from std::exception, so its handler must come first; otherwise
    // running out of memory would be reported as KELP_ERROR_ARGUMENT.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KELP_ERROR_NO_MEMORY;
    } catch (const std::exception&) {
        return KELP_ERROR_ARGUMENT;
    }
}

// Passes a pack's progress to the C callback.
class CProgress final : public kelp::BuildObserver {
  public:
    CProgress(kelp_progress_fn callback, void* user) : callback_(callback), user_(user) {}
    // The observer reports one percentage at a time but the C callback takes both, so each
    // override stores its own and sends the pair: overall 40 followed by file 75 calls back with
    // (40, 75).
    bool overallProgress(int32_t percent) override {
        overall_ = percent;
        return ask();
    }
    bool fileProgress(int32_t percent) override {
        file_ = percent;
        return ask();
    }
    bool stopped() const { return stopped_; }

  private:
    // Without a callback the pack goes on. An answer of 0 also sets stopped_, which is not reset,
    // so packFolderWith can later tell a requested stop from a failure.
    bool ask() {
        if (!callback_ || callback_(user_, overall_, file_) != 0) return true;
        stopped_ = true;
        return false;
    }
    kelp_progress_fn callback_;
    void* user_;
    int overall_ = 0, file_ = 0;
    bool stopped_ = false;
};

} // namespace

extern "C" {

// The texts are literals, so the caller never frees them. A value outside the enum matches no case
// and reaches the last return.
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
        return "damaged entry, or wrong password";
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
    }
    return "unknown status";
}

kelp_status kelp_open_file(const char* path, const char* password, kelp_package** package,
                           char* message, size_t messageSize) {
    // The handle pointer is checked and cleared before the path is looked at, so a caller who
    // passes a null path still finds *package null.
    if (!package) return KELP_ERROR_ARGUMENT;
    *package = nullptr;
    if (!path) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        kelp::PackageProblem problem;
        // opened takes problem by reference, so it sees what openFile wrote there whatever order
        // the arguments are evaluated in.
        return opened(kelp::PackageReader::openFile(path, problem), password, problem, package,
                      message, messageSize);
    });
}

kelp_status kelp_open_memory(const void* bytes, size_t size, const char* password,
                             kelp_package** package, char* message, size_t messageSize) {
    if (!package) return KELP_ERROR_ARGUMENT;
    *package = nullptr;
    // Null bytes are accepted with size 0, which then goes to the reader as an empty package.
    if (!bytes && size) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        kelp::PackageProblem problem;
        // Gives the reader a non-null address for empty input. It is static because the reader may
        // use the bytes until kelp_close, long after this call has returned.
        static const uint8_t nothing = 0;
        const auto* data = bytes ? static_cast<const uint8_t*>(bytes) : &nothing;
        return opened(kelp::PackageReader::openMemory(data, size, problem), password, problem,
                      package, message, messageSize);
    });
}

// Ends the life of every text obtained through kelp_entry or kelp_last_error on this handle.
// Deleting null does nothing.
void kelp_close(kelp_package* package) {
    delete package;
}

const char* kelp_last_error(const kelp_package* package) {
    return package ? package->error.c_str() : "";
}

// Answers 0 for null, so a loop over a handle that failed to open runs no rounds.
size_t kelp_entry_count(const kelp_package* package) {
    return package ? package->reader.entries().size() : 0;
}

kelp_status kelp_entry(const kelp_package* package, size_t index, kelp_entry_info* info) {
    if (!package || !info) return KELP_ERROR_ARGUMENT;
    // This check covers paths[index] as well, since opened adds one path for each entry.
    if (index >= package->reader.entries().size()) return KELP_ERROR_NO_ENTRY;
    const kelp::PackageEntry& e = package->reader.entries()[index];
    // Emptiness comes from the reader, not from the entry's kind or sourceSize. For such a file
    // the size is forced to 0, while stored_size and crc32 still show what the table holds.
    const bool empty = package->reader.isEmptyFile(index);
    info->name = e.name.c_str();
    info->folder = e.folder.c_str();
    info->path = package->paths[index].c_str();
    info->kind = empty ? KELP_KIND_EMPTY
                       : (e.kind == kelp::KIND_PACKED ? KELP_KIND_PACKED : KELP_KIND_STORED);
    info->size = empty ? 0 : e.sourceSize;
    info->stored_size = e.storedSize;
    info->crc32 = e.crc;
    return KELP_OK;
}

kelp_status kelp_find(const kelp_package* package, const char* path, size_t* index) {
    if (!package || !path || !index) return KELP_ERROR_ARGUMENT;
    const std::optional<size_t> found = package->reader.findPath(path);
    // *index is written only on success.
    if (!found) return KELP_ERROR_NO_ENTRY;
    *index = *found;
    return KELP_OK;
}

kelp_status kelp_read(kelp_package* package, size_t index, void* buffer, size_t capacity,
                      size_t* size) {
    // A null buffer is allowed only with capacity 0, which is the way to ask for the size alone.
    if (!package || !size || (!buffer && capacity)) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        // The entry is extracted whole into data before the capacity is compared, so asking for
        // the size costs as much as reading.
        kelp::EntryData data;
        const kelp::EntryError error = package->reader.extract(index, package->password, data);
        package->error = error == kelp::EntryError::NONE ? "" : std::string(describe(error));
        if (error != kelp::EntryError::NONE) return statusOf(error);
        *size = data.size();
        // With 300 bytes of data and a capacity of 100, *size becomes 300 and the buffer is not
        // touched. The extraction itself succeeded, so kelp_last_error answers "" in this case.
        if (data.size() > capacity) return KELP_ERROR_BUFFER_TOO_SMALL;
        // An empty entry may come with a null buffer, which memcpy must not be given even for 0
        // bytes.
        if (data.size()) std::memcpy(buffer, data.data(), data.size());
        return KELP_OK;
    });
}

kelp_status kelp_read_alloc(kelp_package* package, size_t index, void** bytes, size_t* size) {
    if (!package || !bytes || !size) return KELP_ERROR_ARGUMENT;
    *bytes = nullptr;
    return guarded([&] {
        kelp::EntryData data;
        const kelp::EntryError error = package->reader.extract(index, package->password, data);
        package->error = error == kelp::EntryError::NONE ? "" : std::string(describe(error));
        if (error != kelp::EntryError::NONE) return statusOf(error);
        // malloc(0) may answer null, so an empty entry asks for 1 byte. Null then means only that
        // memory ran out, and a successful call gives a pointer to release even when *size is 0.
        void* copy = std::malloc(data.size() ? data.size() : 1);
        if (!copy) return KELP_ERROR_NO_MEMORY;
        if (data.size()) std::memcpy(copy, data.data(), data.size());
        *bytes = copy;
        *size = data.size();
        return KELP_OK;
    });
}

// Pairs with the malloc in kelp_read_alloc. Releasing through the library keeps both calls in the
// same C runtime, which a Windows program and a DLL need not share.
void kelp_free(void* bytes) {
    std::free(bytes);
}

kelp_status kelp_verify(kelp_package* package, size_t* failed) {
    if (!package) return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        kelp_status first = KELP_OK;
        size_t count = 0;
        for (size_t i = 0; i < package->reader.entries().size(); ++i) {
            // The callback ignores the bytes it is handed, so nothing is collected here and only
            // the outcome counts.
            const kelp::EntryError error = package->reader.extractTo(
                i, package->password, [](const uint8_t*, size_t) { return true; });
            if (error == kelp::EntryError::NONE) continue;
            // The test holds for the first failure alone; later ones just raise the count. If
            // entries 2, 5 and 7 fail, the count ends at 3 while the status and message are those
            // of entry 2.
            if (count++ == 0) {
                first = statusOf(error);
                package->error = package->paths[i] + ": " + std::string(describe(error));
            }
        }
        if (failed) *failed = count;
        return first;
    });
}

void kelp_pack_options_init(kelp_pack_options* options) {
    // Overwrites the whole struct, so it has to run before the caller sets any field. An option
    // whose default is not zero or null needs its own line below.
    if (!options) return;
    *options = kelp_pack_options{};
    options->level = 9;
    options->include_subfolders = 1;
    options->jobs = 1;
}

} // extern "C"

namespace {

// Both pack calls: by the options' level, or with `optimal` set by the optimal parser.
kelp_status packFolderWith(const kelp_pack_options* options,
                           const std::optional<kelp::OptimalSettings>& optimal, char* message,
                           size_t messageSize) {
    // The level is range-checked only when no optimal settings are given, because
    // kelp_pack_folder_optimal promises not to use it. An exclude count without an array is
    // refused, as the loop below would read through null.
    if (!options || !options->folder || !options->output ||
        (!optimal && (options->level < 0 || options->level > 9)) ||
        (options->exclude_count && !options->excludes))
        return KELP_ERROR_ARGUMENT;
    return guarded([&] {
        kelp::PackFolderOptions pack;
        pack.folder = options->folder;
        pack.output = options->output;
        pack.level = options->level;
        pack.optimal = optimal;
        pack.includeSubFolders = options->include_subfolders != 0;
        // Null patterns inside the array are skipped.
        for (size_t i = 0; i < options->exclude_count; ++i)
            if (options->excludes[i]) pack.excludes.emplace_back(options->excludes[i]);
        pack.order = options->sort_by_name ? kelp::PackOrder::NAME : kelp::PackOrder::SCAN;
        // A jobs value of 0 counts as 1.
        pack.jobs = options->jobs ? options->jobs : 1;
        if (options->password) pack.password = options->password;
        CProgress progress(options->progress, options->user);
        const kelp::PackFolderResult result = kelp::packFolder(pack, progress);
        // A finished pack is KELP_OK even if the callback answered 0 along the way, as stopped()
        // is consulted only after a failure.
        if (result.done()) {
            copyMessage(message, messageSize, "");
            return KELP_OK;
        }
        // Names the first unreadable file when that is the cause, replacing the general text;
        // otherwise the reason, if there is one, is added after it. The output path goes in front
        // in both cases.
        std::string why = "the package could not be made";
        if (result.status == kelp::PackStatus::UNREADABLE_FILES && !result.unreadable.empty())
            why = result.catalogue[result.unreadable.front()].sourcePath() + ": cannot be read";
        else if (!result.reason.empty())
            why += ": " + result.reason;
        copyMessage(message, messageSize, result.output + ": " + why);
        return progress.stopped() ? KELP_ERROR_STOPPED : KELP_ERROR_PACK;
    });
}

} // namespace

extern "C" {

kelp_status kelp_pack_folder(const kelp_pack_options* options, char* message, size_t messageSize) {
    // Passing nullopt selects packing by level and turns on the level's range check.
    return packFolderWith(options, std::nullopt, message, messageSize);
}

kelp_status kelp_pack_folder_optimal(const kelp_pack_options* options, uint32_t window,
                                     char* message, size_t messageSize) {
    // Window 0 keeps the default settings, yet they are still passed on, and their presence is
    // what selects the optimal parser. Another window must lie within the two limits, both
    // included, and also turns on wholeFormat; by the range in the header, 512 is refused and
    // 65536 accepted.
    kelp::OptimalSettings settings;
    if (window != 0) {
        if (window < kelp::OPTIMAL_WINDOW_SMALLEST || window > kelp::OPTIMAL_WINDOW_LARGEST)
            return KELP_ERROR_ARGUMENT;
        settings.window = window;
        settings.wholeFormat = true;
    }
    return packFolderWith(options, settings, message, messageSize);
}

} // extern "C"
