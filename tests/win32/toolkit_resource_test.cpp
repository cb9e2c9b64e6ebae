// Fonts and images by number, and the order in which the toolkit lets go of everything at
// the end of the run.
#include "test_images.h"
#include "toolkit_test_support.h"

namespace kelp {
namespace {

using test::Bytes;

// Loads fonts and images under numbers and asks GDI what was really made, and whether an old
// handle still names an object. Loading under a number in use frees what was there, even when the
// new image data is refused. The size and depth getters describe the current image, which is the
// last one loaded or asked for by number. The last test shuts the toolkit down itself, watching
// through a window callback what is still alive as each window goes, and then starts it again for
// the test environment.
KELP_TOOLKIT_TEST_ENVIRONMENT();

// A COLORREF keeps red in its lowest byte and blue in the third, the reverse of the usual web
// notation.
constexpr COLORREF RED = 0x0000FF;
constexpr COLORREF BLUE = 0xFF0000;

// GetObject returns the values the font was requested with, not those of the font the system picks
// to draw it, so the checks hold even where Arial is substituted.
LOGFONTA describe(HFONT font) {
    LOGFONTA description{};
    GetObjectA(font, sizeof description, &description);
    return description;
}

int displayDpi() {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int dpi = GetDeviceCaps(display, LOGPIXELSY);
    DeleteDC(display);
    return dpi;
}

TEST(Fonts, FlagsAndPointSizeMakeTheFont) {
    struct Case {
        int size, flags;
        LONG weight;
        BYTE italic, underline, strikeOut, quality;
    } cases[] = {
        {10, FONT_BOLD, FW_BOLD, 0, 0, 0, DEFAULT_QUALITY},
        {8, 0, FW_NORMAL, 0, 0, 0, DEFAULT_QUALITY},
        {12, FONT_ITALIC | FONT_UNDERLINE, FW_NORMAL, 1, 1, 0, DEFAULT_QUALITY},
        {14, FONT_STRIKE_OUT | FONT_PROOF_QUALITY, FW_NORMAL, 0, 0, 1, PROOF_QUALITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Every case loads under number 4, so each one after the first also replaces a font.
        HFONT font = loadFont(4, "Arial", c.size, c.flags);
        ASSERT_NE(font, nullptr);
        LOGFONTA made = describe(font);
        // A negative height asks for the character height without internal leading, which is what
        // a point size means. At 96 dpi, 10 points are 10 * 96 / 72 = 13.3, which MulDiv rounds to
        // 13, giving -13.
        EXPECT_EQ(made.lfHeight, -MulDiv(c.size, displayDpi(), 72));
        EXPECT_EQ(made.lfWidth, 0);
        EXPECT_EQ(made.lfWeight, c.weight);
        EXPECT_EQ(made.lfItalic, c.italic);
        EXPECT_EQ(made.lfUnderline, c.underline);
        EXPECT_EQ(made.lfStrikeOut, c.strikeOut);
        EXPECT_EQ(made.lfQuality, c.quality);
        EXPECT_EQ(made.lfCharSet, DEFAULT_CHARSET);
        EXPECT_STREQ(made.lfFaceName, "Arial");
    }
}

TEST(Fonts, LoadingUnderANumberInUseDeletesTheOldFont) {
    HFONT first = loadFont(8, "Arial", 10, FONT_BOLD);
    HFONT second = loadFont(8, "Arial", 11, 0);
    ASSERT_NE(second, nullptr);
    // GetObjectType returns 0 for a handle that no longer names a GDI object, which is how these
    // tests see a deletion.
    EXPECT_EQ(GetObjectType(first), 0u);
    EXPECT_EQ(GetObjectType(second), static_cast<DWORD>(OBJ_FONT));
    // A negative number is refused.
    EXPECT_EQ(loadFont(-1, "Arial", 10, 0), nullptr);
}

// A bitmap can be selected into only one device context at a time, so the old one is put back
// before the context is deleted. That leaves the image free for the next call.
COLORREF pixelOf(HANDLE bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

TEST(Images, BitmapFileBecomesADeviceBitmap) {
    // The halves differ in colour, so an image loaded upside down would fail. A width of 50 gives
    // rows of 150 bytes at 24 bits, padded to 152 in the file, so the far corner also depends on
    // the padding being skipped.
    Bytes file = test::bitmapFile(50, 46, [](int, int y) { return y < 23 ? RED : BLUE; });
    HANDLE image = catchImage(3, file.data(), file.size());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(GetObjectType(image), static_cast<DWORD>(OBJ_BITMAP));
    DIBSECTION section{};
    // Given a buffer this large, GetObject fills a whole DIBSECTION only for a DIB section; for a
    // device bitmap it returns the smaller size of a BITMAP.
    EXPECT_NE(GetObjectA(image, sizeof section, &section), static_cast<int>(sizeof section))
        << "a device-compatible bitmap, not a DIB section";
    EXPECT_EQ(imageWidth(), 50);
    EXPECT_EQ(imageHeight(), 46);
    EXPECT_EQ(imageDepth(), 24);
    EXPECT_EQ(pixelOf(image, 0, 0), RED); // rows stored bottom-up come out the right way round
    EXPECT_EQ(pixelOf(image, 49, 45), BLUE);
    EXPECT_EQ(imageHandle(3), image);
}

TEST(Images, IconFileBecomesAnIcon) {
    struct Case {
        int size, bits;
    } cases[] = {{16, 4}, {32, 4}, {32, 32}};
    for (const Case& c : cases) {
        // Size and depth in one number: 1604, 3204 and 3232 for the three cases.
        SCOPED_TRACE(c.size * 100 + c.bits);
        Bytes file = test::iconFile(c.size, c.bits, RED);
        HANDLE icon = catchImage(2, file.data(), file.size());
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        EXPECT_TRUE(info.fIcon);
        // GetIconInfo makes new copies of both bitmaps, which the caller has to delete.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_EQ(imageWidth(), c.size);
        EXPECT_EQ(imageHeight(), c.size);
        EXPECT_EQ(imageDepth(), c.bits);
    }
}

TEST(Images, DataThatIsNoImageGivesNothing) {
    Bytes good = test::solidBitmapFile(8, 8, RED);
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes badOffset = good;
    // The bitmap's file header keeps the offset of its pixels in the four bytes from 10 on, lowest
    // byte first.
    badOffset[10] = 0xF0; // pixels said to start beyond the end
    Bytes zeroWidth = good;
    // Bytes 18 to 21 hold the width.
    zeroWidth[18] = zeroWidth[19] = zeroWidth[20] = zeroWidth[21] = 0;
    Bytes icon = test::iconFile(16, 4, RED);
    Bytes iconBeyond = icon;
    // An icon file has a 6-byte header and then its directory entries, with the image offset 12
    // bytes into an entry: 6 + 12 = 18.
    iconBeyond[18] = 0xFF; // image offset far past the end
    // The header and one directory entry take 22 bytes, so only 8 bytes of the image are left.
    Bytes iconShort(icon.begin(), icon.begin() + 30);
    Bytes noise{'X', 'Y', 1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                11,  12,  13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    struct Case {
        const char* name;
        const Bytes& data;
    } cases[] = {{"truncated pixels", truncated}, {"pixels beyond the end", badOffset},
                 {"zero width", zeroWidth},       {"icon image beyond the end", iconBeyond},
                 {"short icon", iconShort},       {"neither", noise}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Number 5 is filled with a good image before each case, so the null handle afterwards
        // shows that the failed load emptied it.
        ASSERT_NE(catchImage(5, good.data(), good.size()), nullptr);
        EXPECT_EQ(catchImage(5, c.data.data(), c.data.size()), nullptr);
        EXPECT_EQ(imageHandle(5), nullptr); // the old image went, as for any reuse
    }
    // A null pointer is refused whatever size comes with it, and so is a single byte of a good
    // file.
    EXPECT_EQ(catchImage(5, nullptr, 100), nullptr);
    EXPECT_EQ(catchImage(5, good.data(), 1), nullptr);
}

TEST(Images, ReusingANumberFreesTheOldImageAndHandleMakesCurrent) {
    Bytes small = test::solidBitmapFile(16, 16, RED);
    Bytes large = test::solidBitmapFile(50, 46, RED);
    HANDLE first = catchImage(7, small.data(), small.size());
    HANDLE second = catchImage(7, large.data(), large.size());
    EXPECT_EQ(GetObjectType(first), 0u);
    ASSERT_NE(second, nullptr);
    catchImage(9, small.data(), small.size());
    EXPECT_EQ(imageWidth(), 16);
    // Called for its side effect: it makes image 7 current again, so the width goes from the 16 of
    // image 9 to 50.
    imageHandle(7);
    EXPECT_EQ(imageWidth(), 50);
    EXPECT_EQ(imageHandle(1234), nullptr);
}

// What was still alive when each window went, seen from the window callback.
struct Release {
    HWND window;
    bool imageAlive;
    bool fontAlive;
};
// The callback receives nothing but the message, so what it records and the handles it watches are
// kept at namespace scope.
std::vector<Release> releases;
HANDLE watchedImage = nullptr;
HFONT watchedFont = nullptr;

LRESULT watchDestruction(HWND window, UINT message, WPARAM, LPARAM) {
    // WM_DESTROY arrives while the window is being taken down, so the two flags show what had been
    // freed before that window went.
    if (message == WM_DESTROY)
        releases.push_back(
            {window, GetObjectType(watchedImage) != 0, GetObjectType(watchedFont) != 0});
    return CALLBACK_DEFAULT;
}

TEST(Shutdown, FreesImagesThenClosesWindowsFromTheHighestThenDeletesFonts) {
    Bytes picture = test::solidBitmapFile(8, 8, RED);
    watchedImage = catchImage(3, picture.data(), picture.size());
    watchedFont = loadFont(4, "Arial", 10, FONT_BOLD);
    HWND low = openWindow(2, 0, 0, 100, 100, WINDOW_HIDDEN, "two");
    HWND high = openWindow(5, 0, 0, 100, 100, WINDOW_HIDDEN, "five");
    ASSERT_TRUE(watchedImage && watchedFont && low && high);
    // Installed only after both windows are open and just before the shutdown, so the two records
    // come from the shutdown alone.
    setWindowCallback(watchDestruction);
    shutdownToolkit();
    setWindowCallback(nullptr);
    ASSERT_EQ(releases.size(), 2u);
    // Window 5 goes before window 2.
    EXPECT_EQ(releases[0].window, high);
    EXPECT_EQ(releases[1].window, low);
    for (const Release& r : releases) {
        EXPECT_FALSE(r.imageAlive);
        // Fonts outlive the windows: a control does not own the font it was given, so the font has
        // to stay valid until the control is gone.
        EXPECT_TRUE(r.fontAlive);
    }
    EXPECT_FALSE(IsWindow(low));
    EXPECT_EQ(GetObjectType(watchedFont), 0u);
    initToolkit(); // the environment shuts it down once more at the end
}

} // namespace
} // namespace kelp
