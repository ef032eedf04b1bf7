// Where the picture moves, at field resolution: raw motion against the previous frame's
// luma and a fading trail whose length Motion_Decay sets. Runs only for effects that leave
// motion to the framework.
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"

namespace fx {

// Motion_Sens and Motion_Decay, which the reveal history reads too.
extern const ParamDecl kMotionSensParam;
extern const ParamDecl kMotionDecayParam;

class MotionField final : public FrameworkUnit {
 public:
  MotionField(UnitList& units, const FrameworkFlags& effectFlags);

  std::vector<const ParamDecl*> Params() const override;
  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  bool CreatePrograms() override;
  bool FieldTargetsExist() const override;
  bool CreateFieldTargets(int width, int height) override;
  void Run(FrameContext& frame) override;
  // `motionField` (main pass unit 3); none without the framework's motion.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    PingPongPair motionPair;  // motionField: trail, raw motion, luma
    ffglex::FFGLShader motionProgram;
    void Release() {
      motionPair.Release();
      motionProgram.FreeGLResources();
    }
  };
  Gpu gpu;

  WarmUp motionWarm;

 private:
  const FrameworkFlags& flags;
  float sens = 0.5f;
  float decay = 0.0f;  // fraction kept per frame, at the previous frame's step
};

}  // namespace fx
