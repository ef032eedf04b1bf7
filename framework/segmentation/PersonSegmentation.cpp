#include "framework/segmentation/PersonSegmentation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/analysis/MaskField.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/gpu/ShaderDefine.h"
#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/TfliteReader.h"
#include "gpu_glsl.h"
#include "kit/FFGLLog.h"
#include "segmentation_glsl.h"

namespace fx {
namespace {

constexpr GLuint kWeightsBinding = 0;
// Pictures wider than this go through the landscape model.
constexpr float kLandscapeAspect = 4.0f / 3.0f;

const char* ModelName(PersonSegmentation::ModelChoice model) {
  return model == PersonSegmentation::kLandscape ? "landscape" : "square";
}

std::string Defines(const net::Pass& pass, int outAttachments, int blockVec4s) {
  using net::PassKind;
  const auto flag = [](const char* name, bool on) {
    return std::string("#define ") + name + (on ? " 1\n" : " 0\n");
  };
  const bool weighted = pass.weightBase >= 0;
  std::string text;
  text += flag("KIND_INPUT", pass.kind == PassKind::Input);
  text += flag("KIND_CONV", pass.kind == PassKind::Conv);
  text += flag("KIND_DEPTHWISE", pass.kind == PassKind::Depthwise);
  text += flag("KIND_MEAN", pass.kind == PassKind::Mean);
  text += flag("KIND_TRANSPOSE", pass.kind == PassKind::TransposeConv);
  text += flag("KIND_APPLY", pass.kind == PassKind::Apply);
  text += flag("KIND_EXCITE", pass.kind == PassKind::Excite);
  text += flag("POINTWISE", pass.kind == PassKind::Conv && pass.kernelH == 1 && pass.kernelW == 1 &&
                                pass.strideH == 1 && pass.strideW == 1);
  text += flag("A_UP", pass.in.a.up);
  text += flag("HAS_SCALE", pass.in.scale >= 0);
  text += flag("HAS_B", pass.in.b.buffer >= 0);
  text += flag("B_UP", pass.in.b.up);
  text += flag("HAS_RESIDUAL", pass.residual >= 0);
  const int in = net::Buffer{1, 1, pass.inChannels}.Attachments();
  text += "#define A_IN " + std::to_string(pass.kind == PassKind::Input ? 1 : in) + "\n";
  text += "#define A_OUT " + std::to_string(outAttachments) + "\n";
  if (pass.kind == PassKind::Conv || pass.kind == PassKind::Depthwise) {
    text += "#define KERNEL_W " + std::to_string(pass.kernelW) + "\n";
    text += "#define KERNEL_H " + std::to_string(pass.kernelH) + "\n";
    text += "#define STRIDE ivec2( " + std::to_string(pass.strideW) + ", " +
            std::to_string(pass.strideH) + " )\n";
  }
  text += "#define ACTIVATION " + std::to_string(static_cast<int>(pass.activation)) + "\n";
  if (pass.kind == PassKind::Excite)
    text += "#define HIDDEN_ACTIVATION " + std::to_string(static_cast<int>(pass.hiddenActivation)) +
            "\n";
  text += "#define BLOCK_VEC4S " + std::to_string(weighted ? blockVec4s : 0) + "\n";
  // The read's columns are fixed in the program for convolutions of one column (their loops
  // then unroll) and for passes that average their read (whose means are kept in an array
  // that must be indexed by constants).
  const bool convolution = pass.kind == PassKind::Conv || pass.kind == PassKind::TransposeConv;
  const int columns = net::Buffer{1, 1, pass.inChannels}.Columns();
  const bool fixedColumns = pass.meanIn || (convolution && columns == 1);
  text += "#define IN_COLUMNS " + std::to_string(fixedColumns ? columns : 0) + "\n";
  text += flag("MEAN_IN", pass.meanIn);
  return text;
}

}  // namespace

void PersonSegmentation::Network::Release() {
  for (ffglex::RenderTarget& target : buffers) target.Release();
  buffers.clear();
  weights.Release();
  programs.clear();
  plan = net::Plan{};
  tried = ready = false;
  error.clear();
}

void PersonSegmentation::Gpu::Release() {
  for (Network& network : networks) network.Release();
  for (auto& entry : programs) entry.second.FreeGLResources();
  programs.clear();
}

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

PersonSegmentation::Network& PersonSegmentation::Prepare(ModelChoice model) {
  Network& network = gpu.networks[model];
  if (network.tried) return network;
  network.tried = true;
  if (!MakeNetwork(network, model)) Refuse(network, model, network.error);
  return network;
}

void PersonSegmentation::Refuse(Network& network, ModelChoice model, std::string error) {
  network.Release();
  network.tried = true;
  ffglqs::HostLog(std::string("Find Person is off, the mask follows the input's alpha: the ") +
                  ModelName(model) + " model " + error);
  network.error = std::move(error);
}

bool PersonSegmentation::MakeNetwork(Network& network, ModelChoice model) {
  const net::ModelBytes embedded = model == kLandscape ? net::LandscapeModel() : net::SquareModel();
  const net::ModelBytes bytes = overrides[model].data ? overrides[model] : embedded;
  const net::ReadResult read = net::ReadTfliteModel(bytes.data, bytes.size);
  if (!read.ok) {
    network.error = "was refused: " + read.error;
    return false;
  }
  // The context's limits, read once here when the network is made (never per frame).
  GLint blockBytes = 0;
  GLint alignBytes = 0;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &blockBytes);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignBytes);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // A block of at most 64 KB: larger ones gain nothing here and cost some drivers memory.
  const int blockVec4s = std::min(blockBytes, 65536) / 16;
  const int alignVec4s = std::max((alignBytes + 15) / 16, 1);
  net::PlanResult planned = net::MakePlan(read.model, blockVec4s, alignVec4s);
  if (!planned.ok) {
    network.error = "cannot be run: " + planned.error;
    return false;
  }
  network.plan = std::move(planned.plan);
  if (network.plan.WidestTexture() > maxSize) {
    network.error = "needs textures larger than this GPU makes";
    return false;
  }

  network.buffers.resize(network.plan.buffers.size());
  for (std::size_t i = 0; i < network.plan.buffers.size(); ++i) {
    const net::Buffer& b = network.plan.buffers[i];
    // Filtered: the passes read the x2 upsampling through the sampler (every other read is
    // an exact fetch), and the mask pass and the main program read the last buffer stretched.
    const ffglex::RenderTargetDesc desc{b.TextureWidth(),  b.height,         GL_RGBA32F,
                                        GLenum{GL_LINEAR}, GL_CLAMP_TO_EDGE, b.Attachments()};
    if (!network.buffers[i].Create(desc)) {
      network.error = "could not make its float targets";
      return false;
    }
  }
  if (!network.weights.Create()) {
    network.error = "could not make its weight buffer";
    return false;
  }
  glBindBuffer(GL_UNIFORM_BUFFER, network.weights.Get());
  glBufferData(GL_UNIFORM_BUFFER,
               static_cast<GLsizeiptr>(network.plan.weights.size() * sizeof(float)),
               network.plan.weights.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);

  network.programs.assign(network.plan.passes.size(), nullptr);
  network.ready = true;
  return true;
}

