// The skin loader: signature first, then the bitmap, the window's size, its outline, its
// place and the background control, in that order.
#include "skin/skin_loader.h"

#include "skin/notify_style.h"
#include "skin/skin_constants.h"
#include "skin/skin_resource_format.h"
#include "toolkit/backdrops.h"
#include "toolkit/controls.h"
#include "toolkit/image_controls.h"
#include "toolkit/images.h"
#include "toolkit/toolkit_windows.h"
#include "transforms/packed_block.h"

#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace kelp {
namespace {

// Each skinned window's background control, the picture its transparent controls lie on.
std::map<HWND, int> skinBackgrounds;

// A region the engine still owns; SetWindowRgn takes it over on success.
class OwnedRegion {
  public:
    explicit OwnedRegion(HRGN region) : region_(region) {}
    OwnedRegion(const OwnedRegion&) = delete;
    OwnedRegion& operator=(const OwnedRegion&) = delete;
    ~OwnedRegion() {
        if (region_) DeleteObject(region_);
    }
    HRGN get() const { return region_; }
    HRGN release() { return std::exchange(region_, nullptr); }

  private:
    HRGN region_;
};

// The skin bitmap as a file image in its own buffer, or empty when it cannot be had.
std::vector<uint8_t> expandBitmap(const SkinResourceView& view) {
    std::vector<uint8_t> bitmap;
    try {
        bitmap.resize(view.bitmapSize);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (view.packedFlag == 0) {
        std::memcpy(bitmap.data(), view.bitmapData, view.bitmapSize);
        return bitmap;
    }
    if (unpackBlockBounded(view.bitmapData, view.bitmapDataSize, bitmap.data(), bitmap.size()) == 0)
        return {};
    return bitmap;
}

// The full rectangle less the runs, each combined by exclusive-or: a pixel that an odd number
// of runs cover is cut out, one that an even number cover stays.
HRGN cutOutline(const SkinResourceView& view, int width, int height) {
    OwnedRegion shape(CreateRectRgn(0, 0, width, height));
    if (!shape.get()) return nullptr;
    for (size_t i = 0; i < view.runCount; ++i) {
        const CutOutRun run = cutOutRunAt(view, i);
        // A run covers x1 <= x < x2 of rowHeight rows; an inverted one covers nothing, though
        // CreateRectRgn would turn it the right way round.
        if (run.x2 <= run.x1 || view.rowHeight <= 0) continue;
        OwnedRegion cut(CreateRectRgn(run.x1, run.y, run.x2, run.y + view.rowHeight));
        if (cut.get()) CombineRgn(shape.get(), shape.get(), cut.get(), RGN_XOR);
    }
    return shape.release();
}

void centreOnScreen(HWND window, int width, int height) {
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
    SetWindowPos(window, HWND_TOP, x, y, width, height, CENTRE_SKIN_FLAGS);
}

} // namespace

int loadSkin(int window, int imageControl, int image, const uint8_t* resource, size_t length,
             int centre) {
    SkinResourceView view;
    if (parseSkinResource(resource, length, view) != SkinParse::OK) return 0;
    HWND handle = windowHandle(window);
    if (!handle) return 0;

    const std::vector<uint8_t> bitmap = expandBitmap(view);
    if (bitmap.empty() || !catchImage(image, bitmap.data(), bitmap.size())) return 0;
    HANDLE picture = imageHandle(image);
    const int width = imageWidth();
    const int height = imageHeight();

    useWindow(window);
    resizeWindow(width, height);

    // The region counts from the window's top-left corner, which for a frameless window is
    // also the client area's. Once set, the system owns it.
    OwnedRegion outline(cutOutline(view, width, height));
    if (outline.get() && SetWindowRgn(handle, outline.get(), TRUE)) outline.release();

    if (centre) centreOnScreen(handle, width, height);

    createImage(imageControl, 0, 0, width, height, picture);
    flipNotifyStyle(imageControl);
    skinBackgrounds[handle] = imageControl;
    return 1;
}

int skinBackgroundControl(HWND window) {
    const auto found = skinBackgrounds.find(window);
    if (found == skinBackgrounds.end() || !IsWindow(window)) return NO_BACKDROP_CONTROL;
    return found->second;
}

void forgetSkins() {
    skinBackgrounds.clear();
}

} // namespace kelp
