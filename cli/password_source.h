#pragma once
// Where kelp takes a password from: never the command line. In order: --password-file (its
// first line, raw bytes, without the line end), the KELP_PASSWORD environment variable, the
// terminal without echo. The bytes are used as they arrive; nothing is converted.

#include <optional>
#include <string>

namespace kelp::cli {

struct PasswordOptions {
    bool encrypt = false;     // --encrypt
    std::string passwordFile; // --password-file (implies --encrypt)
    bool confirm = false;     // ask twice on the terminal (pack)
};

struct PasswordResult {
    int exitCode = 0; // not 0: the error has been reported
    std::optional<std::string> password;
};

PasswordResult obtainPassword(const PasswordOptions& options, const char* command);

} // namespace kelp::cli
