// The program's side of a build, over the main window's controls: the list's rows made from
// the catalogue and read back into a plan, a recorded entry shown in its row, and the
// observer that moves the progress window's bars and takes window events while a build runs.
#include "kelp_creator_fixture.h"

#include "toolkit/events.h"
#include "toolkit/toolkit_constants.h"
#include "ui/file_list_rows.h"
#include "ui/gui_build_observer.h"
#include "ui/progress_window.h"

#include <commctrl.h>

#include <vector>

namespace kelp {
namespace {

CatalogueEntry entry(int32_t index, const std::string& folder, const std::string& name) {
    return CatalogueEntry{index, 1, "C:\\src\\" + folder, folder, name};
}

FileCatalogue catalogueOf(int count) {
    FileCatalogue catalogue;
    for (int k = 0; k < count; ++k)
        catalogue.push_back(entry(k, "", "file" + std::to_string(k)));
    return catalogue;
}

class GuiAdaptersTest : public test::ControllerFixture {
  protected:
    std::string cellOf(int row, int column) { return getCellText(CONTROL_FILE_LIST, row, column); }
    int rowState(int row) { return getRowState(CONTROL_FILE_LIST, row); }
    // Whether the row lies wholly inside the list's client area, below the header.
    bool whollyVisible(int row) {
        HWND handle = controlHandle(CONTROL_FILE_LIST);
        RECT client{}, header{}, bounds{};
        GetClientRect(handle, &client);
        GetWindowRect(reinterpret_cast<HWND>(SendMessageA(handle, LVM_GETHEADER, 0, 0)), &header);
        bounds.left = LVIR_BOUNDS;
        return SendMessageA(handle, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds)) &&
               bounds.top >= header.bottom - header.top && bounds.bottom <= client.bottom;
    }
    // The rows that are selected.
    std::vector<int> selectedRows() {
        std::vector<int> rows;
        for (int row = 0; row < countRows(CONTROL_FILE_LIST); ++row)
            if (rowState(row) & ROW_SELECTED) rows.push_back(row);
        return rows;
    }
    // Empties the queue, answering whether a close request was among the events.
    static bool takeEvents() {
        bool close = false;
        for (int code; (code = pollEvent()) != EVENT_NONE;)
            close = close || code == EVENT_CLOSE;
        return close;
    }
};

TEST_F(GuiAdaptersTest, TheRowsShowTheCatalogueTickedWithTheIndexHidden) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(3));
    // A refill replaces every row; an LF in a POSIX name would shift the row's cells.
    const FileCatalogue catalogue{entry(0, "", "a\n\n0"), entry(1, "", "z"),
                                  entry(2, "d\ne\\", "f")};
    fillRows(CONTROL_FILE_LIST, catalogue);
    ASSERT_EQ(countRows(CONTROL_FILE_LIST), 3);
    const char* names[] = {"a??0", "z", "f"};
    const char* paths[] = {"", "", "d?e\\"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cellOf(row, COLUMN_NAME), names[row]);
        EXPECT_EQ(cellOf(row, COLUMN_PATH), paths[row]);
        EXPECT_EQ(cellOf(row, COLUMN_INDEX), std::to_string(row));
        for (int column : {COLUMN_ORIGINAL, COLUMN_COMPRESSED, COLUMN_CRC})
            EXPECT_EQ(cellOf(row, column), "");
        EXPECT_EQ(rowState(row) & ROW_CHECKED, ROW_CHECKED);
    }
    // The index of the last of twelve rows is two digits.
    fillRows(CONTROL_FILE_LIST, catalogueOf(12));
    EXPECT_EQ(cellOf(11, COLUMN_INDEX), "11");
}

