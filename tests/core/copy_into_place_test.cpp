// Copying a finished package over its destination: the destination ends up with the old
// bytes or the new ones, never a part of either, and no temporary stays behind.
#include "core/copy_into_place.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kelp {
namespace {

using test::FaultyFiles;
using test::Op;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CopyIntoPlace, AFailureAtAnyStepLeavesTheDestinationAsItWas) {
    struct Case {
        const char* name;
        Op op;
        int call;
    };
    // The copy goes in chunks of 1 MiB: the second write is half way through 2.5 MiB.
    const Case cases[] = {
        {"the temporary cannot be made", Op::CREATE_NEW, 0},
        {"a write half way fails (a full disk)", Op::WRITE, 1},
        {"the last write fails", Op::WRITE, 2},
        {"the flush at close fails", Op::CLOSE, 0},
        {"the source cannot be read", Op::READ, 1},
        {"the rename fails", Op::RENAME, 0},
    };
    const std::string fresh = test::noiseBytes(5 << 19);
    for (const Case& c : cases) {
        for (bool existedBefore : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (existedBefore ? ", over a file" : ", new"));
            test::TempDir source, target;
            const std::string from = source.write("Kelp.bin", fresh);
            const std::string to = target.at("keep.bin");
            if (existedBefore) target.write("keep.bin", "the old package");
            FaultyFiles files;
            files.failCall(c.op, c.call);
            const CopyIntoPlaceResult result = copyIntoPlace(files, from, to);
            EXPECT_FALSE(result.copied);
            EXPECT_EQ(namesIn(target.path()), existedBefore ? std::vector<std::string>{"keep.bin"}
                                                            : std::vector<std::string>{});
            if (existedBefore) {
                EXPECT_EQ(test::readFile(to), "the old package");
            }
            EXPECT_EQ(test::readFile(from), fresh) << "the source is kept";
        }
    }
}

TEST(CopyIntoPlace, ReplacesTheDestinationWhole) {
    test::TempDir source, target;
    const std::string fresh = test::noiseBytes(5 << 19, 7);
    const std::string from = source.write("Kelp.bin", fresh);
    for (bool existedBefore : {false, true}) {
        SCOPED_TRACE(existedBefore);
        const CopyIntoPlaceResult result =
            copyIntoPlace(nativeFileServices(), from, target.at("keep.bin"));
        EXPECT_TRUE(result.copied) << result.reason;
        EXPECT_EQ(test::readFile(target.at("keep.bin")), fresh);
        EXPECT_EQ(namesIn(target.path()), std::vector<std::string>{"keep.bin"});
    }
    // A destination that is a folder is a failure with the system's reason.
    target.makeFolder("folder.bin");
    const CopyIntoPlaceResult result =
        copyIntoPlace(nativeFileServices(), from, target.at("folder.bin"));
    EXPECT_FALSE(result.copied);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(namesIn(target.path()), (std::vector<std::string>{"folder.bin", "keep.bin"}));
}

} // namespace
} // namespace kelp
