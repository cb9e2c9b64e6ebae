#include "cli/messages.h"

#include <cstdio>

namespace kelp::cli {

std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

int failure(std::string_view subject, std::string_view cause) {
    std::fprintf(stderr, "kelp: %s: %s\n", printable(subject).c_str(), std::string(cause).c_str());
    return EXIT_FAILED;
}

void warning(std::string_view subject, std::string_view cause) {
    std::fprintf(stderr, "kelp: warning: %s: %s\n", printable(subject).c_str(),
                 std::string(cause).c_str());
}

int usageError(std::string_view command, std::string_view cause) {
    std::string help = command.empty() ? "kelp --help" : "kelp " + std::string(command) + " --help";
    std::fprintf(stderr, "kelp: %s (see %s)\n", printable(cause).c_str(), help.c_str());
    return EXIT_USAGE;
}

} // namespace kelp::cli
