// The whole `kelp pack` path under injected file-service faults: every operation fails in
// turn at every call it gets in a clean run, and every read is cut short in turn. Each run
// must end in one of two ways: exit 0 with a complete package that verifies and whose entries
// equal their files, or a non-zero exit with a message and the destination as it was. No
// temporary file may stay behind unless kelp names it.

#include "cli/commands.h"
#include "core/package_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace kelp {
namespace {

using test::FaultyFiles;
using test::Op;
using test::TempDir;

constexpr const char* PREVIOUS = "previous package";

class PackPath : public ::testing::Test {
  protected:
    PackPath() {
        tmp = work.makeFolder("tmp");
        outFolder = work.makeFolder("out");
        output = work.at("out/p.bin");
        source = work.at("src");
        files["a.txt"] = test::textBytes(3000, 1);
        files["b/c.bin"] = test::noiseBytes(3000, 2);
        files["b/d"] = "";
        files["b/e/f"] = test::textBytes(20000, 3);
        for (const auto& [path, bytes] : files)
            work.write("src/" + path, bytes);
        // kelp's temporaries go to TMPDIR; the output capture of the test goes elsewhere.
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("TEST_TMPDIR", work.makeFolder("capture").c_str(), 1);
    }
    ~PackPath() override {
        unsetenv("TMPDIR");
        unsetenv("TEST_TMPDIR");
    }

