/*
 * Turns a finished pass plan into GL objects and draws it, one full-screen quad per pass, each
 * writing one buffer that later passes read. Create must succeed before Run does anything: it
 * makes a float target for each planned buffer, at the same index, and uploads the weights once.
 * Run then walks the passes in plan order, fetching each missing program from a NetPrograms shared
 * between networks and keeping the pointer for later calls. Programs are looked up by their text
 * of defines, so passes with equal text share one. GL calls run throughout, so the context must be
 * current.
 */
#include "framework/segmentation/NetExecutor.h"

#include <algorithm>
#include <utility>

#include "framework/gpu/Pass.h"
#include "framework/gpu/ShaderDefine.h"
#include "gpu_glsl.h"
#include "kit/GLCaps.h"
#include "segmentation_glsl.h"

namespace fx {
namespace {

// Get ties each program's weights block to this binding point, Draw binds a pass's range there and
// Run clears it, so all three must agree.
constexpr GLuint kWeightsBinding = 0;

// The returned text is both the shader's preamble and the key NetPrograms looks it up by. A value
// that changes the generated code has to appear here; one that merely varies between passes is
// better sent as a uniform in Draw, since each distinct text costs a compile.
std::string PassDefines(const net::Pass& pass, int outAttachments, int blockVec4s,
                        bool shaderFilter) {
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
  // Stride counts too: a 1x1 kernel with stride 2 skips texels, so it is not pointwise.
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
  // 0 for a pass without weights, so that its text does not depend on the block size.
  text += "#define BLOCK_VEC4S " + std::to_string(weighted ? blockVec4s : 0) + "\n";
  // The read's columns are fixed in the program for convolutions of one column (their loops
  // then unroll) and for passes that average their read (whose means are kept in an array
  // that must be indexed by constants).
  const bool convolution = pass.kind == PassKind::Conv || pass.kind == PassKind::TransposeConv;
  const int columns = net::Buffer{1, 1, pass.inChannels}.Columns();
  const bool fixedColumns = pass.meanIn || (convolution && columns == 1);
  // 0 marks a column count left open; Draw sends the actual count as inColumns.
  text += "#define IN_COLUMNS " + std::to_string(fixedColumns ? columns : 0) + "\n";
  text += flag("MEAN_IN", pass.meanIn);
  // Only the passes that upsample read filtered.
  if (pass.in.a.up || pass.in.b.up) text += flag("SHADER_FILTER", shaderFilter);
  return text;
}

}  // namespace

NetLimits NetLimits::OfCurrentContext() {
  GLint blockBytes = 0;
  GLint alignBytes = 0;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &blockBytes);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignBytes);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  NetLimits limits;
  // A block of at most 64 KB: larger ones gain nothing here and cost some drivers memory.
  limits.blockVec4s = std::min(blockBytes, 65536) / 16;
  // Rounded up from bytes to whole vec4s of 16 bytes: 256 gives 16, and 4 gives 1. The planner
  // divides by this, so it is kept at 1 or more.
  limits.alignVec4s = std::max((alignBytes + 15) / 16, 1);
  limits.maxTexture = maxSize;
  limits.floatLinear = ffglex::Caps().floatLinear;
  return limits;
}

// The caller counts `made` against its budget, so it is set even when the compile then fails.
ffglex::FFGLShader* NetPrograms::Get(const std::string& defines, bool allowNew, bool& made) {
  made = false;
  auto found = programs.find(defines);
  if (found != programs.end()) return found->second.IsReady() ? &found->second : nullptr;
  if (!allowNew) return nullptr;
  made = true;
  // The entry goes in before compiling, so a variant that fails stays in the map unready. Later
  // calls find it and return null at once instead of compiling it again each frame.
  ffglex::FFGLShader& program = programs[defines];
  if (!program.Compile(glsl::field_vert, WithDefines(glsl::net_pass_frag, defines))) return nullptr;
  // A variant that uses no weights has no active block of this name. The binding is program state,
  // so setting it once here is enough.
  const GLuint block = glGetUniformBlockIndex(program.GetGLID(), "NetWeights");
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(program.GetGLID(), block, kWeightsBinding);
  return &program;
}

