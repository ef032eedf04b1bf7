// What the soak's host keeps of each of its outputs: the framebuffer, the input with the picture
// it holds, and what the instance there was told. The random driver changes a slot, the checks
// call the plugin with it, and a fault's report describes it.
#pragma once

#include <string>
#include <vector>

#include "tools/host/HostFrame.h"
#include "tools/media/ImageIO.h"

namespace tessera::hostkit::soak {

// Three instances on two contexts: the first two share context A, the third has B alone.
constexpr int kInstances = 3;
constexpr int kContexts = 2;
inline constexpr const char* kContextNames[kContexts] = {"A", "B"};

struct Size {
  int width = 0;
  int height = 0;
  bool operator<(const Size& o) const {
    return width != o.width ? width < o.width : height < o.height;
  }
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

std::string SizeText(Size size);

enum class Picture { kCutOut, kHalfTransparent, kOpaque };
constexpr int kPictureKinds = 3;

const char* PictureName(Picture picture);

// The built-in clip at `seconds` as premultiplied RGBA8: as drawn (opaque figure, transparent
// around it), at half coverage, or over the opaque backdrop.
Image MakePicture(Picture kind, Size size, double seconds);

// One host output with its instance: the framebuffer, the input texture and what the instance
// was told.
struct Slot {
  int number = 0;   // 1-based, for messages
  int context = 0;  // index into the contexts
  void* instance = nullptr;
  HostFrame frame;
  InputTexture input;
  Size output;    // the host framebuffer
  Size viewport;  // what the instance was last told, at instantiation or by FF_RESIZE
  Size picture;   // the input picture
  bool inputFollowsOutput = true;
  bool powerOfTwoAllocation = false;  // else the picture's size plus `padding`
  Size padding;
  bool zeroHardwareFields = false;  // the record says 0x0 for the allocation, as some hosts do
  Picture kind = Picture::kCutOut;
  std::vector<float> values;  // parameters as the instance last stored them

  // The input texture's allocation.
  Size Hardware() const;
};

}  // namespace tessera::hostkit::soak
