// The control colour scheme: what the colour messages answer for registered and unregistered
// controls, replacement of a record and its brushes, and what the controls then paint.
#include "skin/skin_engine.h"

#include "toolkit_test_support.h"

namespace kelp {
namespace {

using test::drainEvents;
using test::PrintedWindow;

// Most tests send the colour messages to a window whose callback is mainWindowCallback, then check
// two results: the brush returned and the state left in the device context. Four of the five
// controls are registered through setControlColours, and the tests rely on exactly four records in
// registration order. The last tests look at pixels instead, first in printed controls and then on
// the screen itself. initSkinEngine runs before and after each test, so that each starts from its
// own registrations.
KELP_TOOLKIT_TEST_ENVIRONMENT();

constexpr COLORREF WHITE = 0xFFFFFF;
// A COLORREF holds blue, green and red from high byte to low, so full green and red with no blue
// is yellow.
constexpr COLORREF YELLOW = 0x00FFFF;
constexpr COLORREF GREY = 0x808080;
// Differs from every registered text colour, so a device context nobody touched can be told from
// one that was answered.
constexpr COLORREF STARTING_TEXT = 0x123456;

enum : int { LABEL = 3, FOLDER = 4, SUB_FOLDERS = 5, PASSWORD = 8, FACE_BOX = 9 };

class ColourSchemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initSkinEngine();
        window = openWindow(1, 40, 40, 400, 200, WS_POPUP, "colours");
        ASSERT_NE(window, nullptr);
        // The create calls below name no parent window, so the window has to be chosen here first.
        ASSERT_EQ(beginControls(window), window);
        createText(LABEL, 10, 10, 100, 16, "Use Folder:");
        setControlColours(LABEL, WHITE, BACK_TRANSPARENT);
        createStringField(FOLDER, 10, 30, 200, 20, "C:\\Games\\Kelp", FIELD_READ_ONLY);
        // The last argument takes either a colour or one of the BACK_ markers, hence the cast to a
        // signed type. This is the second registration, so tests find it at index 1.
        setControlColours(FOLDER, YELLOW, static_cast<int32_t>(GREY));
        createCheckBox(SUB_FOLDERS, 10, 60, 150, 16, "Include Sub Folders");
        setControlColours(SUB_FOLDERS, WHITE, BACK_TRANSPARENT);
        createCheckBox(FACE_BOX, 10, 80, 150, 16, "Encrypt Kelp");
        setControlColours(FACE_BOX, WHITE, BACK_BUTTON_FACE);
        // Left without colours on purpose: this is the unregistered control of the tests.
        createStringField(PASSWORD, 10, 100, 150, 20, "", FIELD_PASSWORD);
        setWindowCallback(mainWindowCallback);
        // A memory device context serves only to hold colours and mode; nothing is drawn into it.
        dc = CreateCompatibleDC(nullptr);
        drainEvents();
    }
    void TearDown() override {
        DeleteDC(dc);
        test::closeTestWindows();
        initSkinEngine();
    }
    // A device context as a control hands it over: some other colours and opaque.
    HDC freshDc() {
        // Reset before every question, so that what is read afterwards was set by that one message
        // and not by an earlier one.
        SetTextColor(dc, STARTING_TEXT);
        SetBkColor(dc, 0x654321);
        SetBkMode(dc, OPAQUE);
        return dc;
    }
    LRESULT ask(UINT message, int control) {
        // SendMessageA returns only after the window has answered, so dc already holds the
        // answer's colours and mode when the caller looks. The result is the brush handle, which
        // the caller must not delete.
        return SendMessageA(window, message, reinterpret_cast<WPARAM>(freshDc()),
                            reinterpret_cast<LPARAM>(controlHandle(control)));
    }
    HWND window = nullptr;
    HDC dc = nullptr;
};

// The colour of a solid brush, or CLR_INVALID when it is not one.
COLORREF solidColour(LRESULT brush) {
    LOGBRUSH logical{};
    // GetObjectA returns 0 for a handle that is not a live object. The null brush is live but not
    // solid, so it gives CLR_INVALID as well.
    if (!GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof logical, &logical) ||
        logical.lbStyle != BS_SOLID)
        return CLR_INVALID;
    return logical.lbColor;
}

