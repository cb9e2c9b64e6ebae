#pragma once
// What the program does while a build runs: the progress window's two bars, the window
// events taken between files (and dropped) and while a file is packed (where a close request
// of any window stops the build), and each recorded entry shown in its row.
//
// Under a fast build every one of these costs more than packing a small file: a look at the
// event queue, a bar's move (it repaints at once) and a row shown (the list repaints and
// scrolls) each take from tens of microseconds to tens of milliseconds. So they are paced by
// the clock, each at most once per interval, and what waits is done by finish().

#include "core/package_builder.h"
#include "ui/file_list_rows.h"
#include "ui/millisecond_clock.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kelp {

// Opens the progress window (window 3), both bars at 0, above all other windows; false: it
// could not be opened and there is no build.
bool openBuildProgress();
void closeBuildProgress();

class GuiBuildObserver final : public BuildObserver {
  public:
    explicit GuiBuildObserver(int fileList, MillisecondClock now = systemMilliseconds)
        : fileList_(fileList), now_(now) {}

    // The overall bar, moved only when its value changed and BAR_INTERVAL has passed since its
    // last move. Once POLL_INTERVAL has passed since they were last taken here, the rows that
    // are due are shown and the pending events taken and dropped.
    bool overallProgress(int32_t percent) override;
    // The entry whose packing fileProgress reports from now on. Once a close request has
    // stopped the build while an entry was packed, the window shows the build as ending
    // there: that entry's row is still filled in, but no later entry's row, and neither bar
    // moves again. On several threads the builder still writes the entries other threads had
    // begun (into a package that is not kept), which one thread would never have reached.
    void entryStarted(size_t index) override { packing_ = index; }
    // The per-file bar; one event is taken, and a close request stops the build. The
    // compressor reports every 96 steps, far more often than a window needs: an event is
    // taken (and the rows that are due shown) only when POLL_INTERVAL has passed since the
    // last, and the bar moved only when its value changed and BAR_INTERVAL has passed since
    // its last move.
    bool fileProgress(int32_t percent) override;
    // A recorded entry waits to be shown in its row. Once SHOW_INTERVAL has passed since rows
    // were last shown, the waiting rows are filled in, the last one selected and scrolled
    // wholly into view, and the pending events dropped (the list draws then).
    bool entryFinished(const EntryResult& result) override;
    // When the build has ended: every waiting row is shown, the bars show the last values
    // reported, and the pending events are dropped, so that none is left for the main loop.
    void finish();

    static constexpr uint64_t POLL_INTERVAL_MS = 10;
    static constexpr uint64_t BAR_INTERVAL_MS = 40;
    // Showing rows scrolls and redraws the list, some 15 to 35 ms under Wine: twice a second
    // the list keeps up with the build for a few per cent of a fast build's time.
    static constexpr uint64_t SHOW_INTERVAL_MS = 500;

  private:
    void moveBar(int bar, int32_t percent, int32_t& shown, uint64_t& lastMove, uint64_t now);
    void showRowsWhenDue(uint64_t now);

    int fileList_;
    MillisecondClock now_;
    int32_t filePercent_ = -1; // the last value reported
    int32_t fileShown_ = -1;   // and the one the bar shows
    int32_t totalPercent_ = -1;
    int32_t totalShown_ = -1;
    uint64_t lastPoll_ = 0;     // now_() of the last event taken while packing
    uint64_t lastDrain_ = 0;    // of the last events dropped before an entry
    uint64_t lastFileMove_ = 0; // of the last move of each bar
    uint64_t lastTotalMove_ = 0;
    uint64_t lastShown_ = 0; // of the last rows shown
    std::vector<RowRecord> waiting_;
    std::optional<size_t> packing_;   // the entry entryStarted named last
    std::optional<size_t> stoppedIn_; // the entry a close request stopped the build in
};

} // namespace kelp
