#include "framework/segmentation/PersonSegmentation.h"

#include <cmath>
#include <utility>

#include "framework/analysis/MaskField.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/segmentation/TfliteReader.h"
#include "kit/FFGLLog.h"

namespace fx {
namespace {

// Pictures wider than this go through the landscape model.
constexpr float kLandscapeAspect = 4.0f / 3.0f;

const char* ModelName(PersonSegmentation::ModelChoice model) {
  return model == PersonSegmentation::kLandscape ? "landscape" : "square";
}

// Reads and plans a model and makes its executor; false with `error` set.
bool MakeNetwork(SharedNetwork& network, net::ModelBytes bytes) {
  const net::ReadResult read = net::ReadTfliteModel(bytes.data, bytes.size);
  if (!read.ok) {
    network.error = "was refused: " + read.error;
    return false;
  }
  const NetLimits limits = NetLimits::OfCurrentContext();
  net::PlanResult planned = net::MakePlan(read.model, limits.blockVec4s, limits.alignVec4s);
  if (!planned.ok) {
    network.error = "cannot be run: " + planned.error;
    return false;
  }
  if (!network.executor.Create(std::move(planned.plan), limits)) {
    network.error = network.executor.Error();
    return false;
  }
  return true;
}

}  // namespace

PersonSegmentation::PersonSegmentation(UnitList& units)
    : FrameworkUnit(units, UnitRegistration{FramePhase::Fields, kSlotPerson, {{"personMask", 7}}}) {
}

void PersonSegmentation::ReadSettings(const FrameParams& params, const FrameSettings& frame,
                                      float /*previousStep*/) {
  const float source = params.Get(kMaskSourceParam);
  wanted = params.Get(kScopeParam) >= 0.5f && std::isfinite(source) &&
           std::lround(source) == std::lround(kMaskFindPerson);
  ran = false;
  const float width = static_cast<float>(frame.inputWidth) * frame.maxU;
  const float height = static_cast<float>(frame.inputHeight) * frame.maxV;
  choice = width > kLandscapeAspect * height ? kLandscape : kSquare;
}

SharedNetworkSet& PersonSegmentation::Set() {
  const net::ModelBytes models[kModels] = {
      overrides[kLandscape].data ? overrides[kLandscape] : net::LandscapeModel(),
      overrides[kSquare].data ? overrides[kSquare] : net::SquareModel()};
  shared.Acquire(models);
  return shared.Get();
}

const SharedNetwork& PersonSegmentation::Prepare(ModelChoice model) {
  return Made(model);
}

SharedNetwork& PersonSegmentation::Made(ModelChoice model) {
  SharedNetworkSet& set = Set();
  SharedNetwork& network = set.networks[model];
  if (network.tried) return network;
  network.tried = true;
  if (!MakeNetwork(network, set.models[model])) Refuse(network, model, network.error);
  return network;
}

const SharedNetwork& PersonSegmentation::Network(ModelChoice model) const {
  static const SharedNetwork kNone;
  return shared ? shared.Get().networks[model] : kNone;
}

std::size_t PersonSegmentation::ProgramCount() const {
  return shared ? shared.Get().programs.Count() : 0u;
}

void PersonSegmentation::Refuse(SharedNetwork& network, ModelChoice model, std::string error) {
  network.executor.Release();
  network.tried = true;
  ffglqs::HostLog(std::string("Find Person is off, the mask follows the input's alpha: the ") +
                  ModelName(model) + " model " + error);
  network.error = std::move(error);
}

void PersonSegmentation::Run(FrameContext& frame) {
  if (!wanted) return;
  SharedNetwork& network = Made(choice);
  if (!network.error.empty()) return;
  const FrameSettings& s = frame.settings;
  const net::Buffer& in =
      network.executor.Plan().buffers[static_cast<std::size_t>(network.executor.Plan().input)];
  // The host's own picture, not the stabilised copy (which is resampled when the output is
  // scaled down): the network is to see the picture's texels.
  input.picture = s.hostInput;
  input.maxU = s.maxU;
  input.maxV = s.maxV;
  const InputRect rect = inputRectOverride.value_or(
      InputRect{0.0f, 0.0f, static_cast<float>(in.width), static_cast<float>(in.height)});
  input.rect[0] = rect.x0;
  input.rect[1] = rect.y0;
  input.rect[2] = rect.x1;
  input.rect[3] = rect.y1;
  const NetExecutor::Result result = network.executor.Run(
      input, shared.Get().programs, programsPerFrame, frame.quad, &passObserver);
  ran = result == NetExecutor::Result::kRan;
  if (result == NetExecutor::Result::kFailed)
    Refuse(network, choice, "has a pass this GPU could not compile");
}

void PersonSegmentation::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  textures.Publish("personMask", ran ? Network(choice).executor.Output() : 0u);
}

void PersonSegmentation::SetMainUniforms(ffglex::FFGLShader& program,
                                         const FrameContext& /*frame*/) const {
  program.Set("personMaskOn", ran ? 1.0f : 0.0f);
}

void PersonSegmentation::ReleaseGPU() {
  shared.Release();
  ran = false;
}

}  // namespace fx
