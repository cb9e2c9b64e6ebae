// Extraction while a link to a folder or file outside the target folder is swapped in at the
// points where a name is checked and then used: a folder just made and not yet opened, a
// folder already open, and a file's name looked up and not yet moved to. Nothing may land
// outside, no file outside may change (with --force too), no temporary file may stay behind,
// and every entry is either written inside or reported.
//
// Extraction walks the target with the system's *at calls on open folders, not through the
// file services, so this program puts its own mkdirat, renameat and renameat2 in front of the
// C library's: each runs the case's hook at its exact point, on every run, and then makes the
// system call itself.

#include "cli/commands.h"
#include "cli/messages.h"
#include "test_support.h"
#include "transforms/crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelp::cli {
namespace {

namespace fs = std::filesystem;

// Set by a case for the length of one extraction, which writes its files on the calling
// thread.
std::function<void(int folder, const std::string& name)> afterMakeFolder;
std::function<void(int folder, const std::string& name)> beforeMove;

// The system calls themselves, past this program's own front.
int systemMakeFolder(int folder, const char* name, mode_t mode) {
    return static_cast<int>(::syscall(SYS_mkdirat, folder, name, mode));
}
int systemRename(int fromFolder, const char* from, int toFolder, const char* to,
                 unsigned flags = 0) {
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

} // namespace
} // namespace kelp::cli

extern "C" int mkdirat(int folder, const char* name, mode_t mode) noexcept {
    const int made = kelp::cli::systemMakeFolder(folder, name, mode);
    if (made == 0 && kelp::cli::afterMakeFolder) kelp::cli::afterMakeFolder(folder, name);
    return made;
}
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    if (kelp::cli::beforeMove) kelp::cli::beforeMove(toFolder, to);
    return kelp::cli::systemRename(fromFolder, from, toFolder, to);
}
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) noexcept {
    if (kelp::cli::beforeMove) kelp::cli::beforeMove(toFolder, to);
    return kelp::cli::systemRename(fromFolder, from, toFolder, to, flags);
}

namespace kelp::cli {
namespace {

constexpr int ENTRIES = 6;

std::string entryName(int i) {
    return test::numbered("f", uint64_t(i));
}
// Half the entries one folder deeper, so that the link can also sit above a folder the
// extraction has to open or create.
std::string entryFolder(int i) {
    return i % 2 ? "sub\\deep\\" : "sub\\";
}
// Below the target folder, and below the folder outside that a link to it would lead into.
std::string entryRelative(int i) {
    return (i % 2 ? "sub/deep/" : "sub/") + entryName(i);
}
std::string outsideRelative(int i) {
    return (i % 2 ? "deep/" : "") + entryName(i);
}
std::string entryBytes(int i) {
    return "entry " + std::to_string(i) + "\n";
}

std::string packageOfEntries() {
    std::vector<test::RawRecord> records;
    std::string data;
    for (int i = 0; i < ENTRIES; ++i) {
        const std::string bytes = entryBytes(i);
        records.push_back({0, entryName(i), entryFolder(i), uint32_t(bytes.size()),
                           uint32_t(bytes.size()), uint32_t(data.size()),
                           crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())});
        data += bytes;
    }
    return test::packageBytes(records, data);
}

// Every item below root, links not followed: relative path -> "file:bytes", "link:target"
// or "folder".
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            items[relative] = "link:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            items[relative] = "folder";
        else
            items[relative] = "file:" + test::readFile(it->path().string());
    }
    return items;
}

// stdout and stderr into files for the length of one call.
class Captured {
  public:
    Captured(const std::string& out, const std::string& err) {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = ::dup(STDOUT_FILENO);
        savedErr_ = ::dup(STDERR_FILENO);
        redirect(out, STDOUT_FILENO);
        redirect(err, STDERR_FILENO);
    }
    ~Captured() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedErr_);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

  private:
    static void redirect(const std::string& path, int fd) {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    int savedOut_, savedErr_;
};

// Where a case swaps the link in.
enum class Swap {
    NEW_SUB,     // jail/sub, right after the extraction made it, before it opens it
    NEW_DEEP,    // jail/sub/deep, the same
    FILE_NAME,   // each file's name, after it was looked up, before the file is moved to it
    OPEN_FOLDER, // jail/sub, once it is open, before the first file is moved into it
};

