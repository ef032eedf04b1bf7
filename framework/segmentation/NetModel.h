// A small convolutional network as the segmentation unit runs it: constant tensors already in
// float, activations with their shapes, and the operators in the order the model lists them.
// `ReadTfliteModel` (TfliteReader.h) makes one from a model file and checks every shape, so the
// CPU reference and the pass plan can index tensors without checking again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fx::net {

enum class OpKind {
  Conv2D,           // out, kh, kw, in kernel; bias
  DepthwiseConv2D,  // 1, kh, kw, channels kernel (multiplier 1); bias
  Relu,
  HardSwish,  // x * relu6(x + 3) / 6
  Logistic,
  Mean,               // over height and width, one value per channel
  AveragePool,        // a pool whose window is the whole plane: the same as Mean
  Mul,                // elementwise, or a 1x1xC tensor broadcast over the plane
  Add,                // elementwise
  ResizeBilinear,     // exactly x2, half-pixel centres
  TransposeConvBias,  // 2x2 kernel, stride 2, SAME: each input texel writes a 2x2 block
};

const char* OpName(OpKind kind);

// Shapes are height, width, channels (the batch of 1 dropped); a constant keeps its model
// shape in `dims` (kernels have four) and its values in `data`.
struct Tensor {
  std::string name;
  int height = 1;
  int width = 1;
  int channels = 1;
  std::vector<int> dims;
  std::vector<float> data;  // empty for an activation
  bool Constant() const { return !data.empty(); }
  std::size_t Size() const {
    return static_cast<std::size_t>(height) * static_cast<std::size_t>(width) *
           static_cast<std::size_t>(channels);
  }
};

struct Operator {
  OpKind kind = OpKind::Add;
  std::vector<int> inputs;  // tensor indices
  int output = -1;
  int strideH = 1;
  int strideW = 1;
  // SAME padding: zeros before (top, left); the odd extra pixel goes after.
  int padTop = 0;
  int padLeft = 0;
};

struct Model {
  std::vector<Tensor> tensors;
  std::vector<Operator> ops;
  int input = -1;   // height x width x 3, RGB in 0..1
  int output = -1;  // height x width x 1, the foreground probability
  // Multiply-adds of one evaluation (convolutions only), for reports.
  double MultiplyAdds() const;
};

}  // namespace fx::net
