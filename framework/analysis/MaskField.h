// The mask field: where the performer is, at field resolution. A mask pass, a separable
// blur into two blurred versions, then smoothing over time into `maskField`.
#pragma once

#include "framework/FrameworkUnit.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"

namespace fx {

class MaskField final : public FrameworkUnit {
 public:
  explicit MaskField(UnitList& units) : FrameworkUnit(units) {}

  bool CreatePrograms() override;
  bool FieldTargetsExist() const override;
  bool CreateFieldTargets(int width, int height) override;
  void Run(FrameContext& frame) override;
  // `maskField` on unit 1.
  void AddMainSamplers(MainSamplers& samplers, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  ffglex::RenderTarget maskTarget;  // raw mask, then the blurred mask
  ffglex::RenderTarget blurTarget;  // horizontal blur
  PingPongPair maskFieldPair;       // smoothed over time: maskField
  WarmUp maskWarm;

 private:
  ffglex::FFGLShader maskProgram;
  ffglex::FFGLShader blurProgram;
  ffglex::FFGLShader maskStabProgram;
};

}  // namespace fx