    int pack(FileServices& services, std::string& err, const BuildLimits& limits = {},
             const std::vector<std::string>& excludes = {}, unsigned jobs = 1) {
        cli::PackOptions options;
        options.folder = source;
        options.output = output;
        options.quiet = true;
        options.excludes = excludes;
        options.jobs = jobs;
        ::testing::internal::CaptureStderr();
        const int status = cli::runPack(options, services, limits);
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // A complete package: verifies, and holds every file with its own bytes (or, with
    // `missing`, every file but those, which it reports).
    void expectComplete(std::vector<std::string>* missing = nullptr) {
        cli::VerifyOptions verify;
        verify.packages = {output};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int verified = cli::runVerify(verify);
        ::testing::internal::GetCapturedStdout();
        const std::string verifyErrors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(verified, 0) << verifyErrors;

        PackageProblem problem;
        auto reader = PackageReader::openFile(output, problem);
        ASSERT_TRUE(reader) << problem.message;
        if (!missing) {
            ASSERT_EQ(reader->entries().size(), files.size());
        }
        std::map<std::string, bool> seen;
        for (size_t i = 0; i < reader->entries().size(); ++i) {
            const PackageEntry& record = reader->entries()[i];
            std::string path = record.folder + record.name;
            for (char& c : path)
                if (c == '\\') c = '/';
            ASSERT_TRUE(files.count(path)) << path;
            EntryData data;
            ASSERT_EQ(reader->extract(i, std::nullopt, data), EntryError::NONE) << path;
            EXPECT_EQ(std::string(data.view()), files[path]) << path;
            seen[path] = true;
        }
        if (missing)
            for (const auto& file : files)
                if (!seen[file.first]) missing->push_back(file.first);
    }

    // Temporary files left in the temporary folder or beside the output. kelp may leave one
    // only when it could not remove it, and then it must say so.
    void expectNoTemporaries(const std::string& err) {
        for (const std::string& folder : {tmp, outFolder}) {
            for (const auto& item : std::filesystem::directory_iterator(folder)) {
                const std::string path = item.path().string();
                if (path == output) continue;
                EXPECT_NE(err.find(path + ": cannot remove this temporary file"), std::string::npos)
                    << "left behind silently: " << path;
                std::filesystem::remove(item.path());
            }
        }
    }

    TempDir work;
    std::string tmp, outFolder, output, source;
    std::map<std::string, std::string> files;
};

// One thread, and several: the builder then reads ahead while other files pack.
class PackPathJobs : public PackPath, public ::testing::WithParamInterface<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Jobs, PackPathJobs, ::testing::Values(1u, 3u));

TEST_P(PackPathJobs, EveryFailingCallGivesACompletePackageOrNoneAndTheDestinationKept) {
    const unsigned jobs = GetParam();
    std::string err;
    FaultyFiles clean;
    ASSERT_EQ(pack(clean, err, {}, {}, jobs), 0) << err;
    expectComplete();
    std::filesystem::remove(output);

    struct Counts {
        int complete = 0, failed = 0;
    };
    std::map<std::string, Counts> matrix;
    const std::pair<Op, const char*> ops[] = {
        {Op::OPEN_READ, "open"},    {Op::CREATE_WRITE, "create"}, {Op::CREATE_NEW, "create new"},
        {Op::LENGTH, "length"},     {Op::SEEK, "seek"},           {Op::READ, "read"},
        {Op::WRITE, "write"},       {Op::CLOSE, "close"},         {Op::LIST, "list"},
        {Op::DELETE, "delete"},     {Op::COPY, "copy"},           {Op::RENAME, "rename"},
        {Op::MAKE_FOLDER, "mkdir"}, {Op::PATH_KIND, "path kind"}};
    // Short reads are one more row of the matrix, over the same read calls.
    for (int variant = 0; variant <= int(std::size(ops)); ++variant) {
        const bool shortReads = variant == int(std::size(ops));
        const Op op = shortReads ? Op::READ : ops[variant].first;
        const std::string name = shortReads ? "short read" : ops[variant].second;
        for (bool destinationExists : {true, false}) {
            // An operation a clean run never calls gets one run too, which must be complete.
            for (int index = 0; index < std::max(clean.calls(op), 1); ++index) {
                SCOPED_TRACE(name + " call " + std::to_string(index) +
                             (destinationExists ? ", destination exists" : ", no destination"));
                if (destinationExists) std::ofstream(output, std::ios::binary) << PREVIOUS;
                FaultyFiles faulty;
                if (shortReads)
                    faulty.shortenRead(index);
                else
                    faulty.failCall(op, index);
                const int status = pack(faulty, err, {}, {}, jobs);
                if (status == 0) {
                    expectComplete();
                    ++matrix[name].complete;
                } else {
                    ++matrix[name].failed;
                    EXPECT_EQ(status, 1);
                    EXPECT_EQ(err.rfind("kelp: ", 0), 0u) << err;
                    if (destinationExists)
                        EXPECT_EQ(test::readFile(output), PREVIOUS);
                    else
                        EXPECT_FALSE(test::fileExists(output));
                }
                expectNoTemporaries(err);
                std::filesystem::remove(output);
            }
        }
    }
    // The matrix, for the record: calls in a clean run, then the outcomes over all of them.
    for (const auto& [name, counts] : matrix)
        std::printf("%-11s complete %3d  failed %3d\n", name.c_str(), counts.complete,
                    counts.failed);
    // Some faults must fail the pack: a write of the package, the final rename.
    EXPECT_GT(matrix["write"].failed, 0);
    EXPECT_GT(matrix["rename"].failed, 0);
    EXPECT_GT(matrix["short read"].failed, 0);
}

// Files that change during the pack, at a known call through the file services' hooks:
// (vanished, vanished and made again, shrunk, grown) x (with and without --strict), on one
// thread and on several. Without --strict the pack ends with exit 0 and a warning naming the
// file; with it, exit 1, the file named, and the destination as it was.
TEST_P(PackPathJobs, FilesThatChangeDuringThePackWarnOrFailUnderStrict) {
    const std::string victim = source + "/a.txt";
    struct Case {
        const char* what;
        std::function<void(FaultyFiles&)> arm;
        const char* warned; // without --strict, after "kelp: warning: PATH: "
        const char* failed; // with it, after "kelp: PATH: "
    };
    const Case cases[] = {
        {"vanished",
         [&](FaultyFiles& f) {
             f.beforeOpen = [&](const std::string& path) {
                 if (path == victim) std::filesystem::remove(victim);
             };
         },
         "left out: it vanished after the scan, or is a link that leads nowhere",
         "it vanished after the scan, or is a link that leads nowhere"},
        {"vanished and made again",
         [&](FaultyFiles& f) {
             f.beforeOpen = [&](const std::string& path) {
                 if (path == victim)
                     std::filesystem::remove(victim);
                 else if (!std::filesystem::exists(victim))
                     std::ofstream(victim) << "made again";
             };
         },
         "left out: it vanished after the scan, or is a link that leads nowhere",
         "it vanished after the scan, or is a link that leads nowhere"},
        // The first length asked (a.txt's open) says more or less than the file holds.
        {"shrank",
         [](FaultyFiles& f) {
             auto n = std::make_shared<int>(0);
             f.onLength = [n](FileHandle, int64_t size) { return (*n)++ == 0 ? size + 99 : size; };
         },
         "changed while it was read; packed as it was read", "changed while it was read"},
        {"grew",
         [](FaultyFiles& f) {
             auto n = std::make_shared<int>(0);
             f.onLength = [n](FileHandle, int64_t size) { return (*n)++ == 0 ? size - 99 : size; };
         },
         "changed while it was read; packed as it was read", "changed while it was read"},
    };
    for (const Case& c : cases)
        for (bool strict : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (strict ? ", --strict" : ""));
            work.write("src/a.txt", files["a.txt"]);
            std::ofstream(output, std::ios::binary) << PREVIOUS;
            FaultyFiles faulty;
            c.arm(faulty);
            cli::PackOptions options;
            options.folder = source;
            options.output = output;
            options.quiet = true;
            options.jobs = GetParam();
            options.strict = strict;
            options.sortByName = true; // a.txt first, so that the first length is its own
            ::testing::internal::CaptureStderr();
            const int status = cli::runPack(options, faulty, {});
            const std::string err = ::testing::internal::GetCapturedStderr();
            if (strict) {
                EXPECT_EQ(status, 1);
                EXPECT_NE(err.find("kelp: " + victim + ": " + c.failed), std::string::npos) << err;
                EXPECT_EQ(test::readFile(output), PREVIOUS);
            } else {
                EXPECT_EQ(status, 0) << err;
                EXPECT_NE(err.find("kelp: warning: " + victim + ": " + c.warned),
                          std::string::npos)
                    << err;
                EXPECT_NE(test::readFile(output), PREVIOUS);
            }
            expectNoTemporaries(err);
        }
}

