/*
 * Keeps a one-line progress display on stderr: the setters store a percentage and draw() rewrites
 * the line in place, after openProgress() has reset the figures to force a first drawing.
 */
#include "cli/cli_build_host.h"

#include "cli/terminal.h"

#include <cstdio>

namespace kelp::cli {

bool CliBuildHost::openProgress() {
    file_ = overall_ = 0;
    drawnFile_ = drawnOverall_ = -1;
    draw();
    return true;
}

void CliBuildHost::closeProgress() {
    if (!showProgress_) return;
    // Blanks the line with 60 spaces, enough for the 52 characters draw() prints with percentages
    // up to 100.
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
}

void CliBuildHost::setFilePercent(int32_t percent) {
    file_ = percent;
    draw();
}

void CliBuildHost::setOverallPercent(int32_t percent) {
    overall_ = percent;
    draw();
}

bool CliBuildHost::cancelRequested() {
    return interrupted();
}

void CliBuildHost::draw() {
    // The compressor reports often; redraw only when a figure changes.
    if (!showProgress_ || (file_ == drawnFile_ && overall_ == drawnOverall_)) return;
    drawnFile_ = file_;
    drawnOverall_ = overall_;
    std::fprintf(stderr, "\rkelp: packing %3d%% overall, %3d%% of the current file", overall_,
                 file_);
    std::fflush(stderr);
}

} // namespace kelp::cli
