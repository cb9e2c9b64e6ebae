#pragma once
// What the program does while a build runs: the progress window's two bars, the window
// events taken between files (and dropped) and while a file is packed (where a close request
// of any window stops the build), and each recorded entry shown in its row.

#include "core/package_builder.h"
#include "ui/millisecond_clock.h"

#include <cstdint>

namespace kelp {

// Opens the progress window (window 3), both bars at 0, above all other windows; false: it
// could not be opened and there is no build.
bool openBuildProgress();
void closeBuildProgress();

class GuiBuildObserver final : public BuildObserver {
  public:
    explicit GuiBuildObserver(int fileList, MillisecondClock now = systemMilliseconds)
        : fileList_(fileList), now_(now) {}

    // The overall bar; the pending events are taken and dropped.
    bool overallProgress(int32_t percent) override;
    // The per-file bar; one event is taken, and a close request stops the build. The
    // compressor reports every 96 steps, far more often than a window needs: an event is
    // taken only when POLL_INTERVAL has passed since the last, and the bar moved only when its
    // value changed and BAR_INTERVAL has passed since its last move.
    bool fileProgress(int32_t percent) override;
    // A recorded entry's row is filled in and shown; then the pending events are dropped.
    bool entryFinished(const EntryResult& result) override;

    static constexpr uint64_t POLL_INTERVAL_MS = 10;
    static constexpr uint64_t BAR_INTERVAL_MS = 40;

  private:
    int fileList_;
    MillisecondClock now_;
    int32_t filePercent_ = -1;
    uint64_t lastPoll_ = 0;    // now_() of the last event taken while packing
    uint64_t lastBarMove_ = 0; // and of the last move of the file bar
};

} // namespace kelp
