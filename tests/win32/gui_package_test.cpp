// The package the program builds: byte for byte the one `kelp pack` makes from the same
// folder, level, sub-folder setting and password, and what a cancel through the progress
// window's close box leaves in it.
#include "kelp_creator_fixture.h"

#include "cli/commands.h"
#include "core/package_reader.h"
#include "core/processors.h"
#include "ui/progress_window.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>

namespace kelp {
namespace {

using test::fileExists;
using test::readFile;

class GuiPackageTest : public test::ControllerFixture {
  protected:
    // Sets the main window as the user would: sub-folder box, level, encryption and password.
    void setUpWindow(bool subFolders, int level, const std::optional<std::string>& password) {
        if (!subFolders) click(CONTROL_SUB_FOLDERS); // no folder yet: it only flips
        ASSERT_EQ(getControlState(CONTROL_SUB_FOLDERS), subFolders ? 1 : 0);
        SendMessageA(controlHandle(CONTROL_LEVEL), TBM_SETPOS, TRUE, level);
        if (password) {
            click(CONTROL_ENCRYPT);
            for (char c : *password)
                PostMessageA(controlHandle(CONTROL_PASSWORD), WM_CHAR,
                             static_cast<unsigned char>(c), 1);
            runUntilIdle();
            ASSERT_EQ(getControlText(CONTROL_PASSWORD), *password);
        }
    }

    // The package built through the main window and the build hot-spot.
    std::string buildThroughTheWindow(const std::string& destination) {
        chooseFolder(source.path() + "\\");
        script.saveAnswers.push_back(destination);
        pressHotSpot(CONTROL_BUILD);
        return readFile(destination);
    }

    test::ScratchFolder source;
    test::ScratchFolder output;
};

TEST_F(GuiPackageTest, IsTheSamePackageAsKelpPackMakes) {
    struct Case {
        const char* name;
        bool subFolders;
        int level;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"level 9 with sub-folders", true, 9, std::nullopt},
        {"level 0 top level only", false, 0, std::nullopt},
        {"level 5 enciphered", true, 5, "salt marsh 7"},
        // Typed as the code page's characters; kelp reads a password file's bytes as they are.
        {"level 5 enciphered beyond ASCII", true, 5, "caf\xE9 r\xE9sum\xE9 \xA9"},
    };
    source.write("readme.txt", test::proseBytes(20000));
    source.write("empty.txt", "");
    source.write("noise.bin", test::noiseBytes(3000));
    source.write("notes\\tides.txt", test::proseBytes(7000, 5));
    source.write("notes\\deep\\frond.csv", test::proseBytes(300, 9));
    output.write("password.txt", "");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setUpWindow(c.subFolders, c.level, c.password);
        const std::string gui = buildThroughTheWindow(output.file("gui.bin"));

        cli::PackOptions options;
        options.folder = source.path();
        options.output = output.file("cli.bin");
        options.level = c.level;
        options.noSubFolders = !c.subFolders;
        options.quiet = true;
        if (c.password) {
            output.write("password.txt", *c.password + "\n");
            options.password.passwordFile = output.file("password.txt");
        }
        ASSERT_EQ(cli::runPack(options), 0);
        const std::string cli = readFile(output.file("cli.bin"));

        PackageProblem problem;
        auto reader = PackageReader::openFile(output.file("gui.bin"), problem);
        ASSERT_TRUE(reader) << problem.message;
        EXPECT_EQ(reader->entries().size(), c.subFolders ? 5u : 3u);
        EXPECT_EQ(gui.size(), cli.size());
        EXPECT_TRUE(gui == cli) << "the two packages differ";
        if (c.password) {
            // Deciphered with the password, an entry checks out; with another it does not.
            const auto entry = reader->find("", "readme.txt");
            ASSERT_TRUE(entry);
            EntryData data;
            EXPECT_EQ(reader->extract(*entry, c.password, data), EntryError::NONE);
            EXPECT_EQ(data.view(), test::proseBytes(20000));
            EXPECT_NE(reader->extract(*entry, std::string("salt marsh 8"), data), EntryError::NONE);
        }
    }
}

