// Finds the person in the picture with a segmentation network run as fragment passes on the
// host's GPU: the embedded model is read once, its operators become a plan of passes
// (NetPlan.h), and every frame that asks for it (Mask_Source "Find Person" with Scope
// "Person") draws the passes (NetExecutor.h), then steadies the network's output over time in
// picture space (SteadyMask.h, as Edge_Smooth says), ending in `personMask`: the foreground
// probability over the picture, row 0 its top. Nothing is read back. Pictures wider than 4:3
// go through the landscape model (256x144), the rest through the square one (256x256), each
// stretched to the model's input. The networks' buffers, weights and programs are made once
// per GL context and shared by its instances (SharedNetworks.h); the steadied mask is the
// instance's own.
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

#include <cstddef>
#include <functional>
#include <string>

#include "framework/FrameworkUnit.h"
#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/SharedNetworks.h"
#include "framework/segmentation/SteadyMask.h"

namespace fx {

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
  bool Ran() const { return ran; }
  ModelChoice Choice() const { return choice; }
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
  // How many new programs a frame may make (at least one).
  void SetProgramsPerFrame(int count) { programsPerFrame = count < 1 ? 1 : count; }
  // Called after each pass is drawn, with its index in the plan (benchmarks time the passes;
  // null: none).
  void SetPassObserver(std::function<void(std::size_t)> observer) {
    passObserver = std::move(observer);
  }

 private:
  SharedNetworkSet& Set();
  SharedNetwork& Made(ModelChoice model);
  void Refuse(SharedNetwork& network, ModelChoice model, std::string error);

  SharedNetworksHandle shared;
  std::function<void(std::size_t)> passObserver;
  net::ModelBytes overrides[kModels] = {{nullptr, 0}, {nullptr, 0}};
  int programsPerFrame = kProgramsPerFrame;
  bool wanted = false;
  bool ran = false;
  ModelChoice choice = kLandscape;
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
