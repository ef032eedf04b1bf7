// Effect memory: a pair of floating-point targets carried from frame to frame and updated by
// the effect's fxState one or more times per frame, read by the main pass as stateTex.
#pragma once

#include <string>

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/services/ServiceSize.h"

namespace fx {

class StatePasses final : public FrameworkUnit {
 public:
  StatePasses(UnitList& units, const FrameworkFlags& effectFlags)
      : FrameworkUnit(units, UnitRegistration{FramePhase::Services, kSlotState, {{"stateTex", 8}}}),
        flags(effectFlags) {}

  // The program's texts, assembled like the main program (kit vertex shader and header).
  void SetProgramTexts(std::string vertex, std::string fragment) {
    vertexText = std::move(vertex);
    fragmentText = std::move(fragment);
  }
  // The state program, only for effects that switched the state passes on.
  bool CreatePrograms() override;
  // Sizes the pair to the host viewport, steps stateDt on the host's time (clearing the
  // state on a first frame, a resize or a jump of the time) and runs the passes, each
  // reading the one before.
  void Run(FrameContext& frame) override;
  // `stateTex` (main pass unit 8): the newest state.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  // stateTexel (0 while the pair could not be made) and stateDt.
  void SetMainUniforms(ffglex::FFGLShader& program, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    ffglex::FFGLShader stateProgram;
    PingPongPair pair;  // RGBA16F; the newest member is the current state
    void Release() {
      stateProgram.FreeGLResources();
      pair.Release();
    }
  };
  Gpu gpu;

  bool ProgramReady() const { return gpu.stateProgram.IsReady(); }
  ServiceSize Size() const { return size; }
  float Dt() const { return stateDt; }
  const PingPongPair& Pair() const { return gpu.pair; }

 private:
  // The step since the last update; a first frame, a step back, a gap of more than a second
  // or new targets restart the state from transparent black.
  void StepTime(double now, bool created);

  const FrameworkFlags& flags;
  std::string vertexText;
  std::string fragmentText;
  ServiceSize size;
  bool updated = false;  // an update since the last release
  double lastUpdate = -1.0;
  float stateDt = 1.0f / 60.0f;
};

}  // namespace fx
