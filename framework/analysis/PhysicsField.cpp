#include "framework/analysis/PhysicsField.h"

#include <algorithm>

#include "analysis_glsl.h"
#include "gpu_glsl.h"

namespace fx {

bool PhysicsField::CreatePrograms() {
  return physicsProgram.Compile(glsl::field_vert, glsl::physics_frag) &&
         (!flags.genericInertia || inertiaProgram.Compile(glsl::field_vert, glsl::inertia_frag));
}

bool PhysicsField::FieldTargetsExist() const {
  return physPair.Exists() && physVPair.Exists() &&
         (!flags.genericInertia || inertiaTarget.Exists());
}

bool PhysicsField::CreateFieldTargets(int width, int height) {
  if (!physPair.Create(width, height, GL_RGBA16F) || !physVPair.Create(width, height, GL_RGBA16F))
    return false;
  physPair.Clear();
  physVPair.Clear();
  if (flags.genericInertia) {
    inertiaTarget.Release();
    if (!inertiaTarget.Create(width, height, GL_RGBA16F)) return false;
  }
  physWarm.Restart();
  return true;
}

void PhysicsField::Run(FrameContext& frame) {
  const FrameSettings& s = frame.settings;
  const GLuint phys = physPair.Newest().Texture();
  const GLuint physV = physVPair.Newest().Texture();
  // The mask field's newest member is what the main pass reads as maskField too.
  const GLuint mask = frame.maskField;
  for (int stage = 0; stage < 2; ++stage) {
    const ffglex::RenderTarget& target = stage == 0 ? physVPair.Next() : physPair.Next();
    DrawPass(physicsProgram, target, frame.quad,
             {{"fieldTex", 0, mask}, {"physTex", 1, phys}, {"physVTex", 2, physV}},
             {{"fieldTexel", kFieldTexelX, s.fieldTexelY},
              {"dt", frame.frameStep},
              {"warm", physWarm.Uniform()},
              {"inertia", s.inertia},
              {"stage", static_cast<float>(stage)}});
  }
  physPair.Flip();
  physVPair.Flip();
  physWarm.Step();
  frame.physField = physPair.Newest().Texture();

  if (s.inertiaPre && s.inertia > 0.0f && inertiaTarget.Exists()) RunInertiaLowPass(frame);
}

void PhysicsField::RunInertiaLowPass(const FrameContext& frame) {
  const GLint* viewport = frame.settings.viewport;
  const float aspYX =
      static_cast<float>(viewport[3]) / static_cast<float>(std::max(1, viewport[2]));
  DrawPass(inertiaProgram, inertiaTarget, frame.quad, {{"physTex", 0, physPair.Newest().Texture()}},
           {{"aspYX", aspYX}});
}

void PhysicsField::AddMainSamplers(MainSamplers& samplers, const FrameContext& frame) const {
  samplers.Add("physField", mainunit::kPhysField, physPair.Newest().Texture());
  samplers.Add("inertiaField", mainunit::kInertiaField,
               frame.settings.inertiaPre ? inertiaTarget.Texture() : 0);
}

void PhysicsField::ReleaseGPU() {
  physicsProgram.FreeGLResources();
  inertiaProgram.FreeGLResources();
  physPair.Release();
  physVPair.Release();
  inertiaTarget.Release();
  physWarm.Restart();
}

}  // namespace fx
