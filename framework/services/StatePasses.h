// Effect memory: a pair of floating-point targets carried from frame to frame and updated by
// the effect's fxState one or more times per frame, read by the main pass as stateTex.
#pragma once

#include <string>

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"

namespace fx {

class StatePasses final : public FrameworkUnit {
 public:
  StatePasses(UnitList& units, const FrameworkFlags& effectFlags)
      : FrameworkUnit(units), flags(effectFlags) {}

  // The program's texts, assembled like the main program (kit vertex shader and header).
  void SetProgramTexts(std::string vertex, std::string fragment) {
    vertexText = std::move(vertex);
    fragmentText = std::move(fragment);
  }
  void Run(FrameContext& /*frame*/) override {}
  void ReleaseGPU() override {}

 private:
  const FrameworkFlags& flags;
  std::string vertexText;
  std::string fragmentText;
};

}  // namespace fx
