#include "framework/segmentation/PersonSegmentation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/ParamNames.h"
#include "framework/analysis/MaskField.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/segmentation/TfliteReader.h"
#include "kit/FFGLLog.h"

namespace fx {

// Appended after every other parameter: hosts and saved sets address parameters by index.
const ParamDecl kPersonModelParam = ParamDecl::Option(
    17, param::kPersonModel, param::group::kPerson, {"Auto", "Wide", "Square"}, 0);

namespace {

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

NetInputChoice ChooseNetInput(float personModel) {
  // "Auto" is the square model with the picture fitted whole, at every shape: measured on
  // photographs and camera-like scenes cut from them (bench/model_choice_bench.cpp), it keys
  // more of the people than the landscape model does on wide pictures too, and it does not
  // lose one of two people side by side as the landscape model and a stretched picture do.
  const float element = std::isfinite(personModel) ? std::round(personModel) : kPersonModelAuto;
  if (element == kPersonModelWide) return {kNetLandscape, false};
  return {kNetSquare, true};
}

std::array<float, 4> NetInputRect(bool fitted, float width, float height, int netWidth,
                                  int netHeight) {
  const float w = static_cast<float>(netWidth);
  const float h = static_cast<float>(netHeight);
  const bool shaped =
      std::isfinite(width) && std::isfinite(height) && width > 0.0f && height > 0.0f;
  if (!fitted || !shaped) return {0.0f, 0.0f, w, h};
  // At least a texel across, so that a picture of a row or a column of pixels still has an
  // input (and a mask) of its own rather than an empty rectangle.
  const double aspect = static_cast<double>(width) / static_cast<double>(height);
  if (aspect * static_cast<double>(h) >= static_cast<double>(w)) {
    const float fill = std::max(1.0f, static_cast<float>(static_cast<double>(w) / aspect));
    return {0.0f, 0.5f * (h - fill), w, 0.5f * (h + fill)};
  }
  const float fill = std::max(1.0f, static_cast<float>(aspect * static_cast<double>(h)));
  return {0.5f * (w - fill), 0.0f, 0.5f * (w + fill), h};
}

PersonSegmentation::PersonSegmentation(UnitList& units)
    : FrameworkUnit(
          units,
          UnitRegistration{FramePhase::Fields, kSlotFields, {{"personMask", 7}}, kSpanPerson}) {}

std::vector<const ParamDecl*> PersonSegmentation::Params() const {
  return {&kPersonModelParam};
}

void PersonSegmentation::ReadSettings(const FrameParams& params, const FrameSettings& frame,
                                      float previousStep) {
  const float source = params.Get(kMaskSourceParam);
  wanted = params.Get(kScopeParam) >= 0.5f && std::isfinite(source) &&
           std::lround(source) == std::lround(kMaskFindPerson);
  published = Published::kNone;
  steadyShare = SteadyMask::MinShare(ReadStabilisation(params, previousStep));
  pictureWidth = static_cast<float>(frame.inputWidth) * frame.maxU;
  pictureHeight = static_cast<float>(frame.inputHeight) * frame.maxV;
  const NetInputChoice picked = ChooseNetInput(params.Get(kPersonModelParam));
  choice = picked.model;
  fitted = picked.fitted;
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

bool PersonSegmentation::Prepared(ModelChoice model) const {
  const SharedNetwork& network = Network(model);
  return network.tried && (!network.error.empty() || network.executor.AllProgramsMade());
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
  const bool chainLive = std::exchange(steadyLive, false);
  // Once the network is prepared, a frame that does not want it runs nothing of it; nor do
  // the instance's first frames.
  if (!wanted && (framesSeen < kBackgroundAfterFrames || Prepared(choice))) {
    if (framesSeen < kBackgroundAfterFrames) ++framesSeen;
    return;
  }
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
  std::array<float, 4> rect =
      NetInputRect(fitted, pictureWidth, pictureHeight, in.width, in.height);
  if (inputRectOverride)
    rect = {inputRectOverride->x0, inputRectOverride->y0, inputRectOverride->x1,
            inputRectOverride->y1};
  std::copy(rect.begin(), rect.end(), input.rect);
  // The steadied mask covers the picture's place in the network's input, at that size. It is
  // made while the network is prepared as well, so the first frame that wants it makes nothing.
  const auto side = [](float from, float to, int most) {
    const float length = std::round(to - from);
    return std::isfinite(length)
               ? static_cast<int>(std::clamp(length, 1.0f, static_cast<float>(most)))
               : 1;
  };
  const bool steadyMade =
      steady.Ensure(side(input.rect[0], input.rect[2], in.width),
                    side(input.rect[1], input.rect[3], in.height), network.executor.ShaderFilter());
  if (steady.ProgramFailed() && !steadyReported) {
    steadyReported = true;
    ffglqs::HostLog(
        "Find Person is off, the mask follows the input's alpha: its smoothing pass did not "
        "compile");
  }
  const NetExecutor::Result result = network.executor.Run(
      input, shared.Get().programs, programsPerFrame, frame.quad, &passObserver);
  if (result == NetExecutor::Result::kFailed) {
    Refuse(network, choice, "has a pass this GPU could not compile");
    return;
  }
  // Prepared in the background: nothing is published. Without its pair the alpha stands in
  // (the pair is tried again next frame).
  if (!wanted || !steadyMade) return;
  if (result != NetExecutor::Result::kRan) {
    // Not ready yet: nobody is the performer, rather than the whole picture.
    steady.Empty();
    published = Published::kEmpty;
    return;
  }
  // The network's output is read at the picture's place, in the output texture's coordinates
  // (the output plane spans the input's; a buffer's texture may be wider than its plane).
  const net::Plan& plan = network.executor.Plan();
  const net::Buffer& out = plan.buffers[static_cast<std::size_t>(plan.output)];
  const float u = static_cast<float>(out.width) /
                  (static_cast<float>(in.width) * static_cast<float>(out.TextureWidth()));
  const float v = 1.0f / static_cast<float>(in.height);
  const float source[4] = {input.rect[0] * u, input.rect[1] * v, input.rect[2] * u,
                           input.rect[3] * v};
  // A frame after one without the steadied mask starts from the network's own.
  if (!chainLive) steady.Restart();
  steady.Run(network.executor.Output(), source, steadyShare, frame.quad);
  steadyLive = true;
  published = Published::kSteadied;
}

void PersonSegmentation::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  textures.Publish("personMask", published != Published::kNone ? steady.Texture() : 0u);
}

void PersonSegmentation::SetMainUniforms(ffglex::FFGLShader& program,
                                         const FrameContext& /*frame*/) const {
  program.Set("personMaskOn", published != Published::kNone ? 1.0f : 0.0f);
}

void PersonSegmentation::ReleaseGPU() {
  shared.Release();
  steady.Release();
  published = Published::kNone;
  steadyLive = false;
  steadyReported = false;
  framesSeen = 0;
}

}  // namespace fx
