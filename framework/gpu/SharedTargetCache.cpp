// The shared-target list. The list is touched only from frame and
// release calls on the host's GL thread, so it needs no lock.
#include "framework/gpu/SharedTargetCache.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Platform.h"

namespace fx {

namespace {
// Created on first use. Static destructors may run after the host's context is gone, so
// destroying the list frees the records only; their GL objects are never touched there.
std::vector<std::unique_ptr<SharedTarget>>& SharedTargets() {
  static std::vector<std::unique_ptr<SharedTarget>> list;
  return list;
}

bool Matches(const SharedTarget& entry, void* context, int width, int height) {
  return entry.context == context && entry.width == width && entry.height == height &&
         entry.format == GL_RGBA8 && entry.target.Exists();
}
}  // namespace

bool AcquireSharedTarget(SharedSlot& slot, int width, int height) {
  void* context = platform::CurrentGLContext();
  if (slot && Matches(*slot, context, width, height)) return true;
  ReleaseSharedTarget(slot);
  auto& list = SharedTargets();
  for (const auto& entry : list) {
    if (Matches(*entry, context, width, height)) {
      ++entry->references;
      slot = entry.get();
      return true;
    }
  }
  auto entry = std::make_unique<SharedTarget>();
  entry->context = context;
  entry->width = width;
  entry->height = height;
  entry->format = GL_RGBA8;
  entry->references = 1;
  if (!entry->target.Create(width, height, GL_RGBA8)) return false;
  slot = entry.get();
  list.push_back(std::move(entry));
  return true;
}

void ReleaseSharedTarget(SharedSlot& slot) {
  if (!slot) return;
  SharedTarget* entry = slot;
  slot = nullptr;
  if (--entry->references >= 1) return;
  entry->target.Release();
  auto& list = SharedTargets();
  list.erase(
      std::remove_if(list.begin(), list.end(), [entry](const auto& e) { return e.get() == entry; }),
      list.end());
}

size_t SharedTargetCount() {
  return SharedTargets().size();
}

}  // namespace fx
