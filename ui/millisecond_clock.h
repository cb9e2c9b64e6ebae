#pragma once
// The clock that paces the progress window while a build runs. The program reads the
// system's tick count; tests give a clock of their own, so that what the observer does at
// each report does not depend on how fast the compressor runs.

#include <cstdint>

namespace kelp {

// Milliseconds since a fixed moment, never going back.
using MillisecondClock = uint64_t (*)();

uint64_t systemMilliseconds();

} // namespace kelp