// The rows are filled unseen; afterwards the list draws again, all of it.
TEST_F(GuiAdaptersTest, AfterAFillTheListIsShownAndRepaintedWhole) {
    HWND list = controlHandle(CONTROL_FILE_LIST);
    runUntilIdle();
    ValidateRect(list, nullptr);
    fillRows(CONTROL_FILE_LIST, catalogueOf(40));
    EXPECT_TRUE(IsWindowVisible(list));
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(list, &update, FALSE));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.top, 0);
    const RECT whole = test::clientRect(list);
    EXPECT_EQ(update.right, whole.right);
    EXPECT_EQ(update.bottom, whole.bottom);
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 40);
}

TEST_F(GuiAdaptersTest, ThePlanTakesTickedRowsByTheirHiddenIndexAndIgnoresInvalidOnes) {
    FileCatalogue catalogue = catalogueOf(8);
    fillRows(CONTROL_FILE_LIST, catalogue);
    setRowState(CONTROL_FILE_LIST, 1, 0); // unticked
    // Row r names entry `index`; only plain decimal digits naming an entry count.
    const struct {
        int row;
        const char* index;
    } cells[] = {{2, ""}, {3, "x"}, {4, "-1"}, {5, "8"}, {6, "1x"}, {7, "0"}};
    for (const auto& cell : cells)
        setCellText(CONTROL_FILE_LIST, cell.row, cell.index, COLUMN_INDEX);
    for (CatalogueEntry& e : catalogue)
        e.included = 1;
    includeTickedRows(CONTROL_FILE_LIST, catalogue);
    // Entry 0: its own row and row 7; entry 1 unticked; 2..7 renamed away.
    const uint8_t expected[] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < catalogue.size(); ++k)
        EXPECT_EQ(catalogue[k].included, expected[k]) << k;
}

TEST_F(GuiAdaptersTest, ARecordShowsInItsRowSelectedAloneAndWhollyVisible) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(60));
    HWND handle = controlHandle(CONTROL_FILE_LIST);
    RECT client{};
    GetClientRect(handle, &client);
    RECT header{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageA(handle, LVM_GETHEADER, 0, 0)), &header);
    const LONG top = header.bottom - header.top;

    PackageEntry record{KIND_PACKED, "file", "", 1234, 321, 0, 0xABCDu};
    for (int row : {45, 59, 3}) {
        SCOPED_TRACE(row);
        showRecord(CONTROL_FILE_LIST, row, record, 321);
        EXPECT_EQ(cellOf(row, COLUMN_ORIGINAL), "1234");
        EXPECT_EQ(cellOf(row, COLUMN_COMPRESSED), "321");
        EXPECT_EQ(cellOf(row, COLUMN_CRC), "0000ABCD"); // eight digits, leading zeros kept
        for (int other = 0; other < 60; ++other)
            EXPECT_EQ((rowState(other) & ROW_SELECTED) != 0, other == row) << other;
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessageA(handle, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds)));
        EXPECT_GE(bounds.top, top);
        EXPECT_LE(bounds.bottom, client.bottom);
    }
    // An entry stored unchanged shows 0 as its packed size.
    showRecord(CONTROL_FILE_LIST, 0, PackageEntry{KIND_STORED, "f", "", 7, 7, 0, 1u}, 0);
    EXPECT_EQ(cellOf(0, COLUMN_COMPRESSED), "0");
    // Rows that do not exist: nothing changes.
    for (int missing : {-1, 60, 1000})
        showRecord(CONTROL_FILE_LIST, missing, record, 321);
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 60);
}

