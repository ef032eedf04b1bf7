// Scaled output: when the render scale is below 1 the main pass draws into a shared target
// of the internal resolution, and this unit's blit spreads it over the host's viewport.
#pragma once

#include "framework/FrameworkUnit.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/gpu/LazyProgram.h"
#include "framework/gpu/SharedTargetCache.h"

namespace fx {

class ScaledOutput final : public FrameworkUnit {
 public:
  explicit ScaledOutput(UnitList& units)
      : FrameworkUnit(units, UnitRegistration{FramePhase::Output, kSlotBlit, {}}) {}

  // The off-screen target of the internal resolution for this frame's main pass, or null
  // when the frame draws directly: full scale, the blit program failed (latched until the
  // release), or no shared target could be had this frame.
  const ffglex::RenderTarget* Prepare(const FrameContext& frame);
  // The blit: the target over the whole host viewport, which it overwrites.
  void Run(FrameContext& frame) override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    LazyProgram blitProgram;
    SharedTargetHandle scaledTarget;
    void Release() {
      blitProgram.Release();
      scaledTarget.Release();
    }
  };
  Gpu gpu;

  SharedSlot Slot() const { return gpu.scaledTarget.Get(); }
  bool BlitFailed() const { return gpu.blitProgram.Failed(); }

 private:
};

}  // namespace fx
