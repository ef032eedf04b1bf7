// What a frame reads from the host, once, at its start: the input's layout, the viewport, the
// sizes it works at and the parameters of the frame as a whole. Each unit reads the
// parameters it declares itself (FrameworkUnit::ReadSettings).
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/ParamTable.h"
#include "framework/gpu/Pass.h"
#include "kit/FFGLPlugin.h"
#include "kit/GL.h"

namespace fx {

// Analysis fields are this many texels wide whatever the output size.
constexpr int kFieldWidth = 480;
constexpr float kFieldTexelX = 1.0f / kFieldWidth;  // 0.0020833334
// and at most this many high: outputs up to twice as tall as wide (portrait HD among them)
// get square field texels; taller ones (LED strips, bars) share this height, their field
// texels stretched along the height, so the fields never cost more than a portrait output's.
constexpr int kMaxFieldHeight = 2 * kFieldWidth;

struct FrameSettings {
  // The host's input and viewport.
  GLuint hostInput = 0;
  int inputWidth = 0;  // allocated size of the input texture (at least the picture's)
  int inputHeight = 0;
  float maxU = 1.0f;  // corner of the visible picture in texture coordinates
  float maxV = 1.0f;
  HostOutput host;  // the host's framebuffer (HostFBO) and viewport
  int fieldHeight = 16;
  float fieldTexelY = 1.0f / 16.0f;

  // Studio_3D (0 when the effect has no 3D stage).
  float studio3D = 0.0f;
  // The main program's stages switched off this frame (MainStage bits): their code can be
  // left out of the program that draws. The units add theirs.
  unsigned mainStagesOff = 0;

  // Output.
  float renderScale = 1.0f;
  int internalWidth = 0;
  int internalHeight = 0;
};

// The frame's own parameters: the 3D lighting amount and the output's render scale.
extern const ParamDecl kStudio3DParam;
extern const ParamDecl kRenderScaleParam;

// Field height for a host viewport: 480 × aspect, at least 16 and at most 960.
int FieldHeight(GLuint viewportWidth, GLuint viewportHeight);

// Render scale for a viewport under a Render_Scale value (0 "Auto", 1 "Full", 2 "75%",
// 3 "50%"; anything else counts as "Auto").
float ChooseRenderScale(float renderScaleChoice, int viewportWidth, int viewportHeight);

// Reads the frame's own settings; each unit reads its own (FrameworkUnit::ReadSettings).
FrameSettings ReadFrameSettings(const FrameParams& params, const FrameworkFlags& flags,
                                const FFGLTextureStruct& input, const HostOutput& host,
                                int fieldHeight);

}  // namespace fx
