#pragma once
// kelp pack's build observer: Ctrl+C as the stop, and on a smart terminal (not --quiet) one
// progress line on stderr: bytes done of all, the rate, the time left and the current file,
// redrawn at most ten times a second.

#include "core/package_builder.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelp::cli {

class PackProgress final : public BuildObserver {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // names: where each file that goes in is named (-v), or null. The line goes to `line`
    // and its times come from `now`; tests give both.
    PackProgress(bool show, std::FILE* names, std::FILE* line = stderr, Now now = Clock::now)
        : show_(show), names_(names), line_(line), now_(now) {}
    ~PackProgress() override;
    PackProgress(const PackProgress&) = delete;
    PackProgress& operator=(const PackProgress&) = delete;

    void buildStarted(const BuildPlan& plan) override;
    bool overallProgress(int32_t percent) override;
    void entryStarted(size_t index) override;
    bool fileProgress(int32_t percent) override;
    bool entryFinished(const EntryResult& result) override;
    // Clears the progress line, so that what follows starts on a line of its own.
    void finish();

  private:
    void draw(bool now = false);

    bool show_;
    std::FILE* names_;
    std::FILE* line_;
    Now now_;
    const BuildPlan* plan_ = nullptr;
    uint64_t total_ = 0, done_ = 0; // bytes of the included files, and of those finished
    size_t current_ = SIZE_MAX;     // the entry being packed
    int32_t filePercent_ = 0;
    Clock::time_point start_{}, drawn_{};
    bool anyDrawn_ = false;
};

// "12.3 MiB"-style sizes and "1:05"-style durations for the progress line.
std::string byteSize(uint64_t bytes);
std::string duration(double seconds);

} // namespace kelp::cli
