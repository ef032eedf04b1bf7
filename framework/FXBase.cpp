// The frame driver of the effect framework: parameters and flags at construction, programs
// at GL initialisation, the passes of one frame in order, and the release of everything.
#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/Pass.h"
#include "framework/ShaderAssembly.h"
#include "host/ParamNames.h"
#include "kit/FFGLScoped.h"
#include "tessera_core_text.h"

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

// Corner of the visible picture in texture coordinates. A hardware size below the picture
// size is taken as the picture size, so the coordinates never reach past the texture.
void MaxUV(const FFGLTextureStruct& input, float* u, float* v) {
  *u = static_cast<float>(input.Width) /
       static_cast<float>(std::max(input.HardwareWidth, input.Width));
  *v = static_cast<float>(input.Height) /
       static_cast<float>(std::max(input.HardwareHeight, input.Height));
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

void FXBase::SetupEffect(const char* body, bool makes3D, int autoMaterial, int scopeKind) {
  flags.autoMaterial = std::clamp(autoMaterial, 0, 9);
  flags.makes3D = makes3D;
  effectBody = body ? body : "";

  // Effects that declare their own motion sensitivity handle motion themselves.
  if (!GetParam(std::string(param::kMotionSens))) {
    flags.motionReveal = true;
    AddOptionParam(param::kMotionMode, {"No Motion", "Motion"}, 0);
    AddRangeParam(param::kMotion, 1.0f, 0.0f, 1.0f);
    AddRangeParam(param::kMotionSens, 0.6f, 0.0f, 1.0f);
    AddRangeParam(param::kMotionDecay, 0.92f, 0.0f, 0.99f);
    flags.frameworkMotion = true;
  }
  // A body that reads the body's motion itself gets no generic inertial riding.
  flags.genericInertia = effectBody.find("bodyVel") == std::string::npos &&
                         effectBody.find("inertia") == std::string::npos;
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
  AddOptionParam(param::kScope, {"Full Frame", "Person"}, scopeKind == 2 ? 0 : 1);
  AddOptionParam(param::kMaskSource, {"Alpha (ZelAlpha)", "Luma Key"}, scopeKind == 1 ? 1 : 0);
  AddRangeParam(param::kLumaKey, 0.12f, 0.0f, 1.0f);
  AddOptionParam(param::kRenderScale, {"Auto", "Full", "75%", "50%"}, 0);

  for (const auto& p : Params()) p->SetDisplayName(DisplayName(p->GetName()));

  SetFragmentShader(AssembleMainProgram(effectBody, flags));
  if (flags.preEnabled) preSource = AssemblePreProgram(effectBody);
  if (flags.stateEnabled) stateSource = AssembleStateProgram(effectBody);
}

float FXBase::ParamValue(const char* name, float fallback) const {
  const auto p = GetParam(std::string(name));
  return p ? p->GetValue() : fallback;
}

int FXBase::FieldHeight(GLuint viewportWidth, GLuint viewportHeight) {
  const double w = std::max<GLuint>(viewportWidth, 1);
  const double h = std::max<GLuint>(viewportHeight, 1);
  // Bounded before the conversion so absurd viewports fail at target creation instead of
  // overflowing here.
  const double height = std::min(std::round(FieldTargets::kWidth * h / w), 1048576.0);
  return std::max(16, static_cast<int>(height));
}

float FXBase::ChooseRenderScale(int viewportWidth, int viewportHeight) const {
  const float choice = std::round(ParamValue(param::kRenderScale, 0.0f));
  if (choice == 1.0f) return 1.0f;
  if (choice == 2.0f) return 0.75f;
  if (choice == 3.0f) return 0.5f;
  const double pixels = double{static_cast<double>(viewportWidth)} * viewportHeight;
  if (pixels <= 1.0) return 1.0f;
  const float s = static_cast<float>(std::sqrt(8294400.0 / pixels));  // 3840 × 2160 worth
  return s < 0.92f ? s : 1.0f;
}

FFResult FXBase::InitGPU() {
  FrameworkPrograms& p = programs;
  const std::string vertex = glsl::field_vert;
  const bool ready = p.mask.Compile(vertex, glsl::mask_frag) &&
                     p.blur.Compile(vertex, glsl::blur_frag) &&
                     (!flags.frameworkMotion || p.motion.Compile(vertex, glsl::motion_frag)) &&
                     p.physics.Compile(vertex, glsl::physics_frag) &&
                     p.inputStab.Compile(vertex, glsl::input_stab_frag) &&
                     p.maskStab.Compile(vertex, glsl::mask_stab_frag) &&
                     (!flags.genericInertia || p.inertia.Compile(vertex, glsl::inertia_frag));
  return ready ? FF_SUCCESS : FF_FAIL;
}

bool FXBase::EnsureFieldTargets(int width, int height) {
  FieldTargets& f = fields;
  const bool inertiaReady = !flags.genericInertia || f.inertiaTarget.Exists();
  if (f.width == width && f.height == height && f.maskTarget.Exists() && f.blurTarget.Exists() &&
      f.maskFieldPair.Exists() && (!flags.frameworkMotion || f.motionPair.Exists()) &&
      f.physPair.Exists() && f.physVPair.Exists() && inertiaReady)
    return true;

  f.width = f.height = 0;
  f.maskTarget.Release();
  f.blurTarget.Release();
  if (!f.maskTarget.Create(width, height, GL_RGBA16F) ||
      !f.blurTarget.Create(width, height, GL_RGBA16F))
    return false;
  if (!f.maskFieldPair.Create(width, height, GL_RGBA16F)) return false;
  f.maskWarm = 2;
  if (flags.frameworkMotion) {
    if (!f.motionPair.Create(width, height, GL_RGBA16F)) return false;
    f.motionPair.Clear();
    f.motionWarm = 2;
  }
  if (!f.physPair.Create(width, height, GL_RGBA16F) ||
      !f.physVPair.Create(width, height, GL_RGBA16F))
    return false;
  f.physPair.Clear();
  f.physVPair.Clear();
  if (flags.genericInertia) {
    f.inertiaTarget.Release();
    if (!f.inertiaTarget.Create(width, height, GL_RGBA16F)) return false;
  }
  f.physWarm = 2;
  frameStep.Reset();
  f.width = width;
  f.height = height;
  return true;
}

FrameSettings FXBase::ReadFrameSettings(const FFGLTextureStruct& input,
                                        const GLint* hostViewport) const {
  FrameSettings s;
  MaxUV(input, &s.maxU, &s.maxV);
  s.fieldTexelY = 1.0f / static_cast<float>(fields.height);

  // Scope "Full Frame" masks the whole frame whatever the mask source says.
  const auto scope = GetParam(std::string(param::kScope));
  s.maskMode = ParamValue(param::kMaskSource, 0.0f);
  if (scope && scope->GetValue() < 0.5f) s.maskMode = 2.0f;
  s.lumaKey = ParamValue(param::kLumaKey, 0.12f);
  s.person = !scope || scope->GetValue() >= 0.5f;

  // Both stabilisations keep (0.9 × Edge_Smooth) of their distance per 1/60 s, using the
  // previous frame's step. Values beyond the slider's range are taken at its ends.
  s.edgeSmooth = ParamValue(param::kEdgeSmooth, 0.8f);
  const float smooth = std::clamp(s.edgeSmooth, 0.0f, 1.0f);
  s.retain = std::pow(0.9f * smooth, 60.0f * frameStep.Value());
  if (flags.motionReveal)
    s.revealWanted =
        ParamValue(param::kMotionMode, 0.0f) > 0.5f && ParamValue(param::kMotion, 1.0f) > 0.001f;

  s.renderScale = ChooseRenderScale(hostViewport[2], hostViewport[3]);
  s.internalWidth = std::max(
      16, static_cast<int>(std::lround(static_cast<float>(hostViewport[2]) * s.renderScale)));
  s.internalHeight = std::max(
      16, static_cast<int>(std::lround(static_cast<float>(hostViewport[3]) * s.renderScale)));
  s.inertiaPre = flags.genericInertia && int64_t{s.internalWidth} * s.internalHeight > 4000000;
  return s;
}

float FXBase::MotionDecay(float fallback) const {
  const float d = std::clamp(ParamValue(param::kMotionDecay, fallback), 0.0f, 0.999f);
  return std::pow(d, 60.0f * frameStep.Value());
}

FFResult FXBase::RenderFrame(ProcessOpenGLStruct& frame) {
  const FFGLTextureStruct* input = FrameInput(frame);
  if (!input) return FF_FAIL;
  const int fieldHeight = FieldHeight(currentViewport.width, currentViewport.height);
  if (!EnsureFieldTargets(FieldTargets::kWidth, fieldHeight)) return FF_FAIL;

  // The host's viewport, put back whatever path the frame takes.
  ffglex::ScopedViewport hostViewport;
  const GLint* saved = hostViewport.Saved();
  const FrameSettings settings = ReadFrameSettings(*input, saved);

  // Analysis at field resolution. Everything up to the motion field runs on the previous
  // frame's step; the physics on this frame's.
  const GLuint currentInput = RunInputStage(*input, settings);
  RunMaskField(currentInput, settings);
  if (flags.frameworkMotion) RunMotionField(currentInput, settings);
  frameStep.Update(hostTime);
  const float inertia = ParamValue(param::kInertia, 1.0f);
  RunPhysicsField(settings, inertia);
  if (settings.inertiaPre && inertia > 0.0f && fields.inertiaTarget.Exists())
    RunInertiaLowPass(saved);

  glViewport(saved[0], saved[1], saved[2], saved[3]);
  OnFieldsReady();

  const OutputMode mode = ChooseOutputMode(settings);
  const ffglex::RenderTarget* offscreen =
      mode == OutputMode::Scaled ? &scaledTarget->target : nullptr;
  DrawMainPass(currentInput, settings, offscreen);
  if (mode == OutputMode::Scaled) Blit(saved);
  lastFrame = {settings.renderScale, settings.internalWidth, settings.internalHeight,
               settings.inertiaPre, mode};
  return FF_SUCCESS;
}

OutputMode FXBase::ChooseOutputMode(const FrameSettings& settings) {
  if (settings.renderScale >= 0.999f) return OutputMode::Direct;
  ffglex::FFGLShader& blit = programs.blit;
  if (!blit.IsReady() && !programs.blitFailed && !blit.Compile(glsl::field_vert, glsl::blit_frag))
    programs.blitFailed = true;
  if (blit.IsReady() &&
      AcquireSharedTarget(scaledTarget, settings.internalWidth, settings.internalHeight))
    return OutputMode::Scaled;
  return OutputMode::Direct;
}

void FXBase::DrawMainPass(GLuint inputTexture, const FrameSettings& settings,
                          const ffglex::RenderTarget* offscreen) {
  // Off-screen, the pass draws into a cleared target of the internal size; directly, into
  // whatever framebuffer the host bound, with its viewport and without clearing.
  std::optional<ffglex::ScopedFBOBinding> bindTarget;
  if (offscreen) {
    bindTarget.emplace(offscreen->Framebuffer());
    glViewport(0, 0, offscreen->Width(), offscreen->Height());
    ffglex::ScopedClearColor keepClearColor;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  {
    ffglex::ScopedShaderBinding bindMain(shader.GetGLID());
    if (offscreen)
      shader.Set("resolution", static_cast<float>(offscreen->Width()),
                 static_cast<float>(offscreen->Height()));
    BoundSamplers samplers(
        shader,
        {{"inputTexture", 0, inputTexture},
         {"maskField", 1, fields.maskFieldPair.Newest().Texture()},
         {"motionField", 3, flags.frameworkMotion ? fields.motionPair.Newest().Texture() : 0},
         {"physField", 5, fields.physPair.Newest().Texture()},
         {"revealField", 6, flags.motionReveal ? inputStage.revealPair.Newest().Texture() : 0},
         {"inertiaField", 15, settings.inertiaPre ? fields.inertiaTarget.Texture() : 0}});
    SetUniforms(shader, {{"maxUV", settings.maxU, settings.maxV},
                         {"fieldTexel", FieldTargets::kTexelX, settings.fieldTexelY},
                         {"beatClock", beatClock.Update(barPhase)}});
    if (flags.genericInertia) shader.Set("fxInertiaPre", settings.inertiaPre ? 1.0f : 0.0f);

    if (flags.brandEnabled) BindBrandUniforms(shader.GetGLID());
    BeforeMainDraw();
    quad.Draw();
    AfterMainDraw();
    if (flags.brandEnabled) AfterBrandDraw();
  }
}

void FXBase::Blit(const GLint* hostViewport) {
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  ffglex::ScopedShaderBinding bindBlit(programs.blit.GetGLID());
  BoundSamplers samplers(programs.blit, {{"src", 0, scaledTarget->target.Texture()}});
  quad.Draw();
}

void FXBase::ReleaseGPU() {
  for (ffglex::FFGLShader* program :
       {&programs.mask, &programs.blur, &programs.motion, &programs.physics, &programs.inputStab,
        &programs.maskStab, &programs.inertia, &programs.reveal, &programs.blit})
    program->FreeGLResources();
  programs.revealFailed = false;
  programs.blitFailed = false;
  ReleaseInputStage();
  fields.maskTarget.Release();
  fields.blurTarget.Release();
  fields.maskFieldPair.Release();
  fields.motionPair.Release();
  fields.physPair.Release();
  fields.physVPair.Release();
  fields.inertiaTarget.Release();
  fields.width = fields.height = 0;
  fields.maskWarm = fields.motionWarm = fields.physWarm = 2;
  ReleaseSharedTarget(scaledTarget);
  ReleaseSharedTarget(effectFrame);
}

}  // namespace fx
