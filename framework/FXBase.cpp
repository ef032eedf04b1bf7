// The frame driver of the effect framework: parameters and flags at construction, the
// units' programs at GL initialisation, the units of one frame in order, and the release of
// everything.
#include "framework/FXBase.h"

#include <algorithm>

#include "framework/MainPass.h"
#include "framework/ParamNames.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/shader/ShaderAssembly.h"

namespace fx {
namespace {

std::string DisplayName(std::string name) {
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// A program's text with the parameters of the stages in `off` folded to 0, so the compiler
// drops what they would switch on (the stages a define leaves out are not among these).
std::string FoldStagesOff(std::string text, unsigned off) {
  if ((off & kStageRelief) != 0u) text = FoldParamToZero(text, param::kVolume3D);
  if ((off & kStageLumaKey) != 0u) text = FoldParamToZero(text, param::kMaskSource);
  if ((off & kStageCutOut) != 0u) text = FoldParamToZero(text, param::kCutOut);
  if ((off & kStageMaskView) != 0u) text = FoldParamToZero(text, param::kShowMask);
  return text;
}

}  // namespace

FXBase::FXBase() {
  SetMinInputs(1);
  SetMaxInputs(1);
}

void FXBase::SetupEffect(const EffectDescription& effect) {
  flags.autoMaterial = std::clamp(static_cast<int>(effect.autoMaterial), 0, 9);
  flags.makes3D = effect.makes3D;
  flags.genericInertia = !effect.ridesInertiaItself;
  effectBody = effect.body ? effect.body : "";
  // Effects that declare their own motion sensitivity handle motion themselves.
  flags.frameworkMotion = flags.motionReveal = !GetParam(std::string(param::kMotionSens));

  // The framework's parameters, as the frame and the units declare them, in host order.
  std::vector<const ParamDecl*> declared = {&kStudio3DParam, &kRenderScaleParam};
  for (const FrameworkUnit* unit : units) {
    const std::vector<const ParamDecl*> own = unit->Params();
    declared.insert(declared.end(), own.begin(), own.end());
  }
  std::stable_sort(declared.begin(), declared.end(), [](const ParamDecl* a, const ParamDecl* b) {
    return a->hostIndex < b->hostIndex;
  });
  for (const ParamDecl* p : declared) {
    if (p->when == ParamWhen::FrameworkMotion && !flags.frameworkMotion) continue;
    if (p->when == ParamWhen::Makes3D && !flags.makes3D) continue;
    const float value = p->DefaultFor(effect);
    if (p->toggle)
      AddBoolParam(p->name, p->group, value > 0.5f);
    else if (p->labels.empty())
      AddRangeParam(p->name, p->group, value, p->minimum, p->maximum);
    else
      AddOptionParam(p->name, p->group, p->labels, static_cast<FFUInt32>(value));
  }

  for (const auto& p : Params()) p->SetDisplayName(DisplayName(p->GetName()));

  SetFragmentShader(AssembleMainProgram(effectBody, flags));
  if (flags.preEnabled) preSource = AssemblePreProgram(effectBody);
  if (flags.stateEnabled) stateSource = AssembleStateProgram(effectBody);
}

void FXBase::EnableHistory(int count, float scale, float interval) {
  ServiceSettings& s = flags.services;
  s.echoCount = std::clamp(count, 0, 4);
  s.echoScale = scale;
  s.echoInterval = interval;
}

void FXBase::EnablePre(float scale, int pixelBudget, int cellWidth, int cellHeight) {
  flags.preEnabled = true;
  ServiceSettings& s = flags.services;
  s.preScale = scale;
  s.prePixelBudget = pixelBudget;
  s.preCellWidth = cellWidth;
  s.preCellHeight = cellHeight;
}

void FXBase::EnableSoftPre(float scale) {
  EnablePre(scale);
  flags.services.preMinHeight = 0;
  flags.services.preEightBit = true;
}

void FXBase::EnableState(float scale, int iterations) {
  flags.stateEnabled = true;
  flags.services.stateScale = scale;
  flags.services.stateIterations = std::max(1, iterations);
}

float FXBase::ParamValue(const char* name, float fallback) const {
  return FrameParams(*this).Get(name, fallback);
}

FFResult FXBase::InitGPU() {
  // The pre and state programs are assembled like the main program: the kit's vertex
  // shader, header and parameter uniforms.
  if (flags.preEnabled) prePass.SetProgramTexts(vertexShaderCode, PreText(false), PreText(true));
  if (flags.stateEnabled)
    statePasses.SetProgramTexts(vertexShaderCode, CreateFragmentShader(stateSource));
  for (FrameworkUnit* unit : units)
    if (!unit->CreatePrograms()) return FF_FAIL;
  mainVariants.Compile(vertexShaderCode, MainVariantStages(),
                       [this](unsigned off) { return MainVariantText(off); });
  return FF_SUCCESS;
}

std::vector<unsigned> FXBase::MainVariantStages() const {
  // Leaner main programs: one without the 3D stage, one without every stage that can be
  // left out, for frames that switch them off (the defaults do).
  unsigned leanest = 0;
  if (flags.makes3D) leanest |= kStage3D;
  if (flags.motionReveal) leanest |= kStageReveal;
  if (GetParam(param::kVolume3D)) leanest |= kStageRelief;
  if (GetParam(param::kMaskSource)) leanest |= kStageLumaKey;
  if (GetParam(param::kCutOut)) leanest |= kStageCutOut;
  if (GetParam(param::kShowMask)) leanest |= kStageMaskView;
  std::vector<unsigned> offSets;
  if (flags.makes3D) offSets.push_back(kStage3D);
  if (leanest != 0u && leanest != kStage3D) offSets.push_back(leanest);
  // Frames whose mask comes from a luma key or the network keep that stage and can still
  // leave the others out.
  const unsigned keyed = leanest & ~kStageLumaKey;
  if ((leanest & kStageLumaKey) != 0u && keyed != 0u && keyed != kStage3D) offSets.push_back(keyed);
  return offSets;
}

std::string FXBase::MainVariantText(unsigned off) const {
  FrameworkFlags lean = flags;
  if ((off & kStage3D) != 0u) lean.makes3D = false;
  if ((off & kStageReveal) != 0u) lean.motionReveal = false;
  return FoldStagesOff(CreateFragmentShader(AssembleMainProgram(effectBody, lean)), off);
}

std::string FXBase::PreText(bool alphaMask) const {
  const std::string pre = CreateFragmentShader(preSource);
  return alphaMask ? FoldStagesOff(pre, PrePass::kAlphaMaskStagesOff) : pre;
}

std::vector<FXBase::ProgramText> FXBase::ProgramTexts() const {
  std::vector<ProgramText> texts;
  texts.push_back({"main", vertexShaderCode, CreateFragmentShader(GetFragmentShader())});
  static const char* const kHex = "0123456789abcdef";
  for (unsigned off : MainVariantStages()) {
    std::string name = "main_off";
    for (int shift = 4; shift >= 0; shift -= 4) name += kHex[(off >> shift) & 15u];
    texts.push_back({name, vertexShaderCode, MainVariantText(off)});
  }
  if (flags.preEnabled) {
    texts.push_back({"pre", vertexShaderCode, PreText(false)});
    texts.push_back({"pre_alpha_mask", vertexShaderCode, PreText(true)});
  }
  if (flags.stateEnabled)
    texts.push_back({"state", vertexShaderCode, CreateFragmentShader(stateSource)});
  return texts;
}

bool FXBase::EnsureFieldTargets(int width, int height) {
  const bool allExist = std::all_of(units.begin(), units.end(),
                                    [](const FrameworkUnit* u) { return u->FieldTargetsExist(); });
  if (fieldWidth == width && fieldHeight == height && allExist) return true;

  // A failure leaves the record unmatched, so the next frame starts again here.
  fieldWidth = fieldHeight = 0;
  for (FrameworkUnit* unit : units)
    if (!unit->CreateFieldTargets(width, height)) return false;
  frameStep.Reset();
  fieldWidth = width;
  fieldHeight = height;
  return true;
}

FFResult FXBase::RenderFrame(ProcessOpenGLStruct& record) {
  // The kit asked CanDraw before the frame began: the input is there and names a texture.
  const FFGLTextureStruct& input = Input(record);
  const int height = FieldHeight(currentViewport.width, currentViewport.height);
  if (!EnsureFieldTargets(kFieldWidth, height)) return FF_FAIL;

  // The host's framebuffer as it named it and the viewport it had bound; the kit hands both
  // back when the frame returns, whatever path it takes.
  const GLint* viewport = FrameViewport();
  const HostOutput host{record.HostFBO, {viewport[0], viewport[1], viewport[2], viewport[3]}};
  PerfBeginFrame();
  const FrameParams values(*this);
  FrameSettings settings = ReadFrameSettings(values, flags, input, host, height);
  for (FrameworkUnit* unit : units) {
    unit->ReadSettings(values, settings, frameStep.Value());
    settings.mainStagesOff |= unit->MainStagesOff();
  }
  const auto sendKitUniforms = [this](ffglex::FFGLShader& program) {
    SendDefaultUniforms(program);
    SendParams(program);
  };
  // The main program for this frame's stages; the kit sent its uniforms to the one before.
  if (mainVariants.Select(shader, leanMainAllowed ? settings.mainStagesOff : 0u))
    sendKitUniforms(shader);
  FrameContext frame{
      settings,        quad,           frameStep.Value(), hostTime, beatClock.Update(barPhase),
      sendKitUniforms, FrameTextures{}};
  frame.textures.Publish("inputTexture", settings.hostInput);
  // A unit's passes count in its timing slot (begun even when the unit has nothing to do,
  // so every slot is measured every frame), and in its span too when it has one; what it makes
  // is published for the later ones.
  int slot = -1;
  const auto run = [&](FrameworkUnit& unit, bool wanted = true) {
    const int unitSlot = unit.Registration().timingSlot;
    if (unitSlot != slot) passTimer.BeginSlot(slot = unitSlot);
    if (!wanted) return;
    const int span = unit.Registration().timingSpan;
    if (span >= 0) passTimer.BeginSpan(span);
    unit.Run(frame);
    if (span >= 0) passTimer.EndSpan(span);
    unit.Publish(frame.textures, frame);
  };
  const auto runPhase = [&](FramePhase phase) {
    for (FrameworkUnit* unit : units)
      if (unit->Registration().phase == phase) run(*unit);
  };

  // Analysis at field resolution on the previous frame's step, then the physics on this
  // frame's; then the memory services, for effects that switched them on.
  runPhase(FramePhase::Fields);
  frame.frameStep = frameStep.Update(hostTime);
  runPhase(FramePhase::Physics);
  OnFieldsReady();
  runPhase(FramePhase::Services);

  // The output mode: debris (the main pass draws the effect frame the debris step draws
  // over), else scaled (through the blit), else direct.
  passTimer.BeginSlot(kSlotMain);
  OutputMode mode = OutputMode::Direct;
  const ffglex::RenderTarget* offscreen = nullptr;
  // The mask view shows the mask alone: no debris over it.
  const bool showMask = values.Get(kShowMaskParam) > 0.5f;
  if (!showMask && debris.Wanted() &&
      (offscreen = debris.PrepareDebris(settings.internalWidth, settings.internalHeight)))
    mode = OutputMode::Debris;
  else if ((offscreen = scaledOutput.Prepare(frame)))
    mode = OutputMode::Scaled;
  DrawMain(frame, offscreen);
  slot = kSlotMain;
  run(scaledOutput, mode == OutputMode::Scaled);
  run(debris, mode == OutputMode::Debris);

  lastFrame.renderScale = settings.renderScale;
  lastFrame.internalWidth = settings.internalWidth;
  lastFrame.internalHeight = settings.internalHeight;
  lastFrame.mode = mode;
  passTimer.EndFrame();
  PerfEndFrame(host.viewport[2], host.viewport[3], settings.renderScale);
  return FF_SUCCESS;
}

void FXBase::DrawMain(FrameContext& frame, const ffglex::RenderTarget* offscreen) {
  MainSamplers samplers;
  for (const FrameworkUnit* unit : units)
    for (const MainSampler& s : unit->Registration().mainSamplers)
      samplers.Add(s.name, s.unit, frame.Texture(s.name));
  lastFrame.samplerError = samplers.Error();
  lastFrame.mainStagesOff = mainVariants.Current();
  const MainPassInput input{samplers, units, offscreen, frame.beatClock};
  DrawMainPass(shader, frame, input, [this] {
    if (flags.brandEnabled) BindBrandUniforms(shader.GetGLID());
    BeforeMainDraw();
    quad.Draw();
    AfterMainDraw();
    if (flags.brandEnabled) AfterBrandDraw();
  });
}

void FXBase::PerfBeginFrame() {
  perf.BeginFrame();
}

void FXBase::PerfEndFrame(int width, int height, float scale) {
  perf.EndFrame(width, height, scale);
}

void FXBase::ReleaseGPU() {
  for (FrameworkUnit* unit : units) unit->ReleaseGPU();
  mainVariants.ReleaseGPU();
  passTimer.ReleaseGPU();
  perf.ReleaseGPU();
  fieldWidth = fieldHeight = 0;
}

}  // namespace fx
