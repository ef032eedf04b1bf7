#include "framework/segmentation/NetPlan.h"

#include <algorithm>
#include <cstdio>

namespace fx::net {
namespace {

// Planes of more texels than this get their mean in two passes: blocks of this side first,
// a fragment each, so the work spreads over many; then the blocks' sums in one.
constexpr int kWholePlaneMean = 256;
constexpr int kMeanBlock = 8;
// Every fragment of an Excite pass makes the whole hidden layer from the whole read: both
// small (groups of four channels), or the two layers stay passes of their own.
constexpr int kMaxHiddenGroups = 8;
constexpr int kMaxExciteInGroups = 32;
// A 1x1 convolution takes a mean into its read only when that costs each of its fragments at
// most this many reads (window texels times the read's groups): every fragment of the pass
// averages the whole read, where a Mean pass gives each column of groups a fragment of its
// own. Above it, the Mean pass's spread is worth more than the wait between two passes.
constexpr int kMaxFoldedMeanReads = 1536;

// What a model tensor is on the GPU: a read over buffers, and the pass that wrote it while
// that pass can still take an activation or a residual add. A mean over a whole plane waits
// (`meanH` > 0) for the pass that uses it: a 1x1 convolution takes it into its read, anything
// else gets it stored by a Mean pass first.
struct Value {
  Read read;
  int pass = -1;
  int meanH = 0;  // the plane the read is averaged over, and the sums' scale
  int meanW = 0;
  float meanScale = 1.0f;
  bool Pending() const { return meanH > 0; }
  bool Plain() const {
    return !Pending() && read.a.buffer >= 0 && !read.a.up && read.scale < 0 && read.b.buffer < 0;
  }
  bool SingleSource() const { return !Pending() && read.scale < 0 && read.b.buffer < 0; }
};

class Planner {
 public:
  Planner(const Model& m, int block, int align) : model(m), blockVec4s(block), alignVec4s(align) {}

  PlanResult Run() {
    PlanResult result;
    values.assign(model.tensors.size(), Value{});
    consumers.assign(model.tensors.size(), 0);
    for (const Operator& op : model.ops)
      for (int t : op.inputs) ++consumers[static_cast<std::size_t>(t)];
    ++consumers[static_cast<std::size_t>(model.output)];

    const Tensor& in = model.tensors[static_cast<std::size_t>(model.input)];
    Pass input;
    input.kind = PassKind::Input;
    input.output = NewBuffer(in.height, in.width, 3);
    plan.input = input.output;
    Set(model.input, Read{{input.output, false}, -1, {}}, -1);
    plan.passes.push_back(input);

    for (const Operator& op : model.ops)
      if (!Place(op, result.error)) return result;

    const int out = Materialise(model.output);
    if (plan.buffers[static_cast<std::size_t>(out)].channels != 1) {
      result.error = "the output is not one channel";
      return result;
    }
    plan.output = out;
    plan.blockVec4s = blockVec4s;
    // Every range is bound at the full block size, so the last one must fit in the buffer.
    int end = 0;
    for (const Pass& p : plan.passes)
      if (p.weightBase >= 0) end = std::max(end, p.weightBase + blockVec4s);
    plan.weights.resize(static_cast<std::size_t>(end) * 4, 0.0f);
    result.plan = std::move(plan);
    result.ok = true;
    return result;
  }

 private:
  const Tensor& T(int index) const { return model.tensors[static_cast<std::size_t>(index)]; }
  Value& V(int index) { return values[static_cast<std::size_t>(index)]; }
  void Set(int tensor, Read read, int pass) { Hold(tensor, Value{read, pass}); }
  // The tensor's value from now on; a buffer that stores it exactly records which it holds.
  void Hold(int tensor, const Value& value) {
    V(tensor) = value;
    if (value.Plain()) plan.buffers[static_cast<std::size_t>(value.read.a.buffer)].tensor = tensor;
  }

  int NewBuffer(int height, int width, int channels) {
    plan.buffers.push_back(Buffer{height, width, channels});
    return static_cast<int>(plan.buffers.size()) - 1;
  }

  // The index of the pass that writes `buffer` (buffers are made in pass order).
  int Writer(int buffer) const {
    for (std::size_t i = 0; i < plan.passes.size(); ++i)
      if (plan.passes[i].output == buffer) return static_cast<int>(i);
    return -1;
  }

  int AddPass(Pass pass, const Tensor& shape) {
    pass.output = NewBuffer(shape.height, shape.width, shape.channels);
    plan.passes.push_back(pass);
    return static_cast<int>(plan.passes.size()) - 1;
  }

