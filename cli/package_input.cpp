#include "cli/package_input.h"

#include "cli/messages.h"
#include "cli/terminal.h"
#include "core/exclude_glob.h"
#include "core/file_services.h"
#include "core/package_format.h"
#include "core/temporary_files.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kelp::cli {
namespace {

// Streams are copied this much at a time: memory stays the same whatever their length.
constexpr size_t SPOOL_PIECE = 64 * 1024;

// Whether the package at path is read as a stream: standard input, or what is neither a file
// nor a folder there (a FIFO, /dev/stdin, a character device), which cannot be opened as a
// file that seeks.
bool isStream(FileServices& files, const std::string& path) {
    if (path == "-") return true;
#ifdef _WIN32
    return (void)files, false;
#else
    return files.targetKind(path) == PathKind::OTHER;
#endif
}

// Reads up to count bytes, as many as the stream gives before its end.
size_t readFully(std::FILE* stream, uint8_t* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        const size_t n = std::fread(buffer + got, 1, count - got, stream);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// Checks the stream's first bytes for a package's header and, when they hold one, copies the
// whole stream into a private temporary file and opens that. Nothing when it is no package
// (reported as the reader words it, before the rest is read) or the copy failed.
std::optional<PackageReader> openStream(OpenedPackage& package, std::FILE* stream,
                                        FileServices& files) {
    std::vector<uint8_t> piece(SPOOL_PIECE);
    size_t have = readFully(stream, piece.data(), PACKAGE_HEADER_SIZE);
    PackageProblem problem;
    if (std::ferror(stream)) {
        failure(package.shown, "reading failed: " + systemErrorText(errno));
        return std::nullopt;
    }
    if (have < PACKAGE_HEADER_SIZE ||
        std::string_view(reinterpret_cast<const char*>(piece.data()) + 4, PACKAGE_TAG.size()) !=
            PACKAGE_TAG) {
        // The reader says what is wrong with so few bytes (no tag, truncated).
        if (!PackageReader::openMemory(piece.data(), have, problem))
            failure(package.shown, problem.message);
        else
            failure(package.shown, "reading failed");
        return std::nullopt;
    }
    // A Ctrl+C while the stream is copied ends the copy, which then removes its file.
    catchInterrupts();
    const std::string folder = temporaryFolder();
    const std::string spool = folder + NATIVE_SEPARATOR + uniqueName(".kelp-", ".tmp");
    File out(files, files.createNew(spool, CreateAccess::PRIVATE));
    if (!out) {
        failure(package.shown, "cannot keep a copy of it in " + folder + ": " + files.lastError());
        return std::nullopt;
    }
    // From here the package's end removes the copy, whatever way the command ends.
    package.spool = spool;
    for (;;) {
        if (!files.write(out.handle(), piece.data(), have)) {
            failure(package.shown,
                    "cannot keep a copy of it in " + folder + ": " + files.lastError());
            return std::nullopt;
        }
        if (interrupted()) return std::nullopt;
        have = std::fread(piece.data(), 1, piece.size(), stream);
        if (have == 0) break;
    }
    if (std::ferror(stream)) {
        failure(package.shown, "reading failed: " + systemErrorText(errno));
        return std::nullopt;
    }
    if (!out.close()) {
        failure(package.shown, "cannot keep a copy of it in " + folder + ": " + files.lastError());
        return std::nullopt;
    }
    auto reader = PackageReader::openFile(spool, problem, files);
    if (!reader) {
        failure(package.shown, problem.message);
        return std::nullopt;
    }
    // An open file's name can go at once on POSIX; Windows keeps it until the reader closes.
    if (files.deleteFile(spool)) package.spool.clear();
    return reader;
}

bool isPattern(const std::string& argument) {
    return argument.find_first_of("*?") != std::string::npos;
}

} // namespace

OpenedPackage::~OpenedPackage() {
    reader.reset();
    if (!spool.empty()) nativeFileServices().deleteFile(spool);
}

std::unique_ptr<OpenedPackage> openPackage(const std::string& path,
                                           std::optional<NamesEncoding> names) {
    auto package = std::make_unique<OpenedPackage>();
    FileServices& files = nativeFileServices();
    if (isStream(files, path)) {
        package->shown = path == "-" ? "standard input" : path;
        std::FILE* stream = stdin;
        if (path == "-") {
#ifdef _WIN32
            _setmode(_fileno(stdin), _O_BINARY);
#endif
        } else if (!(stream = std::fopen(path.c_str(), "rb"))) {
            failure(package->shown, "cannot open the file: " + systemErrorText(errno));
            return nullptr;
        }
        package->reader = openStream(*package, stream, files);
        if (stream != stdin) std::fclose(stream);
        if (!package->reader) return nullptr;
    } else {
        package->shown = path;
        PackageProblem problem;
        package->reader = PackageReader::openFile(path, problem);
        if (!package->reader) {
            failure(package->shown, problem.message);
            return nullptr;
        }
    }
    if (names) package->reader->readNamesAs(*names);
    return package;
}

std::vector<size_t> selectEntries(const OpenedPackage& package,
                                  const std::vector<std::string>& arguments, size_t& failed) {
    const auto& entries = package.reader->entries();
    // One flag per entry, all set when there are no arguments. An entry named by two arguments is
    // thus selected once, and the result keeps package order.
    std::vector<bool> chosen(entries.size(), arguments.empty());
    for (const std::string& argument : arguments) {
        bool any = false;
        if (isPattern(argument)) {
            for (size_t i = 0; i < entries.size(); ++i)
                if (isExcluded({argument}, entries[i].folder, entries[i].name))
                    any = chosen[i] = true;
        } else if (auto index = package.reader->findPath(argument)) {
            any = chosen[*index] = true;
        } else {
            // A folder: its stored form, each name followed by '\'.
            std::string folder = argument;
            for (char& c : folder)
                if (c == '/') c = '\\';
            // "docs", "docs/" and "docs//" all end up as "docs\". The closing separator keeps
            // "docs2\" from matching.
            while (!folder.empty() && folder.back() == '\\')
                folder.pop_back();
            folder += '\\';
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].folder.compare(0, folder.size(), folder) == 0)
                    any = chosen[i] = true;
        }
        if (!any) {
            // Only added to, never reset here: the caller sets the starting value. The remaining
            // arguments are still handled.
            ++failed;
            failure(package.shown + ": " + argument, "no such entry");
        }
    }
    std::vector<size_t> selected;
    for (size_t i = 0; i < entries.size(); ++i)
        if (chosen[i]) selected.push_back(i);
    return selected;
}

} // namespace kelp::cli
