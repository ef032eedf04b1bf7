/*
 * Builds small networks in `model` and evaluates them with the reference implementation. A layer
 * method appends its output tensor, after any weights, then the operator that fills it, and
 * returns the output's index in `model.tensors` for the next layer to take as input. Weights and
 * biases are drawn from one random sequence, so adding, removing or reordering layers changes the
 * values of those that follow.
 */
#include "tests/support/NetBuilder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/NetReference.h"

namespace netref {

using fx::net::Operator;
using fx::net::OpKind;
using fx::net::Tensor;

int NetBuilder::Input(int height, int width, int channels) {
  model.input = Activation(height, width, channels);
  return model.input;
}

// The name carries the index the tensor is about to get. Constants share the numbering, so "t0"
// may be followed by "w1", "w2" and "t3".
int NetBuilder::Activation(int height, int width, int channels) {
  Tensor t;
  t.name = "t" + std::to_string(model.tensors.size());
  t.height = height;
  t.width = width;
  t.channels = channels;
  t.dims = {1, height, width, channels};
  model.tensors.push_back(t);
  return static_cast<int>(model.tensors.size()) - 1;
}

int NetBuilder::Constant(std::vector<int> dims, std::vector<float> data) {
  Tensor t;
  t.name = "w" + std::to_string(model.tensors.size());
  t.dims = std::move(dims);
  t.data = std::move(data);
  model.tensors.push_back(t);
  return static_cast<int>(model.tensors.size()) - 1;
}

void NetBuilder::Op(OpKind kind, std::vector<int> inputs, int output, int stride, int padTop,
                    int padLeft) {
  Operator op;
  op.kind = kind;
  op.inputs = std::move(inputs);
  op.output = output;
  op.strideH = op.strideW = stride;
  op.padTop = padTop;
  op.padLeft = padLeft;
  model.ops.push_back(op);
  // The network's output follows the operator added last, so the layer whose result is wanted must
  // come last.
  model.output = output;
}

std::vector<std::vector<float>> NetBuilder::Run(const std::vector<float>& input) const {
  return RunNetReference(model, input);
}

std::vector<float> NetBuilder::Uniform(std::size_t count, float low, float high) {
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> v(count);
  for (float& x : v) x = value(random);
  return v;
}

int NetBuilder::Convolution(OpKind kind, int in, int outChannels, int kernel, int stride) {
  // A copy, because appending tensors below may move the stored ones.
  const Tensor input = At(in);
  const bool depthwise = kind == OpKind::DepthwiseConv2D;
  const int outC = depthwise ? input.channels : outChannels;
  // SAME: ceil(size / stride) out, the padding's odd texel after.
  const auto same = [kernel, stride](int size, int& padBefore) {
    const int out = (size + stride - 1) / stride;
    // Size 4, kernel 3, stride 2 gives 2 out and (2 - 1) * 2 + 3 - 4 = 1 texel of padding, halved
    // to 0 before. The max covers a stride wider than the kernel, where the difference can be
    // negative.
    padBefore = std::max((out - 1) * stride + kernel - size, 0) / 2;
    return out;
  };
  int padTop = 0;
  int padLeft = 0;
  const int outH = same(input.height, padTop);
  const int outW = same(input.width, padLeft);
  const int fanIn = kernel * kernel * (depthwise ? 1 : input.channels);
  // The bound shrinks with the number of products summed per output value, so sums stay of similar
  // size whatever the layer's shape: a 3x3 kernel over 4 channels has 36 inputs and draws from
  // -0.25 to 0.25.
  const float bound = 1.5f / std::sqrt(static_cast<float>(fanIn));
  const std::vector<int> dims = {depthwise ? 1 : outC, kernel, kernel, input.channels};
  const int weights = Constant(
      dims,
      Uniform(static_cast<std::size_t>(dims[0] * kernel * kernel * input.channels), -bound, bound));
  const int bias = Constant({outC}, Uniform(static_cast<std::size_t>(outC), -0.5f, 0.5f));
  const int out = Activation(outH, outW, outC);
  Op(kind, {in, weights, bias}, out, stride, padTop, padLeft);
  return out;
}

int NetBuilder::Conv(int in, int outChannels, int kernel, int stride) {
  return Convolution(OpKind::Conv2D, in, outChannels, kernel, stride);
}

int NetBuilder::Depthwise(int in, int kernel, int stride) {
  // The 0 is never read: a depthwise output has as many channels as its input.
  return Convolution(OpKind::DepthwiseConv2D, in, 0, kernel, stride);
}

int NetBuilder::TransposeConv(int in, int outChannels) {
  const Tensor input = At(in);
  // With a 2x2 kernel at stride 2 the copies do not overlap, so an output value sums over the
  // input channels of one texel only.
  const float bound = 1.5f / std::sqrt(static_cast<float>(input.channels));
  const int weights =
      Constant({outChannels, 2, 2, input.channels},
               Uniform(static_cast<std::size_t>(outChannels * 4 * input.channels), -bound, bound));
  const int bias =
      Constant({outChannels}, Uniform(static_cast<std::size_t>(outChannels), -0.5f, 0.5f));
  const int out = Activation(2 * input.height, 2 * input.width, outChannels);
  Op(OpKind::TransposeConvBias, {in, weights, bias}, out, 2);
  return out;
}

int NetBuilder::Unary(OpKind kind, int in) {
  const Tensor input = At(in);
  const int out = Activation(input.height, input.width, input.channels);
  Op(kind, {in}, out);
  return out;
}

int NetBuilder::Mean(int in, OpKind kind) {
  const int out = Activation(1, 1, At(in).channels);
  Op(kind, {in}, out);
  return out;
}

int NetBuilder::Mul(int a, int b) {
  // The operand that is not 1x1 gives the output its shape, so per-channel factors, such as those
  // from Mean, may come on either side.
  const Tensor plane = At(a).height == 1 && At(a).width == 1 ? At(b) : At(a);
  const int out = Activation(plane.height, plane.width, plane.channels);
  Op(OpKind::Mul, {a, b}, out);
  return out;
}

// The output takes its shape from `a`; that `b` has the same shape is not checked here.
int NetBuilder::Add(int a, int b) {
  const Tensor input = At(a);
  const int out = Activation(input.height, input.width, input.channels);
  Op(OpKind::Add, {a, b}, out);
  return out;
}

int NetBuilder::Resize(int in) {
  const Tensor input = At(in);
  const int out = Activation(2 * input.height, 2 * input.width, input.channels);
  Op(OpKind::ResizeBilinear, {in}, out);
  return out;
}

}  // namespace netref
