/*
 * Fixes the matching rules of exclude patterns, through isExcluded for a list of patterns against
 * a folder and name, and through globMatches for one pattern against a plain path. Folders come
 * with backslashes and a trailing one, as the folder scan records them, while a pattern may use
 * either slash.
 */
#include "core/exclude_glob.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(ExcludeGlob, PatternsMatchAsDescribed) {
    struct Case {
        const char* pattern;
        const char* folder;
        const char* name;
        bool excluded;
    };
    const Case cases[] = {
        {"*.tmp", "", "a.tmp", true},
        {"*.tmp", "deep\\er\\", "a.tmp", true},
        {"*.tmp", "", "a.tmpx", false},
        {".git", ".git\\objects\\", "pack", true},
        {".git", "", ".gitignore", false},
        {"docs/*", "docs\\", "readme", true},
        {"docs\\*", "docs\\", "readme", true},
        {"docs/*", "docs\\deep\\", "readme", true}, // the folder docs/deep matches
        {"docs/*.txt", "docs\\deep\\", "a.txt", false},
        {"docs/**/*.txt", "docs\\deep\\er\\", "a.txt", true},
        {"docs/**/*.txt", "docs\\", "a.txt", true},
        {"other/same", "other\\", "same", true},
        {"other/same", "gfx\\other\\", "same", false},
        {"/top", "", "top", true},
        {"gfx/", "gfx\\icons\\", "i", true},
        {"g?x", "gfx\\", "i", true},
        {"a?b", "a\\", "b", false}, // '?' is not a separator
        {"*", "", "anything", true},
        {"", "", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isExcluded({c.pattern}, c.folder, c.name), c.excluded)
            << c.pattern << " on " << c.folder << c.name;
    }
    // One matching pattern of the list is enough.
    EXPECT_TRUE(isExcluded({"no", "*.o"}, "src\\", "main.o"));
    EXPECT_FALSE(isExcluded({}, "src\\", "main.o"));
}

TEST(ExcludeGlob, StarStaysWithinOneName) {
    EXPECT_TRUE(globMatches("a*c", "abbc"));
    EXPECT_FALSE(globMatches("a*c", "ab/c"));
    EXPECT_TRUE(globMatches("a**c", "ab/c"));
    EXPECT_TRUE(globMatches("**", "x/y/z"));
    EXPECT_FALSE(globMatches("a?", "a"));
}

} // namespace
} // namespace kelp
