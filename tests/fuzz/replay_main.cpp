// Runs a fuzz target over files and folders of inputs without libFuzzer, so that the corpus
// is replayed as a regression test in every build (sanitizer builds included).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Each argument becomes a list of files, and each file's bytes go to the linked target in one
// call, all in this process, so a target's static state carries over between inputs. The target's
// return value is ignored: a failed check aborts the run, while exit code 1 means unreadable or
// absent inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replayFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    size_t replayed = 0;
    for (int n = 1; n < argc; ++n) {
        const std::filesystem::path path = argv[n];
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                // Subfolders are not entered, and the order of files is unspecified.
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            // A path that does not exist also lands here; replayFile then reports it.
            files.push_back(path);
        }
        if (files.empty()) {
            std::fprintf(stderr, "no inputs in %s\n", path.string().c_str());
            return 1;
        }
        for (const auto& file : files) {
            if (!replayFile(file)) return 1;
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // Without arguments nothing is replayed, which counts as failure.
    return replayed > 0 ? 0 : 1;
}
