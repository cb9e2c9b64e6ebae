#pragma once
// The command line's build host: a one-line progress display on stderr (when it is a smart
// terminal and not --quiet), the options' password, private temporary paths, Ctrl+C.

#include "core/build_host.h"

#include <optional>
#include <string>

namespace kelp::cli {

class CliBuildHost final : public BuildHost {
  public:
    CliBuildHost(bool showProgress, std::optional<std::string> password, std::string dataPath,
                 std::string packagePath)
        : showProgress_(showProgress), password_(std::move(password)),
          dataPath_(std::move(dataPath)), packagePath_(std::move(packagePath)) {}

    bool openProgress() override;
    void closeProgress() override;
    void setFilePercent(int32_t percent) override;
    void setOverallPercent(int32_t percent) override;
    int32_t pollEvent() override { return EVENT_NONE; }
    bool encryptionOn() override { return password_.has_value(); }
    std::string password() override { return password_.value_or(""); }
    std::string dataFilePath() override { return dataPath_; }
    std::string temporaryPackagePath() override { return packagePath_; }
    bool cancelRequested() override;

  private:
    void draw();
    bool showProgress_;
    std::optional<std::string> password_;
    std::string dataPath_, packagePath_;
    int32_t file_ = 0, overall_ = 0;
    int32_t drawnFile_ = -1, drawnOverall_ = -1;
};

} // namespace kelp::cli
