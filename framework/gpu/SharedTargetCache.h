// Ping-pong pairs and the process-wide cache of shared off-screen targets.
#pragma once

#include <cstddef>

#include "kit/FFGLRenderTarget.h"

namespace fx {

// Two targets of one size and format. A pass reads member [index] as the previous state,
// writes member [index ^ 1] and then flips, so member [index] is always the newest.
class PingPongPair {
 public:
  // Releases and re-creates both members; false when either cannot be created. The index
  // is kept.
  bool Create(int width, int height, GLenum format);
  void Release();
  void Clear() const;
  bool Exists() const { return member[0].Exists() && member[1].Exists(); }

  const ffglex::RenderTarget& Newest() const { return member[index]; }
  const ffglex::RenderTarget& Next() const { return member[index ^ 1]; }
  const ffglex::RenderTarget& Member(int k) const { return member[k]; }
  void Flip() { index ^= 1; }
  int Index() const { return index; }

 private:
  ffglex::RenderTarget member[2];
  int index = 0;
};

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
