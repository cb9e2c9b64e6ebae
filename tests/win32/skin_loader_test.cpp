// The skin loader on the embedded skin and on small resources made here: the window's
// outline, its size and place, the background control, and what is refused untouched.
#include "skin/skin_engine.h"
#include "skin/skin_resource_format.h"
#include "transforms/block_compressor.h"
#include "transforms/little_endian.h"
#include "transforms/packed_block.h"

#include "test_images.h"
#include "toolkit_test_support.h"

#include <string>
#include <vector>

namespace kelp {
namespace {

using test::Bytes;
using test::clientRect;
using test::put16;
using test::put32;
using test::styleOf;
using test::windowRect;

KELP_TOOLKIT_TEST_ENVIRONMENT();

// Window, control and image may all be number 1: each kind is made and looked up through its own
// functions, such as openWindow, controlHandle and imageHandle.
constexpr int MAIN = 1;
constexpr int BACKGROUND = 1;
constexpr int SKIN_IMAGE = 1;

// --- Resources made by the test ---

struct ResourceRecipe {
    // The defaults describe a resource that loads: a packed bitmap, the right signature and an
    // empty run table. A test changes only the fields it is about, so a refusal can be laid to
    // that change.
    int8_t rowHeight = 1;
    // Any value but 0 makes makeResource pack the bitmap, and the value itself is written into the
    // second byte unchanged.
    int8_t packedFlag = 9;
    std::string signature{SKIN_SIGNATURE};
    std::string lineEnd = "\r\n";
    std::vector<CutOutRun> runs;
    size_t strayRunBytes = 0; // bytes after the last whole run
};

// Lays the parts out in the order the parser reads them: two single bytes, two 32-bit sizes, the
// signature from byte 10, the line end, the bitmap data, the length of the run table in bytes,
// then the runs. Nothing but the signature is padded, so a part of another length shifts all that
// follows it.
Bytes makeResource(const Bytes& bitmapFile, const ResourceRecipe& recipe) {
    Bytes data = bitmapFile;
    // The plain case in the packed flag test must load with this value in place, which shows that
    // a plain bitmap's length is taken from bitmapSize.
    uint32_t blockSize = 0xDEADBEEF; // ignored when plain
    if (recipe.packedFlag != 0) {
        Bytes block(bitmapFile.size() + 8);
        const int32_t packed =
            packBlock(bitmapFile.data(), block.data(), static_cast<uint32_t>(bitmapFile.size()), 9);
        EXPECT_GT(packed, 0) << "a test bitmap must pack";
        // The buffer is cut to the packed length because the run table's length field must follow
        // the block directly.
        block.resize(static_cast<size_t>(packed));
        data = block;
        blockSize = static_cast<uint32_t>(packed);
    }
    Bytes out{static_cast<uint8_t>(recipe.rowHeight), static_cast<uint8_t>(recipe.packedFlag)};
    appendLe32(out, static_cast<uint32_t>(bitmapFile.size()));
    appendLe32(out, blockSize);
    // Copied through iterators, not as a C string, so a signature with a zero byte inside keeps
    // what comes after the zero. Padding or cutting to the fixed length keeps the later parts at
    // their offsets.
    Bytes signature(recipe.signature.begin(), recipe.signature.end());
    signature.resize(SKIN_SIGNATURE_LENGTH, ' ');
    out.insert(out.end(), signature.begin(), signature.end());
    out.insert(out.end(), recipe.lineEnd.begin(), recipe.lineEnd.end());
    out.insert(out.end(), data.begin(), data.end());
    // Stray bytes count in the length field, which then need not be a multiple of 6. Two runs and
    // 5 stray bytes give 2 * 6 + 5 = 17, of which a reader may use only the first 12 bytes.
    appendLe32(out,
               static_cast<uint32_t>(recipe.runs.size() * SKIN_RUN_BYTES + recipe.strayRunBytes));
    for (const CutOutRun& run : recipe.runs) {
        appendLe16(out, static_cast<uint16_t>(run.x1));
        appendLe16(out, static_cast<uint16_t>(run.y));
        appendLe16(out, static_cast<uint16_t>(run.x2));
    }
    out.insert(out.end(), recipe.strayRunBytes, 0x7F);
    return out;
}

// A small skin, 40 x 30, with stripes so that its pixels are not all alike.
constexpr int SMALL_WIDTH = 40, SMALL_HEIGHT = 30;
Bytes smallBitmap() {
    return test::bitmapFile(SMALL_WIDTH, SMALL_HEIGHT, [](int x, int y) -> COLORREF {
        // Cells of 4 by 3 pixels alternate: (0, 0) gives 0 and the blue, (4, 0) gives 1 and the
        // grey. Neither is pure black, so a hole in the outline of this skin can come only from
        // the run table.
        return ((x / 4 + y / 3) % 2) ? RGB(131, 131, 131) : RGB(30, 90, 160);
    });
}

// --- Reading the skin bitmap independently of the engine and the tool ---

struct Pixels {
    int width = 0, height = 0;
    std::vector<bool> key; // pure black, row by row from the top
    // There is no range check here; the caller must keep x and y inside the bitmap.
    bool isKey(int x, int y) const { return key[static_cast<size_t>(y) * width + x]; }
};

uint32_t le32(const Bytes& b, size_t at) {
    return loadLe32(b.data() + at);
}

// The key pixels of a bottom-up 24-bit BMP with 54-byte headers.
Pixels keyPixels(const Bytes& bmp) {
    Pixels p;
    // The 14-byte file header and the 4-byte length of the info header come before the width,
    // hence offset 18; the height follows at 22. Both are taken as positive, which for the height
    // means that rows are stored from the bottom up.
    p.width = static_cast<int>(le32(bmp, 18));
    p.height = static_cast<int>(le32(bmp, 22));
    // Rows are padded to a multiple of 4 bytes. At 588 pixels the 1764 bytes already fit; at 19
    // pixels 57 bytes become 60.
    const size_t stride = (static_cast<size_t>(p.width) * 3 + 3) / 4 * 4;
    p.key.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        // Offset 10 of the file holds the start of the pixels. The last stored row is the top one,
        // so of 329 rows, y = 0 is read from stored row 328.
        const uint8_t* row = bmp.data() + le32(bmp, 10) + (p.height - 1 - y) * stride;
        for (int x = 0; x < p.width; ++x)
            p.key[static_cast<size_t>(y) * p.width + x] =
                row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0;
    }
    return p;
}

// Every maximal stretch of key pixels, row by row, left to right.
std::vector<CutOutRun> stretchesOf(const Pixels& p) {
    std::vector<CutOutRun> runs;
    for (int y = 0; y < p.height; ++y) {
        int start = -1;
        // The loop goes one step past the last column, where key is false, so that a stretch
        // touching the right edge is closed as well. With width 40 and key pixels 30 to 39 it
        // yields x1 = 30 and x2 = 40.
        for (int x = 0; x <= p.width; ++x) {
            const bool key = x < p.width && p.isKey(x, y);
            if (key && start < 0) start = x;
            if (!key && start >= 0) {
                // A run is written as x1, y, x2, with x2 the first column after the stretch.
                runs.push_back({static_cast<int16_t>(start), static_cast<int16_t>(y),
                                static_cast<int16_t>(x)});
                start = -1;
            }
        }
    }
    return runs;
}

// The bytes of a file of the source tree; empty when it cannot be read.
Bytes sourceFile(const std::string& relative) {
    // An empty result is not reported here; the caller has to check the size before it uses the
    // bytes.
    std::string bytes = test::readFile(KELP_SOURCE_DIR "/" + relative);
    // Under Wine the build machine's root folder is drive Z:.
    if (bytes.empty()) bytes = test::readFile("Z:" KELP_SOURCE_DIR "/" + relative);
    return {bytes.begin(), bytes.end()};
}

Bytes embeddedBytes() {
    // The copy lets a test change a byte without writing to the embedded data.
    const std::span<const uint8_t> skin = embeddedSkinResource();
    return {skin.begin(), skin.end()};
}

// --- The window's outline ---

class OwnRegion {
  public:
    // GetWindowRgn fills a region that already exists, so an empty one is made first. What it
    // receives is a copy: this object owns and deletes it, while the window keeps its own.
    explicit OwnRegion(HWND window) : region_(CreateRectRgn(0, 0, 0, 0)) {
        type_ = GetWindowRgn(window, region_);
    }
    ~OwnRegion() { DeleteObject(region_); }
    // A copied object would delete the same region handle twice.
    OwnRegion(const OwnRegion&) = delete;
    OwnRegion& operator=(const OwnRegion&) = delete;
    int type() const { return type_; } // ERROR when the window has no region
    // The coordinates count from the top left corner of the window, not of the screen.
    bool contains(int x, int y) const { return PtInRegion(region_, x, y) != FALSE; }

