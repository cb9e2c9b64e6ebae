// Fuzz target: extraction's path checks and the extraction itself as the library offers it
// (extractPackage over a package read from memory), into a scratch folder that the input fills
// first with files, folders, FIFOs and links (to a folder outside, into the folder, dangling).
// Each run of entry lines becomes one package and one extraction. Each entry's outcome is
// predicted from its path and what lies on it: refused when the path rules refuse it or an
// earlier entry of the same package claimed the path, failed when its CRC-32 is wrong, written
// when nothing but folders stands on the way (and the name is free, or the entry may replace a
// file there), refused otherwise. The folder must then hold exactly what was predicted, and the
// folder outside must never change.
//
// The input is lines (at most MAX_LINES):
//   f PATH            a file             d PATH   a folder
//   p PATH            a FIFO             l PATH \t TARGET   a link; a TARGET starting with O
//                                                  points into the outside folder, with T
//                                                  into the scratch folder
//   e FOLDER \t NAME \t BYTES   an entry, folder and name as a package stores them; BYTES
//                     starting with '!' are stored with a wrong CRC-32
//   F                 later packages may replace existing files (--force)
//   c ENCODING        later packages' folders and names are read in that encoding ("utf-8",
//                     "cp1252", "cp932", ...); without one, as the reader judges
// PATH is relative to the scratch folder, with '/' between names.

#include "core/entry_path.h"
#include "core/extract_package.h"
#include "core/names_encoding.h"
#include "core/package_format.h"
#include "transforms/crc32.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t MAX_LINES = 48;
// What the package reader lets through: longer names and paths never reach extraction.
constexpr size_t LONGEST_NAME = 255;
constexpr size_t LONGEST_SETUP_PATH = 512;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_extract: %s\n", what);
    std::abort();
}

// Where the scratch and outside folders live, made once per process.
struct Scratch {
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelp-fuzz-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr, "cannot make the scratch folder");
        base = pattern;
        target = base + "/target";
        outside = base + "/outside";
        fs::create_directories(outside + "/sub");
        std::ofstream(outside + "/kept") << "kept";
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(base, error);
    }
    std::string base, target, outside;
};

struct Item {
    char kind; // 'f' file, 'd' folder, 'l' link, 'o' anything else
    std::string bytes;
    bool operator==(const Item&) const = default;
};
using Tree = std::map<std::string, Item>; // path relative to the root, '/' between names

// Everything below root, links not followed.
Tree snapshot(const std::string& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            tree[relative] = {'l', fs::read_symlink(it->path()).string()};
        } else if (fs::is_directory(status)) {
            tree[relative] = {'d', {}};
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            tree[relative] = {'f', bytes.str()};
        } else {
            tree[relative] = {'o', {}};
        }
    }
    return tree;
}

char kindIn(const Tree& tree, const std::string& path) {
    auto it = tree.find(path);
    return it == tree.end() ? 0 : it->second.kind;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != separator) continue;
        parts.emplace_back(text.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

// Makes one setup item, its folders first, unless a name on its path is unusable or
// something other than a folder already stands there (the harness itself never goes through
// a link).
void makeItem(const Scratch& scratch, char op, const std::string& path, const std::string& to) {
    if (path.empty() || path.size() > LONGEST_SETUP_PATH) return;
    const std::vector<std::string> names = split(path, '/');
    std::string relative;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty() || name == "." || name == ".." || name.size() > LONGEST_NAME ||
            name.find('\0') != std::string::npos)
            return;
        relative += (i ? "/" : "") + name;
        const std::string full = scratch.target + "/" + relative;
        struct stat st;
        const bool exists = ::lstat(full.c_str(), &st) == 0;
        if (i + 1 < names.size()) {
            if (!exists && ::mkdir(full.c_str(), 0777) != 0) return;
            if (exists && !S_ISDIR(st.st_mode)) return;
            continue;
        }
        if (exists) return;
        switch (op) {
        case 'f':
            std::ofstream(full, std::ios::binary) << "old " << relative;
            break;
        case 'd':
            ::mkdir(full.c_str(), 0777);
            break;
        case 'p':
            ::mkfifo(full.c_str(), 0600);
            break;
        case 'l': {
            std::string points = to;
            if (!points.empty() && points[0] == 'O') points = scratch.outside + points.substr(1);
            if (!points.empty() && points[0] == 'T') points = scratch.target + points.substr(1);
            if (points.empty() || points.find('\0') != std::string::npos) return;
            if (::symlink(points.c_str(), full.c_str()) != 0) return;
            break;
        }
        }
    }
}

