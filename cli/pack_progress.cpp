#include "cli/pack_progress.h"

#include "cli/terminal.h"

#include <cstdio>

namespace kelp::cli {

PackProgress::~PackProgress() {
    if (!show_ || drawnOverall_ < 0) return;
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
}

bool PackProgress::overallProgress(int32_t percent) {
    overall_ = percent;
    draw();
    return !interrupted();
}

bool PackProgress::fileProgress(int32_t percent) {
    file_ = percent;
    draw();
    return !interrupted();
}

bool PackProgress::entryFinished(const EntryResult&) {
    return !interrupted();
}

void PackProgress::draw() {
    // The compressor reports often; redraw only when a figure changes.
    if (!show_ || (file_ == drawnFile_ && overall_ == drawnOverall_)) return;
    drawnFile_ = file_;
    drawnOverall_ = overall_;
    std::fprintf(stderr, "\rkelp: packing %3d%% overall, %3d%% of the current file", overall_,
                 file_);
    std::fflush(stderr);
}

} // namespace kelp::cli
