// Two targets of one description. A pass reads member [index] as the previous state, writes
// member [index ^ 1] and then flips, so member [index] is always the newest.
#pragma once

#include "kit/FFGLRenderTarget.h"

namespace fx {

class PingPongPair {
 public:
  // Releases and re-creates both members; false when either cannot be created. The index
  // is kept.
  bool Create(const ffglex::RenderTargetDesc& description);
  bool Create(int width, int height, GLenum format) {
    return Create(ffglex::RenderTargetDesc{width, height, format});
  }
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

}  // namespace fx
