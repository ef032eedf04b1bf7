// FXBase: the effect framework between the kit and an effect. It adds the framework's
// parameters, decides the framework flags from the effect's shader body, owns every render
// target and program of the frame pipeline, and turns one host frame into one output frame.
#pragma once

#include <string>

#include "framework/RenderTargets.h"
#include "host/Clock.h"
#include "kit/FFGLEffect.h"

namespace fx {

// Settings fixed at construction.
struct FrameworkFlags {
  bool genericInertia = false;
  bool motionReveal = false;
  bool frameworkMotion = false;
  bool makes3D = false;
  bool brandEnabled = false;
  bool preEnabled = false;
  bool stateEnabled = false;
  int autoMaterial = 0;
};

// The analysis fields at field resolution (480 texels wide) with their warm-up counters.
struct FieldTargets {
  static constexpr int kWidth = 480;
  int width = 0;  // size now allocated; 0 = none
  int height = 0;
  ffglex::RenderTarget maskTarget;
  ffglex::RenderTarget blurTarget;
  PingPongPair maskFieldPair;
  PingPongPair motionPair;
  PingPongPair physPair;
  PingPongPair physVPair;  // shares physPair's index: both flip together
  ffglex::RenderTarget inertiaTarget;
  int maskWarm = 2;
  int motionWarm = 2;
  int physWarm = 2;
};

enum class OutputMode { Direct, Scaled, Debris };

// What the driver decided for the last frame (read by tests and diagnostics).
struct FrameReport {
  float renderScale = 1.0f;
  int internalWidth = 0;
  int internalHeight = 0;
  bool inertiaPre = false;
  OutputMode mode = OutputMode::Direct;
};

class FXBase : public ffglqs::Effect {
 public:
  ~FXBase() override = default;

  // Hooks for effects, all empty here.
  virtual void BeforeMainDraw() {}
  virtual void AfterMainDraw() {}
  virtual void OnFieldsReady() {}
  virtual void BindBrandUniforms(GLuint /*mainProgram*/) {}
  virtual void AfterBrandDraw() {}

  const FrameworkFlags& Flags() const { return flags; }
  const FieldTargets& Fields() const { return fields; }
  const FrameReport& LastFrame() const { return lastFrame; }
  float CurrentFrameStep() const { return frameStep.Value(); }
  SharedSlot ScaledTargetSlot() const { return scaledTarget; }

  // Field height for a host viewport: 480 × aspect, at least 16.
  static int FieldHeight(GLuint viewportWidth, GLuint viewportHeight);
  // Render scale for a host viewport under the Render_Scale parameter.
  float ChooseRenderScale(int viewportWidth, int viewportHeight) const;
  // Current value of a parameter looked up by exact name, or the fallback when absent.
  float ParamValue(const char* name, float fallback) const;

 protected:
  FXBase();

  // Appends the framework's parameters, decides the flags from the body and the arguments
  // and assembles the program texts. Called once, last, by the effect's constructor.
  void SetupEffect(const char* body, bool makes3D, int autoMaterial, int scopeKind);

  FFResult InitGPU() override;
  FFResult RenderFrame(ProcessOpenGLStruct& frame) override;
  void ReleaseGPU() override;

 private:
  bool EnsureFieldTargets(int width, int height);
  OutputMode ChooseOutputMode(int internalWidth, int internalHeight);
  void DrawMainPass(const FFGLTextureStruct& input, GLuint inputTexture,
                    const ffglex::RenderTarget* offscreen);
  void Blit(const GLint* hostViewport);

  FrameworkFlags flags;
  std::string effectBody;
  FieldTargets fields;
  SharedSlot scaledTarget = nullptr;
  SharedSlot effectFrame = nullptr;
  ffglex::FFGLShader blitProgram;
  bool blitFailed = false;
  FrameStep frameStep;
  BeatClock beatClock;
  FrameReport lastFrame;
};

}  // namespace fx
