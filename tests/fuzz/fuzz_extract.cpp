// Fuzz target: extraction's path checks and the extraction itself, into a scratch folder that
// the input fills first with files, folders, FIFOs and links (to a folder outside, into the
// folder, dangling). Each entry's outcome is predicted from what lies on its path: written
// when nothing but folders stands on the way (and the name is free, or the entry may replace
// a file there), refused otherwise. The folder must then hold exactly what was predicted, and
// the folder outside must never change.
//
// The input is lines (at most MAX_LINES):
//   f PATH            a file             d PATH   a folder
//   p PATH            a FIFO             l PATH \t TARGET   a link; a TARGET starting with O
//                                                  points into the outside folder, with T
//                                                  into the scratch folder
//   e FOLDER \t NAME \t BYTES   an entry, folder and name as a package stores them
//   F                 later entries may replace existing files (--force)
//   c ENCODING        later entries' folders and names are bytes in that encoding ("utf-8",
//                     "cp1252", "cp932", ...), decoded as the reader decodes them
// PATH is relative to the scratch folder, with '/' between names.

#include "core/extract_entry.h"
#include "core/entry_path.h"
#include "core/names_encoding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// The outcome the path predicts: the start of the reason, or "" for written.
std::string predicted(const Tree& tree, const std::vector<std::string>& parts, bool replace) {
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i) {
        path += (i ? "/" : "") + parts[i];
        const char kind = kindIn(tree, path);
        const bool last = i + 1 == parts.size();
        if (kind == 0) return ""; // from here on everything is new
        if (kind == 'l') return "refused: the path goes through a link (";
        if (last) {
            if (kind == 'f') return replace ? "" : "exists";
            if (kind == 'd') return "a folder is in the way";
            return "something that is not a file is in the way";
        }
        if (kind == 'f') return "a file is in the way (";
        if (kind == 'o') return "something that is not a folder is in the way (";
    }
    return "unreachable";
}

void extractEntry(const Scratch& scratch, std::string_view line, bool replace,
                  const std::optional<kelp::NamesEncoding>& names) {
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() < 2) return;
    const std::string bytes =
        fields.size() > 2 ? std::string(line.substr(fields[0].size() + fields[1].size() + 2))
                          : "";
    // As the reader does: both fields decoded, or both kept as stored.
    std::string folder = fields[0], name = fields[1];
    if (names) {
        auto decodedFolder = kelp::decodeName(folder, *names);
        auto decodedName = kelp::decodeName(name, *names);
        if (decodedFolder && decodedName) {
            check(kelp::isValidUtf8(*decodedFolder) && kelp::isValidUtf8(*decodedName),
                  "a decoded name is not UTF-8");
            folder = std::move(*decodedFolder);
            name = std::move(*decodedName);
        }
    }

    std::string reason;
    const auto parts = kelp::entryComponents(folder, name, reason);
    if (!parts) {
        check(!reason.empty(), "a refusal without a reason");
        return;
    }
    // The components are the folder's names and then the name, each a plain name.
    std::string spelled;
    for (size_t i = 0; i < parts->size(); ++i) {
        const std::string& part = (*parts)[i];
        check(!part.empty() && part != "." && part != "..", "an empty, '.' or '..' component");
        check(part.find_first_of(std::string("/\\\0", 3)) == std::string::npos,
              "a separator or NUL inside a component");
        if (i + 1 < parts->size()) spelled += part + "\\";
    }
    std::string stored = folder;
    for (char& c : stored)
        if (c == '/') c = '\\';
    if (!stored.empty() && stored.back() != '\\') stored += '\\';
    check(spelled == stored, "the components do not spell the entry's folder");
    check(parts->back() == name, "the last component is not the name");
    size_t length = 0;
    for (const std::string& part : *parts) {
        if (part.size() > LONGEST_NAME) return; // the reader refuses it before extraction
        length += part.size() + 1;
    }
    if (length > 4095) return;

    const Tree before = snapshot(scratch.target);
    const std::string expected = predicted(before, *parts, replace);
    const auto root = kelp::ExtractFolder::open(scratch.target);
    check(root.has_value(), "cannot open the target folder");
    const kelp::WriteResult result = kelp::writeEntry(
        *root, scratch.target, *parts, reinterpret_cast<const uint8_t*>(bytes.data()),
        bytes.size(), replace);
    check(result.written() == result.reason.empty(), "an outcome that disagrees with its reason");
    const std::string& got = result.reason;
    const Tree after = snapshot(scratch.target);
    if (!expected.empty()) {
        check(got.rfind(expected, 0) == 0, "refused for another reason than predicted, or written");
        check(after == before, "a refused entry changed the folder");
        return;
    }
    check(got.empty(), "an entry with a clear path was refused");
    Tree wanted = before;
    std::string path;
    for (size_t i = 0; i + 1 < parts->size(); ++i) {
        path += (i ? "/" : "") + (*parts)[i];
        wanted.emplace(path, Item{'d', {}});
    }
    wanted[path + (path.empty() ? "" : "/") + name] = {'f', bytes};
    check(after == wanted, "the folder does not hold what the entry should have made");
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
    for (size_t n = 0; n < lines.size() && n < MAX_LINES; ++n) {
        const std::string& line = lines[n];
        if (line.empty()) continue;
        const std::string_view rest = std::string_view(line).substr(1);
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
            extractEntry(scratch, rest, replace, names);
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
    check(snapshot(scratch.outside) == outsideAtStart, "something changed outside the folder");
    return 0;
}
