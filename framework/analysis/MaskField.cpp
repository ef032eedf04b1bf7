#include "framework/analysis/MaskField.h"

#include <algorithm>
#include <cmath>

#include "analysis_glsl.h"
#include "framework/MainVariants.h"
#include "framework/ParamNames.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/gpu/ShaderDefine.h"
#include "gpu_glsl.h"

namespace fx {

const ParamDecl kEdgeSmoothParam =
    ParamDecl::Range(9, param::kEdgeSmooth, param::group::kPerson, 0.8f);
// "Person" unless the effect acts on the whole frame; the mask source follows the effect's
// scope too.
const ParamDecl kScopeParam =
    ParamDecl::Option(11, param::kScope, param::group::kPerson, {"Full Frame", "Person"}, 1,
                      ParamWhen::Always, [](const EffectDescription& effect) {
                        return effect.scope == EffectScope::FullFrame ? 0.0f : 1.0f;
                      });
const ParamDecl kMaskSourceParam = ParamDecl::Option(
    12, param::kMaskSource, param::group::kPerson, {"Alpha (ZelAlpha)", "Luma Key", "Find Person"},
    0, ParamWhen::Always, [](const EffectDescription& effect) {
      return effect.scope == EffectScope::PersonByLumaKey ? 1.0f : 0.0f;
    });
const ParamDecl kLumaKeyParam = ParamDecl::Range(13, param::kLumaKey, param::group::kPerson, 0.12f);
const ParamDecl kCutOutParam = ParamDecl::Switch(15, param::kCutOut, param::group::kPerson, false);
const ParamDecl kShowMaskParam =
    ParamDecl::Switch(16, param::kShowMask, param::group::kOutput, false);

StabilisationSettings ReadStabilisation(const FrameParams& params, float previousStep) {
  StabilisationSettings s;
  s.person = params.Get(kScopeParam) >= 0.5f;
  // Both stabilisations keep (0.9 × Edge_Smooth) of their distance per 1/60 s. Values
  // beyond the slider's range are taken at its ends.
  s.edgeSmooth = params.Get(kEdgeSmoothParam);
  const float smooth = std::clamp(s.edgeSmooth, 0.0f, 1.0f);
  s.retain = std::pow(0.9f * smooth, 60.0f * previousStep);
  return s;
}

MaskField::MaskField(UnitList& units)
    : FrameworkUnit(units, UnitRegistration{FramePhase::Fields, kSlotFields, {{"maskField", 1}}}) {}

std::vector<const ParamDecl*> MaskField::Params() const {
  return {&kEdgeSmoothParam, &kScopeParam,  &kMaskSourceParam,
          &kLumaKeyParam,    &kCutOutParam, &kShowMaskParam};
}

void MaskField::ReadSettings(const FrameParams& params, const FrameSettings& /*frame*/,
                             float previousStep) {
  // Scope "Full Frame" masks the whole frame whatever the mask source says.
  const float source = params.Get(kMaskSourceParam);
  stab = ReadStabilisation(params, previousStep);
  // The element as the main program reads it (rounded), kept to the three sources.
  const float element = std::isfinite(source) ? std::clamp(std::round(source), 0.0f, 2.0f) : 0.0f;
  maskMode = stab.person ? element : kMaskWholeFrame;
  lumaKeyOff = source == 0.0f;
  cutOut = params.Get(kCutOutParam) > 0.5f;
  maskView = params.Get(kShowMaskParam) > 0.5f;
  // The key's soft edge is 0.08 wide around it; far outside 0..1 its two ends round to the
  // same float, where GLSL leaves smoothstep undefined.
  lumaKey = std::clamp(params.Get(kLumaKeyParam), 0.0f, 1.0f);
}

unsigned MaskField::MainStagesOff() const {
  return (lumaKeyOff ? kStageLumaKey : 0u) | (cutOut ? 0u : kStageCutOut) |
         (maskView ? 0u : kStageMaskView);
}

bool MaskField::CreatePrograms() {
  return gpu.maskProgram.Compile(glsl::field_vert, glsl::mask_frag) &&
         gpu.maskPersonProgram.Compile(glsl::field_vert,
                                       WithDefine(glsl::mask_frag, "FX_MASK_PERSON")) &&
         gpu.blurProgram.Compile(glsl::field_vert, glsl::blur_frag) &&
         gpu.blurVerticalProgram.Compile(glsl::field_vert,
                                         WithDefine(glsl::blur_frag, "FX_BLUR_VERTICAL")) &&
         gpu.maskStabProgram.Compile(glsl::field_vert, glsl::mask_stab_frag);
}

bool MaskField::FieldTargetsExist() const {
  return gpu.rawTarget.Exists() && gpu.blurTarget.Exists() && gpu.maskTarget.Exists() &&
         gpu.maskFieldPair.Exists();
}

bool MaskField::CreateFieldTargets(int width, int height) {
  gpu.rawTarget.Release();
  gpu.blurTarget.Release();
  gpu.maskTarget.Release();
  // Every field before the smoothing is a pair of 16-bit values in an 8-bit target (see
  // field_codec.glsl), which the blur's 21 taps per pass and the smoothing read at a quarter
  // of a float texel's cost. The smoothed field, which the main program, the debris and the
  // physics read filtered, stays a half float.
  if (!gpu.rawTarget.Create(width, height, GL_RGBA8) ||
      !gpu.blurTarget.Create(width, height, GL_RGBA8) ||
      !gpu.maskTarget.Create(width, height, GL_RGBA8) ||
      !gpu.maskFieldPair.Create(width, height, GL_RGBA16F))
    return false;
  maskWarm.Restart();
  return true;
}

void MaskField::Run(FrameContext& frame) {
  const FrameSettings& s = frame.settings;
  const float texelY = s.fieldTexelY;
  // Without this frame's network mask (a model that could not be run) the alpha stands in.
  const GLuint person = frame.Texture("personMask");
  const float mode = maskMode == kMaskFindPerson && person == 0 ? kMaskAlpha : maskMode;
  DrawPass(mode == kMaskFindPerson ? gpu.maskPersonProgram : gpu.maskProgram, gpu.rawTarget,
           frame.quad,
           {{"inputTexture", 0, frame.Texture("inputTexture")}, {"personMask", 1, person}},
           {{"maxUV", s.maxU, s.maxV},
            {"fieldTexel", kFieldTexelX, texelY},
            {"maskMode", mode},
            {"lumaKey", lumaKey}});
  DrawPass(gpu.blurProgram, gpu.blurTarget, frame.quad, {{"src", 0, gpu.rawTarget.Texture()}}, {});
  DrawPass(gpu.blurVerticalProgram, gpu.maskTarget, frame.quad,
           {{"src", 0, gpu.blurTarget.Texture()}}, {});

  // With Edge_Smooth off the field passes through (amin 1).
  const float amin = stab.edgeSmooth > 0.001f ? 1.0f - stab.retain : 1.0f;
  DrawPass(gpu.maskStabProgram, gpu.maskFieldPair.Next(), frame.quad,
           {{"rawTex", 0, gpu.rawTarget.Texture()},
            {"blurTex", 2, gpu.maskTarget.Texture()},
            {"prevTex", 1, gpu.maskFieldPair.Newest().Texture()}},
           {{"amin", amin}, {"warm", maskWarm.Uniform()}});
  gpu.maskFieldPair.Flip();
  maskWarm.Step();
}

void MaskField::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  textures.Publish("maskField", gpu.maskFieldPair.Newest().Texture());
  textures.Publish("rawMaskField", gpu.rawTarget.Texture());
}

void MaskField::ReleaseGPU() {
  gpu.Release();
  maskWarm.Restart();
}

}  // namespace fx
