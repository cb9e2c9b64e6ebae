#pragma once
// An update: before a build replaces a package, the files it holds unchanged keep their
// stored bytes and records instead of being packed again.
//
// A file is kept when an entry of the package has its stored folder and name and its size,
// and expands, under the build's password and with its CRC-32 right, to the file's bytes:
// both are read side by side in pieces, never whole. The package does not record how it was
// packed, so the largest of the packed entries to keep are packed again at the build's
// settings, within a small budget, and compared with the package's blocks (method_probe.h);
// any difference, or a password that is not the package's, and every file is packed.

#include "core/file_services.h"
#include "core/package_builder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp {

enum class UpdateBasis {
    NONE,           // no update was asked for
    NO_PACKAGE,     // nothing at the output: every file packed
    NOT_A_PACKAGE,  // the output is no package or cannot be read (reason): every file packed
    OTHER_SETTINGS, // its password or a probe differs: every file packed
    REUSED          // the unchanged entries kept (perhaps none)
};

struct UpdateReport {
    UpdateBasis basis = UpdateBasis::NONE;
    std::string reason;       // NOT_A_PACKAGE: why, in words
    size_t reusedEntries = 0; // plan entries given the package's stored bytes
    uint64_t reusedBytes = 0; // their files' bytes
    size_t probedEntries = 0; // entries packed again to compare blocks
};

// Input bytes the probes pack at most: at a level beyond the largest entry, which is always
// probed (its prefix, when longer); under the optimal packer, whole files that fit, or else
// the smallest entry to keep.
inline constexpr uint64_t LEVEL_PROBE_BUDGET = uint64_t(2) << 20;
inline constexpr uint64_t OPTIMAL_PROBE_BUDGET = uint64_t(2) << 20;
// And at most this many entries: the largest show another level or window first.
inline constexpr size_t PROBE_ENTRIES = 8;

// Gives each included file of the plan that the package at `output` holds unchanged a
// ReusedEntry source (plan.sources). The sources read the package through one open file,
// closed when the last of them goes: before the package is replaced. Files are compared on
// plan.jobs threads (the file services then take reads of different files at once, as the
// platform's do); entries from memory are never reused.
UpdateReport reuseUnchanged(BuildPlan& plan, const std::string& output,
                            FileServices& files = nativeFileServices());

} // namespace kelp
