// Where the picture moves, at field resolution: raw motion against the previous frame's
// luma and a fading trail whose length Motion_Decay sets. Runs only for effects that leave
// motion to the framework.
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"

namespace fx {

class MotionField final : public FrameworkUnit {
 public:
  MotionField(UnitList& units, const FrameworkFlags& effectFlags)
      : FrameworkUnit(units), flags(effectFlags) {}

  bool CreatePrograms() override;
  bool FieldTargetsExist() const override;
  bool CreateFieldTargets(int width, int height) override;
  void Run(FrameContext& frame) override;
  // `motionField` on unit 3 (nothing bound without the framework's motion).
  void AddMainSamplers(MainSamplers& samplers, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  PingPongPair motionPair;  // motionField: trail, raw motion, luma
  WarmUp motionWarm;

 private:
  const FrameworkFlags& flags;
  ffglex::FFGLShader motionProgram;
};

}  // namespace fx
