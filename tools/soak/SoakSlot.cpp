/*
 * Describes a slot's sizes and pictures in words, draws the input picture, and works out how large
 * a texture must be to hold it. The allocation is computed from the slot's current fields on each
 * call, so it follows a change of picture or padding.
 */
#include "tools/soak/SoakSlot.h"

#include <cstdint>

#include "tools/media/SyntheticClip.h"

namespace tessera::hostkit::soak {
namespace {

// A power of two stays as it is and 640 becomes 1024; values below 1 give 1.
int NextPowerOfTwo(int value) {
  int power = 1;
  while (power < value) power *= 2;
  return power;
}

}  // namespace

std::string SizeText(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

const char* PictureName(Picture picture) {
  switch (picture) {
    case Picture::kCutOut:
      return "figure on transparent";
    case Picture::kHalfTransparent:
      return "half-transparent figure";
    case Picture::kOpaque:
      return "opaque";
  }
  return "?";
}

Image MakePicture(Picture kind, Size size, double seconds) {
  Image picture = RenderSyntheticClip(size.width, size.height, seconds);
  if (kind == Picture::kHalfTransparent) {
    // Scaling every channel alike keeps colour at or below alpha.
    for (uint8_t& value : picture.rgba) value = static_cast<uint8_t>((value * 128 + 127) / 255);
  } else if (kind == Picture::kOpaque) {
    Image backdrop = MakeGradientBackdrop(size.width, size.height);
    // The backdrop is the destination here, so it is what gets returned.
    CompositeOver(backdrop, picture);
    return backdrop;
  }
  return picture;
}

Size Slot::Hardware() const {
  if (powerOfTwoAllocation) {
    return {NextPowerOfTwo(picture.width), NextPowerOfTwo(picture.height)};
  }
  return {picture.width + padding.width, picture.height + padding.height};
}

}  // namespace tessera::hostkit::soak
