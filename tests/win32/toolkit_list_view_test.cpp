// The list view's rows and columns: LF-split rows, row state bits, selection, cell texts.
#include "toolkit_test_support.h"

#include <commctrl.h>

#include <string>

namespace kelp {
namespace {

KELP_TOOLKIT_TEST_ENVIRONMENT();

// The control number of the fixture's list. Tests that need a list made with other flags create it
// as control 3 in the same window, so 3 must stay free here.
constexpr int LIST = 2;

// GoogleTest builds a new fixture for each test, so every test starts with an empty six-column
// list and may remove columns or fill rows without affecting the others. A fatal assertion in
// SetUp keeps the test body from running, so the bodies use `window` and `list` unchecked.
class ListViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = openWindow(1, 0, 0, 600, 340, WS_POPUP, "list");
        ASSERT_NE(window, nullptr);
        beginControls(window);
        // The call that makes the list also makes column 0, so the columns added below start at 1.
        // With this flag value the rows have check boxes, which the row state test relies on; a
        // list made with 0 has none.
        list = createListView(LIST, 25, 45, 550, 195, "File Name", 150, 0x40000009);
        ASSERT_NE(list, nullptr);
        addListViewColumn(LIST, 1, "Path", 120);
        addListViewColumn(LIST, 2, "Original", 75);
        addListViewColumn(LIST, 3, "Compressed", 75);
        addListViewColumn(LIST, 4, "CRC32", 100);
        // Width 0 makes this the hidden column. It can still hold text, which the cell and
        // dragging tests use.
        addListViewColumn(LIST, 5, "", 0);
    }
    void TearDown() override { test::closeTestWindows(); }
    // Asks the control itself for the title, not the toolkit. The control copies at most 64 bytes,
    // terminator included, into the local buffer, which stays empty if the column does not exist.
    std::string columnTitle(int column) {
        char title[64] = "";
        LVCOLUMNA info{};
        info.mask = LVCF_TEXT;
        info.pszText = title;
        info.cchTextMax = sizeof title;
        SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&info));
        return title;
    }
    int columnWidth(int column) {
        return static_cast<int>(
            SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    }
    HWND window = nullptr;
    HWND list = nullptr;
};

TEST_F(ListViewTest, ColumnsHaveTheirTitlesAndWidths) {
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 6);
    const char* titles[] = {"File Name", "Path", "Original", "Compressed", "CRC32", ""};
    const int widths[] = {150, 120, 75, 75, 100, 0};
    for (int column = 0; column < 6; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(columnTitle(column), titles[column]);
        EXPECT_EQ(columnWidth(column), widths[column]);
    }
    EXPECT_EQ(countRows(LIST), 0);
    // Removing a column must reach the header too: its item count falls from 6 to 5.
    removeListViewColumn(LIST, 5);
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 5);
}

