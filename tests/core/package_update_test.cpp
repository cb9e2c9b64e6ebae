// Updates against full packs: for each change to the folder or the options, the package an
// update writes over the previous one must be byte for byte the one a full pack of the same
// folder and options writes, and must have kept exactly the entries that could be kept.

#include "core/pack_folder.h"

#include "core/package_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace kelp {
namespace {

using test::TempDir;

// What a case starts from and what it changes before the update.
struct UpdateCase {
    const char* name;
    std::function<void(PackFolderOptions&)> first; // the options of the previous package
    std::function<void(const TempDir&, PackFolderOptions&)> change;
    UpdateBasis basis;
    size_t reused; // entries kept of the previous package
};

// Overwrites byte `at` of the file with its complement.
void flipByte(const std::string& path, uint64_t at) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(at));
    const int byte = file.get();
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(~byte));
}

// Five files that can be kept (one stored unchanged, one longer than a probe's prefix) and
// an empty one, which goes in as the placeholder either way.
const std::vector<std::pair<std::string, std::string>>& fixture() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", test::textBytes(3000, 1)},
        {"b/noise.bin", test::noiseBytes(3000, 2)},
        {"b/empty", ""},
        {"b/e/f.txt", test::textBytes(90000, 3)},
        {"big.txt", test::textBytes(400000, 4)},
        {"g.txt", test::textBytes(20000, 5)},
    };
    return files;
}
constexpr size_t KEPT_ALL = 5;

const UpdateCase CASES[] = {
    {"unchanged", {}, [](const TempDir&, PackFolderOptions&) {}, UpdateBasis::REUSED, KEPT_ALL},
    {"sizeChanged", {},
     [](const TempDir& work, PackFolderOptions&) {
         work.write("src/g.txt", test::textBytes(20001, 5));
     },
     UpdateBasis::REUSED, KEPT_ALL - 1},
    {"contentChangedSameSize", {},
     [](const TempDir& work, PackFolderOptions&) { flipByte(work.at("src/b/e/f.txt"), 50000); },
     UpdateBasis::REUSED, KEPT_ALL - 1},
    {"fileAdded", {},
     [](const TempDir& work, PackFolderOptions&) {
         work.write("src/b/new.txt", test::textBytes(7000, 9));
     },
     UpdateBasis::REUSED, KEPT_ALL},
    {"fileRemoved", {},
     [](const TempDir& work, PackFolderOptions&) {
         std::filesystem::remove(work.at("src/a.txt"));
     },
     UpdateBasis::REUSED, KEPT_ALL - 1},
    {"fileRenamed", {},
     [](const TempDir& work, PackFolderOptions&) {
         std::filesystem::rename(work.at("src/g.txt"), work.at("src/h.txt"));
     },
     UpdateBasis::REUSED, KEPT_ALL - 1},
    {"samePasswordOneChanged", [](PackFolderOptions& o) { o.password = "tide"; },
     [](const TempDir& work, PackFolderOptions& o) {
         o.password = "tide";
         work.write("src/a.txt", test::textBytes(3000, 7));
     },
     UpdateBasis::REUSED, KEPT_ALL - 1},
    {"levelChanged", [](PackFolderOptions& o) { o.level = 5; },
     [](const TempDir&, PackFolderOptions&) {}, UpdateBasis::OTHER_SETTINGS, 0},
    {"levelToOptimal", {},
     [](const TempDir&, PackFolderOptions& o) { o.optimal = OptimalSettings{}; },
     UpdateBasis::OTHER_SETTINGS, 0},
    {"optimalOneChanged", [](PackFolderOptions& o) { o.optimal = OptimalSettings{}; },
     [](const TempDir& work, PackFolderOptions& o) {
         o.optimal = OptimalSettings{};
         work.write("src/g.txt", test::textBytes(20000, 8));
     },
     UpdateBasis::REUSED, KEPT_ALL - 1},
    {"optimalWindowChanged",
     [](PackFolderOptions& o) { o.optimal = OptimalSettings{1u << 20, true}; },
     [](const TempDir&, PackFolderOptions& o) { o.optimal = OptimalSettings{}; },
     UpdateBasis::OTHER_SETTINGS, 0},
    {"passwordChanged", [](PackFolderOptions& o) { o.password = "tide"; },
     [](const TempDir&, PackFolderOptions& o) { o.password = "reef"; },
     UpdateBasis::OTHER_SETTINGS, 0},
    {"passwordAdded", {}, [](const TempDir&, PackFolderOptions& o) { o.password = "reef"; },
     UpdateBasis::OTHER_SETTINGS, 0},
    {"outputMissing", {},
     [](const TempDir& work, PackFolderOptions&) {
         std::filesystem::remove(work.at("out/p.bin"));
     },
     UpdateBasis::NO_PACKAGE, 0},
    {"outputNotAPackage", {},
     [](const TempDir& work, PackFolderOptions&) {
         work.write("out/p.bin", "not a package at all, only some words");
     },
     UpdateBasis::NOT_A_PACKAGE, 0},
    {"entryDamaged", {},
     [](const TempDir& work, PackFolderOptions&) {
         // A byte in the middle of big.txt's stored bytes.
         PackageProblem problem;
         uint64_t at = 0;
         {
             auto reader = PackageReader::openFile(work.at("out/p.bin"), problem);
             ASSERT_TRUE(reader) << problem.message;
             const auto found = reader->find("", "big.txt");
             ASSERT_TRUE(found);
             const PackageEntry& record = reader->entries()[*found];
             ASSERT_EQ(record.kind, KIND_PACKED);
             at = reader->dataAreaStart() + record.offset + record.storedSize / 2;
         }
         flipByte(work.at("out/p.bin"), at);
     },
     UpdateBasis::REUSED, KEPT_ALL - 1},
};

