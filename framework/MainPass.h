// The main effect pass: the effect program with the framework's fields on their texture
// units, drawn either off-screen into a cleared target of the internal resolution or
// straight into the framebuffer the host had bound.
#pragma once

#include <functional>

#include "framework/FrameworkUnit.h"
#include "kit/FFGLRenderTarget.h"
#include "kit/FFGLShader.h"

namespace fx {

struct MainPassInput {
  const MainSamplers& samplers;
  const UnitList& units;  // each sets the main program's uniforms that go with its textures
  // Null: draw into the host's framebuffer with its viewport, without clearing.
  const ffglex::RenderTarget* offscreen;
  float beatClock;
};

// Binds the destination, the program, the samplers and the framework's uniforms, then calls
// `draw`, which issues the draw between the effect's hooks. The kit has already sent the
// standard and parameter uniforms; off-screen, `resolution` becomes the target's size.
void DrawMainPass(ffglex::FFGLShader& program, const FrameContext& frame,
                  const MainPassInput& input, const std::function<void()>& draw);

}  // namespace fx
