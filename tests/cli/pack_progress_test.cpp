// kelp pack's progress line, driven by a clock the test moves: what each redraw shows, and
// that redraws come at most every 100 ms however often the build reports.
#include "cli/pack_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kelp::cli {
namespace {

using namespace std::chrono_literals;

// The time PackProgress sees, which moves only when a test adds to it. It is shared by the tests,
// so the fixture resets it before each one.
PackProgress::Clock::time_point fakeNow;
PackProgress::Clock::time_point readFakeClock() {
    return fakeNow;
}

// The progress line's stream, read back as the successive lines drawn ('\r'-separated).
class LineStream {
  public:
    LineStream() : file_(std::tmpfile()) {}
    ~LineStream() {
        // std::tmpfile returns null when it cannot create the file, and fclose must not be given
        // null. Closing also deletes the file.
        if (file_) std::fclose(file_);
    }
    std::FILE* get() const { return file_; }
    // Returns everything written so far, from the start, so each call also repeats earlier output.
    // The flush comes first because PackProgress may have left bytes in the stream's buffer.
    // Reading on to end of file puts the position back behind the last line, and C allows writing
    // straight after a read only there or after a seek, so drawing can go on after this call.
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string all;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, got);
        return all;
    }
    // The lines drawn, blank ones (the line cleared) left out.
    std::vector<std::string> drawn() const {
        std::vector<std::string> lines;
        std::string all = text(), line;
        // The extra '\r' ends the last line, which would otherwise stay in `line` and be lost.
        for (char c : all + '\r') {
            if (c != '\r') {
                line += c;
                continue;
            }
            if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
            line.clear();
        }
        return lines;
    }

  private:
    std::FILE* file_;
};

// Builds a plan from full paths, cutting at the last backslash, which stays with the folder:
// "deep\b.txt" gives folder "deep\" and name "b.txt". An entry's index is its position in the
// list, the number the tests pass to entryStarted.
BuildPlan planOf(const std::vector<std::pair<std::string, uint64_t>>& files) {
    BuildPlan plan;
    for (const auto& [path, size] : files) {
        CatalogueEntry entry;
        entry.index = static_cast<int32_t>(plan.entries.size());
        const size_t slash = path.rfind('\\');
        entry.folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
        entry.size = size;
        plan.entries.push_back(entry);
    }
    return plan;
}

class PackProgressTest : public ::testing::Test {
  protected:
    void SetUp() override { fakeNow = PackProgress::Clock::time_point{} + 1h; }
    LineStream line;
};

// The first three calls share one instant and yield a single line; each later call comes 150 ms
// after the one before and yields its own, five in all.
TEST_F(PackProgressTest, ShowsBytesOfAllAndTheFileInHand) {
    const BuildPlan plan = planOf({{"a.txt", 1024 * 1024}, {"deep\\b.txt", 3 * 1024 * 1024}});
    PackProgress progress(true, nullptr, line.get(), readFakeClock);
    progress.buildStarted(plan);
    progress.entryStarted(0);
    progress.fileProgress(50);
    fakeNow += 150ms;
    progress.fileProgress(100);
    fakeNow += 150ms;
    progress.entryFinished({0, EntryOutcome::RECORDED, nullptr, 0});
    fakeNow += 150ms;
    progress.entryStarted(1);
    fakeNow += 150ms;
    progress.fileProgress(50);

    const std::vector<std::string> drawn = line.drawn();
    ASSERT_EQ(drawn.size(), 5u) << line.text();
    EXPECT_EQ(drawn[0].rfind("kelp: 0% 0 B of 4.0 MiB", 0), 0u) << drawn[0];
    EXPECT_EQ(drawn[1].rfind("kelp: 25% 1.0 MiB of 4.0 MiB  a.txt", 0), 0u) << drawn[1];
    EXPECT_EQ(drawn[3].rfind("kelp: 25% 1.0 MiB of 4.0 MiB  deep\\b.txt", 0), 0u) << drawn[3];
    // The finished 1 MiB plus half of 3 MiB is 2.5 of 4 MiB, 62.5%, shown rounded down.
    EXPECT_EQ(drawn[4].rfind("kelp: 62% 2.5 MiB of 4.0 MiB  deep\\b.txt", 0), 0u) << drawn[4];
    // Lines are padded to a fixed width, so a shorter one covers all of the longer one before it.
    for (const std::string& shown : drawn) EXPECT_EQ(shown.size(), 79u) << shown;
}