  Pass ReadingPass(PassKind kind, const Read& read, const Tensor& inShape) const {
    Pass p;
    p.kind = kind;
    p.in = read;
    p.inHeight = inShape.height;
    p.inWidth = inShape.width;
    p.inChannels = inShape.channels;
    return p;
  }

  // A buffer holding the tensor: its own when it is plain, else a pass that stores it (a Mean
  // for a waiting mean, an Apply for any other read).
  int Materialise(int tensor) {
    Value& v = V(tensor);
    if (v.Plain()) return v.read.a.buffer;
    if (v.Pending()) {
      Tensor plane = T(tensor);
      plane.height = v.meanH;
      plane.width = v.meanW;
      Pass whole = ReadingPass(PassKind::Mean, v.read, plane);
      whole.windowH = plane.height;
      whole.windowW = plane.width;
      whole.sumScale = v.meanScale;
      const int pass = AddPass(whole, T(tensor));
      Set(tensor, Read{{plan.passes[static_cast<std::size_t>(pass)].output, false}, -1, {}}, pass);
      return V(tensor).read.a.buffer;
    }
    const int pass = AddPass(ReadingPass(PassKind::Apply, v.read, T(tensor)), T(tensor));
    Set(tensor, Read{{plan.passes[static_cast<std::size_t>(pass)].output, false}, -1, {}}, pass);
    return V(tensor).read.a.buffer;
  }

  // Whether `op` can take a waiting mean of its first input into its read: a 1x1 convolution
  // of stride 1 on the 1x1 plane, the mean's only reader.
  bool TakesMean(const Operator& op) const {
    if (op.kind != OpKind::Conv2D) return false;
    const Tensor& w = T(op.inputs[1]);
    const Tensor& in = T(op.inputs[0]);
    const Value& mean = values[static_cast<std::size_t>(op.inputs[0])];
    const int reads = mean.meanH * mean.meanW * Buffer{1, 1, in.channels}.PaddedGroups();
    return w.dims[1] == 1 && w.dims[2] == 1 && op.strideH == 1 && op.strideW == 1 &&
           in.height == 1 && in.width == 1 && reads <= kMaxFoldedMeanReads &&
           consumers[static_cast<std::size_t>(op.inputs[0])] == 1;
  }

