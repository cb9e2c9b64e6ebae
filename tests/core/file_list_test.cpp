#include "core/file_list.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

// The list allows one selected row: showing a row unselects every other one, whether a
// build showed it or setRowState selected it.
TEST(MemoryFileList, ShowingARowLeavesItTheOnlySelectedOne) {
    MemoryFileList list;
    for (int i = 0; i < 5; ++i)
        list.addRow("f\n\n\n\n\n" + std::to_string(i));
    list.setRowState(1, ROW_SELECTED | ROW_CHECKED);
    list.setRowState(3, ROW_SELECTED);
    list.showRow(2);
    EXPECT_EQ(list.rowState(1), ROW_CHECKED);
    EXPECT_EQ(list.rowState(3), 0u);
    EXPECT_EQ(list.rowState(2), ROW_SELECTED);
    list.showRow(4);
    EXPECT_EQ(list.rowState(2), 0u);
    EXPECT_EQ(list.rowState(4), ROW_SELECTED);
    EXPECT_EQ(list.shownRow(), 4);
    // Unselected through setRowState, then shown again.
    list.setRowState(4, ROW_CHECKED);
    list.showRow(0);
    EXPECT_EQ(list.rowState(4), ROW_CHECKED);
    list.clearRows();
    list.addRow("g\n\n\n\n\n0");
    list.addRow("h\n\n\n\n\n1");
    list.showRow(1);
    EXPECT_EQ(list.rowState(0), 0u);
    EXPECT_EQ(list.rowState(1), ROW_SELECTED);
}

} // namespace
} // namespace kelp
