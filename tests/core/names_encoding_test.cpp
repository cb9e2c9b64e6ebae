// Stored names: UTF-8 inside the program, bytes of the chosen encoding in the package, and
// nothing that does not come back unchanged.
#include "core/names_encoding.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelp {
namespace {

// Tables of literal bytes pin down how names pass between UTF-8 and a code page. Encoding either
// gives the exact stored bytes or refuses with a reason, and what it gives must decode to the text
// it came from. Decoding, UTF-8 validation and the parsing of encoding names have tables of their
// own. The four encodings declared here are shared by the tests and never change, so the tests can
// run in any order.
constexpr NamesEncoding UTF8{CODE_PAGE_UTF8};
constexpr NamesEncoding CP1251{1251};
constexpr NamesEncoding CP1252{1252};
constexpr NamesEncoding CP932{932};

// A row expects either stored bytes with problem NONE, or no bytes with the reason for the
// refusal. The reason matters: the cp932 name with the 0x5C trail byte does have a form in that
// code page, so it must be told apart from text the code page cannot hold.
TEST(NamesEncoding, EncodesWhatTheCodePageHoldsAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string utf8;
        NamesEncoding encoding;
        std::optional<std::string> stored;
        NameProblem problem;
    };
    const auto refused = NameProblem::NOT_REPRESENTABLE;
    const auto none = NameProblem::NONE;
    const Case cases[] = {
        {"ASCII as UTF-8", "readme.txt", UTF8, "readme.txt", none},
        {"ASCII in cp1252", "readme.txt", CP1252, "readme.txt", none},
        {"ASCII in cp932", "readme.txt", CP932, "readme.txt", none},
        {"a Windows-1252 letter", "caf\xC3\xA9.txt", CP1252, "caf\xE9.txt", none},
        {"the same as UTF-8", "caf\xC3\xA9.txt", UTF8, "caf\xC3\xA9.txt", none},
        {"the euro sign, 0x80 in cp1252", "\xE2\x82\xAC", CP1252, "\x80", none},
        {"Cyrillic in cp1251", "\xD0\x9F\xD1\x80\xD0\xB8", CP1251, "\xCF\xF0\xE8", none},
        {"Cyrillic in cp1252", "\xD0\x9F\xD1\x80\xD0\xB8", CP1252, std::nullopt, refused},
        {"CJK in cp932", "\xE6\x97\xA5\xE6\x9C\xAC", CP932, "\x93\xFA\x96\x7B", none},
        {"CJK in cp1252", "\xE6\x97\xA5\xE6\x9C\xAC", CP1252, std::nullopt, refused},
        {"an emoji as UTF-8", "\xF0\x9F\x98\x80.txt", UTF8, "\xF0\x9F\x98\x80.txt", none},
        {"an emoji in cp1252", "\xF0\x9F\x98\x80.txt", CP1252, std::nullopt, refused},
        {"a Latin letter in cp932", "caf\xC3\xA9.txt", CP932, std::nullopt, refused},
        {"an emoji in cp932", "\xF0\x9F\x98\x80.txt", CP932, std::nullopt, refused},
        // U+30BD, KATAKANA SO: 83 5C, whose trail byte every reader splits as a folder.
        {"a cp932 trail byte 0x5C", "\xE3\x82\xBD.txt", CP932, std::nullopt,
         NameProblem::HOLDS_SEPARATOR},
        // No best fit: an a with a ring has no cp1251 form, and must not become "a".
        {"no best fit", "\xC3\xA5", CP1251, std::nullopt, refused},
        {"invalid UTF-8 as UTF-8", "caf\xE9.txt", UTF8, std::nullopt, refused},
        {"invalid UTF-8 in cp1252", "caf\xE9.txt", CP1252, std::nullopt, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row, so a reason from an earlier refusal cannot satisfy a later row.
        NameProblem problem = NameProblem::NONE;
        // Optionals are compared, so a refusal must be an empty optional; an empty string would
        // not match.
        EXPECT_EQ(encodeName(c.utf8, c.encoding, &problem), c.stored);
        EXPECT_EQ(problem, c.problem);
        if (c.stored) {
            // Decodes the row's expected bytes, not the result above, so this direction is checked
            // even when encoding failed. For the euro row, 0x80 must become E2 82 AC again.
            EXPECT_EQ(decodeName(*c.stored, c.encoding), c.utf8) << "back unchanged";
        }
    }
}

// Decoding the wrong encoding does not have to fail. The bytes C3 A9 are one letter in UTF-8, but
// cp1252 reads them as U+00C3 and U+00A9, which take four bytes in UTF-8. In the other direction,
// E9 followed by a dot is an unfinished UTF-8 sequence and gives nothing.
TEST(NamesEncoding, DecodesStoredBytesOrSaysTheyAreNotText) {
    struct Case {
        const char* name;
        std::string stored;
        NamesEncoding encoding;
        std::optional<std::string> utf8;
    };
    const Case cases[] = {
        {"cp1252 bytes", "caf\xE9.txt", CP1252, "caf\xC3\xA9.txt"},
        {"the same bytes as UTF-8", "caf\xE9.txt", UTF8, std::nullopt},
        {"cp932 bytes", "\x93\xFA\x96\x7B", CP932, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"a cp932 lead byte alone", "\x93", CP932, std::nullopt},
        {"UTF-8 bytes", "\xD0\x9F", UTF8, "\xD0\x9F"},
        {"UTF-8 read as cp1252", "\xC3\xA9", CP1252, "\xC3\x83\xC2\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeName(c.stored, c.encoding), c.utf8);
    }
}

TEST(NamesEncoding, ValidUtf8IsTheShortestFormOfAScalarValue) {
    // The refused sequences would otherwise decode to numbers: E0 80 AF to 0x2F, ED A0 80 to
    // 0xD800, F4 90 80 80 to 0x110000. The last literal is in two pieces because a hex escape
    // takes every hex digit after it, and b is one.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last
        {"\xC0\x80", false},         // an overlong NUL
        {"\xE0\x80\xAF", false},     // an overlong slash
        {"\xED\xA0\x80", false},     // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xE6\x97", false},         // cut short
        {"\x80", false},             // a continuation byte alone
        {"a\xFF"
         "b",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(NamesEncoding, TheEncodingIsNamedAsTheUserWritesIt) {
    // The number 4000000000 still fits in uint32_t, so a check for overflow alone would not refuse
    // it.
    const struct {
        const char* text;
        std::optional<uint32_t> codePage;
    } cases[] = {
        {"utf-8", CODE_PAGE_UTF8},
        {"UTF8", CODE_PAGE_UTF8},
        {"cp65001", CODE_PAGE_UTF8},
        {"cp1252", 1252u},
        {"CP932", 932u},
        {"cp1251", 1251u},
        {"cp", std::nullopt},
        {"cp0", std::nullopt},
        {"cp01252", std::nullopt},
        {"cp1252x", std::nullopt},
        {"latin1", std::nullopt},
        {"", std::nullopt},
        {"cp4000000000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto encoding = namesEncodingFrom(c.text);
        // Fatal, because the dereference of the expected code page below relies on both sides
        // having a value.
        ASSERT_EQ(encoding.has_value(), c.codePage.has_value());
        if (encoding) {
            EXPECT_EQ(encoding->codePage, *c.codePage);
        }
    }
    // Code page 65001 is named utf-8, not cp65001, whichever spelling was parsed.
    EXPECT_EQ(namesEncodingName(UTF8), "utf-8");
    EXPECT_EQ(namesEncodingName(CP932), "cp932");
#ifdef _WIN32
    // The system's code page, which a front end writes by default.
    ASSERT_TRUE(namesEncodingFrom("ansi"));
    // Asked at run time, since the code page differs between systems.
    EXPECT_EQ(namesEncodingFrom("ansi")->codePage, GetACP());
    EXPECT_EQ(defaultNamesEncoding(), *namesEncodingFrom("ansi"));
#else
    EXPECT_FALSE(namesEncodingFrom("ansi")) << "no system code page here";
    EXPECT_EQ(defaultNamesEncoding(), UTF8);
#endif
}

} // namespace
} // namespace kelp