TEST_F(GuiAdaptersTest, TheProgressWindowOpensOnTopAndTheObserverMovesItsBars) {
    ASSERT_TRUE(openBuildProgress());
    HWND progress = windowHandle(PROGRESS_WINDOW);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(IsWindowVisible(progress));
    EXPECT_TRUE(GetWindowLongPtrA(progress, GWL_EXSTYLE) & WS_EX_TOPMOST);

    GuiBuildObserver observer(CONTROL_FILE_LIST);
    EXPECT_TRUE(observer.fileProgress(40));
    EXPECT_TRUE(observer.overallProgress(75));
    EXPECT_EQ(SendMessageA(controlHandle(PROGRESS_FILE_BAR), PBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(SendMessageA(controlHandle(PROGRESS_TOTAL_BAR), PBM_GETPOS, 0, 0), 75);

    closeBuildProgress();
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_EQ(windowHandle(PROGRESS_WINDOW), nullptr);
}

// A clock the test moves by hand.
uint64_t manualNow = 0;
uint64_t manualClock() {
    return manualNow;
}

// While a file is packed the observer takes one event per report, at most one per poll
// interval, and a close request of any window (the progress window's close box among them)
// stops the build; between files every pending event is taken and dropped, close requests
// included.
TEST_F(GuiAdaptersTest, OnlyACloseRequestWhileAFileIsPackedStopsTheBuild) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(2));
    ASSERT_TRUE(openBuildProgress());
    HWND progress = windowHandle(PROGRESS_WINDOW);
    manualNow = 100000;
    GuiBuildObserver observer(CONTROL_FILE_LIST, manualClock);
    takeEvents();

    // The first report takes an event; none is waiting.
    EXPECT_TRUE(observer.fileProgress(10));
    PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Within the poll interval the request waits in the queue, however many reports come.
    manualNow += GuiBuildObserver::POLL_INTERVAL_MS - 1;
    for (int report = 0; report < 50; ++report)
        EXPECT_TRUE(observer.fileProgress(11)) << report;
    MSG waiting;
    EXPECT_TRUE(PeekMessageA(&waiting, progress, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE));
    // Once it has passed, the next report takes it and stops the build.
    manualNow += 1;
    EXPECT_FALSE(observer.fileProgress(12));
    EXPECT_TRUE(IsWindow(progress)); // it stays until the build closes it

    // A message that is no close request does not stop it.
    PostMessageA(controlHandle(CONTROL_FILE_LIST), WM_NULL, 0, 0);
    manualNow += GuiBuildObserver::POLL_INTERVAL_MS;
    EXPECT_TRUE(observer.fileProgress(50));
    EXPECT_FALSE(
        PeekMessageA(&waiting, controlHandle(CONTROL_FILE_LIST), WM_NULL, WM_NULL, PM_NOREMOVE))
        << "the report took it";

    // The bar moves at most once per bar interval: it has stood at 10 since the first report.
    HWND fileBar = controlHandle(PROGRESS_FILE_BAR);
    EXPECT_EQ(SendMessageA(fileBar, PBM_GETPOS, 0, 0), 10);
    manualNow += GuiBuildObserver::BAR_INTERVAL_MS;
    EXPECT_TRUE(observer.fileProgress(60));
    EXPECT_EQ(SendMessageA(fileBar, PBM_GETPOS, 0, 0), 60);

    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageA(windowHandle(MAIN_WINDOW), WM_CLOSE, 0, 0);
        EntryResult left;
        left.index = 1;
        left.outcome = EntryOutcome::CANNOT_OPEN;
        EXPECT_TRUE(step == 0 ? observer.overallProgress(50) : observer.entryFinished(left));
        EXPECT_FALSE(takeEvents()); // dropped, not left for the main loop
    }
    // A left-out entry's row is not touched; a recorded one's is.
    EXPECT_EQ(cellOf(1, COLUMN_ORIGINAL), "");
    const PackageEntry record{KIND_STORED, "file1", "", 1, 1, 0, PLACEHOLDER_CRC};
    EntryResult recorded;
    recorded.index = 1;
    recorded.outcome = EntryOutcome::PLACEHOLDER;
    recorded.record = &record;
    EXPECT_TRUE(observer.entryFinished(recorded));
    EXPECT_EQ(cellOf(1, COLUMN_ORIGINAL), "1");
    EXPECT_EQ(cellOf(1, COLUMN_COMPRESSED), "0");
    EXPECT_EQ(cellOf(1, COLUMN_CRC), "E96CCF45");
    EXPECT_EQ(rowState(1) & ROW_SELECTED, ROW_SELECTED);
    closeBuildProgress();
}

