// The core's two seams over the main window's controls: the file list over the list view
// (control 2) and the build host over the progress window, the event queue, the "Encrypt
// Kelp" box (control 9) and the password field (control 8).
#include "kelp_creator_fixture.h"

#include "core/build_host.h"
#include "core/file_list.h"
#include "ui/gui_build_host.h"
#include "ui/gui_file_list.h"
#include "ui/progress_window.h"

#include <commctrl.h>

namespace kelp {
namespace {

class GuiAdaptersTest : public test::ControllerFixture {
  protected:
    GuiFileList list{CONTROL_FILE_LIST};
};

TEST_F(GuiAdaptersTest, TheFileListKeepsRowsCellsAndTheTwoStateBits) {
    list.addRow("a.txt\n\n\n\n\n0");
    list.addRow("b.dat\nsub\\\n\n\n\n1");
    ASSERT_EQ(list.countRows(), 2);
    EXPECT_EQ(list.cellText(1, COLUMN_NAME), "b.dat");
    EXPECT_EQ(list.cellText(1, COLUMN_PATH), "sub\\");
    EXPECT_EQ(list.cellText(1, COLUMN_INDEX), "1");
    EXPECT_EQ(list.cellText(0, COLUMN_CRC), "");

    for (uint32_t state : {ROW_CHECKED, ROW_SELECTED | ROW_CHECKED, ROW_SELECTED, 0u}) {
        SCOPED_TRACE(state);
        list.setRowState(1, state);
        EXPECT_EQ(list.rowState(1), state);
        EXPECT_EQ(list.rowState(0) & ROW_CHECKED, 0u);
    }
    list.setCellText(0, "E96CCF45", COLUMN_CRC);
    EXPECT_EQ(list.cellText(0, COLUMN_CRC), "E96CCF45");

    // Rows that do not exist: nothing there, nothing changes.
    for (int32_t missing : {-1, 2, 1000}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(list.rowState(missing), 0u);
        EXPECT_EQ(list.cellText(missing, COLUMN_NAME), "");
        list.setCellText(missing, "x", COLUMN_NAME);
        list.setRowState(missing, ROW_CHECKED);
        list.showRow(missing);
    }
    EXPECT_EQ(list.countRows(), 2);
    list.clearRows();
    EXPECT_EQ(list.countRows(), 0);
}

TEST_F(GuiAdaptersTest, ShowingARowSelectsItAloneAndScrollsItWhollyIntoView) {
    for (int row = 0; row < 60; ++row)
        list.addRow("file" + std::to_string(row) + "\n\n\n\n\n" + std::to_string(row));
    HWND handle = controlHandle(CONTROL_FILE_LIST);
    RECT client{};
    GetClientRect(handle, &client);
    RECT header{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageA(handle, LVM_GETHEADER, 0, 0)), &header);
    const LONG top = header.bottom - header.top;

    for (int32_t row : {45, 59, 3}) {
        SCOPED_TRACE(row);
        list.showRow(row);
        for (int32_t other = 0; other < list.countRows(); ++other)
            EXPECT_EQ((list.rowState(other) & ROW_SELECTED) != 0, other == row) << other;
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessageA(handle, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds)));
        EXPECT_GE(bounds.top, top);
        EXPECT_LE(bounds.bottom, client.bottom);
    }
}

TEST_F(GuiAdaptersTest, TheBuildHostShowsTheProgressWindowOnTopAndMovesItsBars) {
    GuiBuildHost host(temporary.path() + "\\", CONTROL_ENCRYPT, CONTROL_PASSWORD);
    ASSERT_TRUE(host.openProgress());
    HWND progress = windowHandle(PROGRESS_WINDOW);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(IsWindowVisible(progress));
    EXPECT_TRUE(GetWindowLongPtrA(progress, GWL_EXSTYLE) & WS_EX_TOPMOST);

    host.setFilePercent(40);
    host.setOverallPercent(75);
    EXPECT_EQ(SendMessageA(controlHandle(PROGRESS_FILE_BAR), PBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(SendMessageA(controlHandle(PROGRESS_TOTAL_BAR), PBM_GETPOS, 0, 0), 75);

    // The close box arrives as a close request; the window stays until the build closes it.
    PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    bool closeSeen = false;
    for (int32_t code; !closeSeen && (code = host.pollEvent()) != EVENT_NONE;)
        closeSeen = code == EVENT_CLOSE;
    EXPECT_TRUE(closeSeen);
    EXPECT_TRUE(IsWindow(progress));
    // It never waits: once the queue is empty it answers EVENT_NONE.
    for (int taken = 0; host.pollEvent() != EVENT_NONE; ++taken)
        ASSERT_LT(taken, 1000);

    host.closeProgress();
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_EQ(windowHandle(PROGRESS_WINDOW), nullptr);
}

TEST_F(GuiAdaptersTest, TheBuildHostReadsTheEncryptBoxThePasswordAndTheTemporaryFolder) {
    const std::string folder = temporary.path() + "\\";
    GuiBuildHost host(folder, CONTROL_ENCRYPT, CONTROL_PASSWORD);
    EXPECT_FALSE(host.encryptionOn());
    setControlState(CONTROL_ENCRYPT, 1);
    EXPECT_TRUE(host.encryptionOn());
    // The characters themselves, not the mask; a disabled field keeps its text.
    setControlText(CONTROL_PASSWORD, "tide pool");
    EXPECT_EQ(host.password(), "tide pool");
    EXPECT_EQ(host.dataFilePath(), folder + "tmppackage.dat");
    EXPECT_EQ(host.temporaryPackagePath(), folder + "Kelp.bin");
    EXPECT_FALSE(host.cancelRequested());
}

} // namespace
} // namespace kelp
