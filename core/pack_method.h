#pragma once
// How every entry of a build is packed: at a level, or through the optimal parser with its
// window. One value from the front ends' options down to each thread's compressor, checked
// in one place.

#include "transforms/optimal_parser.h"

#include <cstdint>
#include <optional>

namespace kelp {

struct PackMethod {
    int32_t level = 9; // 0..9, used while `optimal` is unset
    // Set: every file through the optimal parser (optimal_parser.h) instead of the level.
    std::optional<OptimalSettings> optimal;

    static PackMethod atLevel(int32_t level);
    // Window 0: the default settings, whose blocks every reader of level-9 packages expands;
    // any other: the whole block format, reaching back up to `window` bytes.
    static PackMethod optimalReaching(uint32_t window);

    // The method of a record that holds one (the option structs and the plan derive from it),
    // for a hand-over in one assignment.
    PackMethod& method() { return *this; }
    const PackMethod& method() const { return *this; }
};

enum class MethodProblem {
    NONE,
    LEVEL, // outside 0..9: the compressor would pack it as level 9, so a typo would pass for a
           // choice
    WINDOW // outside OPTIMAL_WINDOW_SMALLEST .. OPTIMAL_WINDOW_LARGEST
};

// Why a build must refuse the method, or NONE. A level beside the optimal parser is not used
// and so not checked.
MethodProblem methodProblem(const PackMethod& method);

} // namespace kelp
