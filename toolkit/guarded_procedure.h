#pragma once
// Window procedures run inside the system's own frames, which C++ exceptions must not cross:
// a failure inside a handler ends the message with the given result instead.

#include <windows.h>

namespace kelp {

template <typename Handler>
LRESULT guardedProcedure(LRESULT onFailure, Handler&& handler) noexcept {
    try {
        return handler();
    } catch (...) {
        return onFailure;
    }
}

} // namespace kelp
