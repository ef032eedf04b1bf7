// A network's pass plan (NetPlan.h) drawn as fragment passes: a float target per buffer, the
// weights in one uniform buffer, and a program per pass variant. It takes any plan, whatever
// model it came from, so the planner's rules can be checked on the GPU with small made-up
// networks as well as with the embedded models.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/segmentation/NetPlan.h"
#include "kit/FFGLRenderTarget.h"
#include "kit/FFGLScreenQuad.h"
#include "kit/FFGLShader.h"
#include "kit/GLObject.h"

namespace fx {

// The context's limits a plan is made for, read once when a network is made (never per frame).
struct NetLimits {
  int blockVec4s = 0;  // a uniform block's size in vec4, at most 64 KB
  int alignVec4s = 1;  // the alignment of a uniform range's start, in vec4
  int maxTexture = 0;  // the widest texture the context makes
  // 32-bit float textures read filtered; without, the passes filter in the shader from exact
  // fetches of unfiltered buffers, so the tensors keep their full precision.
  bool floatLinear = true;
  static NetLimits OfCurrentContext();
};

// The picture the network's input pass reads: a premultiplied texture whose used part is
// `maxU` x `maxV` of it (nothing beyond is read), filling the rectangle `rect` of the
// network's input (x0, y0, x1, y1 in network texels, row 0 the top); the input is 0 outside
// it. A network texel takes the picture texels its footprint covers, each weighted by its
// share (net_pass.frag, KIND_INPUT).
struct NetInput {
  GLuint picture = 0;
  float maxU = 1.0f;
  float maxV = 1.0f;
  float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The pass programs, one per distinct variant (its defines), made on first use. Networks on
// one context share one set: most variants recur between the two models.
class NetPrograms {
 public:
  // The program of these defines: made now when `allowNew` and it is new (`made` tells),
  // null when it would not compile or is new and not allowed.
  ffglex::FFGLShader* Get(const std::string& defines, bool allowNew, bool& made);
  bool Has(const std::string& defines) const { return programs.count(defines) != 0; }
  std::size_t Count() const { return programs.size(); }
  void Release();

 private:
  std::map<std::string, ffglex::FFGLShader> programs;
};

class NetExecutor {
 public:
  // Makes the buffers and the weights' buffer for `plan` in the current context. False
  // leaves nothing made and Error() saying why.
  bool Create(net::Plan plan, const NetLimits& limits);
  // Frees every GL object (context current) and forgets the plan.
  void Release();
  bool Exists() const { return !buffers.empty(); }

  enum class Result { kRan, kStopped, kFailed };
  // Draws the passes in order. A pass whose program is not made yet makes it, unless
  // `newPrograms` programs were made in this call already: then it stops there (kStopped).
  // kFailed: a program would not compile.
  // `observer`, when given, is called before and after each pass is drawn, with its index in
  // the plan and whether it has been drawn (benchmarks time the passes).
  Result Run(const NetInput& input, NetPrograms& shared, int newPrograms,
             const ffglex::FFGLScreenQuad& quad,
             const std::function<void(std::size_t, bool)>* observer = nullptr);
  // Whether every pass has its program.
  bool AllProgramsMade() const;

  const net::Plan& Plan() const { return plan; }
  const ffglex::RenderTarget& Buffer(int index) const {
    return buffers[static_cast<std::size_t>(index)];
  }
  // The output buffer's texture (its first attachment); 0 before Create.
  GLuint Output() const;
  const std::string& Error() const { return error; }

  // True when the buffers are unfiltered (the context cannot filter 32-bit floats): the
  // output's readers then filter it in their shaders.
  bool ShaderFilter() const { return shaderFilter; }

  // The defines that specialise net_pass.frag for a pass of a plan.
  static std::string Defines(const net::Plan& plan, const net::Pass& pass,
                             bool shaderFilter = false);

 private:
  void Draw(std::size_t index, const NetInput& input, const ffglex::FFGLScreenQuad& quad);

  net::Plan plan;
  std::vector<ffglex::RenderTarget> buffers;
  ffglex::GLBuffer weights;
  // Each pass's program, one of a NetPrograms' (whose entries never move), in plan order;
  // null until the pass first runs.
  std::vector<ffglex::FFGLShader*> programs;
  std::string error;
  bool shaderFilter = false;  // the buffers unfiltered, the upsampling filtered in the shader
};

}  // namespace fx