TEST_F(ColourSchemeTest, RegisteredControlsAnswerTheColourMessages) {
    const LRESULT nullBrush = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    struct Case {
        const char* name;
        int control;
        COLORREF text;
        int mode;
        COLORREF brush; // CLR_INVALID: the null brush
    };
    const Case cases[] = {
        {"transparent label", LABEL, WHITE, TRANSPARENT, CLR_INVALID},
        {"grey field", FOLDER, YELLOW, OPAQUE, GREY},
        {"transparent check box", SUB_FOLDERS, WHITE, TRANSPARENT, CLR_INVALID},
        {"button face", FACE_BOX, WHITE, TRANSPARENT, GetSysColor(COLOR_BTNFACE)},
    };
    // A read-only edit field asks with the static message, not the edit one. Each control is
    // therefore tried with all three messages and must give the same answer.
    for (UINT message : {WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", message " << message);
            const LRESULT answer = ask(message, c.control);
            // The handle itself is compared here, because solidColour gives CLR_INVALID for a dead
            // handle too and could not tell the null brush from a failure.
            if (c.brush == CLR_INVALID) {
                EXPECT_EQ(answer, nullBrush);
            } else {
                EXPECT_EQ(solidColour(answer), c.brush);
            }
            EXPECT_EQ(GetTextColor(dc), c.text);
            EXPECT_EQ(GetBkMode(dc), c.mode);
            // The background colour matters only in opaque mode. The button face case returns a
            // solid brush yet keeps the text transparent, so it is not checked here.
            if (c.mode == OPAQUE) {
                EXPECT_EQ(GetBkColor(dc), c.brush);
            }
        }
    }
}

TEST_F(ColourSchemeTest, AnswersComeFromBrushesMadeAtRegistration) {
    // The same handle twice means that no brush is made per message; one made for each repaint
    // would use up GDI objects.
    const LRESULT first = ask(WM_CTLCOLORSTATIC, FOLDER);
    EXPECT_EQ(ask(WM_CTLCOLORSTATIC, FOLDER), first);
    const ControlColours& record = controlColourRegistry()[1];
    ASSERT_EQ(record.control, FOLDER);
    EXPECT_EQ(reinterpret_cast<LRESULT>(record.backBrush.get()), first);
    // The face brush exists even in a record whose background is a plain colour.
    EXPECT_EQ(solidColour(reinterpret_cast<LRESULT>(record.faceBrush.get())),
              GetSysColor(COLOR_BTNFACE));
}

TEST_F(ColourSchemeTest, UnregisteredControlsGetTheDefault) {
    EXPECT_EQ(pickControlColours(controlHandle(PASSWORD), freshDc()), CALLBACK_DEFAULT);
    EXPECT_EQ(GetTextColor(dc), STARTING_TEXT);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    // The window itself is no registered control, so it is refused just like the password field.
    EXPECT_EQ(pickControlColours(window, freshDc()), CALLBACK_DEFAULT);
    EXPECT_EQ(mainWindowCallback(window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(freshDc()),
                                 reinterpret_cast<LPARAM>(controlHandle(PASSWORD))),
              CALLBACK_DEFAULT);
    // Through the window, the toolkit and the system answer with a brush of their own.
    const LRESULT system = ask(WM_CTLCOLOREDIT, PASSWORD);
    for (const ControlColours& record : controlColourRegistry()) {
        EXPECT_NE(system, reinterpret_cast<LRESULT>(record.backBrush.get()));
        EXPECT_NE(system, reinterpret_cast<LRESULT>(record.faceBrush.get()));
    }
}

TEST_F(ColourSchemeTest, OtherMessagesAreLeftToTheToolkit) {
    for (UINT message : {WM_CTLCOLORBTN, WM_CTLCOLORDLG, WM_CTLCOLORSCROLLBAR, WM_CTLCOLORMSGBOX,
                         WM_PAINT, WM_ERASEBKGND}) {
        SCOPED_TRACE(message);
        // The callback is called directly, so WM_PAINT and WM_ERASEBKGND set off no real painting.
        // LABEL is registered, which shows that the message alone decides here.
        EXPECT_EQ(mainWindowCallback(window, message, reinterpret_cast<WPARAM>(freshDc()),
                                     reinterpret_cast<LPARAM>(controlHandle(LABEL))),
                  CALLBACK_DEFAULT);
        EXPECT_EQ(GetTextColor(dc), STARTING_TEXT);
    }
}

TEST_F(ColourSchemeTest, ADestroyedControlIsSkipped) {
    // The handle is fetched while the control still exists, so that the dead handle can be passed
    // in below.
    HWND label = controlHandle(LABEL);
    DestroyWindow(label);
    EXPECT_EQ(pickControlColours(label, freshDc()), CALLBACK_DEFAULT);
    EXPECT_EQ(controlColourRegistry().size(), 4u); // the record stays
}

