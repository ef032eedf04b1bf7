// Input stabilisation: a filtered copy of the input texture that steadies flickering key
// edges, made before the mask field reads the input. It also keeps the previous frame's
// input for the reveal history.
#include <algorithm>

#include "framework/FXBase.h"
#include "framework/Pass.h"
#include "tessera_core_text.h"

namespace fx {

GLuint FXBase::RunInputStage(const FFGLTextureStruct& input, const FrameSettings& settings) {
  InputStage& stage = inputStage;
  const bool wanted = (settings.person && settings.edgeSmooth > 0.001f) || settings.revealWanted;
  if (!wanted) {
    stage.stabLive = false;
    stage.revealLive = false;
    return input.Handle;
  }
  if (!stage.stabLive) {
    stage.inputWarm = 2;
    stage.revealWarm = 2;
  }
  stage.stabLive = true;

  // The copy keeps the input's layout; when the output is scaled down it need not be larger
  // than the internal resolution.
  int width = static_cast<int>(std::max({input.HardwareWidth, input.Width, 1u}));
  int height = static_cast<int>(std::max({input.HardwareHeight, input.Height, 1u}));
  if (settings.renderScale < 0.999f) {
    width = std::min(width, settings.internalWidth);
    height = std::min(height, settings.internalHeight);
  }
  if (width != stage.width || height != stage.height || !stage.inputPair.Exists()) {
    stage.width = stage.height = 0;
    stage.revealPair.Release();
    stage.inputWarm = 2;
    stage.revealWarm = 2;
    if (!stage.inputPair.Create(width, height, GL_RGBA8)) {
      stage.revealLive = false;
      return input.Handle;  // tried again next frame
    }
    stage.inputPair.Clear();
    stage.width = width;
    stage.height = height;
  }

  DrawPass(programs.inputStab, stage.inputPair.Next(), quad,
           {{"inputTexture", 0, input.Handle}, {"prevTex", 1, stage.inputPair.Newest().Texture()}},
           {{"amin", 1.0f - settings.retain}, {"warm", stage.inputWarm < 1 ? 1.0f : 0.0f}});
  stage.inputPair.Flip();
  if (stage.inputWarm > 0) --stage.inputWarm;

  if (settings.revealWanted)
    RunRevealHistory();
  else
    stage.revealLive = false;
  return stage.inputPair.Newest().Texture();
}

void FXBase::ReleaseInputStage() {
  inputStage.inputPair.Release();
  inputStage.revealPair.Release();
  inputStage.width = inputStage.height = 0;
  inputStage.stabLive = false;
  inputStage.revealLive = false;
  inputStage.inputWarm = 2;
  inputStage.revealWarm = 2;
}

}  // namespace fx