TEST_F(PackProgressTest, RedrawsAtMostEveryTenthOfASecond) {
    const BuildPlan plan = planOf({{"big.bin", 100 * 1024 * 1024}});
    PackProgress progress(true, nullptr, line.get(), readFakeClock);
    progress.buildStarted(plan);
    progress.entryStarted(0);
    // A report every millisecond for one second: ten redraws, plus the first line.
    for (int ms = 1; ms <= 1000; ++ms) {
        fakeNow += 1ms;
        // The argument is a percentage of the file and stays the same for up to ten reports in a
        // row; the clock, not a new percentage, sets the redraws at 100, 200 and so on to 1000 ms.
        progress.fileProgress(ms / 10);
    }
    EXPECT_EQ(line.drawn().size(), 11u) << line.text();
}

TEST_F(PackProgressTest, RateAndTimeLeftAfterTheFirstSecond) {
    const BuildPlan plan = planOf({{"big.bin", 40 * 1024 * 1024}});
    PackProgress progress(true, nullptr, line.get(), readFakeClock);
    progress.buildStarted(plan);
    progress.entryStarted(0);
    fakeNow += 500ms;
    progress.fileProgress(10);
    EXPECT_EQ(line.drawn().back().find("/s"), std::string::npos) << line.drawn().back();
    fakeNow += 1500ms;
    progress.fileProgress(25); // 10 MiB in 2 s: 5 MiB/s, 30 MiB to go
    // The rate is the average since the start. Taken from the last report alone, 6 MiB in 1.5 s,
    // it would be 4.0 MiB/s.
    EXPECT_EQ(line.drawn().back().rfind("kelp: 25% 10.0 MiB of 40.0 MiB, 5.0 MiB/s, 0:06 left", 0),
              0u)
        << line.drawn().back();
}

// The path has 134 characters, too many for a 79-column line, so its front is replaced by "..."
// and the file name at its end stays readable.
TEST_F(PackProgressTest, ALongNameGivesWayFromItsStart) {
    const std::string folder(120, 'f');
    const BuildPlan plan = planOf({{folder + "\\last-part.txt", 1000}});
    PackProgress progress(true, nullptr, line.get(), readFakeClock);
    progress.buildStarted(plan);
    fakeNow += 150ms;
    progress.entryStarted(0);
    const std::string shown = line.drawn().back();
    EXPECT_EQ(shown.size(), 79u);
    EXPECT_NE(shown.find("  ...f"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 14), "\\last-part.txt") << shown;
}

TEST_F(PackProgressTest, NamedFilesClearTheLineAndNothingIsDrawnWhenHidden) {
    const BuildPlan plan = planOf({{"a.txt", 10}, {"b.txt", 10}});
    LineStream names;
    PackageEntry record;
    {
        // The inner block destroys the progress object before its output is read, since finish()
        // is not called here.
        PackProgress progress(true, names.get(), line.get(), readFakeClock);
        progress.buildStarted(plan);
        progress.entryStarted(0);
        progress.entryFinished({0, EntryOutcome::RECORDED, &record, 0});
        progress.entryStarted(1);
        progress.entryFinished({1, EntryOutcome::CANNOT_OPEN, nullptr, 0});
    }
    // Only the file that went in is named; the line was cleared before it and at the end.
    EXPECT_EQ(names.text(), "a.txt\n");
    const std::string text = line.text();
    // A clearing is 81 characters: '\r', 79 spaces over the old line, and '\r' to return to the
    // first column.
    EXPECT_EQ(text.substr(text.size() - 81), "\r" + std::string(79, ' ') + "\r");

    LineStream hidden;
    PackProgress quiet(false, nullptr, hidden.get(), readFakeClock);
    quiet.buildStarted(plan);
    quiet.entryStarted(0);
    quiet.finish();
    EXPECT_EQ(hidden.text(), "");
}

} // namespace
} // namespace kelp::cli
