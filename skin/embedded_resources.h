#pragma once
// The data built into the program by resources/kelp.rc: the skin resource and the image
// files of images 2 to 9, each as RCDATA.

#include <cstdint>
#include <span>

namespace kelp {

// The bytes of the program's RCDATA resource `name` (or MAKEINTRESOURCE number), empty when
// the program carries none. The bytes live as long as the program.
std::span<const uint8_t> embeddedData(const char* name);

// The embedded skin resource, for loadSkin.
std::span<const uint8_t> embeddedSkinResource();

// The complete image file of embedded image `image` (2 to 9), for catchImage.
std::span<const uint8_t> embeddedImage(int image);

} // namespace kelp
