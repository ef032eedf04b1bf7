#include "framework/MainPass.h"

#include <optional>

#include "kit/FFGLScoped.h"

namespace fx {

void DrawMainPass(ffglex::FFGLShader& program, const FrameContext& frame,
                  const MainPassInput& input, const std::function<void()>& draw) {
  const ffglex::RenderTarget* offscreen = input.offscreen;
  std::optional<ffglex::ScopedFBOBinding> bindTarget;
  if (offscreen) {
    bindTarget.emplace(offscreen->Framebuffer());
    glViewport(0, 0, offscreen->Width(), offscreen->Height());
    ffglex::ScopedClearColor keepClearColor;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  ffglex::ScopedShaderBinding bindMain(program.GetGLID());
  if (offscreen)
    program.Set("resolution", static_cast<float>(offscreen->Width()),
                static_cast<float>(offscreen->Height()));
  BoundSamplers samplers(program, input.samplers.begin(), input.samplers.end());
  const FrameSettings& s = frame.settings;
  SetUniforms(program, {{"maxUV", s.maxU, s.maxV},
                        {"fieldTexel", kFieldTexelX, s.fieldTexelY},
                        {"beatClock", input.beatClock}});
  if (input.genericInertia) program.Set("fxInertiaPre", s.inertiaPre ? 1.0f : 0.0f);
  for (const FrameworkUnit* unit : input.units) unit->SetMainUniforms(program, frame);
  draw();
}

}  // namespace fx
