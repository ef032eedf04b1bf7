/*
 * Prepares one draw of the main program and hands the issuing of it to the caller's callback,
 * which runs last so that it finds destination, textures and uniforms in place.
 */
#include "framework/MainPass.h"

namespace fx {

void DrawMainPass(ffglex::FFGLShader& program, const FrameContext& frame,
                  const MainPassInput& input, const std::function<void()>& draw) {
  const ffglex::RenderTarget* offscreen = input.offscreen;
  if (offscreen) {
    offscreen->Clear();
    glViewport(0, 0, offscreen->Width(), offscreen->Height());
  } else {
    frame.settings.host.Bind();
  }
  ffglex::UseProgram(program.GetGLID());
  // At render scale 0.5, a 1920 × 1080 viewport gives 960 × 540 here.
  if (offscreen)
    program.Set("resolution", static_cast<float>(offscreen->Width()),
                static_cast<float>(offscreen->Height()));
  // A named local, so it lives until after draw() returns.
  BoundSamplers samplers(program, input.samplers.begin(), input.samplers.end());
  const FrameSettings& s = frame.settings;
  SetUniforms(program, {{"maxUV", s.maxU, s.maxV},
                        {"fieldTexel", kFieldTexelX, s.fieldTexelY},
                        {"beatClock", input.beatClock}});
  // Comes after the shared uniforms, so a unit setting the same name would override them.
  for (const FrameworkUnit* unit : input.units) unit->SetMainUniforms(program, frame);
  draw();
}

}  // namespace fx