// A close request that stops the build while an entry is packed ends what the window shows
// there, however many calls the builder still makes (on several threads it writes the files
// it had begun): that entry's row is filled in, no later one, and the bars stand still.
TEST_F(GuiAdaptersTest, AStopWhileAnEntryIsPackedShowsNothingOfTheEntriesAfterIt) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(4));
    ASSERT_TRUE(openBuildProgress());
    HWND progress = windowHandle(PROGRESS_WINDOW);
    HWND fileBar = controlHandle(PROGRESS_FILE_BAR);
    HWND totalBar = controlHandle(PROGRESS_TOTAL_BAR);
    manualNow = 800000;
    GuiBuildObserver observer(CONTROL_FILE_LIST, manualClock);
    takeEvents();
    const PackageEntry record{KIND_STORED, "file", "", 9, 9, 0, 2u};
    auto finished = [&](size_t index) {
        EntryResult result;
        result.index = index;
        result.outcome = EntryOutcome::RECORDED;
        result.record = &record;
        return observer.entryFinished(result);
    };
    // Each call comes when everything is due.
    auto later = [] { manualNow += GuiBuildObserver::SHOW_INTERVAL_MS; };

    EXPECT_TRUE(observer.overallProgress(0));
    observer.entryStarted(0);
    EXPECT_TRUE(observer.fileProgress(50));
    EXPECT_TRUE(finished(0));
    later();
    EXPECT_TRUE(observer.overallProgress(25));
    observer.entryStarted(1);
    later();
    PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(observer.fileProgress(30));
    EXPECT_EQ(SendMessageA(fileBar, PBM_GETPOS, 0, 0), 30);
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 25);

    for (int32_t percent : {60, 100}) {
        later();
        EXPECT_FALSE(observer.fileProgress(percent)) << "still stopped";
    }
    EXPECT_TRUE(finished(1));
    for (size_t index : {2u, 3u}) {
        later();
        EXPECT_TRUE(observer.overallProgress(static_cast<int32_t>(25 * index)));
        observer.entryStarted(index);
        EXPECT_FALSE(observer.fileProgress(80));
        EXPECT_TRUE(finished(index));
    }
    observer.finish();
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(cellOf(row, COLUMN_ORIGINAL), row <= 1 ? "9" : "") << row;
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_EQ(SendMessageA(fileBar, PBM_GETPOS, 0, 0), 30);
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 25);
    closeBuildProgress();
}

// Several records at once: each row gets its own values, the last row named is selected alone
// and wholly visible, and rows that do not exist are passed over. Many are written unseen and
// the list then draws again whole; a few are written in place.
TEST_F(GuiAdaptersTest, RecordsShownTogetherFillTheirRowsAndEndOnTheLastSelectedAndVisible) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(80));
    HWND list = controlHandle(CONTROL_FILE_LIST);
    setControlState(CONTROL_FILE_LIST, 2);
    runUntilIdle();
    ValidateRect(list, nullptr);

    auto recordOf = [](int row) {
        return RowRecord{row, 100u + static_cast<uint32_t>(row), static_cast<int32_t>(row),
                         0xF0u + static_cast<uint32_t>(row)};
    };
    auto shows = [&](int row) {
        return cellOf(row, COLUMN_ORIGINAL) == std::to_string(100 + row) &&
               cellOf(row, COLUMN_COMPRESSED) == std::to_string(row) &&
               cellOf(row, COLUMN_CRC) == crcText(0xF0u + static_cast<uint32_t>(row));
    };
    std::vector<RowRecord> records;
    for (int row : {5, 6, 80, 7, -1})
        records.push_back(recordOf(row));
    for (int row = 30; row < 70; ++row)
        records.push_back(recordOf(row));
    records.push_back(recordOf(71));
    showRecords(CONTROL_FILE_LIST, records);
    for (const RowRecord& record : records) {
        if (record.row >= 0 && record.row < 80) {
            EXPECT_TRUE(shows(record.row)) << record.row;
        }
    }
    for (int row : {4, 8, 29, 70, 72, 79})
        EXPECT_EQ(cellOf(row, COLUMN_ORIGINAL), "") << row;
    EXPECT_EQ(selectedRows(), std::vector<int>{71});
    EXPECT_TRUE(whollyVisible(71));
    EXPECT_TRUE(IsWindowVisible(list));
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(list, &update, FALSE));
    const RECT whole = test::clientRect(list);
    EXPECT_EQ(update.top, 0);
    EXPECT_EQ(update.bottom, whole.bottom);
    EXPECT_EQ(countRows(CONTROL_FILE_LIST), 80);

    const RowRecord few[] = {recordOf(0), recordOf(-2), recordOf(1)};
    showRecords(CONTROL_FILE_LIST, few);
    EXPECT_TRUE(shows(0));
    EXPECT_TRUE(shows(1));
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_TRUE(whollyVisible(1));

    // Nothing to show, or only rows that do not exist: the selection stays.
    showRecords(CONTROL_FILE_LIST, {});
    const RowRecord missing[] = {recordOf(80), recordOf(-3)};
    showRecords(CONTROL_FILE_LIST, missing);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
}

