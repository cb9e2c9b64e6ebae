// The About window: how openAboutWindow builds it, and the About request run from the main
// loop: modal and on top with its title and text, ended by its close box or its link, and
// the main window enabled and in front afterwards.
//
// While the About loop runs, the test acts as the user from inside it: a hook notices the
// window being shown and posts a message to a helper window, which the About loop's own
// waitEvent dispatches. Its handler notes what is on screen and then clicks or closes.
#include "kelp_creator_fixture.h"

#include "skin/hot_spots.h"
#include "toolkit_test_support.h"
#include "ui/about_settings.h"
#include "ui/about_window.h"

#include <functional>

namespace kelp {
namespace {

using test::childrenOf;
using test::clientRect;
using test::mouseInput;
using test::styleOf;
using test::textOf;
using test::windowRect;

constexpr UINT VISIT_MESSAGE = WM_APP + 1;
constexpr UINT LATER_MESSAGE = WM_APP + 2; // for a second step, after the loop took more

// What the user sees while the About window is open.
struct Seen {
    bool shown = false;
    bool visible = false;
    bool topmost = false;
    bool mainEnabled = true;
    std::string title, text, link;
    RECT about{}, main{};
};

class AboutWindowTest : public test::ControllerFixture {
  protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        current = this;
        WNDCLASSA helperClass{};
        helperClass.lpfnWndProc = helperProcedure;
        helperClass.hInstance = GetModuleHandleA(nullptr);
        helperClass.lpszClassName = "AboutVisitHelper";
        RegisterClassA(&helperClass);
        helper = CreateWindowA("AboutVisitHelper", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               helperClass.hInstance, nullptr);
        ASSERT_NE(helper, nullptr);
        hook = SetWindowsHookExA(WH_CALLWNDPROC, watchShowing, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
    }
    void TearDown() override {
        UnhookWindowsHookEx(hook);
        DestroyWindow(helper);
        current = nullptr;
        ControllerFixture::TearDown();
    }

    // Opens the About window with the hot-spot; `act` runs once it is on screen.
    // Without `open`, by a press on the hot-spot.
    void visitAbout(std::function<void(HWND about)> act, std::function<void()> open = nullptr) {
        this->act = std::move(act);
        if (open)
            open();
        else
            pressHotSpot(CONTROL_ABOUT);
        ASSERT_TRUE(seen.shown) << "the About window was never shown";
    }

    static LRESULT CALLBACK watchShowing(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current && call->message == WM_SHOWWINDOW && call->wParam &&
            call->hwnd == windowHandle(ABOUT_WINDOW))
            PostMessageA(current->helper, VISIT_MESSAGE, 0, 0);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static LRESULT CALLBACK helperProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
        if (message == VISIT_MESSAGE && current) {
            current->noteWhatIsSeen();
            if (current->act) current->act(windowHandle(ABOUT_WINDOW));
            return 0;
        }
        if (message == LATER_MESSAGE && current) {
            if (current->later) current->later(windowHandle(ABOUT_WINDOW));
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void noteWhatIsSeen() {
        HWND about = windowHandle(ABOUT_WINDOW);
        seen.shown = true;
        seen.visible = IsWindowVisible(about);
        seen.topmost = GetWindowLongPtrA(about, GWL_EXSTYLE) & WS_EX_TOPMOST;
        seen.mainEnabled = IsWindowEnabled(main);
        seen.title = textOf(about);
        seen.text = getControlText(CONTROL_ABOUT_TEXT);
        seen.link = textOf(controlHandle(CONTROL_ABOUT_LINK));
        seen.about = windowRect(about);
        seen.main = windowRect(main);
    }

    void expectMainWindowBack() {
        EXPECT_EQ(windowHandle(ABOUT_WINDOW), nullptr);
        EXPECT_TRUE(IsWindowEnabled(main));
        EXPECT_EQ(GetForegroundWindow(), main);
        EXPECT_EQ(GetFocus(), controlHandle(CONTROL_LEVEL)) << "the focus is back where it was";
        EXPECT_FALSE(controller.quitRequested());
    }

    static inline AboutWindowTest* current = nullptr;
    HWND helper = nullptr;
    HHOOK hook = nullptr;
    std::function<void(HWND)> act, later;
    Seen seen;
};

TEST_F(AboutWindowTest, IsBuiltHiddenWithItsFramePictureTextAndLink) {
    HWND about = openAboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(windowHandle(ABOUT_WINDOW), about);
    EXPECT_FALSE(IsWindowVisible(about));
    EXPECT_EQ(textOf(about), "");
    EXPECT_EQ(clientRect(about).right, 307);
    EXPECT_EQ(clientRect(about).bottom, 142);
    const DWORD style = styleOf(about);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), DWORD{WS_CAPTION | WS_SYSMENU});
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);

