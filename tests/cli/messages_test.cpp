#include "cli/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp::cli {
namespace {

struct Row {
    std::string text, shown;
};

TEST(Messages, PrintableTurnsEveryControlIntoAQuestionMark) {
    const Row rows[] = {
        {"plain name.txt", "plain name.txt"},
        {"clear\x1b[2Jscreen", "clear?[2Jscreen"},
        {"title\x1b]0;owned\x07", "title?]0;owned?"},
        {std::string("nul\0cr\rlf\ntab\t", 14), "nul?cr?lf?tab?"},
        {"del\x7f", "del?"},
        {"c1 erase line \xc2\x9bK", "c1 erase line ?K"},
        {"\xc2\x80 and \xc2\x9f", "? and ?"},
        // Text that is no control passes as it is: UTF-8 letters, no-break space, emoji.
        {"caf\xc3\xa9 \xc2\xa0 \xe6\x97\xa5 \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xc2\xa0 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
        // Single-byte text: letters from 0xA0 up are letters in every code page.
        {"\xe9t\xe9 \xff", "\xe9t\xe9 \xff"},
#ifdef _WIN32
        // In the ANSI code pages 0x80-0x9F are letters (the euro sign, quotes).
        {"\x80uro \x93q\x94", "\x80uro \x93q\x94"},
        {"overlong \xe0\x80\x9b", "overlong \xe0\x80\x9b"},
#else
        // A terminal in a single-byte locale takes 0x80-0x9F as C1 controls.
        {"raw erase line \x9bK", "raw erase line ?K"},
        {"\x80uro", "?uro"},
        {"overlong \xe0\x80\x9b", "overlong \xe0??"},
        {"surrogate \xed\xa0\x80", "surrogate \xed\xa0?"},
#endif
    };
    for (const Row& row : rows)
        EXPECT_EQ(printable(row.text), row.shown) << row.shown;
}

// Every text of one or two bytes, and every two-byte UTF-8 form: nothing a terminal acts on
// comes out.
TEST(Messages, PrintableLetsNoControlThrough) {
    auto hasControl = [](const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7F) return true;
            if (c == 0xC2 && i + 1 < text.size() &&
                (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
                return true;
        }
        return false;
    };
    for (int first = 0; first < 256; ++first) {
        const std::string one(1, static_cast<char>(first));
        EXPECT_FALSE(hasControl(printable(one))) << first;
        for (int second = 0; second < 256; ++second) {
            const std::string two = one + static_cast<char>(second);
            ASSERT_FALSE(hasControl(printable(two))) << first << " " << second;
            ASSERT_FALSE(hasControl(printable("x" + two + "y"))) << first << " " << second;
        }
    }
}

TEST(Messages, JsonStringEscapesByJsonRules) {
    const Row rows[] = {
        {"plain", "\"plain\""},
        {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
        {"esc\x1b[2J", "\"esc\\u001b[2J\""},
        {std::string("\0\n\x1f\x7f", 4), "\"\\u0000\\u000a\\u001f\\u007f\""},
        {"c1 \xc2\x9bK", "\"c1 \\u009bK\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        // A byte outside UTF-8 stands for the code point of its value, so the output is
        // valid UTF-8 whatever the name holds.
        {"\xe9t\xe9", "\"\\u00e9t\\u00e9\""},
        {"\x9b", "\"\\u009b\""},
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},                       // overlong '/'
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},            // a surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // past U+10FFFF
        {"\xe6\x97", "\"\\u00e6\\u0097\""},                       // cut short
    };
    for (const Row& row : rows)
        EXPECT_EQ(jsonString(row.text), row.shown) << row.shown;
}

TEST(Messages, FailuresAndWarningsShowBothPartsEscaped) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(failure("p.bin: \x1b[2Jx", "a file is in the way (jail/\x1b]0;t\x07)"), EXIT_FAILED);
    warning("src/\xc2\x9bq", "cannot read \x1b[31m");
    EXPECT_EQ(usageError("extract", "bad \x07 option"), EXIT_USAGE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kelp: p.bin: ?[2Jx: a file is in the way (jail/?]0;t?)\n"
              "kelp: warning: src/?q: cannot read ?[31m\n"
              "kelp: bad ? option (see kelp extract --help)\n");
}

} // namespace
} // namespace kelp::cli