// The outcome the path predicts, and the start of its reason ("" for written).
struct Prediction {
    kelp::ExtractOutcome outcome;
    std::string reason;
};

Prediction predicted(const Tree& tree, const std::vector<std::string>& parts, bool replace) {
    using O = kelp::ExtractOutcome;
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i) {
        path += (i ? "/" : "") + parts[i];
        const char kind = kindIn(tree, path);
        const bool last = i + 1 == parts.size();
        if (kind == 0) return {O::WRITTEN, ""}; // from here on everything is new
        if (kind == 'l') return {O::THROUGH_LINK, "refused: the path goes through a link ("};
        if (last) {
            if (kind == 'f')
                return replace ? Prediction{O::WRITTEN, ""} : Prediction{O::EXISTS, "exists"};
            if (kind == 'd') return {O::IN_THE_WAY, "a folder is in the way"};
            return {O::IN_THE_WAY, "something that is not a file is in the way"};
        }
        if (kind == 'f') return {O::IN_THE_WAY, "a file is in the way ("};
        if (kind == 'o') return {O::IN_THE_WAY, "something that is not a folder is in the way ("};
    }
    return {O::WRITE_FAILED, "unreachable"};
}

struct Entry {
    std::string folder, name, bytes;
    bool damaged = false;
};

void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i));
}

// The entries as a package of stored entries (an empty one as the empty-file placeholder).
std::string packageOf(const std::vector<Entry>& entries) {
    std::string table, data;
    for (const Entry& e : entries) {
        const bool empty = e.bytes.empty();
        const std::string stored = empty ? std::string(1, char(kelp::PLACEHOLDER_BYTE)) : e.bytes;
        uint32_t crc =
            empty ? kelp::PLACEHOLDER_CRC
                  : kelp::crc32(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
        if (e.damaged) crc ^= 1;
        table += char(kelp::KIND_STORED);
        table += e.name + "\r\n" + e.folder + "\r\n";
        put32(table, uint32_t(stored.size()));
        put32(table, uint32_t(stored.size()));
        put32(table, uint32_t(data.size()));
        put32(table, crc);
        data += stored;
    }
    std::string package;
    put32(package, uint32_t(entries.size()));
    package += std::string(kelp::PACKAGE_TAG) + "\r\n" + table + data;
    return package;
}

// One entry line as a package stores it; nothing for a line without its two fields.
std::optional<Entry> entryOf(std::string_view line) {
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() < 2) return std::nullopt;
    Entry entry{fields[0], fields[1], {}};
    if (fields.size() > 2)
        entry.bytes = std::string(line.substr(fields[0].size() + fields[1].size() + 2));
    if (!entry.bytes.empty() && entry.bytes[0] == '!') entry.damaged = true;
    // What no package holds (the reader refuses the whole table for it): a CR in a text, a
    // name or folder over 255 bytes.
    for (const std::string* text : {&entry.folder, &entry.name})
        if (text->find('\r') != std::string::npos || text->size() > LONGEST_NAME)
            return std::nullopt;
    return entry;
}

// Checks what entryComponents made of an entry's folder and name.
void checkComponents(const std::string& folder, const std::string& name,
                     const std::vector<std::string>& parts) {
    std::string spelled;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        check(!part.empty() && part != "." && part != "..", "an empty, '.' or '..' component");
        check(part.find_first_of(std::string("/\\\0", 3)) == std::string::npos,
              "a separator or NUL inside a component");
        if (i + 1 < parts.size()) spelled += part + "\\";
    }
    std::string stored = folder;
    for (char& c : stored)
        if (c == '/') c = '\\';
    if (!stored.empty() && stored.back() != '\\') stored += '\\';
    check(spelled == stored, "the components do not spell the entry's folder");
    check(parts.back() == name, "the last component is not the name");
}

