/*
 * Runs the native file services against real files in a temporary folder that each test makes for
 * itself. Handles are held by File objects in inner blocks, so a written file is let go before the
 * test reads it back. The POSIX-only parts add links, FIFOs and permission bits, where opening,
 * creating and listing have to tell special items from regular ones.
 */
#include "core/file_services.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kelp {
namespace {

using test::TempDir;

FileServices& fs() {
    return nativeFileServices();
}

TEST(FileServices, WritersLayOutIntegersAndTextLines) {
    TempDir dir;
    const std::string path = dir.at("out");
    {
        File file(fs(), fs().createWrite(path));
        ASSERT_TRUE(file);
        EXPECT_TRUE(writeU32(fs(), file.handle(), 0x11223344));
        EXPECT_TRUE(writeByte(fs(), file.handle(), 0xA9));
        EXPECT_TRUE(writeTextLine(fs(), file.handle(), "name"));
        EXPECT_TRUE(writeTextLine(fs(), file.handle(), ""));
        EXPECT_TRUE(file.close());
    }
    // Low byte first, so 0x11223344 gives 44 33 22 11. With the single byte, the four letters and
    // two CR LF pairs that makes 4 + 1 + 4 + 4 = 13 bytes; the empty line is a bare CR LF.
    EXPECT_EQ(test::readFile(path), std::string("\x44\x33\x22\x11\xA9name\r\n\r\n", 13));
}

TEST(FileServices, CreateWriteEmptiesAndReadSeesLengthAndBytes) {
    TempDir dir;
    const std::string path = dir.write("f", "a much longer first content");
    {
        File file(fs(), fs().createWrite(path));
        const uint8_t bytes[] = {1, 2, 3};
        ASSERT_TRUE(fs().write(file.handle(), bytes, 3));
    }
    File file(fs(), fs().openRead(path));
    ASSERT_TRUE(file);
    // The first content had 27 bytes; a length of 3 shows that createWrite dropped them and did
    // not just overwrite the start.
    EXPECT_EQ(fs().length(file.handle()), 3);
    uint8_t got[8] = {};
    EXPECT_EQ(fs().read(file.handle(), got, 8), 3u);
    // From offset 2 of 3 only one byte is left, so asking for 8 returns a count of 1, and that
    // byte replaces got[0].
    EXPECT_TRUE(fs().seek(file.handle(), 2));
    EXPECT_EQ(fs().read(file.handle(), got, 8), 1u);
    EXPECT_EQ(got[0], 3);
}

TEST(FileServices, OpenReadRefusesMissingFilesAndFolders) {
    TempDir dir;
    EXPECT_EQ(fs().openRead(dir.at("missing")), NO_FILE);
    EXPECT_EQ(fs().openRead(dir.makeFolder("sub")), NO_FILE);
#ifndef _WIN32
    // A FIFO would block a reader forever.
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs().openRead(dir.at("fifo")), NO_FILE);
#endif
}

TEST(FileServices, CreateNewNeverReplacesAnything) {
    TempDir dir;
    const std::string existing = dir.write("existing", "keep");
    EXPECT_EQ(fs().createNew(existing, CreateAccess::SHARED), NO_FILE);
    EXPECT_EQ(test::readFile(existing), "keep");
#ifndef _WIN32
    // The link's target does not exist. A create that followed the link would succeed and make the
    // target, which the check after it rules out.
    std::filesystem::create_symlink(dir.at("target"), dir.at("link"));
    EXPECT_EQ(fs().createNew(dir.at("link"), CreateAccess::SHARED), NO_FILE);
    EXPECT_FALSE(test::fileExists(dir.at("target")));
#endif
    File file(fs(), fs().createNew(dir.at("new"), CreateAccess::PRIVATE));
    EXPECT_TRUE(file);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(dir.at("new").c_str(), &st), 0);
    // 077 masks the group and other bits: a PRIVATE file may be open to its owner only.
    EXPECT_EQ(st.st_mode & 077, 0u);
#endif
}

TEST(FileServices, ListingReportsEveryItemWithItsKind) {
    TempDir dir;
    dir.write(".hidden", "");
    dir.write("file", "x");
    dir.makeFolder("sub");
#ifndef _WIN32
    std::filesystem::create_directory_symlink(dir.at("sub"), dir.at("folderlink"));
    std::filesystem::create_symlink(dir.at("file"), dir.at("filelink"));
#endif
    auto items = fs().listFolder(dir.path());
    ASSERT_TRUE(items);
    std::vector<std::string> seen;
    // Folds each item into one string, "/" for a folder and "@" for a link, so a link to a folder
    // shows both marks.
    for (const ListItem& item : *items)
        seen.push_back(item.name + (item.isFolder ? "/" : "") + (item.isLink ? "@" : ""));
    // The order of a real listing is up to the file system, so it is sorted before comparing.
    std::sort(seen.begin(), seen.end());
#ifndef _WIN32
    EXPECT_EQ(seen, (std::vector<std::string>{"../", "./", ".hidden", "file", "filelink@",
                                              "folderlink/@", "sub/"}));
#else
    EXPECT_EQ(seen, (std::vector<std::string>{"../", "./", ".hidden", "file", "sub/"}));
#endif
    EXPECT_FALSE(fs().listFolder(dir.at("missing")));
}

TEST(FileServices, RenameCopyDeleteAndPathKind) {
    TempDir dir;
    const std::string a = dir.write("a", "new"), b = dir.write("b", "old");
    EXPECT_TRUE(fs().copyFile(a, dir.at("c")));
    EXPECT_EQ(test::readFile(dir.at("c")), "new");
    // The target b already exists: a rename replaces it, unlike createNew.
    EXPECT_TRUE(fs().renameFile(a, b));
    EXPECT_EQ(test::readFile(b), "new");
    EXPECT_EQ(fs().pathKind(a), PathKind::MISSING);
    EXPECT_EQ(fs().pathKind(b), PathKind::FILE);
    EXPECT_TRUE(fs().makeFolder(dir.at("d")));
    EXPECT_FALSE(fs().makeFolder(dir.at("d")));
    EXPECT_EQ(fs().pathKind(dir.at("d")), PathKind::FOLDER);
#ifndef _WIN32
    std::filesystem::create_symlink(b, dir.at("l"));
    // The kind is that of the link itself, although its target is a regular file.
    EXPECT_EQ(fs().pathKind(dir.at("l")), PathKind::LINK);
#endif
    EXPECT_TRUE(fs().deleteFile(b));
    EXPECT_FALSE(fs().deleteFile(b));
}

} // namespace
} // namespace kelp
