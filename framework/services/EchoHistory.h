// Echo history: up to four past input frames, captured at a minimum interval into a ring of
// RGBA8 targets, read by the main pass as echoTex0 (newest) to echoTex3.
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/services/ServiceSize.h"

namespace fx {

class EchoHistory final : public FrameworkUnit {
 public:
  static constexpr int kSlots = 4;

  EchoHistory(UnitList& units, const FrameworkFlags& effectFlags)
      : FrameworkUnit(units,
                      UnitRegistration{
                          FramePhase::Services,
                          kSlotHistory,
                          {{"echoTex0", 9}, {"echoTex1", 10}, {"echoTex2", 11}, {"echoTex3", 12}}}),
        flags(effectFlags) {}

  // The copy program, only for effects with a history.
  bool CreatePrograms() override;
  // Sizes the ring to the host viewport and captures the input when the interval has passed
  // (or fills every slot with it after a resize or a jump of the host's time).
  void Run(FrameContext& frame) override;
  // A parameter named "Delay" sets the capture interval.
  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  // `echoTex0..3` (main pass units 9..12), newest first; older indices repeat the oldest
  // capture.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  // echoAge (seconds since each echoTex was captured) and echoCount; 0 while the ring
  // could not be made.
  void SetMainUniforms(ffglex::FFGLShader& program, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    ffglex::FFGLShader copyProgram;
    ffglex::RenderTarget slots[kSlots];
    void Release() {
      copyProgram.FreeGLResources();
      for (ffglex::RenderTarget& slot : slots) slot.Release();
    }
  };
  Gpu gpu;

  bool ProgramReady() const { return gpu.copyProgram.IsReady(); }
  ServiceSize Size() const { return size; }
  int WriteIndex() const { return writeIndex; }
  // The slot echoTex`i` reads.
  int SlotFor(int i) const;
  const ffglex::RenderTarget& Slot(int k) const { return gpu.slots[k]; }

 private:
  // Releases the ring and makes the first `count` slots; the size is 0 x 0 unless all exist.
  void Recreate(ServiceSize wanted, int count);
  void Capture(const FrameContext& frame, int slot);

  const FrameworkFlags& flags;
  double stamps[kSlots] = {};  // host time of each slot's capture
  bool hasDelay = false;       // the effect has a "Delay" parameter
  float delay = 0.0f;
  ServiceSize size;
  int writeIndex = 0;
  bool captured = false;  // a capture since the last release
  double lastCapture = -1.0;
};

}  // namespace fx
