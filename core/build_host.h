#pragma once
// The build host: what a build needs from its surroundings. The GUI answers with its progress
// window, its event queue and its controls; the command line with a terminal progress line and
// its options; tests with a scripted host.

#include <cstdint>
#include <string>

namespace kelp {

inline constexpr int32_t EVENT_NONE = 0;
inline constexpr int32_t EVENT_CLOSE = 16;

class BuildHost {
  public:
    virtual ~BuildHost() = default;

    // Opens the progress display, both bars at 0, above all other windows; false: no build.
    virtual bool openProgress() = 0;
    virtual void closeProgress() = 0;
    virtual void setFilePercent(int32_t percent) = 0;
    virtual void setOverallPercent(int32_t percent) = 0;
    // Takes at most one pending event without waiting: EVENT_NONE, EVENT_CLOSE or another code.
    virtual int32_t pollEvent() = 0;

    virtual bool encryptionOn() = 0;
    virtual std::string password() = 0;

    virtual std::string dataFilePath() = 0;
    virtual std::string temporaryPackagePath() = 0;

    // A cancel that does not arrive as an event (the command line's Ctrl+C). Unlike a close
    // request, it counts wherever the build notices it. The GUI has none.
    virtual bool cancelRequested() { return false; }
};

} // namespace kelp
