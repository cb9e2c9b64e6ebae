#pragma once
// Hints to the system about how a buffer will be used. They change no byte of it.

#include <cstddef>

namespace kelp {

// A large buffer about to be written from start to end: where the system has large pages,
// ask for them, so that filling it takes a few hundred page faults instead of thousands
// (a 28 MB expansion spent a quarter of its time in them).
void adviseLargeBuffer(void* buffer, size_t size);

// Asks the system to back the buffer's pages with memory now, without changing a byte of it,
// so that the zeroing of fresh pages happens on this thread while another one fills the
// buffer. Safe while another thread writes it.
void prefaultBuffer(void* buffer, size_t size);

} // namespace kelp
