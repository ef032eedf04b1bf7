// SharedTargetCache: the process-wide list of RGBA8 off-screen targets that instances on one
// GL context share, one per size, reference-counted through the instances' slots.
#pragma once

#include <cstddef>

#include "kit/FFGLRenderTarget.h"

namespace fx {

// An RGBA8 target shared by every instance that needs one of this size on this GL context.
struct SharedTarget {
  void* context = nullptr;
  int width = 0;
  int height = 0;
  GLenum format = 0;
  int references = 0;
  ffglex::RenderTarget target;
};

// An instance's hold on a shared target: empty, or one counted reference.
using SharedSlot = SharedTarget*;

// Points the slot at a usable target of this size in the current context, creating it when
// no instance has one. False leaves the slot empty.
bool AcquireSharedTarget(SharedSlot& slot, int width, int height);
// Empties the slot; the last reference deletes the target in the current context.
void ReleaseSharedTarget(SharedSlot& slot);
// Number of entries alive in the process (for tests and leak checks).
size_t SharedTargetCount();

}  // namespace fx
