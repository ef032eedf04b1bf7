// The passes a network becomes on the GPU. Each tensor the passes write is a buffer: up to
// four float textures drawn together (colour attachments), each holding four channels a texel
// in columns of tiles side by side, each tile the tensor's plane (width x height, row 0 the
// picture's top). Channel group g (channels 4g .. 4g + 3) lives in attachment g % 4, column
// g / 4, so one fragment makes sixteen channels and reads each input texel once for all of
// them. Columns usually sit side by side; the columns of a buffer whose row would fit in one
// 64-texel block start 64 texels apart instead (see ColumnStride), because a software
// renderer gives each 64x64 block of a target to one thread, and a pass drawn in one block
// runs on one core. A pass draws one buffer and reads what it needs through a Read, a small
// expression over buffers that stands for a tensor the model makes but the passes never store:
//   a (optionally upsampled x2) times a per-channel scale, plus b (optionally upsampled x2).
// That is how the squeeze-and-excite multiplies, the residual adds of the decoder and its
// upsamplings cost no pass of their own; the squeeze-and-excite's two small layers share one,
// and the mean over the plane that feeds them is taken in that pass too (a 1x1 convolution of
// a mean reads the plane and averages it first). A software renderer waits for every pass
// before the next one can read it, and on two cores that wait costs as much as a small pass's
// work, so a pass saved is worth more than the few reads it moves.
// Activations go into the pass before them, a residual add into the pass that makes one of its
// operands, and a 1x1 convolution of an upsampled tensor runs before the upsampling, at the lower
// resolution (it is affine, and the bilinear weights sum to one, so the two orders agree).
//
// Weights are laid out for uniform blocks of `blockVec4s` vec4 (std140): each pass that has
// weights owns one range starting at `weightBase` (a multiple of the alignment asked for).
#pragma once

#include <string>
#include <vector>

#include "framework/segmentation/NetModel.h"

namespace fx::net {

enum class PassKind {
  Input,          // the picture in its rectangle of the network's input (no buffer read)
  Conv,           // kernel, stride and zero padding; 4 output channels per texel from mat4s
  Depthwise,      // per channel
  Mean,           // sums over windows of the plane, scaled: the mean (1x1 out), or a share of it
  TransposeConv,  // 2x2, stride 2
  Excite,         // two 1x1 convolutions of a 1x1 plane (a squeeze-and-excite's two layers)
  Apply,          // the read itself, where nothing else could take it
};

enum class Activation { None = 0, Relu = 1, HardSwish = 2, Logistic = 3 };

struct Buffer {
  int height = 1;
  int width = 1;
  int channels = 1;
  int tensor = -1;  // the model tensor it holds once its pass ran; -1: none (a lower resolution)
  int Groups() const { return (channels + 3) / 4; }
  int Attachments() const { return Groups() < 4 ? Groups() : 4; }
  int Columns() const { return (Groups() + 3) / 4; }
  // Groups the textures hold: the last column's unused places count, holding zeros.
  int PaddedGroups() const { return Columns() * Attachments(); }
  // Texels from one column's first texel to the next's. The texels between a column's width
  // and the stride are never read.
  int ColumnStride() const {
    const bool spread =
        Columns() > 1 && width * Columns() <= kSpreadBlock && width * height >= kSpreadBlock;
    return spread ? kSpreadBlock : width;
  }
  int TextureWidth() const { return ColumnStride() * (Columns() - 1) + width; }
  // Where column c starts in the textures.
  int ColumnX(int column) const { return ColumnStride() * column; }

  static constexpr int kSpreadBlock = 64;
};

struct Source {
  int buffer = -1;  // -1: none
  bool up = false;  // read through the x2 bilinear upsampling
};

struct Read {
  Source a;
  int scale = -1;  // a buffer of 1x1 x channels, multiplied into a
  Source b;        // added after the scale
  bool operator==(const Read& other) const;
};

struct Pass {
  PassKind kind = PassKind::Apply;
  Read in;
  int inHeight = 1;  // the read's plane (before stride, after any upsampling)
  int inWidth = 1;
  int inChannels = 1;
  int output = -1;  // buffer
  Activation activation = Activation::None;
  int residual = -1;  // buffer added after the activation, at the output's texel
  int kernelH = 1;
  int kernelW = 1;
  int strideH = 1;
  int strideW = 1;
  int padTop = 0;
  int padLeft = 0;
  int windowH = 0;  // a Mean's window (the whole plane, or blocks of it) and the sums' scale
  int windowW = 0;
  float sumScale = 1.0f;
  // A Conv or Excite pass on a 1x1 plane whose read is averaged over the whole read plane
  // (inHeight x inWidth, which is then the window) and scaled by sumScale before it is used.
  bool meanIn = false;
  int weightBase = -1;  // vec4 index of the pass's range; -1: no weights
  int biasOffset = 0;   // vec4 index of the biases within the range
  // An Excite pass's first layer: its output channels and activation, and where its weights
  // and biases start in the range; the second layer's are at `secondOffset` and biasOffset.
  int hiddenChannels = 0;
  Activation hiddenActivation = Activation::None;
  int hiddenBiasOffset = 0;
  int secondOffset = 0;
};

struct Plan {
  std::vector<Buffer> buffers;
  std::vector<Pass> passes;
  std::vector<float> weights;  // vec4s (4 floats each) for the uniform ranges
  int input = -1;              // buffer of the stretched picture
  int output = -1;             // buffer of the foreground probability (one channel)
  int blockVec4s = 0;
  int WidestTexture() const;
  std::string Describe() const;  // one line per pass, for reports
};

struct PlanResult {
  bool ok = false;
  std::string error;
  Plan plan;
};

// Makes the passes of a model that ReadTfliteModel accepted. `blockVec4s` is the size of a
// uniform block in vec4 (what the context allows), `alignVec4s` the alignment of a range's
// start in vec4. A model whose layer does not fit one block is refused.
PlanResult MakePlan(const Model& model, int blockVec4s, int alignVec4s);

}  // namespace fx::net
