// The physics field: the body's velocity and an inertial spring displacement, two stages
// drawn from the same previous state; and the optional low-pass of the displacement that
// spares large outputs nine taps per pixel.
#include <algorithm>

#include "framework/FXBase.h"
#include "framework/Pass.h"

namespace fx {

void FXBase::RunPhysicsField(const FrameSettings& settings, float inertia) {
  const GLuint mask = fields.maskFieldPair.Newest().Texture();
  const GLuint phys = fields.physPair.Newest().Texture();
  const GLuint physV = fields.physVPair.Newest().Texture();
  const float warm = fields.physWarm < 1 ? 1.0f : 0.0f;
  const float dt = frameStep.Value();
  for (int stage = 0; stage < 2; ++stage) {
    const ffglex::RenderTarget& target =
        stage == 0 ? fields.physVPair.Next() : fields.physPair.Next();
    DrawPass(programs.physics, target, quad,
             {{"fieldTex", 0, mask}, {"physTex", 1, phys}, {"physVTex", 2, physV}},
             {{"fieldTexel", FieldTargets::kTexelX, settings.fieldTexelY},
              {"dt", dt},
              {"warm", warm},
              {"inertia", inertia},
              {"stage", static_cast<float>(stage)}});
  }
  fields.physPair.Flip();
  fields.physVPair.Flip();
  if (fields.physWarm > 0) --fields.physWarm;
}

void FXBase::RunInertiaLowPass(const GLint* hostViewport) {
  const float aspYX =
      static_cast<float>(hostViewport[3]) / static_cast<float>(std::max(1, hostViewport[2]));
  DrawPass(programs.inertia, fields.inertiaTarget, quad,
           {{"physTex", 0, fields.physPair.Newest().Texture()}}, {{"aspYX", aspYX}});
}

}  // namespace fx