// The threads this process had when it began, and at the overall bar's first move past 0,
// which comes once the build has begun its first entries and long before it ends. (Each
// count asks the system for a list of every thread.)
class ThreadWatch {
  public:
    ThreadWatch() : before_(threadCount()) {
        current = this;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, watch, nullptr, GetCurrentThreadId());
    }
    ~ThreadWatch() {
        UnhookWindowsHookEx(hook_);
        current = nullptr;
    }
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;
    int before() const { return before_; }
    int during() const { return during_; }

  private:
    static int threadCount() {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return -1;
        THREADENTRY32 thread{};
        thread.dwSize = sizeof thread;
        int count = 0;
        for (BOOL more = Thread32First(snapshot, &thread); more;
             more = Thread32Next(snapshot, &thread))
            count += thread.th32OwnerProcessID == GetCurrentProcessId();
        CloseHandle(snapshot);
        return count;
    }
    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current && current->during_ < 0 && call->message == PBM_SETPOS &&
            call->wParam > 0 && call->hwnd == controlHandle(PROGRESS_TOTAL_BAR))
            current->during_ = threadCount();
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline ThreadWatch* current = nullptr;
    int before_;
    int during_ = -1;
    HHOOK hook_ = nullptr;
};

// With several jobs, a folder with files worth a worker (from 64 KiB on) packs on worker
// threads, a folder of small files on the window's thread alone; either way into the package
// kelp pack makes on one thread.
TEST_F(GuiPackageTest, FilesWorthAWorkerPackOnSeveralThreadsIntoTheSamePackage) {
    const struct {
        const char* name;
        int largeFiles;
        std::optional<std::string> password;
    } cases[] = {
        {"large files", 3, std::nullopt},
        {"large files enciphered", 3, "salt marsh 7"},
        {"small files only", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        controller.useBuildJobs(std::max(3u, usableProcessors()));
        test::ScratchFolder folder;
        for (int k = 0; k < c.largeFiles; ++k)
            folder.write("maps\\map" + std::to_string(k) + ".txt",
                         test::proseBytes(66000 + 9000 * static_cast<size_t>(k), 30u + k));
        if (c.largeFiles) folder.write("noise.bin", test::noiseBytes(80000));
        for (int k = 0; k < 30; ++k)
            folder.write("notes\\note" + std::to_string(k) + ".txt",
                         test::proseBytes(300 + 37 * static_cast<size_t>(k), 60u + k));
        folder.write("empty.txt", "");
        setUpWindow(true, 9, c.password);
        chooseFolder(folder.path() + "\\");
        const std::string destination = output.file("jobs.bin");
        script.saveAnswers.push_back(destination);
        std::optional<ThreadWatch> threads(std::in_place);
        pressHotSpot(CONTROL_BUILD);
        ASSERT_TRUE(script.errors.empty()) << script.errors[0].text;
        if (c.largeFiles)
            EXPECT_GE(threads->during(), threads->before() + 2) << "packed on workers";
        else
            EXPECT_EQ(threads->during(), threads->before()) << "packed on the window's thread";
        threads.reset();

        cli::PackOptions options;
        options.folder = folder.path();
        options.output = output.file("cli.bin");
        options.level = 9;
        options.jobs = 1;
        options.quiet = true;
        if (c.password) {
            output.write("password.txt", *c.password + "\n");
            options.password.passwordFile = output.file("password.txt");
        }
        ASSERT_EQ(cli::runPack(options), 0);
        const std::string gui = readFile(destination);
        EXPECT_FALSE(gui.empty());
        EXPECT_TRUE(gui == readFile(output.file("cli.bin"))) << "the two packages differ";
    }
}

// A file more than MAX_PATH (260 characters) deep, beside a shallow one: the list shows it
// with its whole folder, as itself (the folders' names go beyond ASCII, within cp1252: see
// scripts/test-wine), and the window's build packs it, into the package kelp pack makes.
TEST_F(GuiPackageTest, AFileDeeperThanMaxPathIsListedAndPacked) {
    ASSERT_EQ(GetACP(), 1252u) << "scripts/test-wine runs Wine under LANG=C.UTF-8";
    std::string deep;
    for (int k = 0; k < 6; ++k)
        deep += "r\u00e9cif " + std::to_string(k) + " " + std::string(40, 'k') + "\\";
    const std::string bytes = test::proseBytes(6000, 4);
    source.write("shallow.txt", test::proseBytes(800));
    source.write(deep + "frond.txt", bytes);
    ASSERT_GT(deep.size(), size_t{MAX_PATH});
    ASSERT_EQ(readFile(source.file(deep + "frond.txt")), bytes);

    setUpWindow(true, 9, std::nullopt);
    chooseFolder(source.path() + "\\");
    ASSERT_EQ(countRows(CONTROL_FILE_LIST), 2);
    const std::vector<std::string> names = column(0);
    const auto found = std::find(names.begin(), names.end(), "frond.txt");
    ASSERT_NE(found, names.end());
    const int row = static_cast<int>(found - names.begin());
    EXPECT_EQ(getCellText(CONTROL_FILE_LIST, row, 1), deep);
    EXPECT_TRUE(test::wideCellOf(controlHandle(CONTROL_FILE_LIST), row, 1) == test::wideOf(deep))
        << "shown as itself";

    const std::string destination = output.file("deep.bin");
    script.saveAnswers.push_back(destination);
    pressHotSpot(CONTROL_BUILD);
    ASSERT_TRUE(script.errors.empty()) << script.errors[0].text;
    EXPECT_EQ(getCellText(CONTROL_FILE_LIST, row, 2), std::to_string(bytes.size()));
    PackageProblem problem;
    auto reader = PackageReader::openFile(destination, problem);
    ASSERT_TRUE(reader) << problem.message;
    EXPECT_EQ(reader->entries().size(), 2u);
    const auto entry = reader->find(deep, "frond.txt");
    ASSERT_TRUE(entry);
    EntryData data;
    EXPECT_EQ(reader->extract(*entry, std::nullopt, data), EntryError::NONE);
    EXPECT_TRUE(data.view() == bytes);

    cli::PackOptions options;
    options.folder = source.path();
    options.output = output.file("cli.bin");
    options.level = 9;
    options.quiet = true;
    ASSERT_EQ(cli::runPack(options), 0);
    EXPECT_TRUE(readFile(destination) == readFile(output.file("cli.bin")))
        << "the two packages differ";
}

// Asks the progress window to stop, by its close box or by Escape, at a chosen moment of the
// build: when the window is shown (the builder drains that before the first file), or when the
// file bar first stands between 0 and 100 inside a file being packed. The fixture's stepping
// clock makes the observer take an event at every report, so the request is taken by the
// report that moved the bar, whatever the compressor's speed, while most of the file is left.
class StopUser {
  public:
    enum class Moment { WHEN_SHOWN, WHILE_PACKING };
    enum class Way { CLOSE_BOX, ESCAPE };
    StopUser(Moment moment, Way way) : moment_(moment), way_(way) {
        current = this;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, watch, nullptr, GetCurrentThreadId());
    }
    ~StopUser() {
        UnhookWindowsHookEx(hook_);
        current = nullptr;
    }
    StopUser(const StopUser&) = delete;
    StopUser& operator=(const StopUser&) = delete;
    bool clicked() const { return clicked_; }

  private:
    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current && !current->clicked_) current->look(*call);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    void look(const CWPSTRUCT& call) {
        HWND progress = windowHandle(PROGRESS_WINDOW);
        if (!progress) return;
        const bool due = moment_ == Moment::WHEN_SHOWN
                             ? call.hwnd == progress && call.message == WM_SHOWWINDOW && call.wParam
                             : call.message == PBM_SETPOS && GetParent(call.hwnd) == progress &&
                                   GetDlgCtrlID(call.hwnd) == PROGRESS_FILE_BAR &&
                                   call.wParam > 0 && call.wParam < 100;
        if (!due) return;
        clicked_ = true;
        if (way_ == Way::CLOSE_BOX)
            PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            PostMessageA(GetFocus() ? GetFocus() : progress, WM_KEYDOWN, VK_ESCAPE, 1);
    }
    static inline StopUser* current = nullptr;
    Moment moment_;
    Way way_;
    HHOOK hook_ = nullptr;
    bool clicked_ = false;
};

