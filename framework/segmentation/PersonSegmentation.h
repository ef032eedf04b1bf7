// Finds the person in the picture with a segmentation network run as fragment passes on the
// host's GPU: the embedded model is read once, its operators become a plan of passes
// (NetPlan.h), and every frame that asks for it (Mask_Source "Find Person" with Scope
// "Person") draws the passes (NetExecutor.h), then steadies the network's output over time in
// picture space (SteadyMask.h, as Edge_Smooth says), ending in `personMask`: the foreground
// probability over the picture, row 0 its top. Nothing is read back. Person_Model picks the
// network: the landscape model (256x144) with the picture stretched over its input, or the
// square one (256x256) with the picture fitted whole into it, which "Auto" runs
// (ChooseNetInput); the output is read back to the picture from the rectangle PictureRect()
// the picture filled. The first pass reads the host's picture into its rectangle as the
// model's own runtime takes it: at the model's size texel for texel; a larger picture
// averaged over each input texel's footprint, a smaller one read bilinearly. The networks'
// buffers, weights and programs are made once per GL context and shared by its instances
// (SharedNetworks.h); the steadied mask is the instance's own.
//
// The network the picture would use is prepared from the instance's first frames, whatever
// the mask source: until its programs are all made, every frame runs it (a few new programs
// a frame) without publishing it, so choosing Find Person later shows its mask at once. While
// it is not ready, a frame that asks for it publishes an empty mask: nobody is the performer
// yet, rather than the whole picture.
//
// A model the reader or the plan refuses, or whose targets or programs cannot be made, is
// reported once on the debug output and the log; the effect then keeps to the input's alpha.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/FrameworkUnit.h"
#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/SharedNetworks.h"
#include "framework/segmentation/SteadyMask.h"

namespace fx {

// Person_Model, the last parameter in the host's list: which network runs and how the picture
// fills its input (ChooseNetInput).
extern const ParamDecl kPersonModelParam;
constexpr float kPersonModelAuto = 0.0f;
constexpr float kPersonModelWide = 1.0f;
constexpr float kPersonModelSquare = 2.0f;

// How the picture goes into a network's input: the model, and whether the picture is fitted
// whole (aspect kept, centred, the rest of the input black) or stretched over all of it.
struct NetInputChoice {
  NetModelChoice model = kNetLandscape;
  bool fitted = false;
};

// The choice for a Person_Model value (rounded; any value that is no element reads as
// "Auto"). "Wide": the landscape model, the picture stretched over its input. "Square" and
// "Auto": the square model, the picture fitted whole.
NetInputChoice ChooseNetInput(float personModel);

// The rectangle of a netWidth x netHeight input that the picture fills: x0, y0, x1, y1 in
// network texels, row 0 the top. Stretched: the whole input. Fitted: the largest rectangle of
// the picture's aspect, centred (the whole input when the size has no shape).
std::array<float, 4> NetInputRect(bool fitted, float width, float height, int netWidth,
                                  int netHeight);

class PersonSegmentation final : public FrameworkUnit {
 public:
  using ModelChoice = NetModelChoice;
  static constexpr ModelChoice kLandscape = kNetLandscape;
  static constexpr ModelChoice kSquare = kNetSquare;
  static constexpr int kModels = kNetModels;
  // A network's programs are made a few a frame, the first time it runs: compiling them all
  // at once would stall the host for seconds on some drivers. Until every pass has run once,
  // the mask is empty. A count rather than a time, so that what a frame shows never depends
  // on how fast the machine compiled.
  static constexpr int kProgramsPerFrame = 2;
  // While another mask source is chosen the network is prepared in the background, from this
  // many frames after the instance's first on: hosts make many instances at once when a set
  // loads, each compiling its own programs in its first frames, and some make instances only
  // for a moment (a preview); neither should pay for a network it may never use. Ready about
  // a second after the start at 60 frames a second.
  static constexpr int kBackgroundAfterFrames = 30;

  explicit PersonSegmentation(UnitList& units);

  std::vector<const ParamDecl*> Params() const override;
  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  void Run(FrameContext& frame) override;
  // `personMask` (main pass unit 7): the steadied mask, empty while the network is not ready;
  // 0 when the frame did not ask for it or the network cannot be run.
  void Publish(FrameTextures& textures, const FrameContext& frame) const override;
  // `personMaskOn`: 1 when `personMask` holds this frame's mask.
  void SetMainUniforms(ffglex::FFGLShader& program, const FrameContext& frame) const override;
  void ReleaseGPU() override;

  // Whether this frame asked for the network, and whether it gave a mask.
  bool Wanted() const { return wanted; }
  bool Ran() const { return published == Published::kSteadied; }
  ModelChoice Choice() const { return choice; }
  // Whether this frame's picture is fitted whole into the network's input, and the rectangle
  // of the input it fills (x0, y0, x1, y1 in network texels, row 0 the top), as the last
  // frame that ran the network set it.
  bool Fitted() const { return fitted; }
  std::array<float, 4> PictureRect() const {
    return {input.rect[0], input.rect[1], input.rect[2], input.rect[3]};
  }
  // The steadied mask this frame published (tests read it).
  const SteadyMask& Steadied() const { return steady; }

  // The network of a model choice on this context, read, planned and made on its first use
  // (tests read its buffers).
  const SharedNetwork& Prepare(ModelChoice model);
  // The same, as it stands: nothing tried yet when the instance holds no networks.
  const SharedNetwork& Network(ModelChoice model) const;
  // Whether the network of a model choice has nothing left to prepare: its programs all made,
  // or it cannot be run. Until then every frame runs it, wanted or not.
  bool Prepared(ModelChoice model) const;
  // Programs made so far on this context for the networks.
  std::size_t ProgramCount() const;
  // Another model file in place of the embedded one, from the next first use on (tests hand
  // damaged files in; the bytes must outlive the unit's use of them). Instances share
  // networks only when they run the same files.
  void OverrideModel(ModelChoice model, net::ModelBytes bytes) { overrides[model] = bytes; }
  // Where the picture lies in the network's input: x0, y0, x1, y1 in network texels, row 0
  // the top; the input outside it is black. Person_Model's rectangle (NetInputRect) unless
  // set (tests place the picture elsewhere; nullopt: Person_Model's again).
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
  ModelChoice choice = kLandscape;
  bool fitted = false;
  float pictureWidth = 0.0f;  // the visible picture, in pixels
  float pictureHeight = 0.0f;
  NetInput input;

  // What `personMask` holds this frame.
  enum class Published { kNone, kEmpty, kSteadied };
  Published published = Published::kNone;
  SteadyMask steady;
  float steadyShare = 1.0f;  // this frame's least share of a change (SteadyMask::MinShare)
  bool steadyLive = false;   // the steadied mask was drawn in the previous frame
  bool steadyReported = false;
  int framesSeen = 0;  // frames since GL initialisation, counted up to kBackgroundAfterFrames
};

}  // namespace fx