  private:
    HRGN region_;
    int type_ = ERROR;
};

// The pixels that odd numbers of runs cover are outside the outline.
std::vector<bool> cutByRuns(const std::vector<CutOutRun>& runs, int rowHeight, int width,
                            int height) {
    std::vector<bool> cut(static_cast<size_t>(width) * height, false);
    // Each run flips the pixels it covers. Runs from 0 to 10 and from 5 to 15 in one row leave 0
    // to 4 and 10 to 14 cut and give 5 to 9 back. A run with x2 not above x1, or a row height of 0
    // or less, leaves the loops empty, and parts outside the bitmap are dropped.
    for (const CutOutRun& run : runs)
        for (int y = run.y; y < run.y + rowHeight; ++y)
            for (int x = run.x1; x < run.x2; ++x)
                if (x >= 0 && x < width && y >= 0 && y < height)
                    cut[static_cast<size_t>(y) * width + x] =
                        !cut[static_cast<size_t>(y) * width + x];
    return cut;
}

// Compares the outline with the expected cut pixels; reports the first few differences.
::testing::AssertionResult outlineIs(HWND window, const std::vector<bool>& cut, int width,
                                     int height) {
    OwnRegion region(window);
    // A window without a region must not pass for one whose region is the full rectangle, so this
    // is checked before the pixels.
    if (region.type() == ERROR) return ::testing::AssertionFailure() << "the window has no region";
    int wrong = 0;
    auto failure = ::testing::AssertionFailure();
    // The scan takes in a border one pixel wide around the skin, so a region that reaches too far
    // fails too.
    for (int y = -1; y <= height; ++y) {
        for (int x = -1; x <= width; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < width && y < height &&
                                !cut[static_cast<size_t>(y) * width + x];
            // The count goes up only at a pixel that differs, because the second operand is not
            // evaluated otherwise. It counts all differences, while only the first five are
            // written out.
            if (region.contains(x, y) != inside && wrong++ < 5)
                failure << "(" << x << ", " << y << ") " << (inside ? "missing" : "kept") << "; ";
        }
    }
    if (wrong) return failure << wrong << " pixels differ";
    return ::testing::AssertionSuccess();
}

class SkinLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initSkinEngine();
        // As the main window is built: a hidden borderless pop-up, centred, the control parent.
        window = openWindow(MAIN, 72, 86, 300, 200, 0x90000001, "Kelp Creator");
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(beginControls(window), window);
        // Taken once the window stands as opened; expectUntouched and the test without centring
        // compare with it.
        before = windowRect(window);
    }
    void TearDown() override { test::closeTestWindows(); }
    // The tests read 1 as loaded and 0 as refused.
    int load(const Bytes& resource, int centre = 0) {
        return loadSkin(MAIN, BACKGROUND, SKIN_IMAGE, resource.data(), resource.size(), centre);
    }
    // The window exactly as it was opened: its size, no outline, no background control.
    void expectUntouched() {
        const RECT now = windowRect(window);
        EXPECT_EQ(now.left, before.left);
        EXPECT_EQ(now.top, before.top);
        EXPECT_EQ(now.right, before.right);
        EXPECT_EQ(now.bottom, before.bottom);
        EXPECT_EQ(OwnRegion(window).type(), ERROR);
        EXPECT_EQ(controlHandle(BACKGROUND), nullptr);
        // This would also find a child window that was created but not entered under the
        // background's number.
        EXPECT_EQ(GetWindow(window, GW_CHILD), nullptr);
    }
    HWND window = nullptr;
    RECT before{};
};

