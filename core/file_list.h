#pragma once
// The file list: the rows the scan fills and the builder reads back and fills in. The GUI
// implements it over its list-view control; MemoryFileList serves the command line and tests.

#include "core/gui_codes.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

inline constexpr int32_t COLUMN_NAME = 0;
inline constexpr int32_t COLUMN_PATH = 1;
inline constexpr int32_t COLUMN_ORIGINAL = 2;
inline constexpr int32_t COLUMN_COMPRESSED = 3;
inline constexpr int32_t COLUMN_CRC = 4;
inline constexpr int32_t COLUMN_INDEX = 5; // hidden: the catalogue position
inline constexpr int32_t COLUMN_COUNT = 6;

class FileList {
  public:
    virtual ~FileList() = default;
    virtual void clearRows() = 0;
    // Appends a row whose cells are given joined by LF.
    virtual void addRow(std::string_view cells) = 0;
    virtual int32_t countRows() const = 0;
    // ROW_SELECTED and ROW_CHECKED bits; 0 for a row that does not exist.
    virtual uint32_t rowState(int32_t row) const = 0;
    virtual void setRowState(int32_t row, uint32_t state) = 0;
    // Empty for a cell that does not exist.
    virtual std::string cellText(int32_t row, int32_t column) const = 0;
    virtual void setCellText(int32_t row, std::string_view text, int32_t column) = 0;
    // Selects the row alone and scrolls it fully into view.
    virtual void showRow(int32_t row) = 0;
};

class MemoryFileList final : public FileList {
  public:
    struct Row {
        std::vector<std::string> cells;
        uint32_t state = 0;
    };

    void clearRows() override {
        rows_.clear();
        selected_.clear();
    }
    void addRow(std::string_view cells) override;
    int32_t countRows() const override { return static_cast<int32_t>(rows_.size()); }
    uint32_t rowState(int32_t row) const override { return valid(row) ? rows_[row].state : 0; }
    void setRowState(int32_t row, uint32_t state) override;
    std::string cellText(int32_t row, int32_t column) const override;
    void setCellText(int32_t row, std::string_view text, int32_t column) override;
    void showRow(int32_t row) override;

    // The row showRow last brought into view, or -1.
    int32_t shownRow() const { return shownRow_; }

  private:
    bool valid(int32_t row) const { return row >= 0 && row < countRows(); }
    std::vector<Row> rows_;
    // The rows with the selected bit, so that showRow need not walk every row (a build shows
    // each row it fills, which made a build of n files take n * n steps).
    std::set<int32_t> selected_;
    int32_t shownRow_ = -1;
};

} // namespace kelp