  bool Place(const Operator& op, std::string& error) {
    const int in0 = op.inputs[0];
    const Tensor& out = T(op.output);
    for (std::size_t i = 0; i < op.inputs.size(); ++i) {
      const int t = op.inputs[i];
      if (t >= 0 && V(t).Pending() && !(i == 0 && TakesMean(op))) Materialise(t);
    }
    switch (op.kind) {
      case OpKind::Conv2D:
      case OpKind::DepthwiseConv2D:
      case OpKind::TransposeConvBias: {
        const Tensor& w = T(op.inputs[1]);
        const Value v = V(in0);
        const bool pointwise = op.kind == OpKind::Conv2D && w.dims[1] == 1 && w.dims[2] == 1 &&
                               op.strideH == 1 && op.strideW == 1;
        const bool upsampled = !v.Pending() && v.read.a.up && (v.read.b.buffer < 0 || v.read.b.up);
        PassKind kind = op.kind == OpKind::Conv2D            ? PassKind::Conv
                        : op.kind == OpKind::DepthwiseConv2D ? PassKind::Depthwise
                                                             : PassKind::TransposeConv;
        if (pointwise && upsampled) {
          // Convolve before the upsampling, at the lower resolution.
          Read low = v.read;
          low.a.up = false;
          low.b.up = false;
          Tensor lowIn = T(in0);
          lowIn.height /= 2;
          lowIn.width /= 2;
          Tensor lowOut = out;
          lowOut.height /= 2;
          lowOut.width /= 2;
          Pass p = ReadingPass(kind, low, lowIn);
          if (!Weigh(p, op, error)) return false;
          const int pass = AddPass(p, lowOut);
          Set(op.output, Read{{plan.passes[static_cast<std::size_t>(pass)].output, true}, -1, {}},
              -1);
          return true;
        }
        if (pointwise && Excites(in0, out)) return Excite(op, v.pass, error);
        Pass p = ReadingPass(kind, v.read, T(in0));
        if (v.Pending()) {
          // The mean is taken in this pass's read: it reads the plane and averages it.
          p.inHeight = p.windowH = v.meanH;
          p.inWidth = p.windowW = v.meanW;
          p.sumScale = v.meanScale;
          p.meanIn = true;
        }
        p.kernelH = w.dims[1];
        p.kernelW = w.dims[2];
        p.strideH = op.strideH;
        p.strideW = op.strideW;
        p.padTop = op.padTop;
        p.padLeft = op.padLeft;
        if (!Weigh(p, op, error)) return false;
        const int pass = AddPass(p, out);
        Set(op.output, Read{{plan.passes[static_cast<std::size_t>(pass)].output, false}, -1, {}},
            pass);
        return true;
      }
      case OpKind::Relu:
      case OpKind::HardSwish:
      case OpKind::Logistic: {
        const Activation act = op.kind == OpKind::Relu        ? Activation::Relu
                               : op.kind == OpKind::HardSwish ? Activation::HardSwish
                                                              : Activation::Logistic;
        const Value v = V(in0);
        if (v.pass >= 0 && consumers[static_cast<std::size_t>(in0)] == 1) {
          Pass& p = plan.passes[static_cast<std::size_t>(v.pass)];
          if (p.activation == Activation::None && p.residual < 0) {
            p.activation = act;
            Hold(op.output, v);
            return true;
          }
        }
        Pass p = ReadingPass(PassKind::Apply, v.read, T(in0));
        p.activation = act;
        const int pass = AddPass(p, out);
        Set(op.output, Read{{plan.passes[static_cast<std::size_t>(pass)].output, false}, -1, {}},
            pass);
        return true;
      }
      case OpKind::Mean:
      case OpKind::AveragePool: {
        // One fragment a column adds a whole plane; a large plane is added in blocks first.
        Read read = V(in0).read;
        Tensor plane = T(in0);
        const float scale = 1.0f / static_cast<float>(plane.width * plane.height);
        float finalScale = scale;
        if (plane.width * plane.height > kWholePlaneMean) {
          Tensor blocks = plane;
          blocks.height = (plane.height + kMeanBlock - 1) / kMeanBlock;
          blocks.width = (plane.width + kMeanBlock - 1) / kMeanBlock;
          Pass partial = ReadingPass(PassKind::Mean, read, plane);
          partial.windowH = partial.windowW = kMeanBlock;
          partial.sumScale = scale;
          const int pass = AddPass(partial, blocks);
          read = Read{{plan.passes[static_cast<std::size_t>(pass)].output, false}, -1, {}};
          plane = blocks;
          finalScale = 1.0f;
        }
        // The whole plane's sum waits for its reader (see Value).
        Value mean{read, -1};
        mean.meanH = plane.height;
        mean.meanW = plane.width;
        mean.meanScale = finalScale;
        Hold(op.output, mean);
        return true;
      }
      case OpKind::Mul: {
        int x = op.inputs[0];
        int s = op.inputs[1];
        if (T(x).height == 1 && T(x).width == 1 && !(T(s).height == 1 && T(s).width == 1))
          std::swap(x, s);
        if (T(s).height != 1 || T(s).width != 1) {
          error = "a product of two pictures is not supported";
          return false;
        }
        const int scale = Materialise(s);
        if (!V(x).SingleSource()) Materialise(x);
        Read r = V(x).read;
        r.scale = scale;
        Set(op.output, r, -1);
        return true;
      }
      case OpKind::Add: {
        const int x = op.inputs[0];
        const int y = op.inputs[1];
        // Into the pass that makes one operand, when the other is stored before that pass.
        for (const auto& [p, q] : {std::pair{x, y}, std::pair{y, x}}) {
          const Value& made = V(p);
          const Value& other = V(q);
          if (made.pass < 0 || consumers[static_cast<std::size_t>(p)] != 1 || !other.Plain())
            continue;
          Pass& pass = plan.passes[static_cast<std::size_t>(made.pass)];
          if (pass.residual >= 0 || Writer(other.read.a.buffer) >= made.pass) continue;
          pass.residual = other.read.a.buffer;
          Hold(op.output, made);
          return true;
        }
        // Otherwise a read: one operand a single source, the other without an addend.
        if (!V(y).SingleSource() && !V(x).SingleSource()) Materialise(y);
        const int addend = V(y).SingleSource() ? y : x;
        const int base = addend == y ? x : y;
        if (V(base).read.b.buffer >= 0) Materialise(base);
        Read r = V(base).read;
        r.b = V(addend).read.a;
        Set(op.output, r, -1);
        return true;
      }
      case OpKind::ResizeBilinear: {
        if (V(in0).read.a.up || V(in0).read.b.up) Materialise(in0);
        Read r = V(in0).read;
        r.a.up = true;
        if (r.b.buffer >= 0) r.b.up = true;
        Set(op.output, r, -1);
        return true;
      }
    }
    error = "an operator the passes cannot take";
    return false;
  }

