#include "framework/services/PrePass.h"

#include "kit/GLCaps.h"

namespace fx {

bool PrePass::CreatePrograms() {
  if (!flags.preEnabled) return true;
  if (!gpu.preProgram.Compile(vertexText, fragmentText)) return false;
  // The result is ignored on purpose: without this program Run falls back to preProgram, so a
  // failure here must not fail the unit.
  if (!alphaMaskText.empty()) gpu.alphaMaskProgram.Compile(vertexText, alphaMaskText);
  return true;
}

void PrePass::Run(FrameContext& frame) {
  if (!flags.preEnabled) return;
  const FrameSettings& s = frame.settings;
  const ServiceSettings& services = flags.services;
  const ServiceSize wanted = PreTargetSize(s.internalWidth, s.internalHeight, services);
  if (wanted != size || !gpu.target.Exists()) {
    // Per-cell data keeps full 32-bit floats; a picture is fine in half floats, a soft
    // quantity in 0..1 in 8 bits.
    const GLenum format = services.preCellWidth > 0 ? GL_RGBA32F
                          : services.preEightBit    ? GL_RGBA8
                                                    : GL_RGBA16F;
    // The cells are read one by one, at their centres: where the context cannot filter
    // 32-bit floats, the grid is unfiltered (a linear one would read as 0 there) and keeps
    // its full precision.
    const GLenum filter = format == GL_RGBA32F && !ffglex::Caps().floatLinear ? GLenum{GL_NEAREST}
                                                                              : GLenum{GL_LINEAR};
    gpu.target.Release();
    size =
        gpu.target.Create({wanted.width, wanted.height, format, filter}) ? wanted : ServiceSize{};
  }
  if (size.Empty()) return;

  const float texelX = 1.0f / static_cast<float>(size.width);
  const float texelY = 1.0f / static_cast<float>(size.height);
  // The same stages as the main program leaves out this frame: the mask is the alpha.
  ffglex::FFGLShader& program = (s.mainStagesOff & kAlphaMaskStagesOff) == kAlphaMaskStagesOff &&
                                        gpu.alphaMaskProgram.IsReady()
                                    ? gpu.alphaMaskProgram
                                    : gpu.preProgram;
  const GLuint personMask = frame.Texture("personMask");
  frame.sendKitUniforms(program);
  DrawPass(
      program, gpu.target, frame.quad,
      {{"inputTexture", 0, frame.Texture("inputTexture")},
       {"maskField", 1, frame.Texture("maskField")},
       {"motionField", 3, frame.Texture("motionField")},
       {"physField", 5, frame.Texture("physField")},
       {"personMask", 7, personMask}},
      {{"resolution", static_cast<float>(s.internalWidth), static_cast<float>(s.internalHeight)},
       {"maxUV", s.maxU, s.maxV},
       {"fieldTexel", kFieldTexelX, s.fieldTexelY},
       {"beatClock", frame.beatClock},
       {"preTexel", texelX, texelY},
       {"personMaskOn", personMask != 0 ? 1.0f : 0.0f}});
}

void PrePass::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  if (!flags.preEnabled) return;
  if (!size.Empty())
    textures.Publish(
        "preTex", gpu.target.Texture(),
        {1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height)});
  else
    textures.Publish("preTex", 0);
}

void PrePass::SetMainUniforms(ffglex::FFGLShader& program, const FrameContext& frame) const {
  if (!flags.preEnabled) return;
  const FrameTextures::Texel texel = frame.textures.TexelOf("preTex");
  program.Set("preTexel", texel.x, texel.y);
}

void PrePass::ReleaseGPU() {
  gpu.Release();
  size = ServiceSize{};
}

}  // namespace fx
