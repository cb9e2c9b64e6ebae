/*
 * Turns names between UTF-8 and the bytes a package stores, and an encoding's text form into a
 * code page number and back. UTF-8 names are only validated and copied; names in another code page
 * go through the platform converters, and encodeName converts its result back and compares before
 * it accepts it. Nothing here is kept between calls. A failure is an empty optional, and
 * encodeName can also hand out the reason.
 */
#include "core/names_encoding.h"

#include "core/code_page_conversion.h"

#include <cctype>
#include <charconv>

namespace kelp {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        size_t length;
        uint32_t value;
        if (lead < 0x80) {
            ++p;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07;
        } else {
            // Leads 80 to BF are trail bytes, C0 and C1 could only begin overlong forms, and F5
            // upward would lie past U+10FFFF.
            return false;
        }
        // Checked before the trail bytes are read, so a character cut off at the end is refused
        // without reading past the text.
        if (size_t(end - p) < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            // E2 82 AC builds up as 0x2, 0x82, 0x20AC. The overlong E0 80 AF comes to 0x2F, below
            // the 0x800 a three-byte form must reach, and is refused below.
            value = (value << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF are no UTF-8.
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
            (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        p += length;
    }
    return true;
}

std::optional<NamesEncoding> namesEncodingFrom(std::string_view text) {
    const std::string name = lowered(text);
    if (name == "utf-8" || name == "utf8") return NamesEncoding{CODE_PAGE_UTF8};
    if (name == "ansi") {
        const auto codePage = systemCodePage();
        if (!codePage) return std::nullopt;
        return NamesEncoding{*codePage};
    }
    if (name.size() > 2 && name.compare(0, 2, "cp") == 0) {
        uint32_t codePage = 0;
        const char* first = name.data() + 2;
        const char* last = name.data() + name.size();
        const auto [end, error] = std::from_chars(first, last, codePage);
        // Refuses "cp1252x", "cp01252" and numbers that overflow 32 bits.
        if (error != std::errc() || end != last || *first == '0') return std::nullopt;
        // Accepted without asking canConvert, since encodeName and decodeName handle UTF-8 without
        // the converters.
        if (codePage == CODE_PAGE_UTF8) return NamesEncoding{CODE_PAGE_UTF8};
        if (!canConvert(codePage)) return std::nullopt;
        return NamesEncoding{codePage};
    }
    return std::nullopt;
}

std::string namesEncodingName(NamesEncoding encoding) {
    if (encoding.codePage == CODE_PAGE_UTF8) return "utf-8";
    return "cp" + std::to_string(encoding.codePage);
}

NamesEncoding defaultNamesEncoding() {
    if (const auto codePage = systemCodePage()) return NamesEncoding{*codePage};
    return NamesEncoding{CODE_PAGE_UTF8};
}

NamesEncoding legacyNamesEncoding() {
    if (const auto codePage = systemCodePage()) return NamesEncoding{*codePage};
    return NamesEncoding{1252};
}

// In code page 932, for example, U+8868 is stored as 95 5C; it converts back unchanged, but its
// second byte is a backslash, so the answer is HOLDS_SEPARATOR.
std::optional<std::string> encodeName(std::string_view utf8, NamesEncoding encoding,
                                      NameProblem* problem) {
    auto refuse = [&](NameProblem why) -> std::optional<std::string> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    if (problem) *problem = NameProblem::NONE;
    if (!isValidUtf8(utf8)) return refuse(NameProblem::NOT_REPRESENTABLE);
    // No separator check is needed here: every byte of a multi-byte UTF-8 character is 0x80 or
    // above.
    if (encoding.codePage == CODE_PAGE_UTF8) return std::string(utf8);
    std::optional<std::string> stored = convertFromUtf8(utf8, encoding.codePage);
    // Only what comes back as it went counts: no best fit, no default character.
    if (!stored || convertToUtf8(*stored, encoding.codePage) != std::string(utf8))
        return refuse(NameProblem::NOT_REPRESENTABLE);
    // A separator of the name's own would have been refused before; one here is the trail
    // byte of a double-byte character, which every reader would split as a folder.
    if (stored->find_first_of("\\/") != std::string::npos &&
        std::string_view(utf8).find_first_of("\\/") == std::string_view::npos)
        return refuse(NameProblem::HOLDS_SEPARATOR);
    return stored;
}

std::optional<std::string> decodeName(std::string_view stored, NamesEncoding encoding) {
    if (encoding.codePage == CODE_PAGE_UTF8) {
        if (!isValidUtf8(stored)) return std::nullopt;
        return std::string(stored);
    }
    return convertToUtf8(stored, encoding.codePage);
}

} // namespace kelp
