// Small networks made directly as a net::Model, without a model file: for the CPU reference's
// tests (every tensor and operator stated by hand) and the planner's (layers with random
// weights whose output shapes follow TensorFlow Lite's rules, SAME padding).
//
// Activations are height x width x channels, row 0 on top. The output is the last operator's
// unless Output names another tensor.
#pragma once

#include <random>
#include <vector>

#include "framework/segmentation/NetModel.h"

namespace netref {

class NetBuilder {
 public:
  explicit NetBuilder(unsigned seed = 1) : random(seed) {}

  fx::net::Model model;

  // Tensors and operators as given.
  int Input(int height, int width, int channels);
  int Activation(int height, int width, int channels);
  int Constant(std::vector<int> dims, std::vector<float> data);
  void Op(fx::net::OpKind kind, std::vector<int> inputs, int output, int stride = 1, int padTop = 0,
          int padLeft = 0);
  void Output(int tensor) { model.output = tensor; }
  const fx::net::Tensor& At(int tensor) const {
    return model.tensors[static_cast<std::size_t>(tensor)];
  }
  // Every tensor's values (RunNetReference).
  std::vector<std::vector<float>> Run(const std::vector<float>& input) const;

  // Layers of random weights (uniform, scaled by the fan-in so values stay near 1) and random
  // biases; each returns its output tensor.
  int Conv(int in, int outChannels, int kernel = 1, int stride = 1);
  int Depthwise(int in, int kernel, int stride = 1);
  int TransposeConv(int in, int outChannels);  // 2x2, stride 2
  int Relu(int in) { return Unary(fx::net::OpKind::Relu, in); }
  int HardSwish(int in) { return Unary(fx::net::OpKind::HardSwish, in); }
  int Logistic(int in) { return Unary(fx::net::OpKind::Logistic, in); }
  int Mean(int in, fx::net::OpKind kind = fx::net::OpKind::Mean);  // or AveragePool
  int Mul(int a, int b);                                           // either may be 1x1xC
  int Add(int a, int b);
  int Resize(int in);  // x2 bilinear

  // `count` values uniform in [low, high).
  std::vector<float> Uniform(std::size_t count, float low, float high);

 private:
  int Unary(fx::net::OpKind kind, int in);
  int Convolution(fx::net::OpKind kind, int in, int outChannels, int kernel, int stride);

  std::mt19937 random;
};

}  // namespace netref