class PackageUpdate : public ::testing::TestWithParam<std::tuple<UpdateCase, unsigned>> {};

TEST_P(PackageUpdate, WritesWhatAFullPackWrites) {
    const auto& [c, jobs] = GetParam();
    TempDir work;
    for (const auto& [path, bytes] : fixture())
        work.write("src/" + path, bytes);
    work.makeFolder("out");
    work.makeFolder("full");
    PackFolderOptions options;
    options.folder = work.at("src");
    options.output = work.at("out/p.bin");
    options.order = PackOrder::NAME;
    options.jobs = jobs;
    if (c.first) c.first(options);
    ASSERT_TRUE(packFolder(options).done());

    PackFolderOptions again;
    again.folder = options.folder;
    again.output = options.output;
    again.order = PackOrder::NAME;
    again.jobs = jobs;
    c.change(work, again);
    if (HasFatalFailure()) return;
    again.update = true;
    const PackFolderResult updated = packFolder(again);
    ASSERT_TRUE(updated.done()) << int(updated.status);
    EXPECT_EQ(updated.update.basis, c.basis);
    EXPECT_EQ(updated.update.reusedEntries, c.reused);
    if (c.basis == UpdateBasis::REUSED && c.reused > 0) {
        EXPECT_GE(updated.update.probedEntries, 1u);
    }

    PackFolderOptions full = again;
    full.update = false;
    full.output = work.at("full/p.bin");
    ASSERT_TRUE(packFolder(full).done());
    const std::string updatedBytes = test::readFile(again.output);
    EXPECT_FALSE(updatedBytes.empty());
    EXPECT_TRUE(updatedBytes == test::readFile(full.output)) << "differs from a full pack";
    // Only the package is left beside it.
    size_t items = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(work.at("out")))
        ++items;
    EXPECT_EQ(items, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageUpdate,
                         ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Values(1u, 4u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_jobs" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Which entries the build took from the previous package, as its observer hears it.
class ReuseObserver : public BuildObserver {
  public:
    bool entryFinished(const EntryResult& result) override {
        if (result.record) reused[result.record->folder + result.record->name] = result.reused;
        return true;
    }
    std::map<std::string, bool> reused;
};

// The damaged entry is packed again from its file, every other one kept, and the updated
// package reads back whole: a copy of the damaged bytes would fail its CRC-32 here.
TEST(PackageUpdateDamage, PacksTheDamagedEntryAgain) {
    TempDir work;
    for (const auto& [path, bytes] : fixture())
        work.write("src/" + path, bytes);
    work.makeFolder("out");
    PackFolderOptions options;
    options.folder = work.at("src");
    options.output = work.at("out/p.bin");
    options.order = PackOrder::NAME;
    ASSERT_TRUE(packFolder(options).done());
    PackageProblem problem;
    uint64_t at = 0;
    {
        auto reader = PackageReader::openFile(options.output, problem);
        ASSERT_TRUE(reader);
        const PackageEntry& record = reader->entries()[*reader->find("b\\e\\", "f.txt")];
        at = reader->dataAreaStart() + record.offset + record.storedSize - 3;
    }
    flipByte(options.output, at);

    options.update = true;
    ReuseObserver observer;
    const PackFolderResult result = packFolder(options, observer);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.update.reusedEntries, KEPT_ALL - 1);
    const std::map<std::string, bool> expected = {
        {"a.txt", true},       {"b\\empty", false}, {"b\\noise.bin", true},
        {"b\\e\\f.txt", false}, {"big.txt", true},    {"g.txt", true}};
    EXPECT_EQ(observer.reused, expected);
    auto reader = PackageReader::openFile(options.output, problem);
    ASSERT_TRUE(reader);
    for (size_t i = 0; i < reader->entries().size(); ++i) {
        EntryData data;
        EXPECT_EQ(reader->extract(i, std::nullopt, data), EntryError::NONE)
            << reader->entries()[i].name;
    }
}

} // namespace
} // namespace kelp