  // Whether a 1x1 convolution of `tensor` making `out` can be a second layer of the pass that
  // made the tensor: both on a 1x1 plane, the first a plain 1x1 convolution read by nothing
  // else, the last pass with weights (so the second layer's weights can follow its range).
  bool Excites(int tensor, const Tensor& out) const {
    const Value& v = values[static_cast<std::size_t>(tensor)];
    if (v.pass < 0 || consumers[static_cast<std::size_t>(tensor)] != 1) return false;
    if (static_cast<std::size_t>(v.pass) + 1 != plan.passes.size()) return false;
    const Pass& first = plan.passes[static_cast<std::size_t>(v.pass)];
    const Buffer& made = plan.buffers[static_cast<std::size_t>(first.output)];
    return first.kind == PassKind::Conv && first.kernelH == 1 && first.kernelW == 1 &&
           first.strideH == 1 && first.strideW == 1 && first.residual < 0 && made.height == 1 &&
           made.width == 1 && out.height == 1 && out.width == 1 &&
           made.PaddedGroups() <= kMaxHiddenGroups &&
           Buffer{1, 1, first.inChannels}.PaddedGroups() <= kMaxExciteInGroups;
  }

  // Makes the pass `passIndex` (the first layer) an Excite pass with `op` as its second layer.
  bool Excite(const Operator& op, int passIndex, std::string& error) {
    Pass& p = plan.passes[static_cast<std::size_t>(passIndex)];
    Buffer& buffer = plan.buffers[static_cast<std::size_t>(p.output)];
    const int rangeEnd = static_cast<int>(plan.weights.size() / 4);
    Pass second;
    Layout(second, op);
    const int used = rangeEnd - p.weightBase;
    if (used + static_cast<int>(layout.size() / 4) > blockVec4s) {
      error = "a squeeze-and-excite's weights do not fit one uniform block";
      return false;
    }
    p.kind = PassKind::Excite;
    p.hiddenChannels = buffer.channels;
    p.hiddenActivation = p.activation;
    p.hiddenBiasOffset = p.biasOffset;
    p.activation = Activation::None;
    p.secondOffset = used;
    p.biasOffset = used + second.biasOffset;
    plan.weights.insert(plan.weights.end(), layout.begin(), layout.end());
    const Tensor& out = T(op.output);
    buffer = Buffer{out.height, out.width, out.channels};
    Set(op.output, Read{{p.output, false}, -1, {}}, passIndex);
    return true;
  }

  // Lays out a convolution's weights for its uniform range (see the pass shaders for the
  // order they are read in).
  bool Weigh(Pass& p, const Operator& op, std::string& error) {
    Layout(p, op);
    if (static_cast<int>(layout.size() / 4) > blockVec4s) {
      error = "a layer's weights do not fit one uniform block (" +
              std::to_string(layout.size() / 4) + " of " + std::to_string(blockVec4s) + " vec4)";
      return false;
    }
    const int used = static_cast<int>(plan.weights.size() / 4);
    p.weightBase = (used + alignVec4s - 1) / alignVec4s * alignVec4s;
    plan.weights.resize(static_cast<std::size_t>(p.weightBase) * 4, 0.0f);
    plan.weights.insert(plan.weights.end(), layout.begin(), layout.end());
    return true;
  }

