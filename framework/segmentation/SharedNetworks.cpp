// The shared network sets. The list is touched only from frame and release calls on the
// host's GL thread, so it needs no lock.
#include "framework/segmentation/SharedNetworks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Platform.h"

namespace fx {
namespace {

// Created on first use. Static destructors may run after the host's context is gone, so
// destroying the list frees the records only; their GL objects are never touched there.
std::vector<std::unique_ptr<SharedNetworkSet>>& Sets() {
  static std::vector<std::unique_ptr<SharedNetworkSet>> list;
  return list;
}

bool SameModels(const SharedNetworkSet& set, const net::ModelBytes (&models)[kNetModels]) {
  for (int m = 0; m < kNetModels; ++m)
    if (set.models[m].data != models[m].data || set.models[m].size != models[m].size) return false;
  return true;
}

}  // namespace

void SharedNetworkSet::Release() {
  for (SharedNetwork& network : networks) {
    network.executor.Release();
    network.tried = false;
    network.error.clear();
  }
  programs.Release();
}

void SharedNetworksHandle::Acquire(const net::ModelBytes (&models)[kNetModels]) {
  void* context = platform::CurrentGLContext();
  if (entry && entry->context == context && SameModels(*entry, models)) return;
  Release();
  auto& list = Sets();
  for (const auto& candidate : list)
    if (candidate->context == context && SameModels(*candidate, models)) {
      ++candidate->references;
      entry = candidate.get();
      return;
    }
  auto made = std::make_unique<SharedNetworkSet>();
  made->context = context;
  for (int m = 0; m < kNetModels; ++m) made->models[m] = models[m];
  made->references = 1;
  entry = made.get();
  list.push_back(std::move(made));
}

void SharedNetworksHandle::Release() {
  if (!entry) return;
  SharedNetworkSet* held = std::exchange(entry, nullptr);
  if (--held->references >= 1) return;
  held->Release();
  auto& list = Sets();
  list.erase(
      std::remove_if(list.begin(), list.end(), [held](const auto& e) { return e.get() == held; }),
      list.end());
}

std::size_t SharedNetworkSetCount() {
  return Sets().size();
}

}  // namespace fx
