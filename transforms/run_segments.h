#pragma once
// How a packer that parses its input in segments has them run: `parse(i)` for every i below
// `count`, each exactly once, in any order and on any threads, returning when all are done.
// The output does not depend on the order; the default runs them one after the other on the
// calling thread. A parse never throws.

#include <cstddef>
#include <functional>

namespace kelp {

using RunSegments =
    std::function<void(size_t count, const std::function<void(size_t index)>& parse)>;

inline void runSegmentsInOrder(size_t count, const std::function<void(size_t index)>& parse) {
    for (size_t i = 0; i < count; ++i)
        parse(i);
}

} // namespace kelp
