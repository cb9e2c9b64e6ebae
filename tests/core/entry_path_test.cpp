/*
 * Checks how the folder and name stored for an entry turn into path components, or into a refusal
 * with an exact reason. entryComponents takes the two strings apart and reports through its result
 * and the reason string together, so the refusal table compares both. isWindowsDeviceName is
 * tested by itself because it answers alike on every platform, while entryComponents acts on such
 * names by platform.
 */
#include "core/entry_path.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

using Parts = std::vector<std::string>;

TEST(EntryPath, SoundEntriesBecomeComponents) {
    std::string reason;
    EXPECT_EQ(entryComponents("", "a.txt", reason), Parts{"a.txt"});
    // The folder is split at each '\' and the name goes last: "gfx\icons\" with "i.bmp" gives
    // three parts. The final '\' adds no empty part.
    EXPECT_EQ(entryComponents("gfx\\icons\\", "i.bmp", reason), (Parts{"gfx", "icons", "i.bmp"}));
    EXPECT_EQ(entryComponents("gfx", "i", reason), (Parts{"gfx", "i"})); // no final '\'
    // Only a component that is exactly ".." is refused; two dots inside a longer one are ordinary
    // characters.
    EXPECT_EQ(entryComponents("..a\\", "b..c", reason), (Parts{"..a", "b..c"}));
}

TEST(EntryPath, HostileEntriesAreRefused) {
    struct Case {
        std::string folder, name, reason;
    };
    // The reasons are compared word for word, so rewording a message means changing its row. "a\\"
    // is refused for the nothing between its two separators, though one final separator is fine.
    // The NUL row passes a length of 3 because a plain literal would end at the NUL. One letter
    // before ':' reads as a drive, whereas "ab:stream" gets the general ':' reason.
    const Case cases[] = {
        {"", "", "empty name"},
        {"..\\", "x", "'..' component"},
        {"a\\..\\..\\", "x", "'..' component"},
        {"", "..", "'..' component"},
        {".\\", "x", "'.' component"},
        {"\\etc\\", "x", "absolute path"},
        {"/etc/", "x", "absolute path"},
        {"C:\\", "x", "path with a drive"},
        {"c:", "x", "path with a drive"},
        {"", "C:x", "path with a drive"},
        {"", "..\\x", "name holds a folder separator"},
        {"", "a/b", "name holds a folder separator"},
        {"a\\\\", "x", "empty path component"},
        {std::string("a\0\\", 3), "x", "NUL byte in the path"},
#ifdef _WIN32
        {"a. \\", "x", "name ending with a dot or space"},
        {"", "ab:stream", "':' in the path"},
        {"", "b..", "name ending with a dot or space"},
        {"", "CON", "Windows device name"},
        {"", "nul.txt", "Windows device name"},
        {"com1\\", "x", "Windows device name"},
        {"a\\LPT9 .log\\", "x", "Windows device name"},
        {"", "what?.txt", "'?' in the path"},
        {"a*\\", "x", "'*' in the path"},
        {"", "<tag>", "'<' in the path"},
        {"", "a>b", "'>' in the path"},
        {"", "say \"hi\"", "'\"' in the path"},
        {"a\\b|c\\", "x", "'|' in the path"},
        {"", "bell\a", "control character 0x07 in the path"},
        {"", "tab\there", "control character 0x09 in the path"},
        {"", "\x1f", "control character 0x1F in the path"},
        {"\x1b[31m\\..\\", "up", "'..' component"}, // the graver reason first
#endif
    };
    for (const Case& c : cases) {
        // A fresh string for each case keeps an earlier reason from passing for this one.
        std::string reason;
        EXPECT_FALSE(entryComponents(c.folder, c.name, reason)) << c.folder << c.name;
        EXPECT_EQ(reason, c.reason) << c.folder << c.name;
    }
}

// Checked on every platform; only Windows refuses them when extracting.
TEST(EntryPath, WindowsDeviceNames) {
    // Case is ignored, and so is everything from the first dot and any spaces before it: "COM1
    // .log" is judged as COM1 and "con.tar.gz" as con. The bytes 0xB9 and 0xB3, superscript digits
    // in Latin-1, count as port numbers.
    for (const char* name :
         {"CON", "con", "Nul", "PRN", "AUX", "COM1", "com9", "LPT0", "lpt5", "NUL.txt",
          "con.tar.gz", "COM1 .log", "CON  ", "CONIN$", "conout$", "COM\xB9", "LPT\xB3.x"})
        EXPECT_TRUE(isWindowsDeviceName(name)) << name;
    // Near misses: a port needs exactly one digit, so COM and COM10 both pass as ordinary, and
    // only the part before the first dot counts, which is empty in ".con" and "readme" in
    // "readme.con".
    for (const char* name : {"CONSOLE", "xCON", "COM", "COM10", "LPT", "NULL.txt", "AUX1", "con_",
                             ".con", "COMA", "", "readme.con"})
        EXPECT_FALSE(isWindowsDeviceName(name)) << name;
    std::string reason;
#ifdef _WIN32
    EXPECT_FALSE(entryComponents("", "NUL", reason));
#else
    EXPECT_TRUE(entryComponents("", "NUL", reason)); // an ordinary name on POSIX
#endif
}

} // namespace
} // namespace kelp
