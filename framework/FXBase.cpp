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

// Input 0 of the frame, or null when the host sent none or an unusable one.
const FFGLTextureStruct* FrameInput(const ProcessOpenGLStruct& frame) {
  if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return nullptr;
  const FFGLTextureStruct* input = frame.inputTextures[0];
  if (input->Handle == 0 || input->Width == 0 || input->Height == 0) return nullptr;
  if (!glIsTexture(input->Handle)) return nullptr;
  return input;
}

std::string DisplayName(std::string name) {
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

}  // namespace

FXBase::FXBase() {
  SetMinInputs(1);
  SetMaxInputs(1);
}

void FXBase::SetupEffect(const EffectDescription& effect) {
  flags.autoMaterial = std::clamp(static_cast<int>(effect.autoMaterial), 0, 9);
  const bool makes3D = effect.makes3D;
  flags.makes3D = makes3D;
  effectBody = effect.body ? effect.body : "";

  // Effects that declare their own motion sensitivity handle motion themselves.
  if (!GetParam(std::string(param::kMotionSens))) {
    flags.motionReveal = true;
    AddOptionParam(param::kMotionMode, {"No Motion", "Motion"}, 0);
    AddRangeParam(param::kMotion, 1.0f, 0.0f, 1.0f);
    AddRangeParam(param::kMotionSens, 0.6f, 0.0f, 1.0f);
    AddRangeParam(param::kMotionDecay, 0.92f, 0.0f, 0.99f);
    flags.frameworkMotion = true;
  }
  flags.genericInertia = !effect.ridesInertiaItself;
  if (makes3D) AddRangeParam(param::kStudio3D, 0.0f, 0.0f, 1.0f);

  AddRangeParam(param::kDebris, 0.35f, 0.0f, 1.0f);
  AddRangeParam(param::kCollide, 1.0f, 0.0f, 1.0f);
  AddRangeParam(param::kGround, 1.0f, 0.0f, 1.0f);
  AddOptionParam(param::kMaterial,
                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                  "Light", "Sparks", "Sand Dust", "Digital"},
                 0);
  AddRangeParam(param::kEdgeSmooth, 0.8f, 0.0f, 1.0f);
  AddRangeParam(param::kInertia, 1.0f, 0.0f, 2.0f);
  AddOptionParam(param::kScope, {"Full Frame", "Person"},
                 effect.scope == EffectScope::FullFrame ? 0 : 1);
  AddOptionParam(param::kMaskSource, {"Alpha (ZelAlpha)", "Luma Key"},
                 effect.scope == EffectScope::PersonByLumaKey ? 1 : 0);
  AddRangeParam(param::kLumaKey, 0.12f, 0.0f, 1.0f);
  AddOptionParam(param::kRenderScale, {"Auto", "Full", "75%", "50%"}, 0);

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

void FXBase::EnableState(float scale, int iterations) {
  flags.stateEnabled = true;
  flags.services.stateScale = scale;
  flags.services.stateIterations = std::max(1, iterations);
}

float FXBase::ParamValue(const char* name, float fallback) const {
  return fx::ParamValue(*this, name, fallback);
}