// Piece n of the text goes to column n. Two line feeds in a row leave an empty cell, so "n\n\n7"
// puts "7" in column 2, and an empty text still adds a row. Each case must list six cells, since
// the loop indexes them without a check.
TEST_F(ListViewTest, AddRowSplitsAtLineFeeds) {
    struct Case {
        const char* text;
        std::vector<std::string> cells; // columns 0 to 5
    } cases[] = {
        {"a.txt\nsub\\", {"a.txt", "sub\\", "", "", "", ""}},
        {"only", {"only", "", "", "", "", ""}},
        {"n\n\n7", {"n", "", "7", "", "", ""}},
        {"a\nb\nc\nd\ne\nf\ng\nh", {"a", "b", "c", "d", "e", "f"}}, // extra pieces are dropped
        {"", {"", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clearRows(LIST);
        addRow(LIST, -1, c.text);
        ASSERT_EQ(countRows(LIST), 1);
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(getCellText(LIST, 0, column), c.cells[static_cast<size_t>(column)]);
    }
}

// Position -1 appends and 0 inserts before the first row, which gives first, second, third.
// Removing row 1 then moves "third" up from index 2 to 1.
TEST_F(ListViewTest, RowsGoWhereAskedAndCanBeRemoved) {
    addRow(LIST, -1, "second");
    addRow(LIST, -1, "third");
    addRow(LIST, 0, "first");
    ASSERT_EQ(countRows(LIST), 3);
    EXPECT_EQ(getCellText(LIST, 0, 0), "first");
    EXPECT_EQ(getCellText(LIST, 2, 0), "third");
    removeRow(LIST, 1);
    EXPECT_EQ(countRows(LIST), 2);
    EXPECT_EQ(getCellText(LIST, 1, 0), "third");
    clearRows(LIST);
    EXPECT_EQ(countRows(LIST), 0);
}

TEST_F(ListViewTest, RowStateWritesSelectionAndCheckMark) {
    addRow(LIST, -1, "a");
    addRow(LIST, -1, "b");
    struct Case {
        int state;
        bool selected, checked;
    } cases[] = {{ROW_CHECKED, false, true},
                 {ROW_SELECTED, true, false},
                 {ROW_SELECTED | ROW_CHECKED, true, true},
                 {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // With both bits set beforehand, a case passes only if setRowState also clears the bits
        // that are absent from its argument.
        setRowState(LIST, 1, ROW_SELECTED | ROW_CHECKED); // start from the other extreme
        setRowState(LIST, 1, c.state);
        EXPECT_EQ(getRowState(LIST, 1), c.state);
        // Reads the control's own bits, so that an error shared by setRowState and getRowState
        // cannot hide. The focus is expected to follow the selection.
        UINT state = static_cast<UINT>(SendMessageA(
            list, LVM_GETITEMSTATE, 1, LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK));
        EXPECT_EQ((state & LVIS_SELECTED) != 0, c.selected);
        EXPECT_EQ((state & LVIS_FOCUSED) != 0, c.selected);
        // The state image index sits in bits 12 to 15 and counts from 1: 0x1000 gives 1, an empty
        // box, and 0x2000 gives 2, a checked one.
        EXPECT_EQ((state & LVIS_STATEIMAGEMASK) >> 12, c.checked ? 2u : 1u);
    }
    EXPECT_EQ(getRowState(LIST, 0), 0);
}

TEST_F(ListViewTest, WithoutCheckBoxesNoRowIsChecked) {
    createListView(3, 0, 0, 200, 100, "Name", 100, 0);
    addRow(3, -1, "a");
    setRowState(3, 0, ROW_CHECKED | ROW_SELECTED);
    EXPECT_EQ(getRowState(3, 0), ROW_SELECTED);
}

// For a list, the control state is the index of the selected row, or -1 without one. The control
// text reads column 0 of that row, but writing it splits at line feeds across the row's cells, as
// addRow does.
TEST_F(ListViewTest, StateIsTheSelectedRow) {
    EXPECT_EQ(getControlState(LIST), -1);
    addRow(LIST, -1, "a\npath1");
    addRow(LIST, -1, "b\npath2");
    setControlState(LIST, 1);
    EXPECT_EQ(getControlState(LIST), 1);
    EXPECT_EQ(getRowState(LIST, 1) & ROW_SELECTED, ROW_SELECTED);
    EXPECT_EQ(getControlText(LIST), "b");
    setControlText(LIST, "B\nPATH2");
    EXPECT_EQ(getCellText(LIST, 1, 0), "B");
    EXPECT_EQ(getCellText(LIST, 1, 1), "PATH2");
    EXPECT_EQ(getCellText(LIST, 0, 0), "a");
    setControlState(LIST, -1);
    EXPECT_EQ(getControlState(LIST), -1);
    EXPECT_EQ(getControlText(LIST), "");
}

TEST_F(ListViewTest, MinusOneDeselectsEveryRowOfAMultiSelectionList) {
    createListView(3, 0, 0, 200, 100, "Name", 100, LIST_MULTI_SELECT);
    for (const char* name : {"a", "b", "c"})
        addRow(3, -1, name);
    setControlState(3, 0);
    // In a multi-selection list, setting the state adds to the selection: rows 0 and 2 are both
    // selected afterwards. Only -1 clears it.
    setControlState(3, 2);
    EXPECT_EQ(SendMessageA(controlHandle(3), LVM_GETSELECTEDCOUNT, 0, 0), 2);
    setControlState(3, -1);
    EXPECT_EQ(SendMessageA(controlHandle(3), LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

TEST_F(ListViewTest, CellTextsAndTheirLimit) {
    // Five line feeds put the "0" in column 5. Note the argument order: setCellText takes the text
    // before the column.
    addRow(LIST, -1, "a.txt\n\n\n\n\n0");
    setCellText(LIST, 0, "1234", 2);
    setCellText(LIST, 0, "00ABCDEF", 4);
    EXPECT_EQ(getCellText(LIST, 0, 2), "1234");
    EXPECT_EQ(getCellText(LIST, 0, 4), "00ABCDEF");
    EXPECT_EQ(getCellText(LIST, 0, 5), "0");
    setCellText(LIST, 0, std::string(12000, 'y'), 1);
    std::string longCell = getCellText(LIST, 0, 1);
    EXPECT_EQ(longCell.size(), 10000u);
    EXPECT_EQ(longCell.find_first_not_of('y'), std::string::npos);
    // The limit counts UTF-16 units, and a cut never parts a surrogate pair: after "a", 4999
    // whole octopuses fit, and no half of the next one shows as U+FFFD.
    const std::string octopus = "\U0001F419";
    // The octopus takes two UTF-16 units and four UTF-8 bytes. The leading "a" makes the limit of
    // 10000 fall inside a pair: 1 + 2 * 4999 = 9999 units fit, and one more octopus would need
    // 10001. In UTF-8 the result is 1 + 4 * 4999 = 19997 bytes.
    std::string octopuses = "a";
    for (int k = 0; k < 6000; ++k)
        octopuses += octopus;
    setCellText(LIST, 0, octopuses, 1);
    const std::string cut = getCellText(LIST, 0, 1);
    EXPECT_EQ(cut.size(), 1 + 4999 * octopus.size());
    EXPECT_TRUE(cut == octopuses.substr(0, 1 + 4999 * octopus.size()));
}

// Names beyond the ANSI code page (cp1252 here: scripts/test-wine runs Wine under LANG=C.UTF-8)
// reach the control as themselves, through every road a text takes into a cell, and come
// back as the same UTF-8; one within the code page too.
TEST_F(ListViewTest, CellsHoldNamesBeyondTheCodePageAsThemselves) {
    const struct {
        const char* what;
        std::string name, folder;
    } cases[] = {
        {"Greek", "\u039a\u03b5\u03bb\u03c0.txt", "\u03b8\u03ac\u03bb\u03b1\u03c3\u03c3\u03b1\\"},
        {"CJK", "\u65e5\u672c.txt", "\u6d77\u85fb\\"},
        {"an emoji", "\U0001F419 octopus.png", "reef \U0001F30A\\"},
        {"within cp1252", "caf\u00e9.txt", "cr\u00e8me\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRows(LIST);
        addRow(LIST, -1, "first");
        addRow(LIST, -1, c.name + "\n" + c.folder + "\n\n\n\n0");
        setCellText(LIST, 0, c.name, 2);
        setControlState(LIST, 0);
        // Row 0 was selected just above, so this writes the folder to its column 0 and the name to
        // column 1. Column 2 keeps the text from setCellText, because a text of two pieces leaves
        // the later cells alone.
        setControlText(LIST, c.folder + "\n" + c.name);
        const struct {
            int row, column;
            const std::string& text;
        } cells[] = {
            {1, 0, c.name}, {1, 1, c.folder}, {0, 2, c.name}, {0, 0, c.folder}, {0, 1, c.name}};
        for (const auto& cell : cells) {
            SCOPED_TRACE(cell.text);
            // The wide text in the control is checked apart from the round trip, since two
            // conversions that are wrong in opposite ways would still return the same UTF-8.
            EXPECT_TRUE(test::wideCellOf(list, cell.row, cell.column) == test::wideOf(cell.text));
            EXPECT_EQ(getCellText(LIST, cell.row, cell.column), cell.text);
        }
        EXPECT_EQ(getControlText(LIST), c.folder);
    }
}

// A drag on the header's divider as the mouse makes it: press at `x`, move by `by`, release.
void dragDivider(HWND header, int x, int by) {
    const int y = 5;
    SendMessageA(header, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageA(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + by / 2, y));
    SendMessageA(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + by, y));
    SendMessageA(header, WM_LBUTTONUP, 0, MAKELPARAM(x + by, y));
}

// Sent messages bypass the system's double-click detection, so the double click has to be sent as
// a message of its own.
void doubleClickDivider(HWND header, int x) {
    SendMessageA(header, WM_MOUSEMOVE, 0, MAKELPARAM(x, 5));
    SendMessageA(header, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, 5));
    SendMessageA(header, WM_LBUTTONUP, 0, MAKELPARAM(x, 5));
}

// A column made with width 0 is one the user does not see, and cannot open: neither a drag
// of the divider it sits at nor a double click on it (which fits a column to its texts)
// gives it a width. The columns the user sees still follow the mouse.
TEST_F(ListViewTest, AHiddenColumnCannotBeDraggedOrDoubleClickedOpen) {
    // The sixth piece, "17", gives the hidden column a text, so that fitting it to its contents
    // would give it a visible width.
    addRow(LIST, -1, "a.txt\nlevels\\\n10\n5\n0000ABCD\n17");
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    RECT last{};
    // With no width of its own, column 5 has its divider where column 4 ends, at 150 + 120 + 75 +
    // 75 + 100 = 520. The offsets try that spot and the three pixels to its right.
    SendMessageA(header, HDM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&last));
    for (int offset : {0, 1, 2, 3}) {
        SCOPED_TRACE(offset);
        dragDivider(header, last.right + offset, 60);
        EXPECT_EQ(columnWidth(5), 0);
        doubleClickDivider(header, last.right + offset);
        EXPECT_EQ(columnWidth(5), 0);
        test::drainEvents();
    }
    // Keys that fit every column to its contents leave it hidden too.
    SetFocus(list);
    test::withKeyPressed(VK_ADD, {VK_CONTROL}, [] { test::drainEvents(); });
    EXPECT_EQ(columnWidth(5), 0);

    RECT first{};
    SendMessageA(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    // The press lands one pixel inside the right edge, but the width changes by the distance
    // moved: 150 + 40 = 190.
    dragDivider(header, first.right - 1, 40);
    EXPECT_EQ(columnWidth(0), 190) << "a visible column is dragged as before";
}

} // namespace
} // namespace kelp
