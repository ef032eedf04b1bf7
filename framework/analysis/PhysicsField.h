// The physics field: the body's velocity and an inertial spring displacement, with the
// spring's velocity and the mask signal it was measured on, drawn by one pass into two
// attachments from the previous state; and, for large outputs, the low-pass of the
// displacement that spares the main pass nine taps per pixel.
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"

namespace fx {

// Inertia, which the debris reads too.
extern const ParamDecl kInertiaParam;

class PhysicsField final : public FrameworkUnit {
 public:
  PhysicsField(UnitList& units, const FrameworkFlags& effectFlags);

  std::vector<const ParamDecl*> Params() const override;
  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  bool CreatePrograms() override;
  bool FieldTargetsExist() const override;
  bool CreateFieldTargets(int width, int height) override;
  // Runs on this frame's step.
  void Run(FrameContext& frame) override;
  // `physField` (main pass unit 5); `inertiaField` (unit 15), the displacement's
  // low-pass, with generic inertia.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    // Attachment 0 is physField (body velocity, spring displacement); attachment 1 the
    // spring's velocity and this frame's mask signal (read as the previous one next frame).
    PingPongPair physPair;
    // The tracking signal's gradient and change, made before the physics pass, a texel larger
    // than the field on every side (32-bit: the velocity is solved from products of these).
    ffglex::RenderTarget signalTarget;
    // The velocity window's sums along x, on rows half a texel apart from three texels below
    // the field to three above (attachment 0: gx gx, gx gy, gy gy, gx t; 1: gy t).
    ffglex::RenderTarget windowTarget;
    ffglex::RenderTarget inertiaTarget;  // inertiaField, only with generic inertia
    ffglex::FFGLShader signalProgram;
    ffglex::FFGLShader windowProgram;
    ffglex::FFGLShader physicsProgram;
    ffglex::FFGLShader inertiaProgram;
    void Release() {
      physPair.Release();
      signalTarget.Release();
      windowTarget.Release();
      inertiaTarget.Release();
      signalProgram.FreeGLResources();
      windowProgram.FreeGLResources();
      physicsProgram.FreeGLResources();
      inertiaProgram.FreeGLResources();
    }
  };
  Gpu gpu;

  // physPair's attachments.
  static constexpr int kPhysField = 0;
  static constexpr int kPhysV = 1;
  WarmUp physWarm;

 private:
  void RunInertiaLowPass(const FrameContext& frame);

  const FrameworkFlags& flags;
  float inertia = 1.0f;
};

}  // namespace fx