FFResult FXBase::InitGPU() {
  // The pre and state programs are assembled like the main program: the kit's vertex
  // shader, header and parameter uniforms.
  if (flags.preEnabled) prePass.SetProgramTexts(vertexShaderCode, CreateFragmentShader(preSource));
  if (flags.stateEnabled)
    statePasses.SetProgramTexts(vertexShaderCode, CreateFragmentShader(stateSource));
  for (FrameworkUnit* unit : units)
    if (!unit->CreatePrograms()) return FF_FAIL;
  // Leaner main programs: one without the 3D stage, one without every stage that can be
  // left out, for frames that switch them off (the defaults do).
  unsigned leanest = 0;
  if (flags.makes3D) leanest |= kStage3D;
  if (flags.motionReveal) leanest |= kStageReveal;
  if (GetParam(param::kVolume3D)) leanest |= kStageRelief;
  if (GetParam(param::kMaskSource)) leanest |= kStageLumaKey;
  std::vector<unsigned> offSets;
  if (flags.makes3D) offSets.push_back(kStage3D);
  if (leanest != 0u && leanest != kStage3D) offSets.push_back(leanest);
  mainVariants.Compile(vertexShaderCode, offSets, [this](unsigned off) {
    FrameworkFlags lean = flags;
    if ((off & kStage3D) != 0u) lean.makes3D = false;
    if ((off & kStageReveal) != 0u) lean.motionReveal = false;
    std::string text = CreateFragmentShader(AssembleMainProgram(effectBody, lean));
    if ((off & kStageRelief) != 0u) text = FoldParamToZero(text, param::kVolume3D);
    if ((off & kStageLumaKey) != 0u) text = FoldParamToZero(text, param::kMaskSource);
    return text;
  });
  return FF_SUCCESS;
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
  const FFGLTextureStruct* input = FrameInput(record);
  if (!input) return FF_FAIL;
  const int height = FieldHeight(currentViewport.width, currentViewport.height);
  if (!EnsureFieldTargets(kFieldWidth, height)) return FF_FAIL;

  // The host's framebuffer as it named it and the viewport it had bound; the kit hands both
  // back when the frame returns, whatever path it takes.
  const GLint* viewport = FrameViewport();
  const HostOutput host{record.HostFBO, {viewport[0], viewport[1], viewport[2], viewport[3]}};
  PerfBeginFrame();
  const FrameSettings settings =
      ReadFrameSettings(*this, flags, *input, host, height, frameStep.Value());
  const auto sendKitUniforms = [this](ffglex::FFGLShader& program) {
    SendDefaultUniforms(program);
    SendParams(program);
  };
  // The main program for this frame's stages; the kit sent its uniforms to the one before.
  if (mainVariants.Select(shader, leanMainAllowed ? settings.mainStagesOff : 0u))
    sendKitUniforms(shader);
  FrameContext frame{settings,
                     quad,
                     input->Handle,
                     0,
                     frameStep.Value(),
                     hostTime,
                     beatClock.Update(barPhase),
                     sendKitUniforms};

  // Analysis at field resolution. Everything up to the motion field runs on the previous
  // frame's step; the physics on this frame's.
  BeginTimingSlot(kSlotStab);
  inputStage.Run(frame);
  BeginTimingSlot(kSlotFields);
  maskField.Run(frame);
  motionField.Run(frame);
  frame.frameStep = frameStep.Update(hostTime);
  physicsField.Run(frame);
  OnFieldsReady();

  // The memory services, for effects that switched them on.
  BeginTimingSlot(kSlotHistory);
  echoHistory.Run(frame);
  BeginTimingSlot(kSlotPre);
  prePass.Run(frame);
  BeginTimingSlot(kSlotState);
  statePasses.Run(frame);

  // The output mode: debris (the main pass draws the effect frame the debris step draws
  // over), else scaled (through the blit), else direct.
  BeginTimingSlot(kSlotMain);
  OutputMode mode = OutputMode::Direct;
  const ffglex::RenderTarget* offscreen = nullptr;
  if (settings.debrisWanted &&
      (offscreen = debris.PrepareDebris(settings.internalWidth, settings.internalHeight)))
    mode = OutputMode::Debris;
  else if ((offscreen = scaledOutput.Prepare(frame)))
    mode = OutputMode::Scaled;
  DrawMain(frame, offscreen);
  BeginTimingSlot(kSlotBlit);
  if (mode == OutputMode::Scaled) scaledOutput.Run(frame);
  BeginTimingSlot(kSlotDebris);
  if (mode == OutputMode::Debris) debris.Run(frame);

  lastFrame.renderScale = settings.renderScale;
  lastFrame.internalWidth = settings.internalWidth;
  lastFrame.internalHeight = settings.internalHeight;
  lastFrame.inertiaPre = settings.inertiaPre;
  lastFrame.mode = mode;
  ReportPassTimes();
  PerfEndFrame(host.viewport[2], host.viewport[3], settings.renderScale);
  return FF_SUCCESS;
}

void FXBase::DrawMain(FrameContext& frame, const ffglex::RenderTarget* offscreen) {
  MainSamplers samplers;
  for (const FrameworkUnit* unit : units) unit->AddMainSamplers(samplers, frame);
  lastFrame.samplerError = samplers.Error();
  lastFrame.mainStagesOff = mainVariants.Current();
  const MainPassInput input{samplers, units, offscreen, frame.beatClock, flags.genericInertia};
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
  perf.ReleaseGPU();
  fieldWidth = fieldHeight = 0;
}

}  // namespace fx
