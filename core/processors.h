#pragma once
// How many processors this process may run on: the jobs a build can keep busy.

namespace kelp {

// The processors in the process's affinity (a `taskset` or a job object narrows it), at
// least 1; the machine's count where the system does not say.
unsigned usableProcessors();

} // namespace kelp
