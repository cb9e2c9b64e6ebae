#pragma once
// The file list the folder scan fills and the builder reads, over a list-view control of the
// toolkit (the main window's control 2).

#include "core/file_list.h"

namespace kelp {

class GuiFileList final : public FileList {
  public:
    explicit GuiFileList(int control) : control_(control) {}

    void clearRows() override;
    void addRow(std::string_view cells) override;
    int32_t countRows() const override;
    uint32_t rowState(int32_t row) const override;
    void setRowState(int32_t row, uint32_t state) override;
    std::string cellText(int32_t row, int32_t column) const override;
    void setCellText(int32_t row, std::string_view text, int32_t column) override;
    void showRow(int32_t row) override;

  private:
    int control_;
};

} // namespace kelp
