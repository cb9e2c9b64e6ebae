#include "core/memory_hints.h"

namespace kelp {

// Large pages on Windows need a privilege a user rarely has: nothing to ask for.
void adviseLargeBuffer(void*, size_t) {}

// Nothing to ask for: the pages come as they are first written.
void prefaultBuffer(void*, size_t) {}

} // namespace kelp