std::string PersonSegmentation::ProgramKey(const net::Plan& plan, const net::Pass& pass) {
  const int outAttachments = plan.buffers[static_cast<std::size_t>(pass.output)].Attachments();
  return Defines(pass, outAttachments, plan.blockVec4s);
}

ffglex::FFGLShader* PersonSegmentation::ProgramFor(const std::string& defines) {
  auto found = gpu.programs.find(defines);
  if (found != gpu.programs.end()) return found->second.IsReady() ? &found->second : nullptr;
  ffglex::FFGLShader& program = gpu.programs[defines];
  if (!program.Compile(glsl::field_vert, WithDefines(glsl::net_pass_frag, defines))) return nullptr;
  const GLuint block = glGetUniformBlockIndex(program.GetGLID(), "NetWeights");
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(program.GetGLID(), block, kWeightsBinding);
  return &program;
}

void PersonSegmentation::Draw(Network& network, std::size_t index, FrameContext& frame) {
  // Sampler names by attachment: the read's buffers on units 0-3 (a), 4-7 (b), 8-11 (scale),
  // the residual on 12-15.
  static const char* const kA[] = {"srcA[0]", "srcA[1]", "srcA[2]", "srcA[3]"};
  static const char* const kB[] = {"srcB[0]", "srcB[1]", "srcB[2]", "srcB[3]"};
  static const char* const kScale[] = {"srcScale[0]", "srcScale[1]", "srcScale[2]", "srcScale[3]"};
  static const char* const kResidual[] = {"residualTex[0]", "residualTex[1]", "residualTex[2]",
                                          "residualTex[3]"};
  const net::Pass& pass = network.plan.passes[index];
  ffglex::FFGLShader& program = *network.programs[index];
  const ffglex::RenderTarget& target = network.buffers[static_cast<std::size_t>(pass.output)];
  const net::Buffer& out = network.plan.buffers[static_cast<std::size_t>(pass.output)];
  if (pass.weightBase >= 0)
    glBindBufferRange(GL_UNIFORM_BUFFER, kWeightsBinding, network.weights.Get(),
                      static_cast<GLintptr>(pass.weightBase) * 16,
                      static_cast<GLsizeiptr>(network.plan.blockVec4s) * 16);
  if (pass.kind == net::PassKind::Input) {
    const FrameSettings& s = frame.settings;
    DrawPass(program, target, frame.quad, {{"picture", 0, frame.Texture("inputTexture")}},
             {{"maxUV", s.maxU, s.maxV},
              {"netSize", static_cast<float>(out.width), static_cast<float>(out.height)}});
    return;
  }

  PassSampler samplers[BoundSamplers::kMaxUnits];
  int count = 0;
  const auto bindBuffer = [&](int buffer, const char* const* names, GLuint firstUnit) {
    if (buffer < 0) return;
    const ffglex::RenderTarget& t = network.buffers[static_cast<std::size_t>(buffer)];
    const int attachments = network.plan.buffers[static_cast<std::size_t>(buffer)].Attachments();
    for (int k = 0; k < attachments; ++k)
      samplers[count++] = {names[k], firstUnit + static_cast<GLuint>(k), t.Texture(k)};
  };
  bindBuffer(pass.in.a.buffer, kA, 0);
  bindBuffer(pass.in.b.buffer, kB, 4);
  bindBuffer(pass.in.scale, kScale, 8);
  bindBuffer(pass.residual, kResidual, 12);
  const auto buffer = [&](int which) -> const net::Buffer& {
    return network.plan.buffers[static_cast<std::size_t>(std::max(which, 0))];
  };
  const net::Buffer& a = buffer(pass.in.a.buffer);
  const net::Buffer& b = buffer(pass.in.b.buffer);
  DrawPass(program, target, frame.quad, samplers, samplers + count,
           {{"aPlane", a.width, a.height},
            {"aStride", a.ColumnStride()},
            {"bPlane", b.width, b.height},
            {"bStride", b.ColumnStride()},
            {"scaleStride", buffer(pass.in.scale).ColumnStride()},
            {"inPlane", pass.inWidth, pass.inHeight},
            {"inColumns", net::Buffer{1, 1, pass.inChannels}.Columns()},
            {"outPlane", out.width, out.height},
            {"outStride", out.ColumnStride()},
            {"pad", pass.padLeft, pass.padTop},
            {"window", pass.windowW, pass.windowH},
            {"sumScale", pass.sumScale},
            {"biasOffset", pass.biasOffset},
            {"hiddenGroups", net::Buffer{1, 1, pass.hiddenChannels}.PaddedGroups()},
            {"hiddenBiasOffset", pass.hiddenBiasOffset},
            {"secondOffset", pass.secondOffset}});
}