// An earlier build's results leave the ticked rows, the unticked ones keep theirs.
TEST_F(GuiAdaptersTest, ClearingEmptiesTheResultsOfTickedRowsOnly) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(6));
    std::vector<RowRecord> records;
    for (int row = 0; row < 6; ++row)
        records.push_back(RowRecord{row, 10, 5, 0xABCDu});
    showRecords(CONTROL_FILE_LIST, records);
    setRowState(CONTROL_FILE_LIST, 3, 0);
    setCellText(CONTROL_FILE_LIST, 4, "", COLUMN_COMPRESSED); // partly filled
    clearTickedResults(CONTROL_FILE_LIST);
    for (int row = 0; row < 6; ++row)
        for (int column : {COLUMN_ORIGINAL, COLUMN_COMPRESSED, COLUMN_CRC})
            EXPECT_EQ(cellOf(row, column).empty(), row != 3) << row << " " << column;
    EXPECT_EQ(cellOf(3, COLUMN_CRC), "0000ABCD");
    EXPECT_EQ(cellOf(0, COLUMN_NAME), "file0");
    EXPECT_TRUE(IsWindowVisible(controlHandle(CONTROL_FILE_LIST)));
}

// A build faster than the eye: the first recorded row is shown at once, the next ones wait
// until the show interval has passed and are then shown together, each with its own values;
// finish() shows whatever still waits.
TEST_F(GuiAdaptersTest, RecordedRowsAreShownAtMostOncePerIntervalAndFinishShowsTheRest) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(60));
    ASSERT_TRUE(openBuildProgress());
    manualNow = 500000;
    GuiBuildObserver observer(CONTROL_FILE_LIST, manualClock);
    PackageEntry record{KIND_PACKED, "file", "", 0, 0, 0, 0};
    auto finished = [&](int index) {
        // One record reused, as the builder may: the row must keep the values it was given.
        record.sourceSize = 1000u + static_cast<uint32_t>(index);
        record.crc = 0x100u + static_cast<uint32_t>(index);
        EntryResult result;
        result.index = static_cast<size_t>(index);
        result.outcome = EntryOutcome::RECORDED;
        result.record = &record;
        result.packedSize = index;
        return observer.entryFinished(result);
    };
    auto filled = [&](int row) {
        return cellOf(row, COLUMN_ORIGINAL) == std::to_string(1000 + row);
    };

    EXPECT_TRUE(finished(0));
    EXPECT_TRUE(filled(0));
    EXPECT_EQ(selectedRows(), std::vector<int>{0});

    manualNow += GuiBuildObserver::SHOW_INTERVAL_MS - 1;
    for (int row = 1; row <= 40; ++row)
        EXPECT_TRUE(finished(row));
    for (int row = 1; row <= 40; ++row)
        EXPECT_EQ(cellOf(row, COLUMN_ORIGINAL), "") << row << " waits";
    EXPECT_EQ(selectedRows(), std::vector<int>{0});

    manualNow += 1;
    EXPECT_TRUE(finished(41));
    for (int row = 1; row <= 41; ++row) {
        EXPECT_TRUE(filled(row)) << row;
        EXPECT_EQ(cellOf(row, COLUMN_COMPRESSED), std::to_string(row)) << row;
        EXPECT_EQ(cellOf(row, COLUMN_CRC), crcText(0x100u + static_cast<uint32_t>(row))) << row;
    }
    EXPECT_EQ(selectedRows(), std::vector<int>{41});
    EXPECT_TRUE(whollyVisible(41));

    for (int row = 42; row < 60; ++row)
        EXPECT_TRUE(finished(row));
    EXPECT_EQ(cellOf(59, COLUMN_ORIGINAL), "");
    observer.finish();
    for (int row = 0; row < 60; ++row)
        EXPECT_TRUE(filled(row)) << row;
    EXPECT_EQ(selectedRows(), std::vector<int>{59});
    EXPECT_TRUE(whollyVisible(59));
    closeBuildProgress();
}

