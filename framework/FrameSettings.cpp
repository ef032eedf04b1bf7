// The frame's reads of the host: sizes, render scale and parameter values.
#include "framework/FrameSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/MainVariants.h"
#include "framework/ParamNames.h"

namespace fx {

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

const ParamDecl kStudio3DParam =
    ParamDecl::Range(4, param::kStudio3D, param::group::k3D, 0.0f, 0.0f, 1.0f, ParamWhen::Makes3D);
const ParamDecl kRenderScaleParam = ParamDecl::Option(
    14, param::kRenderScale, param::group::kOutput, {"Auto", "Full", "75%", "50%"}, 0);

FrameSettings ReadFrameSettings(const FrameParams& params, const FrameworkFlags& flags,
                                const FFGLTextureStruct& input, const HostOutput& host,
                                int fieldHeight) {
  const GLint* hostViewport = host.viewport;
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

  s.studio3D = flags.makes3D ? params.Get(kStudio3DParam) : 0.0f;
  // The same conditions as the stages' own in the generated main and in vol3D; the relief
  // only when its parameter is exactly 0 (an effect without it never), so any use an effect
  // makes of it reads the same.
  if (s.studio3D <= 0.001f) s.mainStagesOff |= kStage3D;
  if (params.Get(param::kVolume3D, 1.0f) == 0.0f) s.mainStagesOff |= kStageRelief;

  s.renderScale =
      ChooseRenderScale(params.Get(kRenderScaleParam), hostViewport[2], hostViewport[3]);
  s.internalWidth = std::max(
      16, static_cast<int>(std::lround(static_cast<float>(hostViewport[2]) * s.renderScale)));
  s.internalHeight = std::max(
      16, static_cast<int>(std::lround(static_cast<float>(hostViewport[3]) * s.renderScale)));
  return s;
}

}  // namespace fx
