/*
 * Finds RCDATA resources in the running executable and returns views of their bytes without
 * copying; the skin and image lookups both go through embeddedData, and any failed step gives an
 * empty span.
 */
#include "skin/embedded_resources.h"

#include "skin/skin_constants.h"

#include <windows.h>

namespace kelp {

std::span<const uint8_t> embeddedData(const char* name) {
    HMODULE program = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(program, name, RT_RCDATA);
    if (!found) return {};
    const DWORD size = SizeofResource(program, found);
    HGLOBAL loaded = LoadResource(program, found);
    // Resource memory belongs to the loaded module; there is nothing to release.
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data || size == 0) return {};
    return {static_cast<const uint8_t*>(data), size};
}

std::span<const uint8_t> embeddedSkinResource() {
    return embeddedData(SKIN_RESOURCE_NAME);
}

std::span<const uint8_t> embeddedImage(int image) {
    // Keeps a number outside the image range from fetching some other RCDATA resource.
    if (image < FIRST_EMBEDDED_IMAGE || image > LAST_EMBEDDED_IMAGE) return {};
    return embeddedData(MAKEINTRESOURCEA(image));
}

} // namespace kelp