// Rows that wait when a long file begins are shown while it is packed, once their time has
// come, and so are rows waiting before an entry.
TEST_F(GuiAdaptersTest, WaitingRowsAreShownWhileTheNextFileIsPacked) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(4));
    ASSERT_TRUE(openBuildProgress());
    manualNow = 600000;
    GuiBuildObserver observer(CONTROL_FILE_LIST, manualClock);
    const PackageEntry record{KIND_STORED, "file", "", 7, 7, 0, 1u};
    EntryResult result;
    result.outcome = EntryOutcome::RECORDED;
    result.record = &record;
    for (size_t index : {0u, 1u}) {
        result.index = index;
        EXPECT_TRUE(observer.entryFinished(result));
    }
    EXPECT_EQ(cellOf(1, COLUMN_ORIGINAL), "");

    manualNow += GuiBuildObserver::SHOW_INTERVAL_MS;
    EXPECT_TRUE(observer.fileProgress(30));
    EXPECT_EQ(cellOf(1, COLUMN_ORIGINAL), "7");
    EXPECT_EQ(selectedRows(), std::vector<int>{1});

    result.index = 2;
    EXPECT_TRUE(observer.entryFinished(result));
    EXPECT_EQ(cellOf(2, COLUMN_ORIGINAL), "");
    manualNow += GuiBuildObserver::SHOW_INTERVAL_MS;
    EXPECT_TRUE(observer.overallProgress(75));
    EXPECT_EQ(cellOf(2, COLUMN_ORIGINAL), "7");
    EXPECT_EQ(selectedRows(), std::vector<int>{2});
    closeBuildProgress();
}

