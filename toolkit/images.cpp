// Images from complete image files in memory. A bitmap file is a 14-byte file header and a
// BITMAPINFOHEADER, an optional palette and the pixel rows; an icon file is a 6-byte
// directory header and 16-byte entries pointing at the icon images. Every offset and size
// in the data is checked against the data's length before it is used.
#include "toolkit/images.h"

#include "toolkit/win32_handles.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace kelp {
namespace {

// Decodes image files held in memory and keeps the results in a table indexed by image number.
// catchImage empties the slot, picks a decoder by the first two bytes and stores what it returns.
// A successful catchImage or imageHandle makes its image the current one, and imageWidth,
// imageHeight and imageDepth answer for that image, so they depend on the last such call. The
// records own their handles, which end when a slot is replaced or the table is cleared.
// shapeOfImage does not use the table: it asks the system about the handle it is given.
struct ImageRecord {
    UniqueBitmap bitmap;
    UniqueIcon icon;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    HANDLE handle() const {
        return bitmap ? static_cast<HANDLE>(bitmap.get()) : static_cast<HANDLE>(icon.get());
    }
};

std::vector<ImageRecord> images;
// -1 means no current image; findImage turns it away like any number outside the table.
int currentImage = -1;

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr size_t INFO_HEADER_SIZE = 40;
constexpr size_t ICON_DIRECTORY_SIZE = 6;
constexpr size_t ICON_ENTRY_SIZE = 16;
// Keeps both sides within the 16-bit fields of ImageRecord and lets a negative biHeight be negated
// without overflow.
constexpr int MAX_IMAGE_SIDE = 32767;

uint16_t read16(const uint8_t* at) {
    // The low byte comes first: 0x34, 0x12 gives 0x1234. Reading single bytes also works at odd
    // addresses.
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
uint32_t read32(const uint8_t* at) {
    return read16(at) | static_cast<uint32_t>(read16(at + 2)) << 16;
}

bool supportedDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::optional<ImageRecord> decodeBitmap(const uint8_t* data, size_t size) {
    if (size < FILE_HEADER_SIZE + INFO_HEADER_SIZE) return std::nullopt;
    // Held in 64 bits, so that the sums compared with the data's length below cannot wrap round.
    uint64_t pixelsOffset = read32(data + 10);
    BITMAPINFOHEADER header;
    // Copied out because the header starts at byte 14, which need not be aligned for direct
    // access.
    std::memcpy(&header, data + FILE_HEADER_SIZE, sizeof header);
    if (header.biSize < INFO_HEADER_SIZE || FILE_HEADER_SIZE + uint64_t{header.biSize} > size ||
        header.biWidth <= 0 || header.biWidth > MAX_IMAGE_SIDE || header.biHeight == 0 ||
        header.biHeight < -MAX_IMAGE_SIDE || header.biHeight > MAX_IMAGE_SIDE ||
        header.biPlanes != 1 || !supportedDepth(header.biBitCount) ||
        (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS))
        return std::nullopt;

    // After a plain 40-byte header, BI_BITFIELDS puts three 4-byte colour masks in front of the
    // palette; longer headers hold the masks inside themselves.
    uint64_t masks =
        header.biCompression == BI_BITFIELDS && header.biSize == INFO_HEADER_SIZE ? 12 : 0;
    // A count of 0 means a full palette: 16 entries at 4 bits, 256 at 8 bits, none above that.
    uint64_t colours = header.biClrUsed ? header.biClrUsed
                                        : (header.biBitCount <= 8 ? 1u << header.biBitCount : 0);
    if (colours > 256) return std::nullopt;
    uint64_t infoSize = header.biSize + masks + colours * sizeof(RGBQUAD);
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, so 12 bytes.
    uint64_t stride =
        (uint64_t{static_cast<uint32_t>(header.biWidth)} * header.biBitCount + 31) / 32 * 4;
    // A negative height marks rows stored from the top down; the number of rows is its absolute
    // value.
    uint64_t rows = static_cast<uint64_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    if (FILE_HEADER_SIZE + infoSize > size || pixelsOffset < FILE_HEADER_SIZE + infoSize ||
        pixelsOffset + stride * rows > size)
        return std::nullopt;

    // The header and palette are copied so that the system reads them properly aligned.
    std::vector<uint32_t> info((infoSize + 3) / 4);
    std::memcpy(info.data(), data + FILE_HEADER_SIZE, infoSize);
    std::memcpy(info.data(), &header, sizeof header);
    const BITMAPINFO* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(info.data());
    WindowDc screen(nullptr);
    HBITMAP bitmap = CreateDIBitmap(screen.get(), &header, CBM_INIT, data + pixelsOffset,
                                    bitmapInfo, DIB_RGB_COLORS);
    if (!bitmap) return std::nullopt;
    ImageRecord record;
    record.bitmap.reset(bitmap);
    record.width = static_cast<uint16_t>(header.biWidth);
    record.height = static_cast<uint16_t>(rows);
    // This is the file's depth. The bitmap itself takes the format of the display and may differ.
    record.depth = header.biBitCount;
    return record;
}

std::optional<ImageRecord> decodeIcon(const uint8_t* data, size_t size) {
    // The directory must start with 0, then type 1 for icons, then a count of at least one image.
    if (size < ICON_DIRECTORY_SIZE + ICON_ENTRY_SIZE || read16(data) != 0 ||
        read16(data + 2) != 1 || read16(data + 4) == 0)
        return std::nullopt;
    // The first image of the file is the one the program draws.
    const uint8_t* entry = data + ICON_DIRECTORY_SIZE;
    // One byte cannot hold 256, so a stored 0 stands for it.
    int width = entry[0] ? entry[0] : 256;
    int height = entry[1] ? entry[1] : 256;
    uint64_t length = read32(entry + 8);
    uint64_t offset = read32(entry + 12);
    // The lower limit also keeps the header reads further down inside the copied bytes.
    if (length < INFO_HEADER_SIZE || offset + length > size) return std::nullopt;

    // Whole 32-bit words give the copy its alignment: 42 bytes need (42 + 3) / 4 = 11 words.
    std::vector<uint32_t> resource((length + 3) / 4);
    std::memcpy(resource.data(), data + offset, length);
    auto* bytes = reinterpret_cast<BYTE*>(resource.data());
    HICON icon = CreateIconFromResourceEx(bytes, static_cast<DWORD>(length), TRUE, 0x00030000,
                                          width, height, LR_DEFAULTCOLOR);
    if (!icon) return std::nullopt;
    ImageRecord record;
    record.icon.reset(icon);
    record.width = static_cast<uint16_t>(width);
    record.height = static_cast<uint16_t>(height);
    uint16_t depth = read16(entry + 6);
    // Some files leave the entry's depth at 0; it is then read from the image's own header, at
    // byte 14. An image that does not start with a 40-byte header keeps depth 0.
    if (!depth && read32(bytes) == INFO_HEADER_SIZE) depth = read16(bytes + 14);
    record.depth = depth;
    return record;
}

ImageRecord* findImage(int image) {
    if (image < 0 || static_cast<size_t>(image) >= images.size()) return nullptr;
    ImageRecord& record = images[static_cast<size_t>(image)];
    // Slots that were skipped or whose decoding failed hold no handle and count as no image.
    return record.handle() ? &record : nullptr;
}

const ImageRecord* current() {
    return findImage(currentImage);
}

} // namespace

HANDLE catchImage(int image, const void* data, size_t size) {
    if (image < 0 || !data) return nullptr;
    // Catching image 5 into an empty table makes six slots, with 0 to 4 left empty.
    if (static_cast<size_t>(image) >= images.size()) images.resize(static_cast<size_t>(image) + 1);
    // The old image goes before the new data is decoded, so after a failure the number has no
    // image and its earlier handle is no longer valid. The current number stays as it was.
    images[static_cast<size_t>(image)] = ImageRecord{};
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::optional<ImageRecord> decoded;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        decoded = decodeBitmap(bytes, size);
    else
        decoded = decodeIcon(bytes, size);
    if (!decoded) return nullptr;
    images[static_cast<size_t>(image)] = std::move(*decoded);
    currentImage = image;
    return images[static_cast<size_t>(image)].handle();
}

HANDLE imageHandle(int image) {
    ImageRecord* record = findImage(image);
    if (!record) return nullptr;
    currentImage = image;
    return record->handle();
}

int imageWidth() {
    return current() ? current()->width : 0;
}
int imageHeight() {
    return current() ? current()->height : 0;
}
int imageDepth() {
    return current() ? current()->depth : 0;
}

ImageShape shapeOfImage(HANDLE image) {
    ImageShape shape;
    if (!image) return shape;
    // Icons are not GDI objects, so whatever is not a bitmap is tried as an icon, and GetIconInfo
    // fails for the rest.
    if (GetObjectType(image) == OBJ_BITMAP) {
        BITMAP bitmap{};
        if (!GetObjectA(image, sizeof bitmap, &bitmap)) return shape;
        return ImageShape{true, false, bitmap.bmWidth, bitmap.bmHeight};
    }
    ICONINFO info{};
    if (!GetIconInfo(static_cast<HICON>(image), &info)) return shape;
    // GetIconInfo creates both bitmaps for the caller, who must delete them; the owners do so on
    // each return below.
    UniqueBitmap colour(info.hbmColor);
    UniqueBitmap mask(info.hbmMask);
    BITMAP bitmap{};
    if (colour) {
        GetObjectA(colour.get(), sizeof bitmap, &bitmap);
        return ImageShape{true, true, bitmap.bmWidth, bitmap.bmHeight};
    }
    // Without a colour bitmap the icon is monochrome: a mask of 32 by 64 means an icon of 32 by
    // 32.
    GetObjectA(mask.get(), sizeof bitmap, &bitmap);
    return ImageShape{true, true, bitmap.bmWidth, bitmap.bmHeight / 2}; // mask and image stacked
}

void freeAllImages() {
    images.clear();
    currentImage = -1;
}

} // namespace kelp
