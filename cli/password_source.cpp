#include "cli/password_source.h"

#include "cli/messages.h"
#include "cli/terminal.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include "core/windows_paths.h"
#endif

namespace kelp::cli {
namespace {

// A password file's first line is all that is read; more than this is not a password file.
constexpr size_t PASSWORD_FILE_LIMIT = 64 * 1024;

// The first line of a file, a pipe (--password-file <(pass show x)) or, for "-", standard
// input. Read a byte at a time up to the line end, so that nothing past it is taken from a
// pipe that others read too.
std::optional<std::string> firstLine(const std::string& path) {
    const bool standardInput = path == "-";
#ifdef _WIN32
    // The path is UTF-8; the C runtime's narrow fopen would read it in the ANSI code page.
    std::FILE* file = standardInput ? stdin : _wfopen(wideFromUtf8(path).c_str(), L"rb");
#else
    std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
#endif
    if (!file) return std::nullopt;
    std::string bytes;
    int c = 0;
    while (bytes.size() < PASSWORD_FILE_LIMIT && (c = std::getc(file)) != EOF && c != '\n')
        bytes.push_back(static_cast<char>(c));
    const bool failed = std::ferror(file) != 0;
    if (!standardInput) std::fclose(file);
    if (failed) return std::nullopt;
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    return bytes;
}

} // namespace

PasswordResult obtainPassword(const PasswordOptions& options, const char* command) {
    PasswordResult result;
    if (!options.passwordFile.empty()) {
        result.password = firstLine(options.passwordFile);
        if (!result.password)
            result.exitCode = failure(options.passwordFile, "cannot read the password file");
        return result;
    }
    if (!options.encrypt) return result;
    if (const char* fromEnvironment = std::getenv("KELP_PASSWORD")) {
        result.password = std::string(fromEnvironment);
        return result;
    }
    auto typed = readHiddenLine("Password: ");
    if (typed && options.confirm) {
        auto again = readHiddenLine("Password again: ");
        if (again && *again != *typed) {
            result.exitCode = failure("password", "the two entries differ");
            return result;
        }
        if (!again) typed.reset();
    }
    if (!typed) {
        result.exitCode =
            interrupted() ? failure("password", "cancelled")
                          : usageError(command, "--encrypt needs a password: set KELP_PASSWORD, "
                                                "use --password-file or run on a terminal");
        return result;
    }
    result.password = std::move(typed);
    return result;
}

} // namespace kelp::cli
