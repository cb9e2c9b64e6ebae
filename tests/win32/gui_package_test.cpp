// The package the program builds: byte for byte the one `kelp pack` makes from the same
// folder, level, sub-folder setting and password, and what a cancel through the progress
// window's close box leaves in it.
#include "kelp_creator_fixture.h"

#include "cli/commands.h"
#include "core/package_reader.h"
#include "ui/progress_window.h"

#include <commctrl.h>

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
    struct Case {
        const char* name;
        Moment moment;
        Way way;
        bool cancels;
    };
    const Case cases[] = {
        {"close box between files: discarded", Moment::WHEN_SHOWN, Way::CLOSE_BOX, false},
        {"close box while packing: cancels", Moment::WHILE_PACKING, Way::CLOSE_BOX, true},
        {"Escape between files: discarded", Moment::WHEN_SHOWN, Way::ESCAPE, false},
        {"Escape while packing: cancels", Moment::WHILE_PACKING, Way::ESCAPE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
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
