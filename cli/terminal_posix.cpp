#include "cli/terminal.h"

#include "cli/terminal_shared.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kelp::cli {
namespace {

void onInterrupt(int signal) {
    if (recordInterrupt(signal)) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

bool stderrIsSmartTerminal() {
    const char* term = std::getenv("TERM");
    // A POSIX terminal names itself; no TERM at all is no terminal to draw on.
    return ::isatty(STDERR_FILENO) && term && *term && !termIsDumb(term);
}

std::optional<std::string> readHiddenLine(const char* prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return std::nullopt;
    termios saved;
    const bool echoOff = ::tcgetattr(tty, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~(ECHO | ECHONL);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt, std::strlen(prompt));
    std::string line;
    bool complete = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(tty, &c, 1);
        if (n < 0 && errno == EINTR && !interrupted()) continue;
        if (n <= 0 || interrupted()) break; // end of input, error or Ctrl+C
        if (c == '\n') {
            complete = true;
            break;
        }
        line.push_back(c);
    }
    if (echoOff) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    if (!complete) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked terminal read returns
    // A closed terminal (SIGHUP) or a reader gone from a pipe (SIGPIPE) ends the run as
    // Ctrl+C does, so that it still removes its temporary files.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::sigaction(signal, &action, nullptr);
}

void failWritesToClosedPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void failWritesPastFileSizeLimit() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace kelp::cli
