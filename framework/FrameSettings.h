// Everything a frame reads from the host, once, at its start: the input's layout, the
// viewport, the sizes it works at and every parameter value the passes use. The passes read
// this record, never the parameters themselves.
#pragma once

#include "framework/FrameworkFlags.h"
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

  // Mask field.
  float maskMode = 0.0f;  // 0 alpha, 1 luma key, 2 whole frame
  float lumaKey = 0.12f;
  // Both stabilisations.
  bool person = true;  // the effect acts on a person (Scope)
  float edgeSmooth = 0.8f;
  float retain = 0.0f;  // fraction kept per frame, at the previous frame's step
  // Motion field and reveal history; decays are per frame at the previous frame's step.
  bool revealWanted = false;
  float motionSens = 0.5f;
  float motionDecay = 0.0f;
  float revealSens = 0.6f;
  float revealDecay = 0.0f;
  // Physics field.
  float inertia = 1.0f;
  // Echo history: a parameter named "Delay" sets the capture interval.
  bool hasDelay = false;
  float delay = 0.0f;

  // Studio_3D (0 when the effect has no 3D stage).
  float studio3D = 0.0f;
  // The main program's stages switched off this frame (MainStage bits): their code can be
  // left out of the program that draws.
  unsigned mainStagesOff = 0;

  // Debris: values beyond the sliders' ranges are taken at their ends.
  bool debrisWanted = false;  // a material is chosen and Debris is above 0.001
  float debrisAmount = 0.0f;
  int debrisRow = -1;  // material row from Material and the effect's own; -1 for "None"
  float collide = 1.0f;
  float ground = 1.0f;
  float debrisInertia = 1.0f;

  // Output.
  float renderScale = 1.0f;
  int internalWidth = 0;
  int internalHeight = 0;
  bool inertiaPre = false;  // the inertia low-pass is precomputed for a large output
};

// Current value of a parameter looked up by exact name, or the fallback when absent.
float ParamValue(const CFFGLPlugin& plugin, const char* name, float fallback);

// Field height for a host viewport: 480 × aspect, at least 16 and at most 960.
int FieldHeight(GLuint viewportWidth, GLuint viewportHeight);

// Render scale for a viewport under a Render_Scale value (0 "Auto", 1 "Full", 2 "75%",
// 3 "50%"; anything else counts as "Auto").
float ChooseRenderScale(float renderScaleChoice, int viewportWidth, int viewportHeight);

// Reads the frame's settings. `previousStep` is the frame step of the previous frame, which
// the passes before the physics run on.
FrameSettings ReadFrameSettings(const CFFGLPlugin& plugin, const FrameworkFlags& flags,
                                const FFGLTextureStruct& input, const HostOutput& host,
                                int fieldHeight, float previousStep);

}  // namespace fx
