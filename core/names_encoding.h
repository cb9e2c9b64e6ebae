#pragma once
// The encoding of the names stored in a package. The format stores each name as bytes and
// says nothing of their encoding, so the writer picks one on purpose (UTF-8, or a Windows code
// page) and a reader decodes with the one it is told or guesses. Inside the program every name
// is UTF-8; this is the one place that turns it into stored bytes and back, with the
// platform's own converters, and it refuses any name that does not come back unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelp {

inline constexpr uint32_t CODE_PAGE_UTF8 = 65001;

struct NamesEncoding {
    uint32_t codePage = CODE_PAGE_UTF8; // CODE_PAGE_UTF8, or a Windows code page (1252, 932...)
    bool operator==(const NamesEncoding&) const = default;
};

// "utf-8" (or "utf8"), "cpNNNN", and on Windows "ansi" for the system's code page; case does
// not matter. Empty for anything else, and for a code page this platform cannot convert.
std::optional<NamesEncoding> namesEncodingFrom(std::string_view text);
// "utf-8" or "cpNNNN".
std::string namesEncodingName(NamesEncoding encoding);
// What a front end writes unless told otherwise: the system's ANSI code page on Windows,
// UTF-8 elsewhere.
NamesEncoding defaultNamesEncoding();

// What a reader takes for a package whose names are not all valid UTF-8 and that it was told
// no encoding for: such names come from a Windows front end in a code page, the system's ANSI
// code page on Windows, and Windows-1252 (the most common) elsewhere.
NamesEncoding legacyNamesEncoding();

bool isValidUtf8(std::string_view text);

enum class NameProblem {
    NONE,
    NOT_REPRESENTABLE, // the encoding has no bytes for some character of it
    HOLDS_SEPARATOR,   // its bytes hold 0x5C or 0x2F inside a character: read as a folder
};

// One name (a file or folder name, no separators) from UTF-8 to its stored bytes.
std::optional<std::string> encodeName(std::string_view utf8, NamesEncoding encoding,
                                      NameProblem* problem = nullptr);
// Stored bytes back to UTF-8; empty when they are not text of that encoding.
std::optional<std::string> decodeName(std::string_view stored, NamesEncoding encoding);

} // namespace kelp
