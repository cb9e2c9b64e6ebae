#include "cli/password_source.h"

#include "cli/messages.h"
#include "cli/terminal.h"
#include "core/file_services.h"

#include <cstdlib>

namespace kelp::cli {
namespace {

// A password file's first line is all that is read; more than this is not a password file.
constexpr size_t PASSWORD_FILE_LIMIT = 64 * 1024;

std::optional<std::string> firstLine(const std::string& path) {
    FileServices& files = nativeFileServices();
    File file(files, files.openRead(path));
    if (!file) return std::nullopt;
    std::string bytes(PASSWORD_FILE_LIMIT, '\0');
    bytes.resize(files.read(file.handle(), reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
    const size_t end = bytes.find('\n');
    if (end != std::string::npos) bytes.resize(end);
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