void PersonSegmentation::Run(FrameContext& frame) {
  if (!wanted) return;
  Network& network = Prepare(choice);
  if (!network.ready) return;
  const RunResult result = RunPasses(network, frame);
  // The uniform binding point goes back to none, as the host expects it.
  glBindBufferBase(GL_UNIFORM_BUFFER, kWeightsBinding, 0);
  ran = result == RunResult::kRan;
  if (result == RunResult::kFailed)
    Refuse(network, choice, "has a pass this GPU could not compile");
}

PersonSegmentation::RunResult PersonSegmentation::RunPasses(Network& network, FrameContext& frame) {
  int made = 0;
  for (std::size_t i = 0; i < network.plan.passes.size(); ++i) {
    ffglex::FFGLShader*& program = network.programs[i];
    if (!program) {
      const std::string key = ProgramKey(network.plan, network.plan.passes[i]);
      const bool isNew = gpu.programs.find(key) == gpu.programs.end();
      if (isNew && made >= programsPerFrame) return RunResult::kStopped;
      program = ProgramFor(key);
      if (!program) return RunResult::kFailed;
      if (isNew) ++made;
    }
    Draw(network, i, frame);
    if (passObserver) passObserver(i);
  }
  return RunResult::kRan;
}

void PersonSegmentation::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  const Network& network = gpu.networks[choice];
  textures.Publish(
      "personMask",
      ran ? network.buffers[static_cast<std::size_t>(network.plan.output)].Texture() : 0u);
}

void PersonSegmentation::SetMainUniforms(ffglex::FFGLShader& program,
                                         const FrameContext& /*frame*/) const {
  program.Set("personMaskOn", ran ? 1.0f : 0.0f);
}

void PersonSegmentation::ReleaseGPU() {
  gpu.Release();
  ran = false;
}

}  // namespace fx
