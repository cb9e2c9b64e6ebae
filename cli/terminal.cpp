// What the two halves share: the interrupt's state, which their signal handlers set, and how
// TERM is read.
#include "cli/terminal.h"

#include "cli/terminal_shared.h"

#include <csignal>
#include <cstring>

namespace kelp::cli {
namespace {

volatile std::sig_atomic_t interruptCount = 0;
volatile std::sig_atomic_t interruptSignalNumber = 0;

} // namespace

bool recordInterrupt(int signal) {
    if (interruptCount != 0) return false;
    interruptCount = 1;
    interruptSignalNumber = signal;
    return true;
}

bool interrupted() {
    return interruptCount > 0;
}

int interruptSignal() {
    return interruptSignalNumber;
}

bool termIsDumb(const char* term) {
    return term && std::strcmp(term, "dumb") == 0;
}

} // namespace kelp::cli
