// The Windows half, with the C runtime's console calls only.

#include "cli/terminal.h"

#include "cli/terminal_shared.h"
#include "core/windows_paths.h"

#include <clocale>
#include <conio.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <io.h>

#include <windows.h>

#include <shellapi.h>

namespace kelp::cli {
namespace {

void onInterrupt(int signal) {
    if (!recordInterrupt(signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    std::signal(signal, onInterrupt); // the runtime resets the handler before calling it
}

} // namespace

bool stderrIsSmartTerminal() {
    const char* term = std::getenv("TERM");
    // A Windows console sets no TERM; only a terminal that says it is dumb cannot redraw.
    return _isatty(_fileno(stderr)) && !termIsDumb(term);
}

std::optional<std::string> readHiddenLine(const char* prompt) {
    if (!_isatty(_fileno(stdin))) return std::nullopt;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // Characters arrive as UTF-16; the key bytes are their ANSI code page form, as the
    // Windows program's password field gives them.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string restore = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "");
    std::string line;
    bool complete = false;
    for (;;) {
        const wint_t c = _getwch();
        if (c == L'\r' || c == L'\n') {
            complete = true;
            break;
        }
        if (c == 3 || c == 26 || interrupted()) break; // Ctrl+C, Ctrl+Z
        if (c == 0 || c == 0xE0) {
            _getwch(); // the second half of a function or arrow key
            continue;
        }
        if (c == 8) {
            if (!line.empty()) line.pop_back();
            continue;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        if (n != static_cast<size_t>(-1)) line.append(bytes, n);
    }
    std::setlocale(LC_CTYPE, restore.c_str());
    std::fputs("\n", stderr);
    if (!complete) return std::nullopt;
    return line;
}

void catchInterrupts() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

// Windows raises no signal for a closed pipe: the write fails by itself.
void failWritesToClosedPipes() {}

// Windows has no file-size limit signal.
void failWritesPastFileSizeLimit() {}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide || count != argc) {
        if (wide) LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8FromWide(wide[i]));
    LocalFree(wide);
    // Names go out as UTF-8; a console shows them so only in that code page.
    SetConsoleOutputCP(CP_UTF8);
    return arguments;
}

} // namespace kelp::cli
