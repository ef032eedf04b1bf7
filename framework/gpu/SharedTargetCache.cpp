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

bool SharedTargetHandle::Acquire(int width, int height) {
  void* context = platform::CurrentGLContext();
  if (entry && Matches(*entry, context, width, height)) return true;
  Release();
  auto& list = SharedTargets();
  for (const auto& candidate : list) {
    if (Matches(*candidate, context, width, height)) {
      ++candidate->references;
      entry = candidate.get();
      return true;
    }
  }
  auto made = std::make_unique<SharedTarget>();
  made->context = context;
  made->width = width;
  made->height = height;
  made->format = GL_RGBA8;
  made->references = 1;
  if (!made->target.Create(width, height, GL_RGBA8)) return false;
  entry = made.get();
  list.push_back(std::move(made));
  return true;
}

void SharedTargetHandle::Release() {
  if (!entry) return;
  SharedTarget* held = std::exchange(entry, nullptr);
  if (--held->references >= 1) return;
  held->target.Release();
  auto& list = SharedTargets();
  list.erase(
      std::remove_if(list.begin(), list.end(), [held](const auto& e) { return e.get() == held; }),
      list.end());
}

size_t SharedTargetCount() {
  return SharedTargets().size();
}

}  // namespace fx
