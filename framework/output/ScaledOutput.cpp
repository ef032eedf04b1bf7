/*
 * Lets the main pass draw at a reduced size: Prepare offers the off-screen target, and Run
 * stretches it over the host's viewport, which requires that Prepare returned a target for the
 * frame.
 */
#include "framework/output/ScaledOutput.h"

#include "gpu_glsl.h"
#include "output_glsl.h"

namespace fx {

const ffglex::RenderTarget* ScaledOutput::Prepare(const FrameContext& frame) {
  const FrameSettings& s = frame.settings;
  // A scale a rounding error below 1 counts as full.
  if (s.renderScale >= 0.999f) return nullptr;
  if (!gpu.blitProgram.Ensure(glsl::field_vert, glsl::blit_frag)) return nullptr;
  if (!gpu.scaledTarget.Acquire(s.internalWidth, s.internalHeight)) return nullptr;
  return &gpu.scaledTarget.Target();
}

void ScaledOutput::Run(FrameContext& frame) {
  frame.settings.host.Bind();
  ffglex::FFGLShader& program = gpu.blitProgram.Program();
  ffglex::UseProgram(program.GetGLID());
  BoundSamplers samplers(program, {{"src", 0, gpu.scaledTarget.Target().Texture()}});
  frame.quad.Draw();
}

void ScaledOutput::ReleaseGPU() {
  gpu.Release();
}

}  // namespace fx
