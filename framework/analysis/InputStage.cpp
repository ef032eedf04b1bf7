// Input stabilisation: a filtered copy of the input texture that steadies flickering key
// edges, made before the mask field reads the input. It also keeps the previous frame's
// input for the reveal history.
#include "framework/analysis/InputStage.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis_glsl.h"
#include "framework/MainVariants.h"
#include "framework/ParamNames.h"
#include "framework/analysis/MotionField.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/gpu/ShaderDefine.h"
#include "gpu_glsl.h"

namespace fx {

const ParamDecl kMotionModeParam =
    ParamDecl::Option(0, param::kMotionMode, param::group::kMotionReveal, {"No Motion", "Motion"},
                      0, ParamWhen::FrameworkMotion);
const ParamDecl kMotionParam = ParamDecl::Range(1, param::kMotion, param::group::kMotionReveal,
                                                1.0f, 0.0f, 1.0f, ParamWhen::FrameworkMotion);

InputStage::InputStage(UnitList& units, const FrameworkFlags& effectFlags)
    : FrameworkUnit(units,
                    UnitRegistration{
                        FramePhase::Fields, kSlotStab, {{"inputTexture", 0}, {"revealField", 6}}}),
      flags(effectFlags) {}

std::vector<const ParamDecl*> InputStage::Params() const {
  return {&kMotionModeParam, &kMotionParam};
}

void InputStage::ReadSettings(const FrameParams& params, const FrameSettings& /*frame*/,
                              float previousStep) {
  stab = ReadStabilisation(params, previousStep);
  revealWanted = flags.motionReveal && params.Get(kMotionModeParam) > 0.5f &&
                 params.Get(kMotionParam) > 0.001f;
  if (!flags.motionReveal) return;
  // The reveal reads the motion field's sensitivity and decay, the decay as the fraction kept
  // per frame.
  revealSens = params.Get(kMotionSensParam);
  revealDecay =
      std::pow(std::clamp(params.Get(kMotionDecayParam), 0.0f, 0.999f), 60.0f * previousStep);
}

unsigned InputStage::MainStagesOff() const {
  return revealWanted ? 0u : kStageReveal;
}

bool InputStage::CreatePrograms() {
  return gpu.inputStabProgram.Compile(glsl::field_vert, glsl::input_stab_frag) &&
         gpu.inputStabWholeProgram.Compile(glsl::field_vert,
                                           WithDefine(glsl::input_stab_frag, "FX_WHOLE_TEXELS"));
}

bool InputStage::EnsurePairs(const FrameSettings& settings) {
  // The copy keeps the input's layout; when the output is scaled down it need not be larger
  // than the internal resolution.
  int w = settings.inputWidth;
  int h = settings.inputHeight;
  if (settings.renderScale < 0.999f) {
    w = std::min(w, settings.internalWidth);
    h = std::min(h, settings.internalHeight);
  }
  if (w == width && h == height && gpu.inputPair.Exists()) return true;
  width = height = 0;
  gpu.revealPair.Release();
  inputWarm.Restart();
  revealWarm.Restart();
  if (!gpu.inputPair.Create(w, h, GL_RGBA8)) return false;
  gpu.inputPair.Clear();
  width = w;
  height = h;
  return true;
}

void InputStage::Run(FrameContext& frame) {
  const FrameSettings& s = frame.settings;
  stabilised = 0;
  const bool wanted = (stab.person && stab.edgeSmooth > 0.001f) || revealWanted;
  if (!wanted) {
    stabLive = false;
    revealLive = false;
    return;
  }
  if (!stabLive) {
    inputWarm.Restart();
    revealWarm.Restart();
  }
  stabLive = true;
  if (!EnsurePairs(s)) {
    revealLive = false;
    return;  // tried again next frame
  }

  const bool wholeTexels = width == s.inputWidth && height == s.inputHeight;
  DrawPass(wholeTexels ? gpu.inputStabWholeProgram : gpu.inputStabProgram, gpu.inputPair.Next(),
           frame.quad,
           {{"inputTexture", 0, s.hostInput}, {"prevTex", 1, gpu.inputPair.Newest().Texture()}},
           {{"amin", 1.0f - stab.retain}, {"warm", inputWarm.Uniform()}});
  gpu.inputPair.Flip();
  inputWarm.Step();

  if (revealWanted)
    RunRevealHistory(frame);
  else
    revealLive = false;
  stabilised = gpu.inputPair.Newest().Texture();
}

void InputStage::RunRevealHistory(const FrameContext& frame) {
  if (!gpu.revealProgram.Ensure(glsl::field_vert, glsl::reveal_frag)) {
    revealLive = false;
    return;
  }
  if (!gpu.revealPair.Exists()) {
    revealWarm.Restart();
    if (!gpu.revealPair.Create(width, height, GL_RGBA8)) {
      gpu.revealPair.Release();
      revealLive = false;
      return;  // tried again next frame
    }
    gpu.revealPair.Clear();
  }
  // A restart after frames without the reveal ignores the stale history for two frames.
  if (!revealLive) revealWarm.Restart();
  revealLive = true;

  const bool warm = revealWarm.Warm() && inputWarm.Warm();
  DrawPass(
      gpu.revealProgram.Program(), gpu.revealPair.Next(), frame.quad,
      {{"curTex", 0, gpu.inputPair.Newest().Texture()},
       {"prevTex", 1, gpu.inputPair.Next().Texture()},
       {"histTex", 2, gpu.revealPair.Newest().Texture()}},
      {{"thr", 0.14f - 0.11f * revealSens}, {"decay", revealDecay}, {"warm", warm ? 1.0f : 0.0f}});
  gpu.revealPair.Flip();
  revealWarm.Step();
}

void InputStage::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  if (stabilised != 0) textures.Publish("inputTexture", stabilised);
  textures.Publish("revealField", flags.motionReveal ? gpu.revealPair.Newest().Texture() : 0);
}

void InputStage::ReleaseGPU() {
  gpu.Release();
  width = height = 0;
  stabLive = false;
  revealLive = false;
  stabilised = 0;
  inputWarm.Restart();
  revealWarm.Restart();
}

}  // namespace fx
