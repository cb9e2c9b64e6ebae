// The gallery window, which the toolkit's screenshot shows, builds every control.
#include "gallery_window.h"
#include "toolkit_test_support.h"

namespace kelp {
namespace {

KELP_TOOLKIT_TEST_ENVIRONMENT();

TEST(Gallery, BuildsOneControlOfEveryKind) {
    HWND window = test::openGalleryWindow();
    ASSERT_NE(window, nullptr);
    for (int control : test::GALLERY_CONTROLS) {
        SCOPED_TRACE(control);
        EXPECT_TRUE(controlExists(control));
        EXPECT_EQ(GetParent(controlHandle(control)), window);
    }
    EXPECT_EQ(countRows(2), 3);
    EXPECT_EQ(getRowState(2, 1), ROW_CHECKED | ROW_SELECTED);
    EXPECT_TRUE(IsWindowVisible(window));
    closeAllWindows();
}

} // namespace
} // namespace kelp
