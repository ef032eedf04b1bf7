#include "framework/analysis/MotionField.h"

#include "analysis_glsl.h"
#include "gpu_glsl.h"

namespace fx {

bool MotionField::CreatePrograms() {
  return !flags.frameworkMotion || motionProgram.Compile(glsl::field_vert, glsl::motion_frag);
}

bool MotionField::FieldTargetsExist() const {
  return !flags.frameworkMotion || motionPair.Exists();
}

bool MotionField::CreateFieldTargets(int width, int height) {
  if (!flags.frameworkMotion) return true;
  if (!motionPair.Create(width, height, GL_RGBA16F)) return false;
  motionPair.Clear();
  motionWarm.Restart();
  return true;
}

void MotionField::Run(FrameContext& frame) {
  if (!flags.frameworkMotion) return;
  const FrameSettings& s = frame.settings;
  DrawPass(motionProgram, motionPair.Next(), frame.quad,
           {{"lumaTex", 0, frame.rawMaskField}, {"prevTex", 1, motionPair.Newest().Texture()}},
           {{"sens", s.motionSens}, {"decay", s.motionDecay}, {"warm", motionWarm.Uniform()}});
  motionPair.Flip();
  motionWarm.Step();
  frame.motionField = motionPair.Newest().Texture();
}

void MotionField::AddMainSamplers(MainSamplers& samplers, const FrameContext& /*frame*/) const {
  samplers.Add("motionField", mainunit::kMotionField,
               flags.frameworkMotion ? motionPair.Newest().Texture() : 0);
}

void MotionField::ReleaseGPU() {
  motionProgram.FreeGLResources();
  motionPair.Release();
  motionWarm.Restart();
}

}  // namespace fx
