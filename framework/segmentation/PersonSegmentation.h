// Finds the person in the picture with a segmentation network run as fragment passes on the
// host's GPU: the embedded model is read once, its operators become a plan of passes
// (NetPlan.h), and every frame that asks for it (Mask_Source "Find Person" with Scope
// "Person") draws the passes into float targets, ending in `personMask`: the foreground
// probability at the network's input size, row 0 the top of the picture. Nothing is read
// back. Pictures wider than 4:3 go through the landscape model (256x144), the rest through
// the square one (256x256), each stretched to the model's input.
//
// A model the reader or the plan refuses, or whose targets or programs cannot be made, is
// reported once on the debug output and the log; the effect then keeps to the input's alpha.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/FrameworkUnit.h"
#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/NetPlan.h"
#include "kit/FFGLRenderTarget.h"
#include "kit/GLObject.h"

namespace fx {

class PersonSegmentation final : public FrameworkUnit {
 public:
  enum ModelChoice { kLandscape = 0, kSquare = 1, kModels = 2 };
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

  // One model on this context: its plan, a target per buffer, the weights' uniform buffer.
  struct Network {
    bool tried = false;  // read and planned (successfully or not) since the last release
    bool ready = false;
    std::string error;
    net::Plan plan;
    std::vector<ffglex::RenderTarget> buffers;
    ffglex::GLBuffer weights;
    // Each pass's program, one of Gpu::programs (whose entries never move), in plan order;
    // null until the pass first runs.
    std::vector<ffglex::FFGLShader*> programs;
    void Release();
  };
  // The unit's GL objects, in one record, freed together by Release (context current).
  struct Gpu {
    Network networks[kModels];
    // One program per distinct pass variant, by its defines.
    std::map<std::string, ffglex::FFGLShader> programs;
    void Release();
  };
  Gpu gpu;

  // The network of a model choice, made on its first use (tests read its buffers).
  Network& Prepare(ModelChoice model);
  // Another model file in place of the embedded one, from the next GL initialisation or first
  // use on (tests hand damaged files in; the bytes must outlive the unit's use of them).
  void OverrideModel(ModelChoice model, net::ModelBytes bytes) { overrides[model] = bytes; }
  // How many new programs a frame may make (at least one).
  void SetProgramsPerFrame(int count) { programsPerFrame = count < 1 ? 1 : count; }
  // Called after each pass is drawn, with its index in the plan (benchmarks time the passes;
  // null: none).
  void SetPassObserver(std::function<void(std::size_t)> observer) {
    passObserver = std::move(observer);
  }

 private:
  bool MakeNetwork(Network& network, ModelChoice model);
  void Refuse(Network& network, ModelChoice model, std::string error);
  // Runs the passes in order, unless the frame has made its share of new programs before a
  // pass that needs another, or a program cannot be made.
  enum class RunResult { kRan, kStopped, kFailed };
  RunResult RunPasses(Network& network, FrameContext& frame);
  // The program of a pass, by its defines; made on first use (null: it would not compile).
  static std::string ProgramKey(const net::Plan& plan, const net::Pass& pass);
  ffglex::FFGLShader* ProgramFor(const std::string& defines);
  void Draw(Network& network, std::size_t index, FrameContext& frame);

  std::function<void(std::size_t)> passObserver;
  net::ModelBytes overrides[kModels] = {{nullptr, 0}, {nullptr, 0}};
  int programsPerFrame = kProgramsPerFrame;
  bool wanted = false;
  bool ran = false;
  ModelChoice choice = kLandscape;
};

}  // namespace fx