TEST_F(ColourSchemeTest, RegisteringAgainReplacesTheRecordInPlaceAndDeletesItsBrushes) {
    ASSERT_EQ(controlColourRegistry().size(), 4u);
    // The record owns its brushes, so these are bare copies of the handles, kept only to see
    // whether the objects die with the replacement.
    const HBRUSH oldFace = controlColourRegistry()[1].faceBrush.get();
    const HBRUSH oldBack = controlColourRegistry()[1].backBrush.get();
    ASSERT_EQ(GetObjectType(oldFace), static_cast<DWORD>(OBJ_BRUSH));
    ASSERT_EQ(GetObjectType(oldBack), static_cast<DWORD>(OBJ_BRUSH));

    setControlColours(FOLDER, WHITE, 0x404040);
    // GetObjectType gives 0 once a handle no longer names a GDI object.
    EXPECT_EQ(GetObjectType(oldFace), 0u);
    EXPECT_EQ(GetObjectType(oldBack), 0u);
    const auto registry = controlColourRegistry();
    ASSERT_EQ(registry.size(), 4u);
    // FOLDER keeps its second place; a record removed and appended again would end up last.
    const int order[] = {LABEL, FOLDER, SUB_FOLDERS, FACE_BOX};
    for (size_t i = 0; i < registry.size(); ++i)
        EXPECT_EQ(registry[i].control, order[i]);
    EXPECT_EQ(solidColour(ask(WM_CTLCOLORSTATIC, FOLDER)), 0x404040u);
    EXPECT_EQ(GetTextColor(dc), WHITE);

    // A transparent record borrows the stock null brush: replacing it leaves that brush alone.
    setControlColours(LABEL, YELLOW, static_cast<int32_t>(GREY));
    HGDIOBJ nullBrush = GetStockObject(NULL_BRUSH);
    EXPECT_EQ(GetObjectType(nullBrush), static_cast<DWORD>(OBJ_BRUSH));
    setControlColours(LABEL, WHITE, BACK_TRANSPARENT);
    EXPECT_EQ(ask(WM_CTLCOLORSTATIC, LABEL), reinterpret_cast<LRESULT>(nullBrush));
}

// How many pixels of a printed control have exactly the colour.
int countColour(const PrintedWindow& picture, COLORREF colour) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.at(x, y) == colour;
    return count;
}

TEST_F(ColourSchemeTest, ControlsPaintWithTheRegisteredColours) {
    constexpr COLORREF SKIN = 0x703010; // what lies behind a transparent control
    {
        PrintedWindow label(controlHandle(LABEL), SKIN);
        const int all = label.width() * label.height();
        EXPECT_GT(countColour(label, WHITE), 0) << "white text";
        // For a label of 100 by 16 that is more than 800 of its 1600 pixels, which leaves room for
        // the letters.
        EXPECT_GT(countColour(label, SKIN), all / 2) << "the skin shows through";
        EXPECT_EQ(countColour(label, GetSysColor(COLOR_BTNFACE)), 0);
    }
    {
        PrintedWindow field(controlHandle(FOLDER), SKIN);
        const int all = field.width() * field.height();
        EXPECT_GT(countColour(field, YELLOW), 0) << "yellow text";
        EXPECT_GT(countColour(field, GREY), all / 2) << "on grey";
        // An opaque field covers its whole area, so not one pixel of what lies behind may remain.
        EXPECT_EQ(countColour(field, SKIN), 0);
    }
    // The next repaint after a new registration shows the new colours.
    setControlColours(FOLDER, WHITE, 0x404040);
    // Printed anew after the registration; the absence of grey and yellow shows that both the old
    // brush and the old text colour are gone.
    PrintedWindow field(controlHandle(FOLDER), SKIN);
    EXPECT_GT(countColour(field, 0x404040), field.width() * field.height() / 2);
    EXPECT_GT(countColour(field, WHITE), 0);
    EXPECT_EQ(countColour(field, GREY), 0);
    EXPECT_EQ(countColour(field, YELLOW), 0);
}

// A control on the skin paints nothing behind its text; what it showed before must still go
// when it changes. Without a skin its window's own background stands in for the picture.
TEST_F(ColourSchemeTest, ATransparentControlLeavesNothingOfAnEarlierLookOnTheScreen) {
    ShowWindow(window, SW_SHOW);
    HWND label = controlHandle(LABEL);
    UpdateWindow(window);
    drainEvents();
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    const auto countOnScreen = [](HWND control, COLORREF colour) {
        // Reads the real screen, because a print starts from a background of its own and would
        // hide anything left over from before.
        const test::ScreenPixels shown(control);
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                count += shown.at(x, y) == colour;
        return count;
    };
    ASSERT_GT(countOnScreen(label, WHITE), 0) << "the label's white text is on the screen";

    // Empty text gives the label nothing to draw, so any white still visible would be left from
    // the old text.
    setControlText(LABEL, "");
    UpdateWindow(label);
    drainEvents();
    const RECT area = test::clientRect(label);
    // Every pixel must match, not just most of them: a single leftover one fails the test.
    EXPECT_EQ(countOnScreen(label, background), area.right * area.bottom)
        << "only the window's background is left";

    // Registered opaque again, the label paints its own background as the system does.
    setControlColours(LABEL, WHITE, static_cast<int32_t>(GREY));
    setControlText(LABEL, "Use Folder:");
    UpdateWindow(label);
    drainEvents();
    // The control has not changed size, so the area measured earlier still holds.
    EXPECT_GT(countOnScreen(label, GREY), area.right * area.bottom / 2);
}

} // namespace
} // namespace kelp
