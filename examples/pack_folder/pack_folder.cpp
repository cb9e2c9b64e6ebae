// Packs a folder into a package, showing progress:
//   pack_folder FOLDER OUT.bin [LEVEL]
// Set KELP_PASSWORD to encipher the package. Files named *.tmp are left out.

#include <kelp/kelp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Progress on stderr; answering false from any of these would stop the pack and leave OUT
// as it was.
class Progress final : public kelp::BuildObserver {
  public:
    bool overallProgress(int32_t percent) override {
        std::fprintf(stderr, "\r%3d%%", percent);
        return true;
    }
    bool entryFinished(const kelp::EntryResult& result) override {
        if (result.outcome != kelp::EntryOutcome::RECORDED &&
            result.outcome != kelp::EntryOutcome::PLACEHOLDER)
            std::fprintf(stderr, "\rleft out: entry %zu\n", result.index);
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pack_folder FOLDER OUT.bin [LEVEL]\n");
        return 2;
    }
    kelp::PackFolderOptions options;
    options.folder = argv[1];
    options.output = argv[2];
    options.level = argc == 4 ? std::atoi(argv[3]) : 9;
    options.excludes = {"*.tmp"};
    options.jobs = std::thread::hardware_concurrency();
    if (const char* password = std::getenv("KELP_PASSWORD")) options.password = password;

    Progress progress;
    const kelp::PackFolderResult result = kelp::packFolder(options, progress);
    std::fprintf(stderr, "\r");
    if (!result.done()) {
        std::fprintf(stderr, "pack_folder: %s: the package could not be made (status %d)\n",
                     result.output.c_str(), static_cast<int>(result.status));
        return 1;
    }
    std::printf("%s: %zu entries, %llu bytes of data\n", result.output.c_str(),
                result.report.entries.size(),
                static_cast<unsigned long long>(result.report.dataAreaSize));
    return 0;
}
