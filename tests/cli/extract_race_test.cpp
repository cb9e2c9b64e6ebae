// Extraction while another thread keeps exchanging a sub-folder of the target folder with a
// link to a folder outside it. Whatever the timing, nothing may land outside, no file outside
// may change (with --force too), no temporary file may stay behind, and every entry is either
// written inside or reported.

#include "cli/commands.h"
#include "cli/messages.h"
#include "test_support.h"
#include "transforms/crc32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelp::cli {
namespace {

namespace fs = std::filesystem;

constexpr int ENTRIES = 300;
constexpr int ROUNDS = 12;

std::string entryName(int i) {
    return test::numbered("f", uint64_t(i));
}
// Half the entries one folder deeper, so that the link can also sit above a folder the
// extraction has to open or create.
std::string entryFolder(int i) {
    return i % 2 ? "sub\\deep\\" : "sub\\";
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

// Exchanges jail/sub (a folder) and jail/link (a link to outside) until told to stop, then
// leaves the folder at jail/sub.
class Swapper {
  public:
    Swapper(const std::string& jail, const std::string& outside)
        : sub_(jail + "/sub"), link_(jail + "/link") {
        EXPECT_EQ(::symlink(outside.c_str(), link_.c_str()), 0);
        supported_ = exchange() || errno != EINVAL;
        if (supported_) exchange();
        thread_ = std::thread([this] {
            while (!stop_)
                if (exchange()) ++swaps_;
        });
    }
    ~Swapper() {
        stop_ = true;
        thread_.join();
        struct stat st;
        if (::lstat(sub_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) exchange();
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    bool supported() const { return supported_; }
    long swaps() const { return swaps_; }
    // Until the thread has swapped once: on a loaded machine it may not have been scheduled yet.
    void waitUntilSwapping() const {
        for (int i = 0; i < 100000 && swaps_ == 0; ++i) std::this_thread::yield();
    }

  private:
    bool exchange() {
        return ::renameat2(AT_FDCWD, sub_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0;
    }
    std::string sub_, link_;
    bool supported_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

TEST(ExtractRace, ALinkSwappedInNeverSendsAFileOutside) {
    test::TempDir dir;
    const std::string package = dir.write("p.bin", packageOfEntries());

    for (const bool force : {false, true}) {
        // Swaps made while an extraction ran, over all rounds: a busy machine can leave the
        // swapping thread unscheduled for a whole extraction, but not for every one.
        long swapsDuringExtractions = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            SCOPED_TRACE(std::string(force ? "--force" : "new files") + ", round " +
                         std::to_string(round));
            const std::string base = dir.makeFolder(test::numbered(force ? "force" : "new", round));
            const std::string jail = base + "/jail", outside = base + "/outside";
            fs::create_directories(jail + "/sub/deep");
            fs::create_directories(outside + "/deep");
            // With --force the target holds every entry already, and so does the folder
            // outside, under the same names: a replace through the link would hit them.
            if (force) {
                for (int i = 0; i < ENTRIES; ++i) {
                    const std::string relative = (i % 2 ? "/deep/" : "/") + entryName(i);
                    std::ofstream(jail + "/sub" + relative) << "old";
                    std::ofstream(outside + relative) << "outside";
                }
            }
            const auto outsideBefore = snapshot(outside);

            ExtractOptions options;
            options.package = package;
            options.folder = jail;
            options.force = force;
            int status;
            long swaps;
            {
                Swapper swapper(jail, outside);
                if (!swapper.supported()) GTEST_SKIP() << "no RENAME_EXCHANGE on this file system";
                swapper.waitUntilSwapping();
                Captured captured(base + "/out", base + "/err");
                const long before = swapper.swaps();
                status = runExtract(options);
                swaps = swapper.swaps() - before;
            }
            swapsDuringExtractions += swaps;
            EXPECT_TRUE(status == EXIT_OK || status == EXIT_FAILED) << status;
            EXPECT_EQ(snapshot(outside), outsideBefore) << "something changed outside";

            // Every entry is either in the folder with its bytes or named on stderr.
            const std::string err = test::readFile(base + "/err");
            for (const auto& [relative, what] : snapshot(jail))
                EXPECT_EQ(fs::path(relative).filename().string().rfind(".kelp-", 0),
                          std::string::npos)
                    << "temporary file left: " << relative;
            for (int i = 0; i < ENTRIES; ++i) {
                const std::string path = jail + (i % 2 ? "/sub/deep/" : "/sub/") + entryName(i);
                const bool written = test::readFile(path) == entryBytes(i);
                const bool reported =
                    err.find(": " + entryFolder(i) + entryName(i) + ": ") != std::string::npos;
                EXPECT_TRUE(written || reported) << "entry " << i << " silently lost";
            }
        }
        EXPECT_GT(swapsDuringExtractions, 0)
            << "the swapping thread never ran during an extraction" << (force ? " (--force)" : "");
    }
}

} // namespace
} // namespace kelp::cli
