/*
 * Advances a simulated state by one step per frame, driven by the mask field. A signal pass
 * combines the mask field with the previous state, a window pass resamples that signal on a finer
 * vertical grid, and the physics pass reads both and writes the next state into a ping-pong pair.
 * Effects with `flags.genericInertia` get one more pass, which derives the inertia field from the
 * new state. The passes depend on each other's targets, so their order is fixed, and `maskField`
 * must be published before Run.
 */
#include "framework/analysis/PhysicsField.h"

#include <algorithm>

#include "analysis_glsl.h"
#include "framework/ParamNames.h"
#include "framework/diagnostics/PassTimer.h"
#include "gpu_glsl.h"
#include "kit/GLCaps.h"

namespace fx {

const ParamDecl kInertiaParam =
    ParamDecl::Range(10, param::kInertia, param::group::kPerson, 1.0f, 0.0f, 2.0f);

PhysicsField::PhysicsField(UnitList& units, const FrameworkFlags& effectFlags)
    : FrameworkUnit(units, UnitRegistration{FramePhase::Physics,
                                            kSlotFields,
                                            {{"physField", 5}, {"inertiaField", 15}}}),
      flags(effectFlags) {}

std::vector<const ParamDecl*> PhysicsField::Params() const {
  return {&kInertiaParam};
}

void PhysicsField::ReadSettings(const FrameParams& params, const FrameSettings& /*frame*/,
                                float /*previousStep*/) {
  inertia = params.Get(kInertiaParam);
}

bool PhysicsField::CreatePrograms() {
  return gpu.physicsProgram.Compile(glsl::field_vert, glsl::physics_frag) &&
         gpu.signalProgram.Compile(glsl::field_vert, glsl::physics_signal_frag) &&
         gpu.windowProgram.Compile(glsl::field_vert, glsl::physics_window_frag) &&
         (!flags.genericInertia ||
          gpu.inertiaProgram.Compile(glsl::field_vert, glsl::inertia_frag));
}

// The inertia target counts only with generic inertia, the same condition under which its program
// is compiled and the target made. The three have to agree, or this would stay false for effects
// without it.
bool PhysicsField::FieldTargetsExist() const {
  return gpu.physPair.Exists() && gpu.signalTarget.Exists() && gpu.windowTarget.Exists() &&
         (!flags.genericInertia || gpu.inertiaTarget.Exists());
}

bool PhysicsField::CreateFieldTargets(int width, int height) {
  const ffglex::RenderTargetDesc state{width, height, GL_RGBA16F, GL_LINEAR, GL_CLAMP_TO_EDGE, 2};
  if (!gpu.physPair.Create(state)) return false;
  gpu.physPair.Clear();
  // A texel more on every side than the field (see physics_signal.frag); attachment 0 the
  // signal's gradient and change, 1 what the velocity's spread reads from the neighbours.
  gpu.signalTarget.Release();
  // Read filtered: in half floats where the context cannot filter 32-bit ones.
  const GLenum signalFormat = ffglex::FilterableFloat(GL_RGBA32F);
  // The border makes a 100 by 50 field's signal 102 by 52.
  if (!gpu.signalTarget.Create(ffglex::RenderTargetDesc{width + 2, height + 2, signalFormat,
                                                        GL_LINEAR, GL_CLAMP_TO_EDGE, 2}))
    return false;
  // Rows every half texel, three texels beyond the field on either side (see
  // physics_window.frag).
  gpu.windowTarget.Release();
  // Height counted between texel centres: for 100 rows, centres 0 to 99 widen to -3 to 102, which
  // is 210 half-texel steps and so 211 rows, 2 * 100 + 11. Sampling is nearest, so this target can
  // stay 32-bit where such floats cannot be filtered.
  if (!gpu.windowTarget.Create(ffglex::RenderTargetDesc{width, 2 * height + 11, GL_RGBA32F,
                                                        GL_NEAREST, GL_CLAMP_TO_EDGE, 2}))
    return false;
  if (flags.genericInertia) {
    gpu.inertiaTarget.Release();
    if (!gpu.inertiaTarget.Create(width, height, GL_RGBA16F)) return false;
  }
  // The pair was just cleared, so the warm-up starts over with it.
  physWarm.Restart();
  return true;
}

void PhysicsField::Run(FrameContext& frame) {
  const FrameSettings& s = frame.settings;
  // Taken before the flip: the signal and physics passes must both read the same previous state.
  const ffglex::RenderTarget& previous = gpu.physPair.Newest();
  const PassUniform texel{"fieldTexel", kFieldTexelX, s.fieldTexelY};
  // The mask field's newest member is what the main pass reads as maskField too.
  const GLuint maskField = frame.Texture("maskField");
  DrawPass(gpu.signalProgram, gpu.signalTarget, frame.quad,
           {{"fieldTex", 0, maskField},
            {"physTex", 1, previous.Texture(kPhysField)},
            {"physVTex", 2, previous.Texture(kPhysV)}},
           {texel});
  DrawPass(gpu.windowProgram, gpu.windowTarget, frame.quad,
           {{"signalTex", 0, gpu.signalTarget.Texture(0)}}, {texel, {"dt", frame.frameStep}});
  // Uses both window attachments, plus the signal target's second one, which bypasses the window
  // pass.
  DrawPass(gpu.physicsProgram, gpu.physPair.Next(), frame.quad,
           {{"fieldTex", 0, maskField},
            {"physTex", 1, previous.Texture(kPhysField)},
            {"physVTex", 2, previous.Texture(kPhysV)},
            {"windowTex", 3, gpu.windowTarget.Texture(0)},
            {"windowYTTex", 5, gpu.windowTarget.Texture(1)},
            {"neighbourTex", 4, gpu.signalTarget.Texture(1)}},
           {texel, {"dt", frame.frameStep}, {"warm", physWarm.Uniform()}, {"inertia", inertia}});
  // The flip comes before the inertia pass, which reads Newest and so gets the state drawn in this
  // frame.
  gpu.physPair.Flip();
  physWarm.Step();
  if (flags.genericInertia && inertia > 0.0f && gpu.inertiaTarget.Exists())
    RunInertiaLowPass(frame);
}

void PhysicsField::RunInertiaLowPass(const FrameContext& frame) {
  const GLint* viewport = frame.settings.host.viewport;
  // Height over width, 0.5625 for 1920 by 1080. The casts avoid integer division, and the lower
  // bound of 1 keeps a zero-width viewport from dividing by zero.
  const float aspYX =
      static_cast<float>(viewport[3]) / static_cast<float>(std::max(1, viewport[2]));
  DrawPass(gpu.inertiaProgram, gpu.inertiaTarget, frame.quad,
           {{"physTex", 0, gpu.physPair.Newest().Texture()}}, {{"aspYX", aspYX}});
}

void PhysicsField::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  textures.Publish("physField", gpu.physPair.Newest().Texture());
  // No target (0) without generic inertia.
  textures.Publish("inertiaField", gpu.inertiaTarget.Texture());
}

void PhysicsField::ReleaseGPU() {
  gpu.Release();
  physWarm.Restart();
}

}  // namespace fx
