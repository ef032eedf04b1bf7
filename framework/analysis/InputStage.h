// Input stabilisation and the reveal history, both at the input texture's allocated size
// (capped by the internal resolution when the output is scaled down). The stabilised copy
// steadies flickering key edges and replaces the host's input for every later pass; the
// reveal history marks where the picture moved, for motion reveal.
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/analysis/MaskField.h"
#include "framework/gpu/LazyProgram.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"

namespace fx {

// Motion_Mode and Motion: the motion reveal's switch and amount.
extern const ParamDecl kMotionModeParam;
extern const ParamDecl kMotionParam;

class InputStage final : public FrameworkUnit {
 public:
  InputStage(UnitList& units, const FrameworkFlags& effectFlags);

  std::vector<const ParamDecl*> Params() const override;
  bool CreatePrograms() override;
  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  unsigned MainStagesOff() const override;
  void Run(FrameContext& frame) override;
  // `inputTexture`, the picture every later pass reads (main pass unit 0), when the
  // stabilised copy replaced the host's input; `revealField` (unit 6) for effects with
  // motion reveal.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    PingPongPair inputPair;  // made on demand, kept while unused
    PingPongPair revealPair;
    ffglex::FFGLShader inputStabProgram;       // resamples the input to a smaller copy
    ffglex::FFGLShader inputStabWholeProgram;  // a copy of the input's own size
    LazyProgram revealProgram;
    void Release() {
      inputPair.Release();
      revealPair.Release();
      inputStabProgram.FreeGLResources();
      inputStabWholeProgram.FreeGLResources();
      revealProgram.Release();
    }
  };
  Gpu gpu;

  int width = 0;  // size the pairs were made at; 0 = none
  int height = 0;
  WarmUp inputWarm;
  bool stabLive = false;  // the stabilisation ran in the previous frame
  WarmUp revealWarm;
  bool revealLive = false;  // the reveal history ran in the previous frame

 private:
  bool EnsurePairs(const FrameSettings& settings);
  void RunRevealHistory(const FrameContext& frame);

  const FrameworkFlags& flags;
  StabilisationSettings stab;
  bool revealWanted = false;
  float revealSens = 0.6f;
  float revealDecay = 0.0f;  // fraction kept per frame, at the previous frame's step
  GLuint stabilised = 0;     // this frame's stabilised copy; 0: the host's input stands
};

}  // namespace fx