  // The weights and biases of one layer, in `layout`, as the pass shader reads them; sets the
  // pass's kernel and the biases' offset within the layout.
  void Layout(Pass& p, const Operator& op) {
    std::vector<float>& range = layout;
    const Tensor& w = T(op.inputs[1]);
    const Tensor& bias = T(op.inputs[2]);
    const int outC = op.kind == OpKind::DepthwiseConv2D ? w.dims[3] : w.dims[0];
    const int kh = w.dims[1];
    const int kw = w.dims[2];
    const int inC = w.dims[3];
    // Groups as the buffers hold them, padded to whole columns (the padding's weights are 0).
    const int groupsOut = Buffer{1, 1, outC}.PaddedGroups();
    const int groupsIn = Buffer{1, 1, inC}.PaddedGroups();
    const int taps = kh * kw;
    p.kernelH = kh;
    p.kernelW = kw;
    if (op.kind == OpKind::DepthwiseConv2D) {
      // vec4 (g * taps + tap): the four channels of group g at that tap.
      range.assign(static_cast<std::size_t>(groupsOut * taps) * 4, 0.0f);
      for (int c = 0; c < outC; ++c)
        for (int t = 0; t < taps; ++t)
          range[static_cast<std::size_t>(((c / 4) * taps + t) * 4 + c % 4)] =
              w.data[static_cast<std::size_t>(t * inC + c)];
    } else {
      // mat4 ((g * taps + tap) * groupsIn + i): column j holds the weights from input channel
      // 4i + j to the output channels 4g .. 4g + 3.
      range.assign(static_cast<std::size_t>(groupsOut * taps * groupsIn) * 16, 0.0f);
      for (int o = 0; o < outC; ++o)
        for (int t = 0; t < taps; ++t)
          for (int c = 0; c < inC; ++c) {
            const std::size_t mat =
                static_cast<std::size_t>(((o / 4) * taps + t) * groupsIn + c / 4);
            range[mat * 16 + static_cast<std::size_t>((c % 4) * 4 + o % 4)] =
                w.data[static_cast<std::size_t>((o * taps + t) * inC + c)];
          }
    }
    p.biasOffset = static_cast<int>(range.size() / 4);
    range.resize(range.size() + static_cast<std::size_t>(groupsOut) * 4, 0.0f);
    for (int o = 0; o < outC; ++o)
      range[static_cast<std::size_t>(p.biasOffset * 4 + o)] =
          bias.data[static_cast<std::size_t>(o)];
  }

  const Model& model;
  const int blockVec4s;
  const int alignVec4s;
  Plan plan;
  std::vector<Value> values;
  std::vector<int> consumers;
  std::vector<float> layout;  // the layer Layout laid out last
};

const char* KindName(PassKind kind) {
  switch (kind) {
    case PassKind::Input:
      return "input";
    case PassKind::Conv:
      return "conv";
    case PassKind::Depthwise:
      return "depthwise";
    case PassKind::Mean:
      return "mean";
    case PassKind::TransposeConv:
      return "transpose-conv";
    case PassKind::Excite:
      return "excite";
    case PassKind::Apply:
      return "apply";
  }
  return "?";
}

const char* ActivationName(Activation a) {
  switch (a) {
    case Activation::None:
      return "";
    case Activation::Relu:
      return " +relu";
    case Activation::HardSwish:
      return " +hard-swish";
    case Activation::Logistic:
      return " +logistic";
  }
  return "";
}

}  // namespace

bool Read::operator==(const Read& other) const {
  return a.buffer == other.a.buffer && a.up == other.a.up && scale == other.scale &&
         b.buffer == other.b.buffer && b.up == other.b.up;
}

int Plan::WidestTexture() const {
  int widest = 0;
  for (const Buffer& b : buffers) widest = std::max({widest, b.TextureWidth(), b.height});
  return widest;
}

std::string Plan::Describe() const {
  std::string text;
  const auto source = [](const Source& s) {
    return (s.up ? "up(b" : "b") + std::to_string(s.buffer) + (s.up ? ")" : "");
  };
  for (const Pass& p : passes) {
    const Buffer& out = buffers[static_cast<std::size_t>(p.output)];
    char line[200];
    std::snprintf(line, sizeof line, "%-14s %dx%d", KindName(p.kind), p.kernelH, p.kernelW);
    text += line;
    if (p.strideH > 1) text += "/" + std::to_string(p.strideH);
    if (p.kind != PassKind::Input) {
      text += p.meanIn ? "  mean(" + source(p.in.a) + ")" : "  " + source(p.in.a);
      if (p.in.scale >= 0) text += "*b" + std::to_string(p.in.scale);
      if (p.in.b.buffer >= 0) text += "+" + source(p.in.b);
      text += " (" + std::to_string(p.inChannels) + ")";
    }
    std::snprintf(line, sizeof line, " -> b%d %dx%dx%d", p.output, out.height, out.width,
                  out.channels);
    text += line;
    if (p.kind == PassKind::Excite)
      text += " (" + std::to_string(p.hiddenChannels) + ActivationName(p.hiddenActivation) + ")";
    text += ActivationName(p.activation);
    if (p.residual >= 0) text += " +b" + std::to_string(p.residual);
    text += "\n";
  }
  return text;
}

PlanResult MakePlan(const Model& model, int blockVec4s, int alignVec4s) {
  if (blockVec4s < 1 || alignVec4s < 1) {
    PlanResult refused;
    refused.error = "no uniform block size";
    return refused;
  }
  return Planner(model, blockVec4s, alignVec4s).Run();
}

}  // namespace fx::net