// The close box or Escape stops a build only while a file is packed, and a stopped build
// leaves the destination as it was.
TEST_F(GuiPackageTest, TheProgressWindowsCloseBoxOrEscapeCancelsOnlyWhileAFileIsPacked) {
    const std::string big = test::proseBytes(1 << 18);
    for (const char* name : {"a1.txt", "a2.txt", "big.txt", "c1.txt", "c2.txt"})
        // The small ones are coded in fewer steps than the compressor reports after.
        source.write(name, name == std::string("big.txt") ? big : test::proseBytes(60));

    using Moment = StopUser::Moment;
    using Way = StopUser::Way;
    // The moment while packing needs the big file in the compressor when the build waits for
    // it: on one thread it always is, but with several jobs another thread may have packed it
    // while the rows before it were shown, and that moment never comes. How a build on
    // several threads ends after a stop is the builder's (tests/core), what the window shows
    // of it the observer's (gui_adapters_test).
    const unsigned many = std::max(2u, usableProcessors());
    struct Case {
        const char* name;
        Moment moment;
        Way way;
        bool cancels;
        unsigned jobs;
    };
    const Case cases[] = {
        {"close box between files: discarded", Moment::WHEN_SHOWN, Way::CLOSE_BOX, false, 1},
        {"close box while packing: cancels", Moment::WHILE_PACKING, Way::CLOSE_BOX, true, 1},
        {"Escape between files: discarded", Moment::WHEN_SHOWN, Way::ESCAPE, false, 1},
        {"Escape while packing: cancels", Moment::WHILE_PACKING, Way::ESCAPE, true, 1},
        {"close box between files, many jobs: discarded", Moment::WHEN_SHOWN, Way::CLOSE_BOX, false,
         many},
        {"Escape between files, many jobs: discarded", Moment::WHEN_SHOWN, Way::ESCAPE, false,
         many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        controller.useBuildJobs(c.jobs);
        chooseFolder(source.path() + "\\");
        const std::vector<std::string> names = column(0);
        const size_t bigRow = std::find(names.begin(), names.end(), "big.txt") - names.begin();
        ASSERT_LT(bigRow + 1, names.size()) << "a file must come after the big one";

        StopUser user(c.moment, c.way);
        output.write("cancel.bin", "previous package");
        script.saveAnswers.push_back(output.file("cancel.bin"));
        pressHotSpot(CONTROL_BUILD);
        ASSERT_TRUE(user.clicked());
        EXPECT_EQ(windowHandle(PROGRESS_WINDOW), nullptr) << "closed when the build ended";
        EXPECT_TRUE(script.errors.empty()) << "a cancel is no failure to report";
        EXPECT_FALSE(fileExists(temporary.file("Kelp.bin")));
        EXPECT_FALSE(fileExists(temporary.file("tmppackage.dat")));

        const std::vector<std::string> rowsOriginal = column(2);
        if (!c.cancels) {
            PackageProblem problem;
            auto reader = PackageReader::openFile(output.file("cancel.bin"), problem);
            ASSERT_TRUE(reader) << problem.message;
            EXPECT_EQ(reader->entries().size(), names.size());
            continue;
        }
        // The destination stays as it was; the rows show how far the build came: the files
        // up to the big one, which the compressor gave up and stored unchanged.
        EXPECT_EQ(readFile(output.file("cancel.bin")), "previous package");
        for (size_t row = 0; row < bigRow; ++row)
            EXPECT_NE(rowsOriginal[row], "") << names[row] << " was packed";
        EXPECT_EQ(rowsOriginal[bigRow], std::to_string(big.size()));
        EXPECT_EQ(getCellText(CONTROL_FILE_LIST, static_cast<int>(bigRow), 3), "0");
        for (size_t row = bigRow + 1; row < names.size(); ++row)
            EXPECT_EQ(rowsOriginal[row], "") << names[row] << " was not reached";
    }
}

} // namespace
} // namespace kelp
