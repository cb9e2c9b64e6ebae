#pragma once
// Putting a finished file in its place by copying it, when it lies on another disk than its
// destination: the copy is made under a temporary name beside the destination, made durable,
// and then renamed over it, so that the destination holds its old bytes or the new ones,
// never a part of either.

#include "core/file_services.h"

#include <string>

namespace kelp {

struct CopyIntoPlaceResult {
    bool copied = false;
    std::string reason; // the system's words for the failure, when it gave any
};

// Copies `source` over `destination` through `files`. On every failure the temporary copy is
// removed and the destination is left as it was.
CopyIntoPlaceResult copyIntoPlace(FileServices& files, const std::string& source,
                                  const std::string& destination);

} // namespace kelp
