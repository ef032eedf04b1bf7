// The frame's reads of the host: sizes, render scale and parameter values.
#include "framework/FrameSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/MainVariants.h"
#include "framework/ParamNames.h"
#include "framework/debris/DebrisMaterial.h"

namespace fx {

float ParamValue(const CFFGLPlugin& plugin, const char* name, float fallback) {
  const auto p = plugin.GetParam(std::string(name));
  return p ? p->GetValue() : fallback;
}

int FieldHeight(GLuint viewportWidth, GLuint viewportHeight) {
  const double w = std::max<GLuint>(viewportWidth, 1);
  const double h = std::max<GLuint>(viewportHeight, 1);
  const double height = std::min(std::round(kFieldWidth * h / w), double{kMaxFieldHeight});
  return std::max(16, static_cast<int>(height));
}

float ChooseRenderScale(float renderScaleChoice, int viewportWidth, int viewportHeight) {
  const float choice = std::round(renderScaleChoice);
  if (choice == 1.0f) return 1.0f;
  if (choice == 2.0f) return 0.75f;
  if (choice == 3.0f) return 0.5f;
  const double pixels = double{static_cast<double>(viewportWidth)} * viewportHeight;
  if (pixels <= 1.0) return 1.0f;
  const float s = static_cast<float>(std::sqrt(8294400.0 / pixels));  // 3840 × 2160 worth
  return s < 0.92f ? s : 1.0f;
}

FrameSettings ReadFrameSettings(const CFFGLPlugin& plugin, const FrameworkFlags& flags,
                                const FFGLTextureStruct& input, const HostOutput& host,
                                int fieldHeight, float previousStep) {
  const GLint* hostViewport = host.viewport;
  auto value = [&plugin](const char* name, float fallback) {
    return ParamValue(plugin, name, fallback);
  };
  FrameSettings s;
  // A hardware size below the picture size is taken as the picture size, so coordinates
  // never reach past the texture.
  s.hostInput = input.Handle;
  const FFUInt32 allocatedWidth = std::max(input.HardwareWidth, input.Width);
  const FFUInt32 allocatedHeight = std::max(input.HardwareHeight, input.Height);
  s.inputWidth = static_cast<int>(std::max(allocatedWidth, 1u));
  s.inputHeight = static_cast<int>(std::max(allocatedHeight, 1u));
  s.maxU = static_cast<float>(input.Width) / static_cast<float>(allocatedWidth);
  s.maxV = static_cast<float>(input.Height) / static_cast<float>(allocatedHeight);
  s.host = host;
  s.fieldHeight = fieldHeight;
  s.fieldTexelY = 1.0f / static_cast<float>(fieldHeight);

  // Scope "Full Frame" masks the whole frame whatever the mask source says.
  const auto scope = plugin.GetParam(std::string(param::kScope));
  s.maskMode = value(param::kMaskSource, 0.0f);
  if (scope && scope->GetValue() < 0.5f) s.maskMode = 2.0f;
  // The key's soft edge is 0.08 wide around it; far outside 0..1 its two ends round to the
  // same float, where GLSL leaves smoothstep undefined.
  s.lumaKey = std::clamp(value(param::kLumaKey, 0.12f), 0.0f, 1.0f);
  s.person = !scope || scope->GetValue() >= 0.5f;

  // Both stabilisations keep (0.9 × Edge_Smooth) of their distance per 1/60 s. Values
  // beyond the slider's range are taken at its ends.
  s.edgeSmooth = value(param::kEdgeSmooth, 0.8f);
  const float smooth = std::clamp(s.edgeSmooth, 0.0f, 1.0f);
  s.retain = std::pow(0.9f * smooth, 60.0f * previousStep);
  if (flags.motionReveal)
    s.revealWanted = value(param::kMotionMode, 0.0f) > 0.5f && value(param::kMotion, 1.0f) > 0.001f;

  // Motion_Sens and Motion_Decay, looked up once each; the motion field and the reveal
  // history only differ in the fallbacks they take when an effect lacks the parameter.
  if (flags.frameworkMotion || flags.motionReveal) {
    const auto sens = plugin.GetParam(std::string(param::kMotionSens));
    s.motionSens = sens ? sens->GetValue() : 0.5f;
    s.revealSens = sens ? sens->GetValue() : 0.6f;
    // The decay as the fraction kept per frame.
    auto perFrame = [previousStep](float d) {
      return std::pow(std::clamp(d, 0.0f, 0.999f), 60.0f * previousStep);
    };
    if (const auto decay = plugin.GetParam(std::string(param::kMotionDecay))) {
      s.motionDecay = s.revealDecay = perFrame(decay->GetValue());
    } else {
      s.motionDecay = perFrame(0.9f);
      s.revealDecay = perFrame(0.92f);
    }
  }
  s.inertia = value(param::kInertia, 1.0f);
  if (flags.services.echoCount > 0) {
    if (const auto delay = plugin.GetParam(std::string(param::kDelay))) {
      s.hasDelay = true;
      s.delay = delay->GetValue();
    }
  }

  s.studio3D = flags.makes3D ? value(param::kStudio3D, 0.0f) : 0.0f;
  // The same conditions as the stages' own in the generated main and in vol3D; the relief
  // and the luma key only when their parameter is exactly 0 (an effect without it never), so
  // any use an effect makes of it reads the same.
  if (s.studio3D <= 0.001f) s.mainStagesOff |= kStage3D;
  if (!s.revealWanted) s.mainStagesOff |= kStageReveal;
  if (value(param::kVolume3D, 1.0f) == 0.0f) s.mainStagesOff |= kStageRelief;
  if (value(param::kMaskSource, 1.0f) == 0.0f) s.mainStagesOff |= kStageLumaKey;
  s.debrisAmount = value(param::kDebris, 0.0f);
  s.debrisRow = DebrisMaterialRow(value(param::kMaterial, 0.0f), flags.autoMaterial);
  s.debrisWanted = s.debrisAmount > 0.001f && s.debrisRow >= 0;
  s.debrisAmount = std::clamp(s.debrisAmount, 0.0f, 1.0f);
  s.collide = std::clamp(value(param::kCollide, 1.0f), 0.0f, 1.0f);
  s.ground = value(param::kGround, 1.0f);
  s.debrisInertia = std::clamp(s.inertia, 0.0f, 2.0f);

  s.renderScale =
      ChooseRenderScale(value(param::kRenderScale, 0.0f), hostViewport[2], hostViewport[3]);
  s.internalWidth = std::max(
      16, static_cast<int>(std::lround(static_cast<float>(hostViewport[2]) * s.renderScale)));
  s.internalHeight = std::max(
      16, static_cast<int>(std::lround(static_cast<float>(hostViewport[3]) * s.renderScale)));
  s.inertiaPre = flags.genericInertia && int64_t{s.internalWidth} * s.internalHeight > 4000000;
  return s;
}

}  // namespace fx
