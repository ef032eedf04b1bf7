// Echo history: up to four past input frames, captured at a minimum interval into a ring of
// RGBA8 targets, read by the main pass as echoTex0 (newest) to echoTex3.
#pragma once

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"

namespace fx {

class EchoHistory final : public FrameworkUnit {
 public:
  EchoHistory(UnitList& units, const FrameworkFlags& effectFlags)
      : FrameworkUnit(units), flags(effectFlags) {}

  void Run(FrameContext& /*frame*/) override {}
  void ReleaseGPU() override {}

 private:
  const FrameworkFlags& flags;
};

}  // namespace fx