// Executors keep raw pointers to these entries, so each must be released or created again before
// its next Run.
void NetPrograms::Release() {
  for (auto& entry : programs) entry.second.FreeGLResources();
  programs.clear();
}

// On failure Release comes before `error` is set, because Release clears the message.
bool NetExecutor::Create(net::Plan made, const NetLimits& limits) {
  Release();
  plan = std::move(made);
  shaderFilter = !limits.floatLinear;
  if (plan.WidestTexture() > limits.maxTexture) {
    Release();
    error = "needs textures larger than this GPU makes";
    return false;
  }
  buffers.resize(plan.buffers.size());
  for (std::size_t i = 0; i < plan.buffers.size(); ++i) {
    const net::Buffer& b = plan.buffers[i];
    // Filtered: the passes read the x2 upsampling through the sampler (every other read is
    // an exact fetch), and the mask's readers read the last buffer stretched. A context that
    // cannot filter 32-bit floats would make such a texture incomplete (every read 0): the
    // buffers are unfiltered there and the reads filter in their shaders.
    const GLenum filter = shaderFilter ? GLenum{GL_NEAREST} : GLenum{GL_LINEAR};
    const ffglex::RenderTargetDesc desc{b.TextureWidth(), b.height,         GL_RGBA32F,
                                        filter,           GL_CLAMP_TO_EDGE, b.Attachments()};
    if (!buffers[i].Create(desc)) {
      Release();
      error = "could not make its float targets";
      return false;
    }
  }
  if (!weights.Create()) {
    Release();
    error = "could not make its weight buffer";
    return false;
  }
  // The planner pads the weights to the end of the last full block, so every range Draw binds lies
  // inside this buffer.
  glBindBuffer(GL_UNIFORM_BUFFER, weights.Get());
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(plan.weights.size() * sizeof(float)),
               plan.weights.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  programs.assign(plan.passes.size(), nullptr);
  return true;
}

// Only the pointers to programs are dropped here; the programs belong to the NetPrograms they came
// from.
void NetExecutor::Release() {
  for (ffglex::RenderTarget& target : buffers) target.Release();
  buffers.clear();
  weights.Release();
  programs.clear();
  plan = net::Plan{};
  error.clear();
}

GLuint NetExecutor::Output() const {
  if (buffers.empty() || plan.output < 0) return 0;
  return buffers[static_cast<std::size_t>(plan.output)].Texture();
}

bool NetExecutor::AllProgramsMade() const {
  // all_of is true for an empty list, so Exists() keeps a network that was never created from
  // counting as ready.
  return Exists() && std::all_of(programs.begin(), programs.end(),
                                 [](const ffglex::FFGLShader* p) { return p != nullptr; });
}

std::string NetExecutor::Defines(const net::Plan& plan, const net::Pass& pass, bool shaderFilter) {
  const int outAttachments = plan.buffers[static_cast<std::size_t>(pass.output)].Attachments();
  return PassDefines(pass, outAttachments, plan.blockVec4s, shaderFilter);
}

// A stopped run starts again from the first pass next time. With `newPrograms` 2 and five variants
// missing, successive calls make 2, 2 and 1, and the third reaches the end. Until a call returns
// kRan, the output buffer does not hold the result for this input.
NetExecutor::Result NetExecutor::Run(const NetInput& input, NetPrograms& shared, int newPrograms,
                                     const ffglex::FFGLScreenQuad& quad,
                                     const std::function<void(std::size_t, bool)>* observer) {
  if (!Exists()) return Result::kFailed;
  int made = 0;
  Result result = Result::kRan;
  for (std::size_t i = 0; i < plan.passes.size(); ++i) {
    // A reference into the list, so the pointer found is kept and later runs skip building the
    // defines.
    ffglex::FFGLShader*& program = programs[i];
    if (!program) {
      bool isNew = false;
      program = shared.Get(Defines(plan, plan.passes[i], shaderFilter), made < newPrograms, isNew);
      if (isNew) ++made;
      if (!program) {
        // Null has three causes: it failed to compile just now (isNew), it failed in an earlier
        // call (already in the map), or it is new and the budget is spent. Only the last is worth
        // another call.
        result = isNew || shared.Has(Defines(plan, plan.passes[i], shaderFilter))
                     ? Result::kFailed
                     : Result::kStopped;
        // Leaves the loop rather than the function, so the binding point below is still cleared.
        break;
      }
    }
    if (observer && *observer) (*observer)(i, false);
    Draw(i, input, quad);
    if (observer && *observer) (*observer)(i, true);
  }
  // The uniform binding point goes back to none, as the host expects it.
  glBindBufferBase(GL_UNIFORM_BUFFER, kWeightsBinding, 0);
  return result;
}

