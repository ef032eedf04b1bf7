// SharedTargetCache: the process-wide list of RGBA8 off-screen targets that instances on one
// GL context share, one per size, reference-counted through the instances' slots.
#pragma once

#include <cstddef>
#include <utility>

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

// A view of the shared target a handle holds (null: none), for tests and diagnostics.
using SharedSlot = const SharedTarget*;

// An instance's hold on a shared target: empty, or one counted reference. Move-only; a move
// swaps two handles, so a reference is never dropped without its count. Release runs with the
// context current; the destructor touches neither the count nor GL.
class SharedTargetHandle {
 public:
  SharedTargetHandle() = default;
  ~SharedTargetHandle() = default;
  SharedTargetHandle(const SharedTargetHandle&) = delete;
  SharedTargetHandle& operator=(const SharedTargetHandle&) = delete;
  SharedTargetHandle(SharedTargetHandle&& other) noexcept { std::swap(entry, other.entry); }
  SharedTargetHandle& operator=(SharedTargetHandle&& other) noexcept {
    std::swap(entry, other.entry);
    return *this;
  }

  // Holds a usable target of this size in the current context, creating it when no instance
  // has one. False leaves the handle empty.
  bool Acquire(int width, int height);
  // Empties the handle; the last reference deletes the target in the current context.
  void Release();

  SharedSlot Get() const { return entry; }
  explicit operator bool() const { return entry != nullptr; }
  // The target; only while the handle holds one.
  const ffglex::RenderTarget& Target() const { return entry->target; }

 private:
  SharedTarget* entry = nullptr;
};
// Number of entries alive in the process (for tests and leak checks).
size_t SharedTargetCount();

}  // namespace fx
