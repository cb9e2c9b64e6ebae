#pragma once
// For the platform halves of the terminal only.

namespace kelp::cli {

// Called by a half's signal handler: notes the first interrupt and answers true; answers false
// for any later one, which is to end the program at once.
bool recordInterrupt(int signal);

// TERM=dumb: a terminal that cannot redraw a line.
bool termIsDumb(const char* term);

} // namespace kelp::cli