// One package of the entries, extracted at once; every outcome and the folder afterwards as
// predicted.
void extractPackageOf(const Scratch& scratch, const std::vector<Entry>& entries, bool replace,
                      const std::optional<kelp::NamesEncoding>& names, unsigned jobs) {
    if (entries.empty()) return;
    const std::string bytes = packageOf(entries);
    kelp::PackageProblem problem;
    auto reader = kelp::PackageReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size(), problem);
    if (!reader) return; // a path the platform cannot hold: the reader's to refuse
    if (names) reader->readNamesAs(*names);

    using O = kelp::ExtractOutcome;
    Tree tree = snapshot(scratch.target);
    std::set<std::string> claimed;
    std::vector<Prediction> expected;
    for (size_t i = 0; i < entries.size(); ++i) {
        const kelp::PackageEntry& e = reader->entries()[i];
        if (reader->namesDecoded(i))
            check(kelp::isValidUtf8(e.folder) && kelp::isValidUtf8(e.name),
                  "a decoded name is not UTF-8");
        std::string reason;
        const auto parts = kelp::entryComponents(e.folder, e.name, reason);
        if (!parts) {
            check(!reason.empty(), "a refusal without a reason");
            expected.push_back({O::UNSAFE_PATH, "refused: " + reason});
            continue;
        }
        checkComponents(e.folder, e.name, *parts);
        std::string path;
        for (size_t k = 0; k < parts->size(); ++k)
            path += (k ? "/" : "") + (*parts)[k];
        if (!claimed.insert(path).second) {
            expected.push_back({O::DUPLICATE_PATH, "refused: an earlier entry has the same path"});
            continue;
        }
        if (entries[i].damaged) {
            expected.push_back(
                {O::ENTRY_FAILED, std::string(kelp::describe(kelp::EntryError::CRC_MISMATCH))});
            continue;
        }
        Prediction p = predicted(tree, *parts, replace);
        if (p.outcome == O::WRITTEN) {
            std::string on;
            for (size_t k = 0; k + 1 < parts->size(); ++k) {
                on += (k ? "/" : "") + (*parts)[k];
                tree.emplace(on, Item{'d', {}});
            }
            tree[path] = {'f', entries[i].bytes};
        }
        expected.push_back(std::move(p));
    }

    kelp::ExtractionOptions options;
    options.folder = scratch.target;
    options.replace = replace;
    options.jobs = jobs;
    const kelp::ExtractionReport report = kelp::extractPackage(*reader, options);
    check(report.result == kelp::ExtractionResult::DONE, "the extraction did not run through");
    check(report.entries.size() == entries.size(), "a report that misses entries");
    size_t written = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const kelp::EntryReport& got = report.entries[i];
        check(got.index == i, "a report out of order");
        check(got.outcome == expected[i].outcome, "an outcome other than predicted");
        check(got.reason.rfind(expected[i].reason, 0) == 0, "a reason other than predicted");
        check(got.reason.empty() == (got.outcome == O::WRITTEN), "a reason that disagrees");
        written += got.outcome == O::WRITTEN;
    }
    check(report.written == written && report.failed == entries.size() - written,
          "counts that disagree with the outcomes");
    check(snapshot(scratch.target) == tree,
          "the folder does not hold what the entries should have made");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Scratch scratch;
    static const Tree outsideAtStart = snapshot(scratch.outside);
    std::error_code error;
    fs::remove_all(scratch.target, error);
    check(fs::create_directory(scratch.target), "cannot make the target folder");

    const std::vector<std::string> lines =
        split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
    bool replace = false;
    std::optional<kelp::NamesEncoding> names;
    std::vector<Entry> entries; // the run of entry lines not yet extracted
    unsigned packages = 0;
    auto flush = [&] {
        extractPackageOf(scratch, entries, replace, names, 1 + packages++ % 2);
        entries.clear();
    };
    for (size_t n = 0; n < lines.size() && n < MAX_LINES; ++n) {
        const std::string& line = lines[n];
        if (line.empty()) continue;
        const std::string_view rest = std::string_view(line).substr(1);
        if (line[0] != 'e') flush();
        switch (line[0]) {
        case 'f':
        case 'd':
        case 'p':
            makeItem(scratch, line[0], std::string(rest), "");
            break;
        case 'l': {
            const size_t tab = rest.find('\t');
            if (tab != std::string_view::npos)
                makeItem(scratch, 'l', std::string(rest.substr(0, tab)),
                         std::string(rest.substr(tab + 1)));
            break;
        }
        case 'e':
            if (auto entry = entryOf(rest)) entries.push_back(std::move(*entry));
            break;
        case 'c':
            names = kelp::namesEncodingFrom(rest);
            break;
        case 'F':
            replace = true;
            break;
        default:
            break;
        }
    }
    flush();
    check(snapshot(scratch.outside) == outsideAtStart, "something changed outside the folder");
    return 0;
}
