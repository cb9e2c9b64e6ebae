// A program with icon resource 1 gives it to every window it opens.
#include "toolkit_test_support.h"

namespace kelp {
namespace {

KELP_TOOLKIT_TEST_ENVIRONMENT();

TEST(ProgramIcon, EveryWindowClassCarriesIconResource1) {
    HICON program = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PROGRAM_ICON_RESOURCE));
    ASSERT_NE(program, nullptr) << "the test program's placeholder icon";
    for (int window : {1, 3}) {
        SCOPED_TRACE(window);
        HWND handle = openWindow(window, 0, 0, 100, 100, WINDOW_HIDDEN, "icon");
        ASSERT_NE(handle, nullptr);
        HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(handle, GCLP_HICON));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(test::iconWidth(icon), 32);
    }
    closeAllWindows();
}

} // namespace
} // namespace kelp
