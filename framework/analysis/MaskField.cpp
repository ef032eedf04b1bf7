// The mask field: where the performer is, at field resolution. A mask pass, a separable
// blur into two blurred versions, then smoothing over time into maskField.
#include "framework/FXBase.h"
#include "framework/Pass.h"

namespace fx {

void FXBase::RunMaskField(GLuint input, const FrameSettings& settings) {
  const float texelY = settings.fieldTexelY;
  DrawPass(programs.mask, fields.maskTarget, quad, {{"inputTexture", 0, input}},
           {{"maxUV", settings.maxU, settings.maxV},
            {"fieldTexel", FieldTargets::kTexelX, texelY},
            {"maskMode", settings.maskMode},
            {"lumaKey", settings.lumaKey}});
  DrawPass(programs.blur, fields.blurTarget, quad, {{"src", 0, fields.maskTarget.Texture()}},
           {{"dir", FieldTargets::kTexelX, 0.0f}, {"passIndex", 0.0f}});
  DrawPass(programs.blur, fields.maskTarget, quad, {{"src", 0, fields.blurTarget.Texture()}},
           {{"dir", 0.0f, texelY}, {"passIndex", 1.0f}});

  // With Edge_Smooth off the field passes through (amin 1).
  PingPongPair& pair = fields.maskFieldPair;
  const float amin = settings.edgeSmooth > 0.001f ? 1.0f - settings.retain : 1.0f;
  DrawPass(programs.maskStab, pair.Next(), quad,
           {{"curTex", 0, fields.maskTarget.Texture()}, {"prevTex", 1, pair.Newest().Texture()}},
           {{"amin", amin}, {"warm", fields.maskWarm < 1 ? 1.0f : 0.0f}});
  pair.Flip();
  if (fields.maskWarm > 0) --fields.maskWarm;
}

}  // namespace fx
