// Target sizes of the memory services, recomputed every frame from the frame's sizes.
#pragma once

#include "framework/FrameworkFlags.h"

namespace fx {

struct ServiceSize {
  int width = 0;  // 0 x 0: no target this frame
  int height = 0;
  bool operator==(const ServiceSize& o) const { return width == o.width && height == o.height; }
  bool operator!=(const ServiceSize& o) const { return !(*this == o); }
  bool Empty() const { return width == 0 || height == 0; }
};

// Echo and state targets: the host viewport times `scale` (rounded, at least 8 a side), cut to
// 1920 x 1080 worth of pixels when larger.
ServiceSize ViewportServiceSize(int viewportWidth, int viewportHeight, float scale);

// Pre target for an internal (render-scaled) size: the pre scale, raised to full size for
// outputs up to 720 high and to 720 high for taller ones, cut to the pixel budget; or exactly
// the cell grid when the effect fixed one.
ServiceSize PreTargetSize(int internalWidth, int internalHeight, const ServiceSettings& settings);

}  // namespace fx
