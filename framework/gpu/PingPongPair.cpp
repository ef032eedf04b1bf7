/*
 * Creates, clears and frees two targets together, leaving neither behind when creation fails.
 */
#include "framework/gpu/PingPongPair.h"

namespace fx {

bool PingPongPair::Create(const ffglex::RenderTargetDesc& description) {
  Release();
  if (member[0].Create(description) && member[1].Create(description)) return true;
  // Member 0 may already exist here when member 1 failed.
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

}  // namespace fx
