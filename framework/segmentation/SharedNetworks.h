// The segmentation networks of one GL context, shared by every instance on it. Instances on
// one context draw one after another, so one set of working buffers, weights and programs
// serves them all; only what a later frame of an instance reads (its steadied mask) is its
// own. Reference-counted through the instances' handles, like the shared targets.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/NetExecutor.h"

namespace fx {

enum NetModelChoice { kNetLandscape = 0, kNetSquare = 1, kNetModels = 2 };

// One model on a context: read and planned once (successfully or not), then its executor.
struct SharedNetwork {
  bool tried = false;
  std::string error;  // why it cannot be run; empty while it can
  NetExecutor executor;
};

struct SharedNetworkSet {
  void* context = nullptr;
  // The model files the set was made from (tests hand damaged ones in): instances share a set
  // only when they run the same files.
  net::ModelBytes models[kNetModels] = {{nullptr, 0}, {nullptr, 0}};
  int references = 0;
  NetPrograms programs;
  SharedNetwork networks[kNetModels];
  void Release();
};

// An instance's hold on its context's networks: empty, or one counted reference. Move-only;
// a move swaps two handles. Release runs with the context current; the destructor touches
// neither the count nor GL.
class SharedNetworksHandle {
 public:
  SharedNetworksHandle() = default;
  ~SharedNetworksHandle() = default;
  SharedNetworksHandle(const SharedNetworksHandle&) = delete;
  SharedNetworksHandle& operator=(const SharedNetworksHandle&) = delete;
  SharedNetworksHandle(SharedNetworksHandle&& other) noexcept { std::swap(entry, other.entry); }
  SharedNetworksHandle& operator=(SharedNetworksHandle&& other) noexcept {
    std::swap(entry, other.entry);
    return *this;
  }

  // Holds the set of the current context made from these model files, making an empty one
  // (nothing read or made yet) when no instance has it.
  void Acquire(const net::ModelBytes (&models)[kNetModels]);
  // Empties the handle; the last reference frees the set's GL objects in the current context.
  void Release();

  explicit operator bool() const { return entry != nullptr; }
  SharedNetworkSet& Get() const { return *entry; }

 private:
  SharedNetworkSet* entry = nullptr;
};
// Number of sets alive in the process (for tests and leak checks).
std::size_t SharedNetworkSetCount();

}  // namespace fx
