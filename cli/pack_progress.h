#pragma once
// kelp pack's build observer: a one-line progress display on stderr (when it is a smart
// terminal and not --quiet), and Ctrl+C as the stop.

#include "core/package_builder.h"

namespace kelp::cli {

class PackProgress final : public BuildObserver {
  public:
    explicit PackProgress(bool show) : show_(show) {}
    ~PackProgress() override;
    PackProgress(const PackProgress&) = delete;
    PackProgress& operator=(const PackProgress&) = delete;

    bool overallProgress(int32_t percent) override;
    bool fileProgress(int32_t percent) override;
    bool entryFinished(const EntryResult& result) override;

  private:
    void draw();
    bool show_;
    int32_t file_ = 0, overall_ = 0;
    int32_t drawnFile_ = -1, drawnOverall_ = -1;
};

} // namespace kelp::cli
