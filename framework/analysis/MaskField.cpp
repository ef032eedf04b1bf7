#include "framework/analysis/MaskField.h"

#include "analysis_glsl.h"
#include "gpu_glsl.h"

namespace fx {

bool MaskField::CreatePrograms() {
  return maskProgram.Compile(glsl::field_vert, glsl::mask_frag) &&
         blurProgram.Compile(glsl::field_vert, glsl::blur_frag) &&
         maskStabProgram.Compile(glsl::field_vert, glsl::mask_stab_frag);
}

bool MaskField::FieldTargetsExist() const {
  return maskTarget.Exists() && blurTarget.Exists() && maskFieldPair.Exists();
}

bool MaskField::CreateFieldTargets(int width, int height) {
  maskTarget.Release();
  blurTarget.Release();
  // The raw field and the blur between its passes in 32 bits: the motion field takes this
  // frame's luma from the raw field's a as the mask pass computed it.
  if (!maskTarget.Create(width, height, GL_RGBA32F) ||
      !blurTarget.Create(width, height, GL_RGBA32F) ||
      !maskFieldPair.Create(width, height, GL_RGBA16F))
    return false;
  maskWarm.Restart();
  return true;
}

void MaskField::Run(FrameContext& frame) {
  const FrameSettings& s = frame.settings;
  const float texelY = s.fieldTexelY;
  DrawPass(maskProgram, maskTarget, frame.quad, {{"inputTexture", 0, frame.input}},
           {{"maxUV", s.maxU, s.maxV},
            {"fieldTexel", kFieldTexelX, texelY},
            {"maskMode", s.maskMode},
            {"lumaKey", s.lumaKey}});
  DrawPass(blurProgram, blurTarget, frame.quad, {{"src", 0, maskTarget.Texture()}},
           {{"passIndex", 0.0f}});
  DrawPass(blurProgram, maskTarget, frame.quad, {{"src", 0, blurTarget.Texture()}},
           {{"passIndex", 1.0f}});

  // With Edge_Smooth off the field passes through (amin 1).
  const float amin = s.edgeSmooth > 0.001f ? 1.0f - s.retain : 1.0f;
  DrawPass(maskStabProgram, maskFieldPair.Next(), frame.quad,
           {{"curTex", 0, maskTarget.Texture()}, {"prevTex", 1, maskFieldPair.Newest().Texture()}},
           {{"amin", amin}, {"warm", maskWarm.Uniform()}});
  maskFieldPair.Flip();
  maskWarm.Step();
  frame.maskField = maskFieldPair.Newest().Texture();
  frame.rawMaskField = maskTarget.Texture();
}

void MaskField::AddMainSamplers(MainSamplers& samplers, const FrameContext& /*frame*/) const {
  samplers.Add("maskField", mainunit::kMaskField, maskFieldPair.Newest().Texture());
}

void MaskField::ReleaseGPU() {
  maskProgram.FreeGLResources();
  blurProgram.FreeGLResources();
  maskStabProgram.FreeGLResources();
  maskTarget.Release();
  blurTarget.Release();
  maskFieldPair.Release();
  maskWarm.Restart();
}

}  // namespace fx
