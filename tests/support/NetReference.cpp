/*
 * Evaluates a segmentation network on the CPU by running its operators one after another in the
 * model's order, each reading its operands by tensor index and storing one freshly made output
 * under its own index. Constants come from the model, activations from a table shared by the whole
 * run, so an operator can only follow the ones that make its inputs. The kernels are plain loops
 * over height, width and channels that trust the shapes the model declares. The run hands back the
 * whole table, and the mask is the one entry at the model's output index.
 */
#include "tests/support/NetReference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace netref {
namespace {

using fx::net::Model;
using fx::net::Operator;
using fx::net::OpKind;
using fx::net::Tensor;

// Index of (y, x, channel) in a height x width x channels activation.
std::size_t Index(const Tensor& t, int y, int x, int channel) {
  // Channels vary fastest, then x, then y. In a plane 4 wide with 3 channels, (y 1, x 2, channel
  // 1) is (1 * 4 + 2) * 3 + 1 = 19. The casts come before the products so that these are computed
  // in size_t, not int.
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) +
          static_cast<std::size_t>(x)) *
             static_cast<std::size_t>(t.channels) +
         static_cast<std::size_t>(channel);
}

// State of one run. It refers to the model without copying it, so the model must outlive it. The
// table has one slot per tensor from the start and is never resized, which keeps the references
// handed out by Values valid while a kernel runs.
struct Evaluation {
  const Model& model;
  std::vector<std::vector<float>> values;

  const Tensor& TensorAt(int index) const { return model.tensors[static_cast<std::size_t>(index)]; }

  // A constant's data or an activation already computed.
  const std::vector<float>& Values(int index) const {
    const Tensor& t = TensorAt(index);
    if (t.Constant()) return t.data;
    const std::vector<float>& v = values[static_cast<std::size_t>(index)];
    // A slot nobody has filled is an empty vector, so comparing sizes catches an operator listed
    // ahead of the one that makes its input, before a kernel indexes past the end.
    if (v.size() != t.Size())
      throw std::invalid_argument("tensor " + std::to_string(index) + " (" + t.name +
                                  ") is read before it is made");
    return v;
  }

  // out[y][x][o] = bias[o] + sum over ky, kx, c of in[y*s + ky - padTop][x*s + kx - padLeft][c]
  // * W[o][ky][kx][c], zero outside the input.
  void Conv2D(const Operator& op, std::vector<float>& out) const {
    const Tensor& in = TensorAt(op.inputs[0]);
    const Tensor& o = TensorAt(op.output);
    const std::vector<float>& x = Values(op.inputs[0]);
    const std::vector<float>& w = Values(op.inputs[1]);
    const std::vector<float>& bias = Values(op.inputs[2]);
    // Weights are laid out [output channel][row][column][input channel], so dims 1 and 2 are the
    // kernel's height and width.
    const int kh = TensorAt(op.inputs[1]).dims[1];
    const int kw = TensorAt(op.inputs[1]).dims[2];
    const int channels = in.channels;
    for (int y = 0; y < o.height; ++y) {
      for (int xo = 0; xo < o.width; ++xo) {
        for (int oc = 0; oc < o.channels; ++oc) {
          float sum = bias[static_cast<std::size_t>(oc)];
          for (int ky = 0; ky < kh; ++ky) {
            // With stride 2 and padTop 1, output row 0 starts at input row -1, which is skipped,
            // and output row 1 starts at 2 + 0 - 1 = 1. Skipping a tap equals reading zero there;
            // the bias is still added in full.
            const int iy = y * op.strideH + ky - op.padTop;
            if (iy < 0 || iy >= in.height) continue;
            for (int kx = 0; kx < kw; ++kx) {
              const int ix = xo * op.strideW + kx - op.padLeft;
              if (ix < 0 || ix >= in.width) continue;
              const float* px = &x[Index(in, iy, ix, 0)];
              // Input channels are innermost both in the weights and in the activation, so one
              // pointer into each walks the same channels in step.
              const float* pw = &w[((static_cast<std::size_t>(oc) * static_cast<std::size_t>(kh) +
                                     static_cast<std::size_t>(ky)) *
                                        static_cast<std::size_t>(kw) +
                                    static_cast<std::size_t>(kx)) *
                                   static_cast<std::size_t>(channels)];
              for (int c = 0; c < channels; ++c) sum += px[c] * pw[c];
            }
          }
          out[Index(o, y, xo, oc)] = sum;
        }
      }
    }
  }

