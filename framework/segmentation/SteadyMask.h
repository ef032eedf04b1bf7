// The network's mask steadied over time, an instance's own (a later frame reads it): a pass
// per frame into a ping-pong pair that covers exactly the picture, row 0 its top. Each texel
// moves towards this frame's mask by at least a share that Edge_Smooth sets (the rule of the
// input stabilisation, glsl/steady_mask.frag); changes above 0.45 pass at once. The first two
// frames after a restart show the network's own mask.
#pragma once

#include <string>

#include "framework/analysis/MaskField.h"
#include "framework/gpu/LazyProgram.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"
#include "kit/FFGLScreenQuad.h"

namespace fx {

class SteadyMask {
 public:
  // The least share of a change taken per frame: 1 - retain, and 1 (the network's own mask)
  // with Edge_Smooth off.
  static float MinShare(const StabilisationSettings& settings) {
    return settings.edgeSmooth > 0.001f ? 1.0f - settings.retain : 1.0f;
  }

  // Makes the program and the pair at this size when either is missing or the size changed
  // (the chain restarts then). False when either cannot be made: the pair is tried again on
  // the next call, a program that did not compile is not (ProgramFailed). `shaderFilter`:
  // the network's output is unfiltered and this pass filters it in its shader (a change
  // makes the program again).
  bool Ensure(int width, int height, bool shaderFilter = false);
  bool ProgramFailed() const { return program.Failed(); }
  // Forgets the history: the next two frames show the network's own mask.
  void Restart() { warm.Restart(); }
  // One frame (after Ensure succeeded): the red of `mask`, read over `source` (x0, y0, x1, y1
  // in its texture coordinates, row 0 the top), steadied against the newest member into the
  // other, which becomes the newest.
  void Run(GLuint mask, const float (&source)[4], float minShare,
           const ffglex::FFGLScreenQuad& quad);
  // Both members cleared to 0 (nobody), and the chain restarted. Frames that wait for the
  // network call it each time; the pair is cleared only when a run has drawn into it since.
  void Empty();
  // The newest steadied mask (0 before Ensure succeeded).
  GLuint Texture() const { return pair.Newest().Texture(); }
  int Width() const { return pair.Newest().Width(); }
  int Height() const { return pair.Newest().Height(); }
  bool Warm() const { return warm.Warm(); }
  void Release();

 private:
  PingPongPair pair;
  WarmUp warm;
  LazyProgram program;
  std::string fragment;  // the program's text, with its filter define
  bool programFilters = false;
  bool cleared = false;  // both members hold 0: made or emptied, and not drawn into since
};

}  // namespace fx
