/*
 * Draws one pass per frame that compares the picture's luma with the previous frame's and keeps a
 * fading trail, feeding its own last result back through a ping-pong pair. The luma comes from
 * `rawMaskField`, so the mask field has to run and publish first. With `flags.frameworkMotion` off
 * the unit makes no program or target, draws nothing and publishes 0.
 */
#include "framework/analysis/MotionField.h"

#include <algorithm>
#include <cmath>

#include "analysis_glsl.h"
#include "framework/ParamNames.h"
#include "framework/diagnostics/PassTimer.h"
#include "gpu_glsl.h"

namespace fx {

const ParamDecl kMotionSensParam =
    ParamDecl::Range(2, param::kMotionSens, param::group::kMotionReveal, 0.6f, 0.0f, 1.0f,
                     ParamWhen::FrameworkMotion);
const ParamDecl kMotionDecayParam =
    ParamDecl::Range(3, param::kMotionDecay, param::group::kMotionReveal, 0.92f, 0.0f, 0.99f,
                     ParamWhen::FrameworkMotion);

MotionField::MotionField(UnitList& units, const FrameworkFlags& effectFlags)
    : FrameworkUnit(units, UnitRegistration{FramePhase::Fields, kSlotFields, {{"motionField", 3}}}),
      flags(effectFlags) {}

std::vector<const ParamDecl*> MotionField::Params() const {
  return {&kMotionSensParam, &kMotionDecayParam};
}

void MotionField::ReadSettings(const FrameParams& params, const FrameSettings& /*frame*/,
                               float previousStep) {
  if (!flags.frameworkMotion) return;
  sens = params.Get(param::kMotionSens, 0.5f);
  // The parameter is the fraction kept per 1/60 s, so the trail fades equally fast whatever the
  // frame rate: 0.92 at a step of 1/30 s becomes 0.92 squared, about 0.846 per frame.
  decay = std::pow(std::clamp(params.Get(param::kMotionDecay, 0.9f), 0.0f, 0.999f),
                   60.0f * previousStep);
}

bool MotionField::CreatePrograms() {
  return !flags.frameworkMotion || gpu.motionProgram.Compile(glsl::field_vert, glsl::motion_frag);
}

bool MotionField::FieldTargetsExist() const {
  // True without the framework's motion, since there is no pair to wait for.
  return !flags.frameworkMotion || gpu.motionPair.Exists();
}

bool MotionField::CreateFieldTargets(int width, int height) {
  if (!flags.frameworkMotion) return true;
  if (!gpu.motionPair.Create(width, height, GL_RGBA16F)) return false;
  gpu.motionPair.Clear();
  motionWarm.Restart();
  return true;
}

void MotionField::Run(FrameContext& frame) {
  if (!flags.frameworkMotion) return;
  DrawPass(gpu.motionProgram, gpu.motionPair.Next(), frame.quad,
           {{"lumaTex", 0, frame.Texture("rawMaskField")},
            {"prevTex", 1, gpu.motionPair.Newest().Texture()}},
           {{"sens", sens}, {"decay", decay}, {"warm", motionWarm.Uniform()}});
  // Flip only after the draw: the pass reads Newest while it writes Next, and Publish then hands
  // out the field just drawn.
  gpu.motionPair.Flip();
  motionWarm.Step();
}

void MotionField::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  textures.Publish("motionField", flags.frameworkMotion ? gpu.motionPair.Newest().Texture() : 0);
}

void MotionField::ReleaseGPU() {
  gpu.Release();
  motionWarm.Restart();
}

}  // namespace fx
