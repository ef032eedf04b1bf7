// Finds the person in the picture with a segmentation network run as fragment passes on the
// host's GPU: the embedded model is read once, its operators become a plan of passes
// (NetPlan.h), and every frame that asks for it (Mask_Source "Find Person" with Scope
// "Person") draws the passes (NetExecutor.h), ending in `personMask`: the foreground
// probability at the network's input size, row 0 the top of the picture. Nothing is read
// back. Pictures wider than 4:3 go through the landscape model (256x144), the rest through
// the square one (256x256). The first pass reads the host's picture into the model's input as
// the model's own runtime takes it: at the model's size texel for texel; a larger picture
// averaged over each input texel's footprint, a smaller one read bilinearly. The networks'
// buffers, weights and programs are made once per GL context and shared by its instances
// (SharedNetworks.h).
//
// A model the reader or the plan refuses, or whose targets or programs cannot be made, is
// reported once on the debug output and the log; the effect then keeps to the input's alpha.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "framework/FrameworkUnit.h"
#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/SharedNetworks.h"

namespace fx {

class PersonSegmentation final : public FrameworkUnit {
 public:
  using ModelChoice = NetModelChoice;
  static constexpr ModelChoice kLandscape = kNetLandscape;
  static constexpr ModelChoice kSquare = kNetSquare;
  static constexpr int kModels = kNetModels;
  // A network's programs are made a few a frame, the first time it runs: compiling them all
  // at once would stall the host for seconds on some drivers. Until every pass has run once,
  // the mask follows the input's alpha. A count rather than a time, so that what a frame
  // shows never depends on how fast the machine compiled.
  static constexpr int kProgramsPerFrame = 2;

  explicit PersonSegmentation(UnitList& units);

  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  void Run(FrameContext& frame) override;
  // `personMask` (main pass unit 7): the network's last output, 0 when none was made this
  // frame.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  // `personMaskOn`: 1 when `personMask` holds this frame's mask.
  void SetMainUniforms(ffglex::FFGLShader& program, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // Whether this frame asked for the network, and whether it gave a mask.
  bool Wanted() const { return wanted; }
  bool Ran() const { return ran; }
  ModelChoice Choice() const { return choice; }

  // The network of a model choice on this context, read, planned and made on its first use
  // (tests read its buffers).
  const SharedNetwork& Prepare(ModelChoice model);
  // The same, as it stands: nothing tried yet when the instance holds no networks.
  const SharedNetwork& Network(ModelChoice model) const;
  // Programs made so far on this context for the networks.
  std::size_t ProgramCount() const;
  // Another model file in place of the embedded one, from the next first use on (tests hand
  // damaged files in; the bytes must outlive the unit's use of them). Instances share
  // networks only when they run the same files.
  void OverrideModel(ModelChoice model, net::ModelBytes bytes) { overrides[model] = bytes; }
  // Where the picture lies in the network's input: x0, y0, x1, y1 in network texels, row 0
  // the top; the input outside it is black. The whole input unless set (tests place the
  // picture elsewhere; nullopt: the whole input again).
  struct InputRect {
    float x0, y0, x1, y1;
  };
  void OverrideInputRect(std::optional<InputRect> rect) { inputRectOverride = rect; }
  // How many new programs a frame may make (at least one).
  void SetProgramsPerFrame(int count) { programsPerFrame = count < 1 ? 1 : count; }
  // Called before and after each pass is drawn, with its index in the plan and whether it
  // has been drawn (benchmarks time the passes; null: none).
  void SetPassObserver(std::function<void(std::size_t, bool)> observer) {
    passObserver = std::move(observer);
  }

 private:
  SharedNetworkSet& Set();
  SharedNetwork& Made(ModelChoice model);
  void Refuse(SharedNetwork& network, ModelChoice model, std::string error);

  SharedNetworksHandle shared;
  std::function<void(std::size_t, bool)> passObserver;
  net::ModelBytes overrides[kModels] = {{nullptr, 0}, {nullptr, 0}};
  std::optional<InputRect> inputRectOverride;
  int programsPerFrame = kProgramsPerFrame;
  bool wanted = false;
  bool ran = false;
  ModelChoice choice = kLandscape;
  NetInput input;
};

}  // namespace fx
