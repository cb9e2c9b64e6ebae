#include "cli/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kelp::cli {
namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at text[at], with its
// code point; 0 for a single byte or a malformed sequence (overlong forms, surrogates and
// values past U+10FFFF are malformed), and then codePoint is left as it was.
size_t utf8Sequence(std::string_view text, size_t at, uint32_t& codePoint) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // C2 is the lowest lead, as C0 and C1 could only begin overlong forms, and F4 the highest, as
    // F5 would pass U+10FFFF. For E2 82 AC the length is 3: the mask leaves 2, and the next bytes
    // make it 130 and then 8364, which is U+20AC.
    const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || text.size() - at < length) return 0;
    uint32_t value = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    // Catches overlong forms that the lead byte alone does not reveal, such as E0 80 80.
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

bool isControl(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

bool isControlByte(unsigned char byte) {
#ifdef _WIN32
    return byte < 0x20 || byte == 0x7F;
#else
    return isControl(byte);
#endif
}

} // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t codePoint = 0;
        if (const size_t length = c < 0x80 ? 0 : utf8Sequence(text, i, codePoint)) {
            if (isControl(codePoint))
                out += '?';
            else
                out.append(text.substr(i, length));
            i += length - 1;
        } else {
            out += isControlByte(c) ? '?' : static_cast<char>(c);
        }
    }
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    auto escape = [&](uint32_t value) {
        // Room for six characters and the closing null: the values escaped here are controls or
        // single bytes, none above 0xFF.
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(value));
        out += buffer;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t codePoint = c;
        const size_t length = c < 0x80 ? 1 : utf8Sequence(text, i, codePoint);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (length == 0 || isControl(codePoint)) {
            escape(codePoint); // a stray byte stands for the code point of its value
        } else {
            out.append(text.substr(i, length));
        }
        // Length 0, a stray byte, moves on by one just as length 1 does.
        if (length > 1) i += length - 1;
    }
    return out + "\"";
}

int failure(std::string_view subject, std::string_view cause) {
    std::fprintf(stderr, "kelp: %s: %s\n", printable(subject).c_str(), printable(cause).c_str());
    return EXIT_FAILED;
}

void warning(std::string_view subject, std::string_view cause) {
    std::fprintf(stderr, "kelp: warning: %s: %s\n", printable(subject).c_str(),
                 printable(cause).c_str());
}

int usageError(std::string_view command, std::string_view cause) {
    std::string help = command.empty() ? "kelp --help" : "kelp " + std::string(command) + " --help";
    std::fprintf(stderr, "kelp: %s (see %s)\n", printable(cause).c_str(), help.c_str());
    return EXIT_USAGE;
}

int standardOutputFailure(int error) {
    static bool said = false;
    if (said) return EXIT_FAILED;
    said = true;
    // A C runtime errno on every platform, so the C runtime's own words.
    const std::string reason = error == 0 ? std::string() : std::strerror(error);
    return failure("standard output",
                   reason.empty() ? "writing failed" : "writing failed: " + reason);
}

std::string counted(uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

} // namespace kelp::cli