// Compares two separate sources: the outline, which the loader cuts from the run table, and the
// black pixels, which keyPixels finds in the unpacked bitmap. A table that does not fit its
// picture fails here.
TEST_F(SkinLoaderTest, EmbeddedSkinCutsExactlyThePureBlackPixels) {
    const Bytes resource = embeddedBytes();
    ASSERT_GT(resource.size(), SKIN_OFFSET_BITMAP);
    SkinResourceView view;
    ASSERT_EQ(parseSkinResource(resource.data(), resource.size(), view), SkinParse::OK);
    Bytes bitmap(view.bitmapSize);
    // The unpacked length must equal bitmapSize exactly; a shorter result would leave zero bytes
    // at the end, which keyPixels would read as black.
    ASSERT_EQ(
        unpackBlockBounded(view.bitmapData, view.bitmapDataSize, bitmap.data(), bitmap.size()),
        static_cast<int32_t>(bitmap.size()));
    const Pixels pixels = keyPixels(bitmap);
    ASSERT_EQ(pixels.width, 588);
    ASSERT_EQ(pixels.height, 329);

    ASSERT_EQ(load(resource), 1);
    EXPECT_EQ(clientRect(window).right, 588);
    EXPECT_EQ(clientRect(window).bottom, 329);
    const RECT outer = windowRect(window);
    EXPECT_EQ(outer.right - outer.left, 588); // no frame: outer size is the client size
    EXPECT_EQ(outer.bottom - outer.top, 329);
    EXPECT_TRUE(outlineIs(window, pixels.key, pixels.width, pixels.height));
    EXPECT_FALSE(IsWindowVisible(window));

    // The background control: first child, the whole client area, the skin, blind to the mouse.
    HWND background = controlHandle(BACKGROUND);
    ASSERT_NE(background, nullptr);
    // GW_CHILD gives the child at the top of the Z order.
    EXPECT_EQ(GetWindow(window, GW_CHILD), background);
    EXPECT_EQ(clientRect(background).right, 588);
    EXPECT_EQ(clientRect(background).bottom, 329);
    EXPECT_EQ(windowRect(background).left, windowRect(window).left);
    EXPECT_EQ(styleOf(background) & SS_NOTIFY, 0u);
    // The control must hold the very handle that is kept under the image's number, not a copy of
    // the picture.
    EXPECT_EQ(SendMessageA(background, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(imageHandle(SKIN_IMAGE)));
    EXPECT_EQ(imageWidth(), 588);
    // WM_NCHITTEST takes screen coordinates, so the window's corner is added. HTTRANSPARENT makes
    // the system pass the mouse on to the window underneath, here the main window.
    EXPECT_EQ(
        SendMessageA(background, WM_NCHITTEST, 0, MAKELPARAM(outer.left + 300, outer.top + 100)),
        HTTRANSPARENT);
}

TEST_F(SkinLoaderTest, EmbeddedResourceIsTheToolsOutputForTheCommittedSkin) {
    const Bytes resource = embeddedBytes();
    SkinResourceView view;
    ASSERT_EQ(parseSkinResource(resource.data(), resource.size(), view), SkinParse::OK);
    EXPECT_EQ(view.rowHeight, 1);
    EXPECT_EQ(view.packedFlag, 9);
    EXPECT_EQ(std::string(resource.begin() + 58, resource.begin() + 60), "\r\n");
    // 4 bytes hold the table's length and 6 each run. The equality also rules out stray bytes
    // after the last run.
    EXPECT_EQ(resource.size(), SKIN_OFFSET_BITMAP + view.blockSize + 4 + view.runCount * 6);

    const Bytes committed = sourceFile("resources/art/skin.bmp");
    // The 54 header bytes and 329 rows of 1764 bytes make 580410, so the file has 2 bytes after
    // its pixels. They are part of bitmapSize and of the comparison below. An unreadable file
    // comes back empty and stops the test here.
    ASSERT_EQ(committed.size(), 580412u);
    EXPECT_EQ(view.bitmapSize, committed.size());
    Bytes expanded(view.bitmapSize);
    unpackBlockBounded(view.bitmapData, view.bitmapDataSize, expanded.data(), expanded.size());
    EXPECT_TRUE(expanded == committed) << "the block expands back to the committed bitmap";

    std::vector<CutOutRun> table;
    for (size_t i = 0; i < view.runCount; ++i)
        table.push_back(cutOutRunAt(view, i));
    // Stricter than comparing outlines: two runs from 0 to 5 and from 5 to 10 would cut the same
    // pixels as one from 0 to 10, but would fail here, as would another order.
    EXPECT_EQ(table, stretchesOf(keyPixels(committed)));

    Bytes foreign = resource;
    // One flipped bit in a resource that is otherwise good, so only the signature can be the cause
    // of the refusal.
    foreign[SKIN_OFFSET_SIGNATURE + 12] ^= 0x01;
    EXPECT_EQ(load(foreign), 0);
    expectUntouched();
}

TEST_F(SkinLoaderTest, AForeignSignatureIsRefusedAndNothingIsTouched) {
    std::string oneLetter(SKIN_SIGNATURE);
    // Picks a replacement that is sure to differ from the character already there.
    oneLetter[3] = oneLetter[3] == 'x' ? 'y' : 'x';
    std::string letterCase(SKIN_SIGNATURE);
    // Flipping bit 0x20 changes the case of an ASCII letter, which a comparison that ignores case
    // would let through.
    letterCase[0] = static_cast<char>(letterCase[0] ^ 0x20);
    std::string zeroInside(SKIN_SIGNATURE);
    zeroInside[20] = '\0';
    std::string lastLetter(SKIN_SIGNATURE);
    // Catches a comparison that stops before the end of the signature.
    lastLetter.back() = '!';
    struct Case {
        const char* name;
        std::string signature;
    };
    const Case cases[] = {{"one letter", oneLetter},
                          {"letter case", letterCase},
                          {"zero byte inside", zeroInside},
                          {"the last character", lastLetter},
                          {"spaces", std::string(SKIN_SIGNATURE_LENGTH, ' ')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceRecipe recipe;
        recipe.signature = c.signature;
        recipe.runs = {{0, 0, 5}};
        EXPECT_EQ(load(makeResource(smallBitmap(), recipe)), 0);
        expectUntouched();
    }
}

TEST_F(SkinLoaderTest, OtherBytesThanCrLfAfterTheSignatureDoNotMatter) {
    ResourceRecipe recipe;
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty and the bitmap would start two bytes too early.
    recipe.lineEnd = std::string("\0Z", 2);
    EXPECT_EQ(load(makeResource(smallBitmap(), recipe)), 1);
    EXPECT_EQ(clientRect(window).right, SMALL_WIDTH);
}

TEST_F(SkinLoaderTest, PackedFlagZeroMeansPlainAndAnyOtherPacked) {
    for (int8_t flag : {int8_t{0}, int8_t{1}, int8_t{9}, int8_t{-1}}) {
        SCOPED_TRACE(static_cast<int>(flag));
        ResourceRecipe recipe;
        recipe.packedFlag = flag;
        // One run lies in the top left corner and one in the bottom right, so swapped axes or an
        // outline turned upside down would show.
        recipe.runs = {{0, 0, 3}, {37, 29, 40}};
        ASSERT_EQ(load(makeResource(smallBitmap(), recipe)), 1);
        EXPECT_EQ(clientRect(window).right, SMALL_WIDTH);
        EXPECT_EQ(clientRect(window).bottom, SMALL_HEIGHT);
        EXPECT_TRUE(outlineIs(window, cutByRuns(recipe.runs, 1, SMALL_WIDTH, SMALL_HEIGHT),
                              SMALL_WIDTH, SMALL_HEIGHT));
        // A successful load changes the window, so each round needs a new one; SetUp also renews
        // the handle and the rectangle in before.
        closeAllWindows();
        SetUp();
    }
}

TEST_F(SkinLoaderTest, RunsCutTheOutlineByExclusiveOr) {
    struct Case {
        const char* name;
        int8_t rowHeight;
        std::vector<CutOutRun> runs;
        size_t strayRunBytes;
    };
    // The expected outline comes from cutByRuns. With rowHeight 2, runs at rows 10 and 11 cover
    // rows 10 to 11 and 11 to 12, so row 11 is given back while 10 and 12 stay cut. The 5 stray
    // bytes are one short of another run.
    const Case cases[] = {
        {"no runs: the full rectangle", 1, {}, 0},
        {"x2 is exclusive and may equal the width", 1, {{30, 0, 40}}, 0},
        {"two runs over the same pixels give them back", 1, {{5, 3, 15}, {5, 3, 15}}, 0},
        {"overlapping runs", 1, {{0, 7, 10}, {5, 7, 15}}, 0},
        {"rowHeight 2", 2, {{10, 4, 20}}, 0},
        {"rowHeight 2, overlapping rows", 2, {{0, 10, 8}, {0, 11, 8}}, 0},
        {"only whole runs count", 1, {{1, 1, 4}, {6, 2, 9}}, 5},
        {"an inverted run covers nothing", 1, {{20, 5, 10}, {3, 6, 3}}, 0},
        {"rowHeight 0 covers nothing", 0, {{0, 0, 40}}, 0},
        {"rowHeight -2 covers nothing", -2, {{0, 5, 40}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceRecipe recipe;
        recipe.rowHeight = c.rowHeight;
        recipe.runs = c.runs;
        recipe.strayRunBytes = c.strayRunBytes;
        ASSERT_EQ(load(makeResource(smallBitmap(), recipe)), 1);
        EXPECT_TRUE(outlineIs(window, cutByRuns(c.runs, c.rowHeight, SMALL_WIDTH, SMALL_HEIGHT),
                              SMALL_WIDTH, SMALL_HEIGHT));
        if (c.runs.empty()) {
            // An empty table still gives the window a region, and it must be a single rectangle.
            OwnRegion region(window);
            EXPECT_EQ(region.type(), SIMPLEREGION);
        }
        closeAllWindows();
        SetUp();
    }
}

TEST_F(SkinLoaderTest, RowHeightTwoRemovesTwoRowsOfTheRun) {
    ResourceRecipe recipe;
    recipe.rowHeight = 2;
    // The expected pixels are written out by hand here, so a mistake shared by the loader and
    // cutByRuns would not stay hidden: columns 10 to 19 go in rows 4 and 5, and the pixels next to
    // them stay.
    recipe.runs = {{10, 4, 20}};
    ASSERT_EQ(load(makeResource(smallBitmap(), recipe)), 1);
    OwnRegion region(window);
    for (int y : {4, 5}) {
        EXPECT_TRUE(region.contains(9, y));
        EXPECT_FALSE(region.contains(10, y));
        EXPECT_FALSE(region.contains(19, y));
        EXPECT_TRUE(region.contains(20, y));
    }
    EXPECT_TRUE(region.contains(15, 3));
    EXPECT_TRUE(region.contains(15, 6));
}

TEST_F(SkinLoaderTest, CentringPutsTheSkinMidScreenAndLeavesItHidden) {
    // The window is shown first, so that its being hidden at the end is the work of the load.
    ShowWindow(window, SW_SHOWNA);
    ASSERT_TRUE(IsWindowVisible(window));
    ASSERT_EQ(load(embeddedBytes(), 1), 1);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const RECT outer = windowRect(window);
    // Both halves are rounded down before the subtraction. On a height of 768 that gives 384 - 164
    // = 220, where (768 - 329) / 2 would give 219.
    EXPECT_EQ(outer.left, screenWidth / 2 - 588 / 2);
    EXPECT_EQ(outer.top, screenHeight / 2 - 329 / 2);
    EXPECT_EQ(outer.right - outer.left, 588);
    EXPECT_EQ(outer.bottom - outer.top, 329);
    if (screenWidth == 1024 && screenHeight == 768) {
        EXPECT_EQ(outer.left, 218);
        EXPECT_EQ(outer.top, 220);
    }
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(SkinLoaderTest, WithoutCentringTheWindowKeepsItsPlace) {
    ASSERT_EQ(load(makeResource(smallBitmap(), {})), 1);
    EXPECT_EQ(windowRect(window).left, before.left);
    EXPECT_EQ(windowRect(window).top, before.top);
}

TEST_F(SkinLoaderTest, DamagedResourcesAreRefusedWithoutReadingPastThem) {
    ResourceRecipe recipe;
    recipe.runs = {{0, 0, 5}};
    const Bytes good = makeResource(smallBitmap(), recipe);
    SkinResourceView view;
    ASSERT_EQ(parseSkinResource(good.data(), good.size(), view), SkinParse::OK);
    // The run table's 4-byte length stands directly after the block; the cases below cut or change
    // the resource around this offset.
    const size_t runBytesAt = SKIN_OFFSET_BITMAP + view.blockSize;

    struct Case {
        const char* name;
        Bytes resource;
    };
    std::vector<Case> cases;
    // The header takes 60 bytes, so this is one byte short.
    cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 59)});
    cases.push_back({"ends inside the block", Bytes(good.begin(), good.begin() + 100)});
    cases.push_back({"ends before runBytes", Bytes(good.begin(), good.begin() + runBytesAt + 2)});
    // The table's length still says 6 bytes, but only 5 are there.
    cases.push_back({"ends inside the run table", Bytes(good.begin(), good.end() - 1)});
    Bytes hugeBlock = good;
    // The sizes are little-endian, so the byte at + 3 is the highest and makes blockSize at least
    // 0x7F000000.
    hugeBlock[SKIN_OFFSET_BLOCK_SIZE + 3] = 0x7F;
    cases.push_back({"blockSize past the end", hugeBlock});
    Bytes hugeRuns = good;
    // Turns the length 6 into 0x100006.
    hugeRuns[runBytesAt + 2] = 0x10;
    cases.push_back({"runBytes past the end", hugeRuns});
    ResourceRecipe plain;
    plain.packedFlag = 0;
    Bytes plainTooBig = makeResource(smallBitmap(), plain);
    // The small bitmap has 54 + 30 * 120 = 3654 bytes, 0x0E46; this makes it 0x400E46, far more
    // than the resource holds.
    plainTooBig[SKIN_OFFSET_BITMAP_SIZE + 2] = 0x40;
    cases.push_back({"plain bitmapSize past the end", plainTooBig});
    Bytes brokenBlock = good;
    brokenBlock[SKIN_OFFSET_BITMAP] = 'X'; // the block's magic
    cases.push_back({"a block that does not expand", brokenBlock});
    Bytes smallRoom = good;
    // The two low bytes held the whole size of 3654, so bitmapSize is now 16.
    smallRoom[SKIN_OFFSET_BITMAP_SIZE] = 16; // less room than the block expands to
    smallRoom[SKIN_OFFSET_BITMAP_SIZE + 1] = 0;
    cases.push_back({"bitmapSize smaller than the block's", smallRoom});
    // Everything around the bitmap is in order here, so the refusal comes only when the picture is
    // decoded, and the window must be untouched even then.
    Bytes notABitmap = makeResource(Bytes(600, 'x'), plain);
    cases.push_back({"a bitmap that does not decode", notABitmap});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that a read past the end is a read past the allocation.
        Bytes exact(c.resource);
        EXPECT_EQ(load(exact), 0);
        expectUntouched();
    }
    EXPECT_EQ(loadSkin(MAIN, BACKGROUND, SKIN_IMAGE, nullptr, 0, 0), 0);
    expectUntouched();
}

TEST_F(SkinLoaderTest, AWindowThatIsNotOpenIsRefused) {
    const Bytes resource = makeResource(smallBitmap(), {});
    // The resource is good and only window number 5 is not open; the window that is open must not
    // be changed in its place.
    EXPECT_EQ(loadSkin(5, BACKGROUND, SKIN_IMAGE, resource.data(), resource.size(), 0), 0);
    expectUntouched();
}

} // namespace
} // namespace kelp