// Before an entry the pending events are taken at most once per poll interval; what is left
// when the build ends is taken and dropped by finish(), so that no close request reaches the
// main loop, and both bars then show the last values reported.
TEST_F(GuiAdaptersTest, EventsBetweenFilesAreTakenAtMostOncePerIntervalAndAllAtTheEnd) {
    fillRows(CONTROL_FILE_LIST, catalogueOf(2));
    ASSERT_TRUE(openBuildProgress());
    HWND progress = windowHandle(PROGRESS_WINDOW);
    HWND totalBar = controlHandle(PROGRESS_TOTAL_BAR);
    HWND fileBar = controlHandle(PROGRESS_FILE_BAR);
    manualNow = 700000;
    GuiBuildObserver observer(CONTROL_FILE_LIST, manualClock);
    takeEvents();

    EXPECT_TRUE(observer.overallProgress(10));
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 10);
    PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    manualNow += GuiBuildObserver::POLL_INTERVAL_MS - 1;
    EXPECT_TRUE(observer.overallProgress(20));
    MSG waiting;
    EXPECT_TRUE(PeekMessageA(&waiting, progress, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE))
        << "within the interval the request waits";
    // The bar too moves at most once per bar interval.
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 10);
    manualNow += 1;
    EXPECT_TRUE(observer.overallProgress(30)) << "taken between files: no stop";
    EXPECT_FALSE(PeekMessageA(&waiting, progress, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE));
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 10);
    manualNow += GuiBuildObserver::BAR_INTERVAL_MS - GuiBuildObserver::POLL_INTERVAL_MS;
    EXPECT_TRUE(observer.overallProgress(40));
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 40);

    // Reports whose values the bars have not caught up with, and requests nobody took.
    EXPECT_TRUE(observer.overallProgress(50));
    EXPECT_TRUE(observer.fileProgress(5));
    EXPECT_TRUE(observer.fileProgress(65));
    EXPECT_EQ(SendMessageA(fileBar, PBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 40);
    PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(windowHandle(MAIN_WINDOW), WM_CLOSE, 0, 0);
    observer.finish();
    EXPECT_FALSE(takeEvents()) << "dropped, not left for the main loop";
    EXPECT_EQ(SendMessageA(fileBar, PBM_GETPOS, 0, 0), 65);
    EXPECT_EQ(SendMessageA(totalBar, PBM_GETPOS, 0, 0), 50);
    closeBuildProgress();
}

// A clock that never moves: after the first of everything nothing is ever due during the build.
uint64_t frozenClock() {
    return 1'000'000;
}

// Counts the list's scroll-into-view requests while it lives.
class ScrollRequestCounter {
  public:
    ScrollRequestCounter() {
        current = this;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, watch, nullptr, GetCurrentThreadId());
    }
    ~ScrollRequestCounter() {
        UnhookWindowsHookEx(hook_);
        current = nullptr;
    }
    ScrollRequestCounter(const ScrollRequestCounter&) = delete;
    ScrollRequestCounter& operator=(const ScrollRequestCounter&) = delete;
    int count = 0;

  private:
    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current && call->message == LVM_ENSUREVISIBLE &&
            call->hwnd == controlHandle(CONTROL_FILE_LIST))
            ++current->count;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline ScrollRequestCounter* current = nullptr;
    HHOOK hook_ = nullptr;
};

// Through the window, a build whose rows could be shown only when it ends still ends with
// every row filled in and the last one selected and wholly in view; the list was scrolled for
// the first row and for the rest together, not once per row.
TEST_F(GuiAdaptersTest, AFastBuildEndsWithEveryRowFilledAndTheLastOneShown) {
    test::ScratchFolder source;
    test::ScratchFolder output;
    constexpr int FILES = 40;
    for (int k = 0; k < FILES; ++k)
        source.write(std::to_string(100 + k) + ".txt",
                     test::proseBytes(100 + static_cast<size_t>(k), static_cast<unsigned>(k)));
    controller.useBuildClock(frozenClock);
    chooseFolder(source.path() + "\\");
    ASSERT_EQ(countRows(CONTROL_FILE_LIST), FILES);

    ScrollRequestCounter scrolls;
    script.saveAnswers.push_back(output.file("fast.bin"));
    pressHotSpot(CONTROL_BUILD);
    ASSERT_TRUE(test::fileExists(output.file("fast.bin")));
    ASSERT_TRUE(script.errors.empty());
    for (int row = 0; row < FILES; ++row) {
        SCOPED_TRACE(row);
        const int k = std::stoi(cellOf(row, COLUMN_NAME)) - 100;
        EXPECT_EQ(cellOf(row, COLUMN_ORIGINAL), std::to_string(100 + k));
        EXPECT_EQ(cellOf(row, COLUMN_CRC).size(), 8u);
    }
    EXPECT_EQ(selectedRows(), std::vector<int>{FILES - 1});
    EXPECT_TRUE(whollyVisible(FILES - 1));
    EXPECT_GE(scrolls.count, 1);
    EXPECT_LE(scrolls.count, 2);
}

} // namespace
} // namespace kelp
