// Pre-pass: the effect's fxPre drawn before the main pass into a smaller floating-point
// target (or an exact cell grid), read by the main pass and the state passes as preTex.
#pragma once

#include <string>

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/MainVariants.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/services/ServiceSize.h"

namespace fx {

class PrePass final : public FrameworkUnit {
 public:
  PrePass(UnitList& units, const FrameworkFlags& effectFlags)
      : FrameworkUnit(units, UnitRegistration{FramePhase::Services, kSlotPre, {{"preTex", 4}}}),
        flags(effectFlags) {}

  // The program's texts, assembled like the main program (kit vertex shader and header), and
  // a leaner copy for frames whose mask is the input's alpha (no luma key, the network or
  // Cut_Out compiled in): a software renderer pays for every branch of a mask read.
  void SetProgramTexts(std::string vertex, std::string fragment, std::string alphaMaskFragment) {
    vertexText = std::move(vertex);
    fragmentText = std::move(fragment);
    alphaMaskText = std::move(alphaMaskFragment);
  }
  // The stages the leaner copy leaves out, as the main program's variants do.
  static constexpr unsigned kAlphaMaskStagesOff = kStageLumaKey | kStageCutOut;
  // The pre program, only for effects that switched the pre-pass on.
  bool CreatePrograms() override;
  // Sizes the target to this frame's internal size and draws fxPre into all of it; hands the
  // result to the later passes through the frame.
  void Run(FrameContext& frame) override;
  // `preTex` (main pass unit 4) with its texel size when the pass ran this frame.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  // preTexel: one texel of the target, 0 when the pass did not run.
  void SetMainUniforms(ffglex::FFGLShader& program, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    ffglex::FFGLShader preProgram;
    ffglex::FFGLShader alphaMaskProgram;  // not ready when it failed: preProgram draws then
    ffglex::RenderTarget target;          // RGBA16F, RGBA32F for a cell grid, RGBA8 for a soft one
    void Release() {
      preProgram.FreeGLResources();
      alphaMaskProgram.FreeGLResources();
      target.Release();
    }
  };
  Gpu gpu;

  bool ProgramReady() const { return gpu.preProgram.IsReady(); }
  ServiceSize Size() const { return size; }
  const ffglex::RenderTarget& Target() const { return gpu.target; }

 private:
  const FrameworkFlags& flags;
  std::string vertexText;
  std::string fragmentText;
  std::string alphaMaskText;
  ServiceSize size;
};

}  // namespace fx
