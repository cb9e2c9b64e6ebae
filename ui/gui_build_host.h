#pragma once
// The build host of the Windows program: the progress window (window 3) with its two bars,
// the toolkit's event queue, the "Encrypt Kelp" box and the password field, and the two
// temporary files in the temporary folder.

#include "core/build_host.h"

#include <string>

namespace kelp {

class GuiBuildHost final : public BuildHost {
  public:
    // temporaryFolder ends with "\"; encryptBox and passwordField are control numbers.
    GuiBuildHost(std::string temporaryFolder, int encryptBox, int passwordField)
        : folder_(std::move(temporaryFolder)), encryptBox_(encryptBox),
          passwordField_(passwordField) {}

    bool openProgress() override;
    void closeProgress() override;
    void setFilePercent(int32_t percent) override;
    void setOverallPercent(int32_t percent) override;
    int32_t pollEvent() override;
    bool encryptionOn() override;
    std::string password() override;
    std::string dataFilePath() override;
    std::string temporaryPackagePath() override;

  private:
    std::string folder_;
    int encryptBox_;
    int passwordField_;
};

} // namespace kelp