  // The same per channel: W is [1][kh][kw][C].
  void DepthwiseConv2D(const Operator& op, std::vector<float>& out) const {
    const Tensor& in = TensorAt(op.inputs[0]);
    const Tensor& o = TensorAt(op.output);
    const std::vector<float>& x = Values(op.inputs[0]);
    const std::vector<float>& w = Values(op.inputs[1]);
    const std::vector<float>& bias = Values(op.inputs[2]);
    const int kh = TensorAt(op.inputs[1]).dims[1];
    const int kw = TensorAt(op.inputs[1]).dims[2];
    const int channels = in.channels;
    // One running sum per channel, allocated once and reloaded with the bias at each output
    // position. The bias therefore must not hold more values than the input has channels.
    std::vector<float> sum(static_cast<std::size_t>(channels));
    for (int y = 0; y < o.height; ++y) {
      for (int xo = 0; xo < o.width; ++xo) {
        std::copy(bias.begin(), bias.end(), sum.begin());
        for (int ky = 0; ky < kh; ++ky) {
          const int iy = y * op.strideH + ky - op.padTop;
          if (iy < 0 || iy >= in.height) continue;
          for (int kx = 0; kx < kw; ++kx) {
            const int ix = xo * op.strideW + kx - op.padLeft;
            if (ix < 0 || ix >= in.width) continue;
            const float* px = &x[Index(in, iy, ix, 0)];
            // The leading dimension of 1 drops out of the index: tap (ky, kx) holds C neighbouring
            // weights, one for each channel. No sum crosses channels, so output channel c depends
            // on input channel c alone.
            const float* pw = &w[(static_cast<std::size_t>(ky) * static_cast<std::size_t>(kw) +
                                  static_cast<std::size_t>(kx)) *
                                 static_cast<std::size_t>(channels)];
            for (int c = 0; c < channels; ++c) sum[static_cast<std::size_t>(c)] += px[c] * pw[c];
          }
        }
        // Writes all channels of the position at once, which relies on the output having as many
        // channels as the input.
        std::copy(sum.begin(), sum.end(), &out[Index(o, y, xo, 0)]);
      }
    }
  }

  // Each input texel (y, x) writes the 2x2 block at (2y, 2x):
  // out[2y+fy][2x+fx][o] = bias[o] + sum over c of in[y][x][c] * W[o][fy][fx][c].
  void TransposeConvBias(const Operator& op, std::vector<float>& out) const {
    const Tensor& in = TensorAt(op.inputs[0]);
    const Tensor& o = TensorAt(op.output);
    const std::vector<float>& x = Values(op.inputs[0]);
    const std::vector<float>& w = Values(op.inputs[1]);
    const std::vector<float>& bias = Values(op.inputs[2]);
    const int channels = in.channels;
    for (int y = 0; y < in.height; ++y) {
      for (int xi = 0; xi < in.width; ++xi) {
        const float* px = &x[Index(in, y, xi, 0)];
        // Kernel size and stride are both 2, so the blocks of neighbouring texels never overlap:
        // input (1, 3) fills rows 2 and 3, columns 6 and 7. Each output value is thus written
        // once, with its bias, and nothing has to be accumulated across texels. The output must be
        // at least twice the input in both directions.
        for (int fy = 0; fy < 2; ++fy) {
          for (int fx = 0; fx < 2; ++fx) {
            for (int oc = 0; oc < o.channels; ++oc) {
              const float* pw =
                  &w[((static_cast<std::size_t>(oc) * 2 + static_cast<std::size_t>(fy)) * 2 +
                      static_cast<std::size_t>(fx)) *
                     static_cast<std::size_t>(channels)];
              float sum = bias[static_cast<std::size_t>(oc)];
              for (int c = 0; c < channels; ++c) sum += px[c] * pw[c];
              out[Index(o, 2 * y + fy, 2 * xi + fx, oc)] = sum;
            }
          }
        }
      }
    }
  }