    struct Expected {
        int control;
        const char* className;
        RECT place; // x, y, width, height
        std::string text;
    };
    const Expected expected[] = {
        {16, "Button", {5, 0, 295, 135}, ""},
        {17, "Static", {10, 15, 32, 32}, ""},
        {18, "Static", {45, 15, 245, 100}, ""},
        {19, "Static", {90, 115, 155, 15}, MAKER_WEB_ADDRESS},
    };
    const std::vector<HWND> children = childrenOf(about);
    ASSERT_EQ(children.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.control);
        HWND control = controlHandle(e.control);
        ASSERT_EQ(control, children[i]) << "creation order";
        test::expectControl(control, e.control, e.className, e.place);
        EXPECT_EQ(textOf(control), e.text);
    }
    EXPECT_EQ(styleOf(controlHandle(16)) & BS_TYPEMASK, DWORD{BS_GROUPBOX});
    EXPECT_EQ(styleOf(controlHandle(18)) & SS_TYPEMASK, DWORD{SS_CENTER});
    EXPECT_EQ(
        reinterpret_cast<HANDLE>(SendMessageA(controlHandle(17), STM_GETIMAGE, IMAGE_ICON, 0)),
        imageHandle(6));
    closeWindow(ABOUT_WINDOW);
}

TEST_F(AboutWindowTest, ItsTextIsFourParagraphsNamingTheProgramItsMakerAndItsAuthors) {
    const std::string text = aboutText();
    std::vector<std::string> paragraphs;
    for (size_t from = 0;;) {
        const size_t to = text.find("\r\n\r\n", from);
        paragraphs.push_back(text.substr(from, to - from));
        if (to == std::string::npos) break;
        from = to + 4;
    }
    ASSERT_EQ(paragraphs.size(), 4u);
    EXPECT_EQ(paragraphs[0], "Kelp Creator - Secure Resource Packer");
    EXPECT_NE(paragraphs[1].find("Copper Fern Industries"), std::string::npos);
    EXPECT_NE(paragraphs[2].find("the Kelp Creator team"), std::string::npos);
    for (const std::string& paragraph : paragraphs) {
        EXPECT_FALSE(paragraph.empty());
        EXPECT_EQ(paragraph.find_first_of("\r\n"), std::string::npos) << paragraph;
    }
    EXPECT_EQ(std::string(MAKER_WEB_ADDRESS).rfind("https://example.com/", 0), 0u);
}

TEST_F(AboutWindowTest, OpensModalOnTopAndItsCloseBoxEndsIt) {
    visitAbout([](HWND about) { PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.topmost);
    EXPECT_FALSE(seen.mainEnabled) << "modal";
    EXPECT_EQ(seen.title, "About v3.1");
    EXPECT_EQ(seen.text, aboutText());
    EXPECT_EQ(seen.link, MAKER_WEB_ADDRESS);
    // Centred over the main window.
    const LONG width = seen.about.right - seen.about.left;
    const LONG height = seen.about.bottom - seen.about.top;
    EXPECT_NEAR(seen.about.left, (seen.main.left + seen.main.right) / 2 - width / 2, 1);
    EXPECT_NEAR(seen.about.top, (seen.main.top + seen.main.bottom) / 2 - height / 2, 1);

    EXPECT_TRUE(script.openedPages.empty()) << "the close box opens nothing";
    expectMainWindowBack();
}

TEST_F(AboutWindowTest, F1OpensItAndEscapeEndsIt) {
    visitAbout(
        [](HWND about) { PostMessageA(GetFocus() ? GetFocus() : about, WM_KEYDOWN, VK_ESCAPE, 1); },
        [this] {
            focusControl(CONTROL_LEVEL);
            test::withKeyPressed(VK_F1, {}, [&] { runUntilIdle(); });
        });
    EXPECT_TRUE(seen.visible);
    EXPECT_FALSE(seen.mainEnabled) << "modal";
    EXPECT_TRUE(script.openedPages.empty());
    expectMainWindowBack();
}

TEST_F(AboutWindowTest, ItsLinkOpensTheMakersPageAndEndsIt) {
    visitAbout([this](HWND) {
        HWND link = controlHandle(CONTROL_ABOUT_LINK);
        mouseInput(link, 10, 5, MOUSEEVENTF_LEFTDOWN);
        mouseInput(link, 10, 5, MOUSEEVENTF_LEFTUP);
    });
    EXPECT_EQ(script.openedPages, std::vector<std::string>{MAKER_WEB_ADDRESS});
    expectMainWindowBack();
}

TEST_F(AboutWindowTest, WhileItIsOpenTheMainWindowsPressesAndCloseRequestsAreIgnored) {
    std::vector<int32_t> litWhileOpen;
    // The pointer onto the quit hot-spot, a press there and a close request of the main window;
    // once the loop has taken them, a look at the hot-spots and then the close box.
    later = [&](HWND about) {
        for (const HotSpot& spot : hotSpotRegistry())
            litWhileOpen.push_back(spot.lit);
        PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0);
    };
    visitAbout([&](HWND) {
        const POINT quit = screenPointOf(controlHandle(CONTROL_QUIT), 5, 5);
        SetCursorPos(quit.x, quit.y);
        PostMessageA(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(550, 20));
        PostMessageA(main, WM_CLOSE, 0, 0);
        PostMessageA(helper, LATER_MESSAGE, 0, 0);
    });
    parkPointer();
    // As the press on About left them: the pointer over the quit knob lit nothing.
    EXPECT_EQ(litWhileOpen, (std::vector<int32_t>{0, 1, 0}));
    expectMainWindowBack();
    EXPECT_TRUE(IsWindow(main));
}

} // namespace
} // namespace kelp