TEST(ExtractRace, ALinkSwappedInNeverSendsAFileOutside) {
    test::TempDir dir;
    const std::string package = dir.write("p.bin", packageOfEntries());
    const std::string throughLink = "refused: the path goes through a link (";

    struct Case {
        const char* name;
        Swap swap;
        bool force;
        // Entries expected in the target with their bytes; the others reported with `reason`.
        std::function<bool(int)> written;
        // "/sub)" and the like: refused for the link at that path below the target folder.
        std::string reason;
        int swaps; // times the hook is reached
    };
    const auto none = [](int) { return false; };
    const auto all = [](int) { return true; };
    const Case cases[] = {
        {"new folder swapped before it is opened", Swap::NEW_SUB, false, none, "/sub)", 1},
        {"new inner folder swapped before it is opened", Swap::NEW_DEEP, false,
         [](int i) { return i % 2 == 0; }, "/sub/deep)", 1},
        {"file name swapped before the move", Swap::FILE_NAME, false, none,
         "exists (use --force to replace it)", ENTRIES},
        {"file name swapped before the move, --force", Swap::FILE_NAME, true, all, "", ENTRIES},
        {"open folder swapped", Swap::OPEN_FOLDER, false, [](int i) { return i == 0; }, "/sub)", 1},
        {"open folder swapped, --force", Swap::OPEN_FOLDER, true, [](int i) { return i == 0; },
         "/sub)", 1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir.makeFolder(test::numbered("case", round++));
        const std::string jail = base + "/jail", outside = base + "/outside";
        // A folder made by the extraction is the one swapped; otherwise the folders are there.
        fs::create_directories(c.swap == Swap::NEW_SUB    ? jail
                               : c.swap == Swap::NEW_DEEP ? jail + "/sub"
                                                          : jail + "/sub/deep");
        // The folder outside holds every entry under the same names, as the target does with
        // --force: a write or a replace through a link would hit them.
        fs::create_directories(outside + "/deep");
        for (int i = 0; i < ENTRIES; ++i) {
            std::ofstream(outside + "/" + outsideRelative(i)) << "outside";
            if (c.force) std::ofstream(jail + "/" + entryRelative(i)) << "old";
        }
        const auto outsideBefore = snapshot(outside);

        int swaps = 0;
        // Puts a link to `target` at name in folder, what was there moved aside.
        const auto swapIn = [&](int folder, const std::string& name, const std::string& target) {
            ++swaps;
            systemRename(folder, name.c_str(), folder, (name + ".aside").c_str());
            EXPECT_EQ(::symlinkat(target.c_str(), folder, name.c_str()), 0) << name;
        };
        switch (c.swap) {
        case Swap::NEW_SUB:
        case Swap::NEW_DEEP: {
            const std::string made = c.swap == Swap::NEW_SUB ? "sub" : "deep";
            const std::string target = c.swap == Swap::NEW_SUB ? outside : outside + "/deep";
            afterMakeFolder = [&, made, target](int folder, const std::string& name) {
                if (name == made && swaps == 0) swapIn(folder, name, target);
            };
            break;
        }
        case Swap::FILE_NAME:
            beforeMove = [&](int folder, const std::string& name) {
                for (int i = 0; i < ENTRIES; ++i)
                    if (name == entryName(i))
                        swapIn(folder, name, outside + "/" + outsideRelative(i));
            };
            break;
        case Swap::OPEN_FOLDER:
            beforeMove = [&](int, const std::string&) {
                if (swaps == 0) swapIn(AT_FDCWD, jail + "/sub", outside);
            };
            break;
        }

        ExtractOptions options;
        options.package = package;
        options.folder = jail;
        options.force = c.force;
        int status;
        {
            Captured captured(base + "/out", base + "/err");
            status = runExtract(options);
        }
        afterMakeFolder = nullptr;
        beforeMove = nullptr;
        EXPECT_EQ(swaps, c.swaps);
        // The folders back where they were, so that each entry is looked for at its place.
        for (const std::string& folder : {jail + "/sub/deep", jail + "/sub"}) {
            if (fs::is_symlink(folder) && fs::exists(folder + ".aside")) {
                fs::remove(folder);
                fs::rename(folder + ".aside", folder);
            }
        }

        EXPECT_EQ(snapshot(outside), outsideBefore) << "something changed outside";
        for (const auto& [relative, what] : snapshot(jail))
            EXPECT_EQ(fs::path(relative).filename().string().rfind(".kelp-", 0), std::string::npos)
                << "temporary file left: " << relative;
        const std::string err = test::readFile(base + "/err");
        bool anyReported = false;
        for (int i = 0; i < ENTRIES; ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const bool written = test::readFile(jail + "/" + entryRelative(i)) == entryBytes(i);
            const std::string reason =
                c.reason.rfind('/', 0) == 0 ? throughLink + jail + c.reason : c.reason;
            const bool reported = err.find(": " + entryFolder(i) + entryName(i) + ": " + reason +
                                           "\n") != std::string::npos;
            EXPECT_EQ(written, c.written(i));
            EXPECT_EQ(reported, !c.written(i)) << err;
            anyReported = anyReported || !c.written(i);
        }
        EXPECT_EQ(status, anyReported ? EXIT_FAILED : EXIT_OK);
    }
}

} // namespace
} // namespace kelp::cli
