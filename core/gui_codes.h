#pragma once
// Event codes and list-row state bits that the packaging core shares with the GUI toolkit:
// the builder polls events and reads row states through its seams, and the toolkit produces
// exactly these values.

#include <cstdint>

namespace kelp {

// Events taken by a wait or poll; any other code is a raw window message number.
inline constexpr int32_t EVENT_NONE = 0;
inline constexpr int32_t EVENT_CLOSE = 16; // a close request of any window

// Row state bits of a file list.
inline constexpr uint32_t ROW_SELECTED = 1;
inline constexpr uint32_t ROW_CHECKED = 2;

} // namespace kelp
