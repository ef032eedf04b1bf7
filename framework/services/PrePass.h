// Pre-pass: the effect's fxPre drawn before the main pass into a smaller floating-point
// target (or an exact cell grid), read by the main pass and the state passes as preTex.
#pragma once

#include <string>

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"

namespace fx {

class PrePass final : public FrameworkUnit {
 public:
  PrePass(UnitList& units, const FrameworkFlags& effectFlags)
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
