// Where the picture moves: the motion field at field resolution, and the reveal history at
// the input's size, each with a fading trail whose length Motion_Decay sets.
#include "framework/FXBase.h"
#include "framework/Pass.h"
#include "host/ParamNames.h"
#include "tessera_core_text.h"

namespace fx {

void FXBase::RunMotionField(GLuint input, const FrameSettings& settings) {
  PingPongPair& pair = fields.motionPair;
  DrawPass(programs.motion, pair.Next(), quad,
           {{"inputTexture", 0, input}, {"prevTex", 1, pair.Newest().Texture()}},
           {{"maxUV", settings.maxU, settings.maxV},
            {"fieldTexel", FieldTargets::kTexelX, settings.fieldTexelY},
            {"sens", ParamValue(param::kMotionSens, 0.5f)},
            {"decay", MotionDecay(0.9f)},
            {"warm", fields.motionWarm < 1 ? 1.0f : 0.0f}});
  pair.Flip();
  if (fields.motionWarm > 0) --fields.motionWarm;
}

void FXBase::RunRevealHistory() {
  InputStage& stage = inputStage;
  ffglex::FFGLShader& program = programs.reveal;
  if (!program.IsReady() && !programs.revealFailed &&
      !program.Compile(glsl::field_vert, glsl::reveal_frag))
    programs.revealFailed = true;
  if (programs.revealFailed) {
    stage.revealLive = false;
    return;
  }
  if (!stage.revealPair.Exists()) {
    stage.revealWarm = 2;
    if (!stage.revealPair.Create(stage.width, stage.height, GL_RGBA8)) {
      stage.revealPair.Release();
      stage.revealLive = false;
      return;  // tried again next frame
    }
    stage.revealPair.Clear();
  }
  // A restart after frames without the reveal ignores the stale history for two frames.
  if (!stage.revealLive) stage.revealWarm = 2;
  stage.revealLive = true;

  const bool warm = stage.revealWarm < 1 && stage.inputWarm < 1;
  DrawPass(
      program, stage.revealPair.Next(), quad,
      {{"curTex", 0, stage.inputPair.Newest().Texture()},
       {"prevTex", 1, stage.inputPair.Next().Texture()},
       {"histTex", 2, stage.revealPair.Newest().Texture()}},
      {{"texel", 1.0f / static_cast<float>(stage.width), 1.0f / static_cast<float>(stage.height)},
       {"thr", 0.14f - 0.11f * ParamValue(param::kMotionSens, 0.6f)},
       {"decay", MotionDecay(0.92f)},
       {"warm", warm ? 1.0f : 0.0f}});
  stage.revealPair.Flip();
  if (stage.revealWarm > 0) --stage.revealWarm;
}

}  // namespace fx