// A folder that cannot be listed fails the pack, unless --exclude leaves it out anyway.
TEST_F(PackPath, UnlistableFolderFailsThePackUnlessExcluded) {
    const std::string unlisted = source + "/b";
    for (const auto& [excludes, status] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{}, 1}, {{"*.txt"}, 1}, {{"b"}, 0}, {{"/b"}, 0}, {{"e"}, 1}}) {
        SCOPED_TRACE(excludes.empty() ? "no pattern" : excludes[0]);
        FaultyFiles faulty;
        faulty.onList = [&](const std::string& folder) { return folder != unlisted; };
        std::string err;
        ASSERT_EQ(pack(faulty, err, {}, excludes), status) << err;
        if (status) {
            EXPECT_NE(err.find(unlisted + ": cannot list this folder"), std::string::npos) << err;
            EXPECT_FALSE(test::fileExists(output));
            continue;
        }
        std::vector<std::string> missing;
        expectComplete(&missing);
        EXPECT_EQ(missing, (std::vector<std::string>{"b/c.bin", "b/d", "b/e/f"}));
        std::filesystem::remove(output);
    }
}

// The data area's 4 GiB - 1 bound, lowered through the build limits: the files that would
// pass it are left out, each named, and the package holds the rest intact.
TEST_F(PackPath, FilesPastTheDataAreaLimitAreLeftOutWithAMessage) {
    std::string err;
    FaultyFiles files;
    ASSERT_EQ(pack(files, err, BuildLimits{FILE_SIZE_LIMIT, 2000}), 0) << err;
    std::vector<std::string> missing;
    expectComplete(&missing);
    ASSERT_FALSE(missing.empty()); // the 3000 bytes of noise cannot fit
    for (const std::string& path : missing)
        EXPECT_NE(err.find(source + "/" + path + ": left out: the package would pass 4 GiB"),
                  std::string::npos)
            << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), std::ptrdiff_t(missing.size())) << err;
}

} // namespace
} // namespace kelp