  // Bilinear doubling with half-pixel centres and corners not aligned, as TensorFlow computes
  // it: output coordinate o reads input coordinate (o + 0.5) / 2 - 0.5, clamped to the edge.
  void ResizeBilinear(const Operator& op, std::vector<float>& out) const {
    const Tensor& in = TensorAt(op.inputs[0]);
    const Tensor& o = TensorAt(op.output);
    const std::vector<float>& x = Values(op.inputs[0]);
    // The two input coordinates an output coordinate blends along one axis, and the weight of the
    // upper one.
    struct Tap {
      int lower;
      int upper;
      float frac;
    };
    const auto tap = [](int outCoord, int inSize) {
      // Output 1 reads 0.25: texels 0 and 1, weighted 0.75 and 0.25. Output 0 reads -0.25, whose
      // floor -1 is raised to 0 and whose ceiling is already 0, so both taps are texel 0.
      const float at = (static_cast<float>(outCoord) + 0.5f) * 0.5f - 0.5f;
      const float floor = std::floor(at);
      // The fraction is taken from the unclamped floor. At an edge both taps are the same texel
      // and the weights still add up to 1, so the edge value comes through whatever the fraction
      // is.
      return Tap{std::max(static_cast<int>(floor), 0),
                 std::min(static_cast<int>(std::ceil(at)), inSize - 1), at - floor};
    };
    for (int y = 0; y < o.height; ++y) {
      const Tap ty = tap(y, in.height);
      for (int xo = 0; xo < o.width; ++xo) {
        const Tap tx = tap(xo, in.width);
        for (int c = 0; c < o.channels; ++c) {
          // Blends along x in the two rows first, then between the rows along y.
          const float top = x[Index(in, ty.lower, tx.lower, c)] * (1.0f - tx.frac) +
                            x[Index(in, ty.lower, tx.upper, c)] * tx.frac;
          const float bottom = x[Index(in, ty.upper, tx.lower, c)] * (1.0f - tx.frac) +
                               x[Index(in, ty.upper, tx.upper, c)] * tx.frac;
          out[Index(o, y, xo, c)] = top * (1.0f - ty.frac) + bottom * ty.frac;
        }
      }
    }
  }

  // The mean of each channel over the whole plane (MEAN over height and width, and an average
  // pool whose window is the plane).
  void PlaneMean(const Operator& op, std::vector<float>& out) const {
    const Tensor& in = TensorAt(op.inputs[0]);
    const std::vector<float>& x = Values(op.inputs[0]);
    for (int c = 0; c < in.channels; ++c) {
      float sum = 0.0f;
      for (int y = 0; y < in.height; ++y)
        for (int xi = 0; xi < in.width; ++xi) sum += x[Index(in, y, xi, c)];
      // The sum covers the whole plane whatever window the operator declares, and the result is
      // indexed by channel alone, as fits a 1x1xC output.
      out[static_cast<std::size_t>(c)] = sum / static_cast<float>(in.height * in.width);
    }
  }

