// FXBase: the effect framework between the kit and an effect. It adds the framework's
// parameters, decides the framework flags from the effect's description, and turns one host
// frame into one output frame by running its units in order. Each unit (framework/analysis,
// framework/output, framework/debris) owns its programs and targets; FXBase keeps the frame order,
// the frame's context and the life of the units.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/EffectDescription.h"
#include "framework/FrameSettings.h"
#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/MainVariants.h"
#include "framework/analysis/InputStage.h"
#include "framework/analysis/MaskField.h"
#include "framework/analysis/MotionField.h"
#include "framework/analysis/PhysicsField.h"
#include "framework/debris/Debris.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/diagnostics/PerfLog.h"
#include "framework/output/ScaledOutput.h"
#include "framework/segmentation/PersonSegmentation.h"
#include "framework/services/EchoHistory.h"
#include "framework/services/PrePass.h"
#include "framework/services/StatePasses.h"
#include "kit/Clock.h"
#include "kit/FFGLEffect.h"

namespace fx {

enum class OutputMode { Direct, Scaled, Debris };

// What the driver decided for the last frame (read by tests and diagnostics).
struct FrameReport {
  float renderScale = 1.0f;
  int internalWidth = 0;
  int internalHeight = 0;
  OutputMode mode = OutputMode::Direct;
  unsigned mainStagesOff = 0;  // MainStage bits the main program that drew left out
  std::string samplerError;    // a unit's texture refused by the main pass's table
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
  const std::string& PreSource() const { return preSource; }
  const std::string& StateSource() const { return stateSource; }
  const FrameReport& LastFrame() const { return lastFrame; }
  float CurrentFrameStep() const { return frameStep.Value(); }
  // Field size now allocated (width 480); 0 × 0 = none.
  int FieldWidth() const { return fieldWidth; }
  int FieldHeightNow() const { return fieldHeight; }

  // A unit by its type, for tests and diagnostics (every unit type is one member).
  template <class U>
  U& Unit() {
    for (FrameworkUnit* unit : units)
      if (U* found = dynamic_cast<U*>(unit)) return *found;
    std::abort();
  }
  template <class U>
  const U& Unit() const {
    return const_cast<FXBase*>(this)->Unit<U>();
  }
  // The performance log's statistics; tests hand it their own clock and folder scan.
  PerfStats& Perf() { return perf; }

  // Current value of a parameter looked up by exact name, or the fallback when absent.
  float ParamValue(const char* name, float fallback) const;

  // Whether frames with Studio_3D off may use the main program without the 3D stage (on by
  // default; tests turn it off to compare the two).
  void AllowLeanMain(bool allow) { leanMainAllowed = allow; }

  // A program InitGPU compiles for the main pass or the services, with a name for messages.
  struct ProgramText {
    std::string name;  // "main", "main_off<stages>", "pre", "pre_alpha_mask", "state"
    std::string vertex;
    std::string fragment;
  };
  // Every such program, as InitGPU hands it to the driver: the full main program, each leaner
  // variant (named by its MainStage bits in hex), and the pre and state programs of the
  // services the effect switched on. Made without GL, so a reference compiler can check them.
  std::vector<ProgramText> ProgramTexts() const;

 protected:
  FXBase();

  // Appends the framework's parameters, decides the flags from the description and
  // assembles the program texts. Called once, last, by the effect's constructor.
  void SetupEffect(const EffectDescription& effect);

  // The memory services, switched on by an effect's constructor before SetupEffect.
  // History: `count` past input frames (1..4) at `scale` of the viewport, captured at least
  // `interval` seconds apart (a parameter named "Delay" overrides the interval).
  void EnableHistory(int count, float scale = 0.5f, float interval = 0.1f);
  // Pre-pass at `scale` of the internal size within `pixelBudget` pixels, or exactly a
  // cellWidth x cellHeight grid of 32-bit floats when cellWidth is above 0.
  void EnablePre(float scale = 0.5f, int pixelBudget = 1036800, int cellWidth = 0,
                 int cellHeight = 0);
  // Pre-pass of a soft quantity in 0..1 (a glow, a weight) read filtered: at `scale` of the
  // internal size at every size, in 8 bits, which the renderer reads fastest.
  void EnableSoftPre(float scale);
  // State passes at `scale` of the viewport, `iterations` per frame.
  void EnableState(float scale = 1.0f, int iterations = 1);

  FFResult InitGPU() override;
  FFResult RenderFrame(ProcessOpenGLStruct& frame) override;
  void ReleaseGPU() override;

 private:
  // True when every unit's field targets exist at this size; otherwise re-creates them all
  // and restarts the frame step.
  bool EnsureFieldTargets(int width, int height);
  void DrawMain(FrameContext& frame, const ffglex::RenderTarget* offscreen);
  // The leaner main programs InitGPU compiles, as sets of left-out MainStage bits, and the
  // fragment text of one.
  std::vector<unsigned> MainVariantStages() const;
  std::string MainVariantText(unsigned off) const;
  // The pre program's fragment text, or its copy for frames whose mask is the alpha.
  std::string PreText(bool alphaMask) const;
  // The performance log around a frame that got past the input checks.
  void PerfBeginFrame();
  void PerfEndFrame(int width, int height, float scale);

  FrameworkFlags flags;
  std::string effectBody;
  // The main program without the 3D stage, for effects that make 3D, drawn while Studio_3D
  // is off: a software renderer pays for a stage compiled into a program even when its
  // switch skips it. Same picture; not ready when its compile failed (the full program is
  // used then).
  MainVariants mainVariants;
  bool leanMainAllowed = true;
  std::string preSource;  // assembled only for effects that switch the pre-pass on
  std::string stateSource;

  // The units, in frame order within each phase: declaring one here registers it, and its
  // registration says in which phase it runs. The output units run when the frame's output
  // mode calls for them.
  UnitList units;
  InputStage inputStage{units, flags};
  PersonSegmentation personSegmentation{units};
  MaskField maskField{units};
  MotionField motionField{units, flags};
  PhysicsField physicsField{units, flags};
  EchoHistory echoHistory{units, flags};
  PrePass prePass{units, flags};
  StatePasses statePasses{units, flags};
  ScaledOutput scaledOutput{units};
  Debris debris{units, flags};

  int fieldWidth = 0;  // field size record; 0 = none
  int fieldHeight = 0;
  FrameStep frameStep;
  BeatClock beatClock;
  FrameReport lastFrame;
  PassTimer passTimer;
  PerfStats perf;
};

}  // namespace fx