// Needs programs[index] to be set, which Run ensures just before.
void NetExecutor::Draw(std::size_t index, const NetInput& input,
                       const ffglex::FFGLScreenQuad& quad) {
  // Sampler names by attachment: the read's buffers on units 0-3 (a), 4-7 (b), 8-11 (scale),
  // the residual on 12-15.
  static const char* const kA[] = {"srcA[0]", "srcA[1]", "srcA[2]", "srcA[3]"};
  static const char* const kB[] = {"srcB[0]", "srcB[1]", "srcB[2]", "srcB[3]"};
  static const char* const kScale[] = {"srcScale[0]", "srcScale[1]", "srcScale[2]", "srcScale[3]"};
  static const char* const kResidual[] = {"residualTex[0]", "residualTex[1]", "residualTex[2]",
                                          "residualTex[3]"};
  const net::Pass& pass = plan.passes[index];
  ffglex::FFGLShader& program = *programs[index];
  const ffglex::RenderTarget& target = buffers[static_cast<std::size_t>(pass.output)];
  const net::Buffer& out = plan.buffers[static_cast<std::size_t>(pass.output)];
  // weightBase counts vec4s, so base 32 starts at byte 512. The full block size is bound even for
  // a smaller layer, because the range must cover the whole block the shader declares.
  if (pass.weightBase >= 0)
    glBindBufferRange(GL_UNIFORM_BUFFER, kWeightsBinding, weights.Get(),
                      static_cast<GLintptr>(pass.weightBase) * 16,
                      static_cast<GLsizeiptr>(plan.blockVec4s) * 16);
  if (pass.kind == net::PassKind::Input) {
    DrawPass(program, target, quad, {{"picture", 0, input.picture}},
             {{"maxUV", input.maxU, input.maxV},
              {"inputRect", input.rect[0], input.rect[1], input.rect[2], input.rect[3]}});
    return;
  }

  PassSampler samplers[BoundSamplers::kMaxUnits];
  int count = 0;
  // Adds one sampler per attachment: a `b` read with two attachments takes units 4 and 5. An
  // absent read (-1) adds none.
  const auto bindBuffer = [&](int buffer, const char* const* names, GLuint firstUnit) {
    if (buffer < 0) return;
    const ffglex::RenderTarget& t = buffers[static_cast<std::size_t>(buffer)];
    const int attachments = plan.buffers[static_cast<std::size_t>(buffer)].Attachments();
    for (int k = 0; k < attachments; ++k)
      samplers[count++] = {names[k], firstUnit + static_cast<GLuint>(k), t.Texture(k)};
  };
  bindBuffer(pass.in.a.buffer, kA, 0);
  bindBuffer(pass.in.b.buffer, kB, 4);
  bindBuffer(pass.in.scale, kScale, 8);
  bindBuffer(pass.residual, kResidual, 12);
  // An absent read borrows buffer 0, so the uniform list below can be built the same way for every
  // pass; its sizes then describe no real read.
  const auto buffer = [&](int which) -> const net::Buffer& {
    return plan.buffers[static_cast<std::size_t>(std::max(which, 0))];
  };
  const net::Buffer& a = buffer(pass.in.a.buffer);
  const net::Buffer& b = buffer(pass.in.b.buffer);
  // aPlane is the buffer as stored, while inPlane is the plane the pass works over. They differ
  // when the read is upsampled: a stored 72x128 plane is read as 144x256.
  DrawPass(program, target, quad, samplers, samplers + count,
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

}  // namespace fx
