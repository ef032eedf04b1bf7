// The mask field: where the performer is, at field resolution. A mask pass, a separable
// blur into two blurred versions, then smoothing over time into `maskField`.
#pragma once

#include "framework/FrameworkUnit.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/WarmUp.h"

namespace fx {

// Edge_Smooth, Scope, Mask_Source and Luma_Key.
extern const ParamDecl kEdgeSmoothParam;
extern const ParamDecl kScopeParam;
extern const ParamDecl kMaskSourceParam;
extern const ParamDecl kLumaKeyParam;
// Cut_Out (the input keyed by its own mask before the effect) and Show_Mask (the output is
// the mask, as opaque grey).
extern const ParamDecl kCutOutParam;
extern const ParamDecl kShowMaskParam;

// The mask pass's modes: Mask_Source's three elements, and the whole frame for Scope "Full
// Frame" (a value of its own, apart from every element).
constexpr float kMaskAlpha = 0.0f;
constexpr float kMaskLumaKey = 1.0f;
constexpr float kMaskFindPerson = 2.0f;
constexpr float kMaskWholeFrame = 3.0f;

// What both stabilisations (the input's and the mask's) read.
struct StabilisationSettings {
  bool person = true;  // the effect acts on a person (Scope)
  float edgeSmooth = 0.8f;
  float retain = 0.0f;  // fraction kept per frame, at the previous frame's step
};
StabilisationSettings ReadStabilisation(const FrameParams& params, float previousStep);

class MaskField final : public FrameworkUnit {
 public:
  explicit MaskField(UnitList& units);
  std::vector<const ParamDecl*> Params() const override;
  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  unsigned MainStagesOff() const override;

  bool CreatePrograms() override;
  bool FieldTargetsExist() const override;
  bool CreateFieldTargets(int width, int height) override;
  void Run(FrameContext& frame) override;
  // `maskField` (main pass unit 1) and `rawMaskField`, the mask pass's field before the
  // blurs and the smoothing, whose ba is the picture's luma at field resolution (fxPack16).
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    ffglex::RenderTarget rawTarget;          // the mask pass's: mask in rg, luma in ba (fxPack16)
    ffglex::RenderTarget blurTarget;         // horizontal blur: small in rg, large in ba (fxPack16)
    ffglex::RenderTarget maskTarget;         // both blurs: small in rg, large in ba (fxPack16)
    PingPongPair maskFieldPair;              // smoothed over time: maskField
    ffglex::FFGLShader maskProgram;          // alpha, luma key, whole frame
    ffglex::FFGLShader maskPersonProgram;    // the same, and the network's mask
    ffglex::FFGLShader blurProgram;          // horizontal
    ffglex::FFGLShader blurVerticalProgram;  // vertical, into the blurred field
    ffglex::FFGLShader maskStabProgram;
    void Release() {
      rawTarget.Release();
      blurTarget.Release();
      maskTarget.Release();
      maskFieldPair.Release();
      maskProgram.FreeGLResources();
      maskPersonProgram.FreeGLResources();
      blurProgram.FreeGLResources();
      blurVerticalProgram.FreeGLResources();
      maskStabProgram.FreeGLResources();
    }
  };
  Gpu gpu;

  WarmUp maskWarm;

 private:
  float maskMode = kMaskAlpha;
  float lumaKey = 0.12f;
  bool lumaKeyOff = false;  // Mask_Source exactly 0
  bool cutOut = false;      // Cut_Out on
  bool maskView = false;    // Show_Mask on
  StabilisationSettings stab;
};

}  // namespace fx
