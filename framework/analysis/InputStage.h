// Input stabilisation and the reveal history, both at the input texture's allocated size
// (capped by the internal resolution when the output is scaled down). The stabilised copy
// steadies flickering key edges and replaces the host's input for every later pass; the
// reveal history marks where the picture moved, for motion reveal.
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/gpu/LazyProgram.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"

namespace fx {

class InputStage final : public FrameworkUnit {
 public:
  InputStage(UnitList& units, const FrameworkFlags& effectFlags)
      : FrameworkUnit(units), flags(effectFlags) {}

  bool CreatePrograms() override;
  void Run(FrameContext& frame) override;
  // The current input on unit 0; the reveal history on unit 6 for effects with motion reveal.
  void AddMainSamplers(MainSamplers& samplers, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // Made on demand, kept while unused.
  PingPongPair inputPair;
  int width = 0;  // size the pairs were made at; 0 = none
  int height = 0;
  WarmUp inputWarm;
  bool stabLive = false;  // the stabilisation ran in the previous frame
  PingPongPair revealPair;
  WarmUp revealWarm;
  bool revealLive = false;  // the reveal history ran in the previous frame

 private:
  bool EnsurePairs(const FrameSettings& settings);
  void RunRevealHistory(const FrameContext& frame);

  const FrameworkFlags& flags;
  ffglex::FFGLShader inputStabProgram;       // resamples the input to a smaller copy
  ffglex::FFGLShader inputStabWholeProgram;  // a copy of the input's own size
  LazyProgram revealProgram;
};

}  // namespace fx
