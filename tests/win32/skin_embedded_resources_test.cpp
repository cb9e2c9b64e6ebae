// What the resource script puts into the program: the program icon, images 2 to 9 as whole
// image files the toolkit decodes, and the skin resource the loader accepts.
#include "skin/skin_engine.h"
#include "skin/skin_resource_format.h"

#include "toolkit_test_support.h"

namespace kelp {
namespace {

KELP_TOOLKIT_TEST_ENVIRONMENT();

TEST(EmbeddedResources, ImagesTwoToNineDecodeAtTheirSizes) {
    struct Expected {
        int image;
        bool icon;
        int width, height;
    };
    const Expected expected[] = {
        {2, true, 16, 16}, {3, false, 50, 46}, {4, false, 19, 19}, {5, false, 19, 19},
        {6, true, 32, 32}, {7, false, 50, 46}, {8, false, 19, 19}, {9, false, 19, 19},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.image);
        const std::span<const uint8_t> file = embeddedImage(e.image);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file[0], e.icon ? 0 : 'B');
        HANDLE image = catchImage(e.image, file.data(), file.size());
        ASSERT_NE(image, nullptr);
        const ImageShape shape = shapeOfImage(image);
        EXPECT_EQ(shape.icon, e.icon);
        EXPECT_EQ(shape.width, e.width);
        EXPECT_EQ(shape.height, e.height);
        if (!e.icon) {
            imageHandle(e.image);
            EXPECT_EQ(imageDepth(), 24);
        }
    }
    EXPECT_TRUE(embeddedImage(1).empty()); // image 1 comes from the skin resource
    EXPECT_TRUE(embeddedImage(10).empty());
}

TEST(EmbeddedResources, TheProgramIconIsResourceOne) {
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PROGRAM_ICON_RESOURCE));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(test::iconWidth(icon), 32);
    // Every toolkit window carries it as its class icon.
    HWND window = openWindow(1, 0, 0, 100, 100, WINDOW_HIDDEN, "icon");
    EXPECT_NE(GetClassLongPtrA(window, GCLP_HICON), 0);
    closeWindow(1);
}

TEST(EmbeddedResources, TheSkinResourceCarriesTheEnginesSignature) {
    const std::span<const uint8_t> skin = embeddedSkinResource();
    ASSERT_GT(skin.size(), SKIN_OFFSET_BITMAP);
    SkinResourceView view;
    EXPECT_EQ(parseSkinResource(skin.data(), skin.size(), view), SkinParse::OK);
    EXPECT_EQ(std::string(skin.begin() + SKIN_OFFSET_SIGNATURE,
                          skin.begin() + SKIN_OFFSET_SIGNATURE + SKIN_SIGNATURE_LENGTH),
              SKIN_SIGNATURE);
    EXPECT_TRUE(embeddedData("NO_SUCH_RESOURCE").empty());
}

} // namespace
} // namespace kelp