  // Mul and Add elementwise; for Mul, either operand may be 1x1xC, broadcast over the plane.
  void Binary(const Operator& op, std::vector<float>& out) const {
    const Tensor& a = TensorAt(op.inputs[0]);
    const Tensor& b = TensorAt(op.inputs[1]);
    const std::vector<float>& va = Values(op.inputs[0]);
    const std::vector<float>& vb = Values(op.inputs[1]);
    const Tensor& o = TensorAt(op.output);
    const auto valueOf = [&o](const Tensor& t, const std::vector<float>& v, int y, int x, int c) {
      // An operand that is 1x1 while the output is larger is read by channel only. Every other
      // operand is indexed with its own width, so it must have the output's shape. When the output
      // is 1x1 too, both ways give the same index.
      const bool plane = t.height == 1 && t.width == 1 && (o.height > 1 || o.width > 1);
      return plane ? v[static_cast<std::size_t>(c)] : v[Index(o, y, x, c)];
    };
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x)
        for (int c = 0; c < o.channels; ++c) {
          const float l = valueOf(a, va, y, x, c);
          const float r = valueOf(b, vb, y, x, c);
          out[Index(o, y, x, c)] = op.kind == OpKind::Mul ? l * r : l + r;
        }
  }

  // Applies f to each value in storage order, so shape plays no part. The output must hold at
  // least as many values as the input.
  template <class F>
  void Elementwise(const Operator& op, std::vector<float>& out, F f) const {
    const std::vector<float>& x = Values(op.inputs[0]);
    std::transform(x.begin(), x.end(), out.begin(), f);
  }

  // Runs one operator into a zero-filled buffer of the output tensor's size; the kernels fill it
  // but do not resize it.
  void Run(const Operator& op) {
    std::vector<float> out(TensorAt(op.output).Size());
    switch (op.kind) {
      case OpKind::Conv2D:
        Conv2D(op, out);
        break;
      case OpKind::DepthwiseConv2D:
        DepthwiseConv2D(op, out);
        break;
      case OpKind::Relu:
        Elementwise(op, out, [](float v) { return std::max(v, 0.0f); });
        break;
      case OpKind::HardSwish:
        Elementwise(op, out,
                    [](float v) { return v * std::min(std::max(v + 3.0f, 0.0f), 6.0f) / 6.0f; });
        break;
      case OpKind::Logistic:
        Elementwise(op, out, [](float v) {
          // The clamp keeps the exponential finite, as e^80 is about 5.5e34 and float ends near
          // 3.4e38.
          return 1.0f / (1.0f + std::exp(-std::min(std::max(v, -80.0f), 80.0f)));
        });
        break;
      case OpKind::Mean:
      case OpKind::AveragePool:
        PlaneMean(op, out);
        break;
      case OpKind::Mul:
      case OpKind::Add:
        Binary(op, out);
        break;
      case OpKind::ResizeBilinear:
        ResizeBilinear(op, out);
        break;
      case OpKind::TransposeConvBias:
        TransposeConvBias(op, out);
        break;
    }
    // Stored only after the kernel has returned, so the operands it refers to stay untouched while
    // it reads them. From here on Values finds this tensor.
    values[static_cast<std::size_t>(op.output)] = std::move(out);
  }
};

}  // namespace

// Checks the input index and size before anything runs, seeds the table with the input, then runs
// the operators in list order. An operator that reads an activation not yet made ends the run with
// the exception from Values.
std::vector<std::vector<float>> RunNetReference(const fx::net::Model& model,
                                                const std::vector<float>& input) {
  if (model.input < 0 || static_cast<std::size_t>(model.input) >= model.tensors.size())
    throw std::invalid_argument("the model has no input tensor");
  const Tensor& in = model.tensors[static_cast<std::size_t>(model.input)];
  if (input.size() != in.Size())
    throw std::invalid_argument("the input has " + std::to_string(input.size()) +
                                " values, the model takes " + std::to_string(in.Size()));
  Evaluation e{model, std::vector<std::vector<float>>(model.tensors.size())};
  e.values[static_cast<std::size_t>(model.input)] = input;
  for (const Operator& op : model.ops) e.Run(op);
  // The table is a member of a local, not a local itself, so a plain return would copy every
  // activation.
  return std::move(e.values);
}

// Evaluates the complete network and keeps one tensor, so it costs as much as RunNetReference and
// throws in the same cases.
std::vector<float> NetReferenceMask(const fx::net::Model& model, const std::vector<float>& input) {
  std::vector<std::vector<float>> values = RunNetReference(model, input);
  return std::move(values[static_cast<std::size_t>(model.output)]);
}

}  // namespace netref
