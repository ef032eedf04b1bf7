// Pair bookkeeping and the shared-target list. The list is touched only from frame and
// release calls on the host's GL thread, so it needs no lock.
#include "framework/RenderTargets.h"

#include <algorithm>
#include <vector>

#include "platform/Platform.h"

namespace fx {

bool PingPongPair::Create(int width, int height, GLenum format) {
  Release();
  if (member[0].Create(width, height, format) && member[1].Create(width, height, format))
    return true;
  Release();
  return false;
}

void PingPongPair::Release() {
  member[0].Release();
  member[1].Release();
}

void PingPongPair::Clear() const {
  member[0].Clear();
  member[1].Clear();
}

namespace {
// Created on first use, never destroyed: static destructors may run after the host's
// context is gone.
std::vector<SharedTarget*>& SharedTargets() {
  static auto* list = new std::vector<SharedTarget*>;
  return *list;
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
  for (SharedTarget* entry : list) {
    if (Matches(*entry, context, width, height)) {
      ++entry->references;
      slot = entry;
      return true;
    }
  }
  auto* entry = new SharedTarget;
  entry->context = context;
  entry->width = width;
  entry->height = height;
  entry->format = GL_RGBA8;
  entry->references = 1;
  if (!entry->target.Create(width, height, GL_RGBA8)) {
    delete entry;
    return false;
  }
  list.push_back(entry);
  slot = entry;
  return true;
}

void ReleaseSharedTarget(SharedSlot& slot) {
  if (!slot) return;
  SharedTarget* entry = slot;
  slot = nullptr;
  if (--entry->references >= 1) return;
  auto& list = SharedTargets();
  list.erase(std::remove(list.begin(), list.end(), entry), list.end());
  entry->target.Release();
  delete entry;
}

size_t SharedTargetCount() {
  return SharedTargets().size();
}

}  // namespace fx
