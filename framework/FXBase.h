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
  static constexpr float kTexelX = 1.0f / kWidth;  // 0.0020833334
  int width = 0;                                   // size now allocated; 0 = none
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

// The framework's own programs, compiled at GL initialisation except those made on first
// need (reveal, blit), whose compile failures are latched until the GPU release.
struct FrameworkPrograms {
  ffglex::FFGLShader mask;
  ffglex::FFGLShader blur;
  ffglex::FFGLShader motion;
  ffglex::FFGLShader physics;
  ffglex::FFGLShader inputStab;
  ffglex::FFGLShader maskStab;
  ffglex::FFGLShader inertia;
  ffglex::FFGLShader reveal;
  ffglex::FFGLShader blit;
  bool revealFailed = false;
  bool blitFailed = false;
};

// Input stabilisation and the reveal history, both at the input texture's allocated size.
struct InputStage {
  PingPongPair inputPair;
  int width = 0;  // size the pair was made at; 0 = none
  int height = 0;
  int inputWarm = 2;
  bool stabLive = false;  // the stabilisation ran in the previous frame
  PingPongPair revealPair;
  int revealWarm = 2;
  bool revealLive = false;  // the reveal history ran in the previous frame
};

// Values read once per frame and handed to the passes.
struct FrameSettings {
  float maxU = 1.0f;
  float maxV = 1.0f;
  float fieldTexelY = 1.0f;
  float maskMode = 0.0f;
  float lumaKey = 0.12f;
  float edgeSmooth = 0.8f;
  float retain = 0.0f;  // fraction kept per frame by both stabilisations
  bool person = true;
  bool revealWanted = false;
  float renderScale = 1.0f;
  int internalWidth = 0;
  int internalHeight = 0;
  bool inertiaPre = false;  // the inertia low-pass is precomputed for a large output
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
  const InputStage& Input() const { return inputStage; }
  const std::string& PreSource() const { return preSource; }
  const std::string& StateSource() const { return stateSource; }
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
  FrameSettings ReadFrameSettings(const FFGLTextureStruct& input, const GLint* hostViewport) const;

  // Analysis passes, in frame order. The input stage returns the texture every later pass
  // reads as the input: the stabilised copy when it ran, else the host's.
  GLuint RunInputStage(const FFGLTextureStruct& input, const FrameSettings& settings);
  void RunRevealHistory();
  void RunMaskField(GLuint input, const FrameSettings& settings);
  void RunMotionField(GLuint input, const FrameSettings& settings);
  void RunPhysicsField(const FrameSettings& settings, float inertia);
  void RunInertiaLowPass(const GLint* hostViewport);
  void ReleaseInputStage();

  OutputMode ChooseOutputMode(const FrameSettings& settings);
  void DrawMainPass(GLuint inputTexture, const FrameSettings& settings,
                    const ffglex::RenderTarget* offscreen);
  // Motion_Decay as the fraction kept per frame at the previous frame step.
  float MotionDecay(float fallback) const;
  void Blit(const GLint* hostViewport);

  FrameworkFlags flags;
  std::string effectBody;
  std::string preSource;  // assembled only for effects that switch the pre-pass on
  std::string stateSource;
  FrameworkPrograms programs;
  FieldTargets fields;
  InputStage inputStage;
  SharedSlot scaledTarget = nullptr;
  SharedSlot effectFrame = nullptr;
  FrameStep frameStep;
  BeatClock beatClock;
  FrameReport lastFrame;
};

}  // namespace fx
