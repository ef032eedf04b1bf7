// The person segmentation network on the CPU: the models built into the library as the reader
// sees them, the reader's refusal of damaged files, the CPU reference network against
// hand-computed operators, and the reference on the real models, on a synthetic picture and
// on photographs with and without people; Person_Model's choice of network and of the
// rectangle the picture fills in its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/PersonSegmentation.h"
#include "framework/segmentation/TfliteReader.h"
#include "tests/support/CaseName.h"
#include "tests/support/NetBuilder.h"
#include "tests/support/NetReference.h"
#include "tests/support/PersonScenes.h"
#include "tools/media/ImageIO.h"

namespace {

using fx::net::Model;
using fx::net::ModelBytes;
using fx::net::Operator;
using fx::net::OpKind;
using fx::net::ReadResult;
using fx::net::ReadTfliteModel;
using fx::net::Tensor;

std::vector<std::uint8_t> Bytes(ModelBytes model) {
  return std::vector<std::uint8_t>(model.data, model.data + model.size);
}

ReadResult Read(const std::vector<std::uint8_t>& bytes) {
  return ReadTfliteModel(bytes.data(), bytes.size());
}

const Model& LandscapeNet() {
  static const ReadResult read =
      ReadTfliteModel(fx::net::LandscapeModel().data, fx::net::LandscapeModel().size);
  EXPECT_TRUE(read.ok) << read.error;
  return read.model;
}

const Model& SquareNet() {
  static const ReadResult read =
      ReadTfliteModel(fx::net::SquareModel().data, fx::net::SquareModel().size);
  EXPECT_TRUE(read.ok) << read.error;
  return read.model;
}

std::size_t WeightCount(const Model& model) {
  std::size_t n = 0;
  for (const Tensor& t : model.tensors) n += t.data.size();
  return n;
}

// What the reference and the GPU plan rely on without checking: every index names a tensor,
// every operator reads activations made before it and makes its own exactly once, and the
// shapes of weights, inputs and outputs agree with the operator. Empty when all hold, else
// the first fault.
std::string Inconsistency(const Model& model) {
  const auto count = static_cast<int>(model.tensors.size());
  const auto valid = [count](int i) { return i >= 0 && i < count; };
  if (!valid(model.input) || !valid(model.output)) return "input or output is not a tensor";
  const auto at = [&model](int i) -> const Tensor& {
    return model.tensors[static_cast<std::size_t>(i)];
  };
  const auto product = [](const std::vector<int>& dims) {
    std::size_t n = 1;
    for (int d : dims) n *= static_cast<std::size_t>(std::max(d, 0));
    return n;
  };
  for (const Tensor& t : model.tensors) {
    if (t.height < 1 || t.width < 1 || t.channels < 1) return "tensor " + t.name + " is empty";
    if (t.Constant() && t.data.size() != product(t.dims))
      return "constant " + t.name + " does not hold its shape's values";
  }
  std::vector<bool> made(model.tensors.size(), false);
  made[static_cast<std::size_t>(model.input)] = true;
  for (std::size_t k = 0; k < model.ops.size(); ++k) {
    const Operator& op = model.ops[k];
    const std::string where = "operator " + std::to_string(k) + " (" + OpName(op.kind) + ")";
    std::size_t expectedInputs = 1;
    if (op.kind == OpKind::Mul || op.kind == OpKind::Add) expectedInputs = 2;
    if (op.kind == OpKind::Conv2D || op.kind == OpKind::DepthwiseConv2D ||
        op.kind == OpKind::TransposeConvBias)
      expectedInputs = 3;
    if (op.inputs.size() != expectedInputs) return where + " has the wrong number of inputs";
    for (int i : op.inputs)
      if (!valid(i)) return where + " reads a tensor that does not exist";
    if (!valid(op.output)) return where + " makes a tensor that does not exist";
    if (made[static_cast<std::size_t>(op.output)] || at(op.output).Constant())
      return where + " makes a tensor that is already there";
    const std::size_t activations = expectedInputs == 3 ? 1 : expectedInputs;
    for (std::size_t i = 0; i < activations; ++i)
      if (!made[static_cast<std::size_t>(op.inputs[i])])
        return where + " reads an activation before it is made";
    const Tensor& in = at(op.inputs[0]);
    const Tensor& out = at(op.output);
    bool shapesAgree = true;
    switch (op.kind) {
      case OpKind::Conv2D:
      case OpKind::DepthwiseConv2D: {
        const Tensor& w = at(op.inputs[1]);
        const Tensor& bias = at(op.inputs[2]);
        const bool depthwise = op.kind == OpKind::DepthwiseConv2D;
        shapesAgree = w.Constant() && bias.Constant() && w.dims.size() == 4 &&
                      w.dims[0] == (depthwise ? 1 : out.channels) && w.dims[3] == in.channels &&
                      bias.data.size() == static_cast<std::size_t>(out.channels) &&
                      (!depthwise || out.channels == in.channels) && op.strideH >= 1 &&
                      op.strideW >= 1 && op.padTop >= 0 && op.padLeft >= 0 &&
                      (out.height - 1) * op.strideH - op.padTop < in.height &&
                      (out.width - 1) * op.strideW - op.padLeft < in.width;
        break;
      }
      case OpKind::TransposeConvBias: {
        const Tensor& w = at(op.inputs[1]);
        const Tensor& bias = at(op.inputs[2]);
        shapesAgree = w.Constant() && bias.Constant() &&
                      w.dims == std::vector<int>{out.channels, 2, 2, in.channels} &&
                      bias.data.size() == static_cast<std::size_t>(out.channels) &&
                      out.height == 2 * in.height && out.width == 2 * in.width;
        break;
      }
      case OpKind::Relu:
      case OpKind::HardSwish:
      case OpKind::Logistic:
        shapesAgree =
            in.height == out.height && in.width == out.width && in.channels == out.channels;
        break;
      case OpKind::Mean:
      case OpKind::AveragePool:
        shapesAgree = out.height == 1 && out.width == 1 && out.channels == in.channels;
        break;
      case OpKind::ResizeBilinear:
        shapesAgree =
            out.height == 2 * in.height && out.width == 2 * in.width && out.channels == in.channels;
        break;
      case OpKind::Mul:
      case OpKind::Add: {
        const Tensor& b = at(op.inputs[1]);
        const auto fits = [&out](const Tensor& t) {
          return t.channels == out.channels && ((t.height == out.height && t.width == out.width) ||
                                                (t.height == 1 && t.width == 1));
        };
        shapesAgree = fits(in) && fits(b);
        break;
      }
    }
    if (!shapesAgree) return where + ": shapes do not agree";
    made[static_cast<std::size_t>(op.output)] = true;
  }
  if (!made[static_cast<std::size_t>(model.output)]) return "no operator makes the output";
  return "";
}

// ---------------------------------------------------------------------------------------------
// The embedded models.

struct EmbeddedCase {
  const char* name;
  ModelBytes (*bytes)();
  const char* file;  // in TESSERA_MODEL_DIR
  int height;
  int width;
  double multiplyAddsMillions;
  OpKind squeezeMean;  // how the model averages a plane for its squeeze-and-excite blocks
};

class EmbeddedModelTest : public testing::TestWithParam<EmbeddedCase> {};

TEST_P(EmbeddedModelTest, ReadsAsAConsistentNetworkOfTheExpectedSize) {
  const EmbeddedCase& c = GetParam();
  const ModelBytes bytes = c.bytes();
  ASSERT_NE(bytes.data, nullptr);
  const ReadResult read = ReadTfliteModel(bytes.data, bytes.size);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.error, "");
  const Model& m = read.model;
  const Tensor& in = m.tensors[static_cast<std::size_t>(m.input)];
  const Tensor& out = m.tensors[static_cast<std::size_t>(m.output)];
  EXPECT_EQ(in.height, c.height);
  EXPECT_EQ(in.width, c.width);
  EXPECT_EQ(in.channels, 3);
  EXPECT_EQ(out.height, c.height);
  EXPECT_EQ(out.width, c.width);
  EXPECT_EQ(out.channels, 1);
  EXPECT_EQ(WeightCount(m), 106401u);
  EXPECT_NEAR(m.MultiplyAdds() / 1e6, c.multiplyAddsMillions, 0.05);
  EXPECT_EQ(Inconsistency(m), "");
  EXPECT_TRUE(std::any_of(m.ops.begin(), m.ops.end(),
                          [&c](const Operator& op) { return op.kind == c.squeezeMean; }));
  // The mask is the last operator's output, a probability.
  EXPECT_EQ(m.ops.back().output, m.output);
  EXPECT_EQ(m.ops.back().kind, OpKind::Logistic);
}

// The library carries the model file byte for byte.
TEST_P(EmbeddedModelTest, HoldsTheModelFile) {
  const EmbeddedCase& c = GetParam();
  const std::string path = std::string(TESSERA_MODEL_DIR) + "/" + c.file;
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  const std::vector<std::uint8_t> onDisk((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  const std::vector<std::uint8_t> embedded = Bytes(c.bytes());
  EXPECT_EQ(embedded.size(), onDisk.size());
  EXPECT_TRUE(embedded == onDisk) << "the embedded bytes are not those of " << path;
}

INSTANTIATE_TEST_SUITE_P(Models, EmbeddedModelTest,
                         testing::Values(EmbeddedCase{"landscape", fx::net::LandscapeModel,
                                                      "selfie_segmentation_landscape.tflite", 144,
                                                      256, 33.32, OpKind::Mean},
                                         EmbeddedCase{"square", fx::net::SquareModel,
                                                      "selfie_segmentation.tflite", 256, 256, 59.22,
                                                      OpKind::AveragePool}),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// Damaged files: refused with a reason, never read past their end (the sanitizer build would
// stop at the first stray read).

TEST(TfliteReaderTest, RefusesNoData) {
  const ReadResult null = ReadTfliteModel(nullptr, 1000);
  EXPECT_FALSE(null.ok);
  EXPECT_EQ(null.error, "no model data");
  const std::vector<std::uint8_t> bytes = Bytes(fx::net::LandscapeModel());
  const ReadResult empty = ReadTfliteModel(bytes.data(), 0);
  EXPECT_FALSE(empty.ok);
  EXPECT_FALSE(empty.error.empty());
}

TEST(TfliteReaderTest, RefusesEveryTruncation) {
  for (const auto model : {fx::net::LandscapeModel, fx::net::SquareModel}) {
    const std::vector<std::uint8_t> whole = Bytes(model());
    const std::size_t lengths[] = {0, 4, 7, 8, 64, 300, 600, whole.size() / 2, whole.size() - 1};
    for (std::size_t length : lengths) {
      // A copy of exactly that length, so a read past its end is a heap overflow.
      const std::vector<std::uint8_t> cut(whole.begin(),
                                          whole.begin() + static_cast<std::ptrdiff_t>(length));
      const ReadResult read = ReadTfliteModel(cut.empty() ? nullptr : cut.data(), cut.size());
      EXPECT_FALSE(read.ok) << "accepted the first " << length << " bytes";
      EXPECT_FALSE(read.error.empty()) << length;
    }
  }
}

// Random bytes overwritten: refused with a reason, or accepted as a model that is still
// consistent. The converter puts the tables (graph, tensors, operators, codes) after the
// weights and the root with the list of buffers before them, so half the damage goes there:
// damage to weights alone is nearly always accepted.
TEST(TfliteReaderTest, CorruptedBytesAreRefusedOrGiveAConsistentModel) {
  std::vector<std::uint8_t> bytes = Bytes(fx::net::LandscapeModel());
  const std::vector<std::uint8_t> original = bytes;
  const std::size_t tablesFrom = bytes.size() - 34000;
  int refused = 0;
  int accepted = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    for (int trial = 0; trial < 30; ++trial) {
      const bool inTables = trial % 2 == 0;
      std::uniform_int_distribution<std::size_t> anywhere(0, bytes.size() - 1);
      std::uniform_int_distribution<std::size_t> tables(tablesFrom, bytes.size() - 1);
      std::uniform_int_distribution<int> head(0, 599);
      std::uniform_int_distribution<int> value(0, 255);
      const int damaged = 1 + trial % 4;
      std::vector<std::size_t> positions;
      for (int k = 0; k < damaged; ++k) {
        std::size_t p = anywhere(random);
        if (inTables) p = k % 2 ? static_cast<std::size_t>(head(random)) : tables(random);
        positions.push_back(p);
        bytes[p] = static_cast<std::uint8_t>(value(random));
      }
      const ReadResult read = Read(bytes);
      if (read.ok) {
        ++accepted;
        EXPECT_EQ(Inconsistency(read.model), "") << "seed " << seed << " trial " << trial;
      } else {
        ++refused;
        EXPECT_FALSE(read.error.empty()) << "seed " << seed << " trial " << trial;
      }
      for (std::size_t p : positions) bytes[p] = original[p];
    }
  }
  // Both outcomes occur, or the damage did not reach what the reader checks.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

// Just enough of the flatbuffer layout to find a field: a table starts with the signed offset
// back to its field table, which lists each field's position relative to the table. Values
// are little-endian.
std::uint32_t Unsigned(const std::vector<std::uint8_t>& b, std::size_t p, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(p + static_cast<std::size_t>(i));
  return v;
}
std::size_t Field(const std::vector<std::uint8_t>& b, std::size_t table, int field) {
  const auto back = static_cast<std::int32_t>(Unsigned(b, table, 4));
  const std::size_t layout = table - static_cast<std::size_t>(static_cast<std::ptrdiff_t>(back));
  const std::size_t entry = 4 + 2 * static_cast<std::size_t>(field);
  if (entry >= Unsigned(b, layout, 2)) return 0;
  const std::uint32_t offset = Unsigned(b, layout + entry, 2);
  return offset ? table + offset : 0;
}
std::size_t Follow(const std::vector<std::uint8_t>& b, std::size_t at) {
  return at + Unsigned(b, at, 4);
}

TEST(TfliteReaderTest, RefusesAnOperatorItDoesNotKnow) {
  std::vector<std::uint8_t> bytes = Bytes(fx::net::LandscapeModel());
  // The model's operator codes: its CONV_2D (3) entry becomes code 99, which no reader knows
  // here, in both the old one-byte field and the newer 32-bit one.
  const std::size_t root = Unsigned(bytes, 0, 4);
  const std::size_t codes = Follow(bytes, Field(bytes, root, 1));
  bool changed = false;
  for (std::uint32_t i = 0; i < Unsigned(bytes, codes, 4) && !changed; ++i) {
    const std::size_t code = Follow(bytes, codes + 4 + 4 * i);
    const std::size_t legacy = Field(bytes, code, 0);
    const std::size_t builtin = Field(bytes, code, 3);
    if (legacy && builtin && bytes[legacy] == 3) {
      bytes[legacy] = 99;
      bytes[builtin] = 99;  // the low byte of the 32-bit code, whose other bytes are 0
      ASSERT_EQ(Unsigned(bytes, builtin, 4), 99u);
      changed = true;
    }
  }
  ASSERT_TRUE(changed);
  const ReadResult read = Read(bytes);
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.error.find("unknown operator"), std::string::npos) << read.error;

  // The custom operator is known by its name alone.
  std::vector<std::uint8_t> renamed = Bytes(fx::net::LandscapeModel());
  const std::string name = "Convolution2DTransposeBias";
  const auto at = std::search(renamed.begin(), renamed.end(), name.begin(), name.end());
  ASSERT_NE(at, renamed.end());
  *at = 'X';
  const ReadResult custom = Read(renamed);
  EXPECT_FALSE(custom.ok);
  EXPECT_NE(custom.error.find("unknown custom operator"), std::string::npos) << custom.error;
}

// A vector field of a table: where its element 0 is and how many it has (none when absent).
struct FlatVector {
  std::size_t first = 0;
  std::uint32_t count = 0;
};
FlatVector VectorField(const std::vector<std::uint8_t>& b, std::size_t table, int field) {
  const std::size_t at = Field(b, table, field);
  if (!at) return {};
  const std::size_t v = Follow(b, at);
  return {v + 4, Unsigned(b, v, 4)};
}
// Table i of a vector of tables.
std::size_t TableIn(const std::vector<std::uint8_t>& b, const FlatVector& v, std::uint32_t i) {
  return Follow(b, v.first + 4 * static_cast<std::size_t>(i));
}
void StoreInt(std::vector<std::uint8_t>& b, std::size_t p, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) b.at(p + i) = static_cast<std::uint8_t>(bits >> (8 * i));
}
// The model's one graph (the root's field 2).
std::size_t Graph(const std::vector<std::uint8_t>& b) {
  return TableIn(b, VectorField(b, Unsigned(b, 0, 4), 2), 0);
}

// Dimension `dim` of the shape of the tensor named `name` set to `value`; false when the model
// has no such tensor.
bool SetDimension(std::vector<std::uint8_t>& b, const std::string& name, std::size_t dim,
                  std::int32_t value) {
  const FlatVector tensors = VectorField(b, Graph(b), 0);
  for (std::uint32_t i = 0; i < tensors.count; ++i) {
    const std::size_t tensor = TableIn(b, tensors, i);
    const FlatVector chars = VectorField(b, tensor, 3);
    const std::string tensorName(
        b.begin() + static_cast<std::ptrdiff_t>(chars.first),
        b.begin() + static_cast<std::ptrdiff_t>(chars.first + chars.count));
    const FlatVector shape = VectorField(b, tensor, 0);
    if (tensorName != name || dim >= shape.count) continue;
    StoreInt(b, shape.first + 4 * dim, value);
    return true;
  }
  return false;
}

// A dimension of 0 (or below) is refused where the tensor's shape is first read, and the error
// names the tensor and the dimension: an input, an operator's output, and the half-float data
// of a kernel behind its DEQUANTIZE.
struct DimensionCase {
  const char* name;
  const char* tensor;
  std::size_t dim;
  std::int32_t value;
};

class TfliteDimensionTest : public testing::TestWithParam<DimensionCase> {};

TEST_P(TfliteDimensionTest, RefusesTheTensorByName) {
  const DimensionCase& c = GetParam();
  std::vector<std::uint8_t> bytes = Bytes(fx::net::LandscapeModel());
  ASSERT_TRUE(SetDimension(bytes, c.tensor, c.dim, c.value)) << c.tensor;
  const ReadResult read = Read(bytes);
  EXPECT_FALSE(read.ok);
  const std::string expected =
      std::string("tensor ") + c.tensor + " has a dimension of " + std::to_string(c.value);
  EXPECT_EQ(read.error, expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TfliteDimensionTest,
                         testing::Values(DimensionCase{"input_height", "input_1", 1, 0},
                                         DimensionCase{"input_batch", "input_1", 0, 0},
                                         DimensionCase{"activation_channels", "conv2d", 3, 0},
                                         DimensionCase{"activation_width_negative", "conv2d", 2,
                                                       -2},
                                         DimensionCase{"half_float_kernel", "conv2d/Kernel", 0, 0}),
                         CaseName());

// The transposed convolution's pass makes 2x2 blocks from a stride of 2 both ways with SAME
// padding: any other stride or padding in its options (padding, stride across, stride down,
// 32-bit each) is refused, not run as the 2x2 one.
struct TransposeOptionsCase {
  const char* name;
  std::int32_t padding;  // 1 SAME, 2 VALID
  std::int32_t strideW;
  std::int32_t strideH;
};

class TfliteTransposeOptionsTest : public testing::TestWithParam<TransposeOptionsCase> {};

TEST_P(TfliteTransposeOptionsTest, RefusesAllButSameStride2x2) {
  const TransposeOptionsCase& c = GetParam();
  std::vector<std::uint8_t> bytes = Bytes(fx::net::LandscapeModel());
  const FlatVector ops = VectorField(bytes, Graph(bytes), 3);
  int changed = 0;
  for (std::uint32_t i = 0; i < ops.count; ++i) {
    const FlatVector options = VectorField(bytes, TableIn(bytes, ops, i), 5);
    if (options.count == 0) continue;
    ASSERT_EQ(options.count, 12u);
    ASSERT_EQ(Unsigned(bytes, options.first, 4), 1u);  // the model's own: SAME, 2, 2
    ASSERT_EQ(Unsigned(bytes, options.first + 4, 4), 2u);
    ASSERT_EQ(Unsigned(bytes, options.first + 8, 4), 2u);
    StoreInt(bytes, options.first, c.padding);
    StoreInt(bytes, options.first + 4, c.strideW);
    StoreInt(bytes, options.first + 8, c.strideH);
    ++changed;
  }
  ASSERT_EQ(changed, 1) << "the model has one transposed convolution";
  const ReadResult read = Read(bytes);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error,
            "Convolution2DTransposeBias: only SAME padding with stride 2x2 is supported");
}

INSTANTIATE_TEST_SUITE_P(Options, TfliteTransposeOptionsTest,
                         testing::Values(TransposeOptionsCase{"stride_2x1", 1, 2, 1},
                                         TransposeOptionsCase{"stride_1x2", 1, 1, 2},
                                         TransposeOptionsCase{"stride_1x1", 1, 1, 1},
                                         TransposeOptionsCase{"stride_3x3", 1, 3, 3},
                                         TransposeOptionsCase{"valid_padding", 2, 2, 2}),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// The CPU reference on tiny networks built by hand, against values worked out independently.

// Networks of hand-made tensors (NetBuilder's raw pieces).
using TinyNet = netref::NetBuilder;

// in[y][x][c] = 100 y + 10 x + c + 1: every value names its place.
std::vector<float> PlaceValues(int height, int width, int channels) {
  std::vector<float> v;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) v.push_back(static_cast<float>(100 * y + 10 * x + c + 1));
  return v;
}

// Small, uneven, repeatable values.
std::vector<float> Wobbly(std::size_t n, float phase) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = std::sin(1.7f * static_cast<float>(i) + phase) * 0.5f + 0.1f;
  return v;
}

float At(const std::vector<float>& v, int width, int channels, int y, int x, int c) {
  return v[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
               static_cast<std::size_t>(channels) +
           static_cast<std::size_t>(c)];
}

// A 3x3 stride-2 SAME convolution on 5 rows x 4 columns gives 3 x 2. Rows: (3-1)*2 + 3 - 5 = 2
// padding rows, one above and one below; columns: (2-1)*2 + 3 - 4 = 1, which goes after (on
// the right), none before. One-hot kernels make each output a single input value.
TEST(NetReferenceTest, Conv2DStride2SamePadsTheOddColumnAfter) {
  TinyNet net;
  const int in = net.Input(5, 4, 2);
  std::vector<float> w(2 * 3 * 3 * 2, 0.0f);
  w[((0 * 3 + 0) * 3 + 0) * 2 + 0] = 1.0f;  // output 0: tap ky 0, kx 0, channel 0
  w[((1 * 3 + 2) * 3 + 2) * 2 + 1] = 1.0f;  // output 1: tap ky 2, kx 2, channel 1
  const int weights = net.Constant({2, 3, 3, 2}, w);
  const int bias = net.Constant({2}, {0.0f, 0.5f});
  const int out = net.Activation(3, 2, 2);
  net.Op(OpKind::Conv2D, {in, weights, bias}, out, 2, /*padTop=*/1, /*padLeft=*/0);
  const std::vector<float> got = net.Run(PlaceValues(5, 4, 2))[static_cast<std::size_t>(out)];
  // Output 0 reads in[2y - 1][2x][0]; output 1 reads in[2y + 1][2x + 2][1], plus 0.5.
  const float expected[3][2][2] = {{{0.0f, 122.5f}, {0.0f, 0.5f}},
                                   {{101.0f, 322.5f}, {121.0f, 0.5f}},
                                   {{301.0f, 0.5f}, {321.0f, 0.5f}}};
  ASSERT_EQ(got.size(), 12u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(At(got, 2, 2, y, x, c), expected[y][x][c]) << y << "," << x << "," << c;
}

// A 5x5 depthwise kernel of all (c + 1) on an input of ones, SAME on 4 x 6 (two zeros on every
// side): each output counts the taps that land inside the picture, times c + 1.
TEST(NetReferenceTest, DepthwiseCountsTheTapsInsideThePicture) {
  TinyNet net;
  const int in = net.Input(4, 6, 3);
  std::vector<float> w;
  for (int tap = 0; tap < 25; ++tap)
    for (int c = 0; c < 3; ++c) w.push_back(static_cast<float>(c + 1));
  const int weights = net.Constant({1, 5, 5, 3}, w);
  const int bias = net.Constant({3}, {0.0f, 0.0f, 100.0f});
  const int out = net.Activation(4, 6, 3);
  net.Op(OpKind::DepthwiseConv2D, {in, weights, bias}, out, 1, 2, 2);
  const std::vector<float> got =
      net.Run(std::vector<float>(4 * 6 * 3, 1.0f))[static_cast<std::size_t>(out)];
  const int rowsInside[4] = {3, 4, 4, 3};
  const int columnsInside[6] = {3, 4, 5, 5, 4, 3};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(At(got, 6, 3, y, x, c),
                  static_cast<float>(rowsInside[y] * columnsInside[x] * (c + 1)) +
                      (c == 2 ? 100.0f : 0.0f))
            << y << "," << x << "," << c;
}

// Convolutions with uneven weights against a direct evaluation on an explicitly zero-padded
// copy of the input (the window of output (y, x) starts at (y * stride, x * stride) in it).
// The padding and output sizes in the table are worked out by hand from TensorFlow's SAME rule.
struct ConvCase {
  const char* name;
  bool depthwise;
  int height, width, channels, outChannels, kernel, stride;
  int padTop, padLeft, outHeight, outWidth;
};

class NetReferenceConvTest : public testing::TestWithParam<ConvCase> {};

TEST_P(NetReferenceConvTest, MatchesAWindowOverThePaddedInput) {
  const ConvCase& c = GetParam();
  const int outC = c.depthwise ? c.channels : c.outChannels;
  TinyNet net;
  const int in = net.Input(c.height, c.width, c.channels);
  const std::vector<int> wDims = {c.depthwise ? 1 : outC, c.kernel, c.kernel, c.channels};
  const std::vector<float> w =
      Wobbly(static_cast<std::size_t>(wDims[0] * c.kernel * c.kernel * c.channels), 0.3f);
  const std::vector<float> b = Wobbly(static_cast<std::size_t>(outC), 2.0f);
  const int weights = net.Constant(wDims, w);
  const int bias = net.Constant({outC}, b);
  const int out = net.Activation(c.outHeight, c.outWidth, outC);
  net.Op(c.depthwise ? OpKind::DepthwiseConv2D : OpKind::Conv2D, {in, weights, bias}, out, c.stride,
         c.padTop, c.padLeft);
  const std::vector<float> input =
      Wobbly(static_cast<std::size_t>(c.height * c.width * c.channels), 1.0f);
  const std::vector<float> got = net.Run(input)[static_cast<std::size_t>(out)];
  ASSERT_EQ(got.size(), static_cast<std::size_t>(c.outHeight * c.outWidth * outC));

  const int paddedH = c.height + 2 * c.kernel;
  const int paddedW = c.width + 2 * c.kernel;
  std::vector<float> padded(static_cast<std::size_t>(paddedH * paddedW * c.channels), 0.0f);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int ch = 0; ch < c.channels; ++ch)
        padded[static_cast<std::size_t>(((y + c.padTop) * paddedW + x + c.padLeft) * c.channels +
                                        ch)] = At(input, c.width, c.channels, y, x, ch);
  for (int y = 0; y < c.outHeight; ++y)
    for (int x = 0; x < c.outWidth; ++x)
      for (int o = 0; o < outC; ++o) {
        double sum = b[static_cast<std::size_t>(o)];
        for (int ky = 0; ky < c.kernel; ++ky)
          for (int kx = 0; kx < c.kernel; ++kx)
            for (int ch = 0; ch < c.channels; ++ch) {
              if (c.depthwise && ch != o) continue;
              const int wo = c.depthwise ? 0 : o;
              const float wv = w[static_cast<std::size_t>(
                  ((wo * c.kernel + ky) * c.kernel + kx) * c.channels + ch)];
              sum += static_cast<double>(wv) *
                     static_cast<double>(
                         At(padded, paddedW, c.channels, y * c.stride + ky, x * c.stride + kx, ch));
            }
        EXPECT_NEAR(At(got, c.outWidth, outC, y, x, o), sum, 1e-5) << y << "," << x << "," << o;
      }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetReferenceConvTest,
    testing::Values(
        // name, depthwise, H, W, C, O, kernel, stride, padTop, padLeft, outH, outW
        ConvCase{"conv3x3_stride2_5x4", false, 5, 4, 2, 3, 3, 2, 1, 0, 3, 2},
        ConvCase{"conv3x3_stride2_6x7", false, 6, 7, 3, 2, 3, 2, 0, 1, 3, 4},
        ConvCase{"conv1x1", false, 3, 5, 4, 3, 1, 1, 0, 0, 3, 5},
        ConvCase{"conv3x3_stride1", false, 4, 3, 2, 2, 3, 1, 1, 1, 4, 3},
        ConvCase{"depthwise5x5_stride1", true, 4, 6, 3, 0, 5, 1, 2, 2, 4, 6},
        ConvCase{"depthwise3x3_stride2_7x8", true, 7, 8, 2, 0, 3, 2, 1, 0, 4, 4},
        ConvCase{"depthwise5x5_stride2_8x8", true, 8, 8, 2, 0, 5, 2, 1, 1, 4, 4}),
    CaseName());

// Doubling 2 x 3 to 4 x 6 with half-pixel centres: along an axis of n values, output o reads
// (o + 0.5) / 2 - 0.5, so the weights of the inputs are, by output index:
//   n = 2: (1, 0) (3/4, 1/4) (1/4, 3/4) (0, 1)
//   n = 3: (1, 0, 0) (3/4, 1/4, 0) (1/4, 3/4, 0) (0, 3/4, 1/4) (0, 1/4, 3/4) (0, 0, 1)
TEST(NetReferenceTest, ResizeBilinearDoublesWithHalfPixelCentres) {
  TinyNet net;
  const int in = net.Input(2, 3, 2);
  const int out = net.Activation(4, 6, 2);
  net.Op(OpKind::ResizeBilinear, {in}, out);
  const std::vector<float> input = {1, -1, 2,  -2,  4,  -4,  // row 0
                                    8, -8, 16, -16, 32, -32};
  const std::vector<float> got = net.Run(input)[static_cast<std::size_t>(out)];
  const float rows[4][2] = {{1, 0}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0, 1}};
  const float columns[6][3] = {{1, 0, 0},         {0.75f, 0.25f, 0}, {0.25f, 0.75f, 0},
                               {0, 0.75f, 0.25f}, {0, 0.25f, 0.75f}, {0, 0, 1}};
  ASSERT_EQ(got.size(), 48u);
  for (int oy = 0; oy < 4; ++oy)
    for (int ox = 0; ox < 6; ++ox)
      for (int c = 0; c < 2; ++c) {
        float expected = 0.0f;
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 3; ++x)
            expected += rows[oy][y] * columns[ox][x] * At(input, 3, 2, y, x, c);
        EXPECT_NEAR(At(got, 6, 2, oy, ox, c), expected, 1e-5f) << oy << "," << ox << "," << c;
      }
  // One worked out in full: row 1, column 3 of channel 0.
  EXPECT_NEAR(At(got, 6, 2, 1, 3, 0),
              0.75f * (0.75f * 2 + 0.25f * 4) + 0.25f * (0.75f * 16 + 0.25f * 32), 1e-5f);
}

// Each input texel becomes a 2x2 block. One-hot weights first (output 0 takes channel 1 at the
// block's top right), then uneven weights against the block formula read from the output side.
TEST(NetReferenceTest, TransposeConvWritesATwoByTwoBlockPerTexel) {
  TinyNet net;
  const int in = net.Input(2, 3, 2);
  std::vector<float> oneHot(2 * 2 * 2 * 2, 0.0f);
  oneHot[((0 * 2 + 0) * 2 + 1) * 2 + 1] = 1.0f;  // [o 0][fy 0][fx 1][c 1]
  const int w1 = net.Constant({2, 2, 2, 2}, oneHot);
  const int b1 = net.Constant({2}, {-1.0f, 0.25f});
  const int out1 = net.Activation(4, 6, 2);
  net.Op(OpKind::TransposeConvBias, {in, w1, b1}, out1);
  const std::vector<float> w = Wobbly(3 * 2 * 2 * 2, 0.7f);
  const std::vector<float> b = {0.5f, -0.5f, 2.0f};
  const int w2 = net.Constant({3, 2, 2, 2}, w);
  const int b2 = net.Constant({3}, b);
  const int out2 = net.Activation(4, 6, 3);
  net.Op(OpKind::TransposeConvBias, {in, w2, b2}, out2);

  const std::vector<float> input = PlaceValues(2, 3, 2);
  const std::vector<std::vector<float>> values = net.Run(input);
  const std::vector<float>& first = values[static_cast<std::size_t>(out1)];
  // Channel 0: in[y][x][1] - 1 at (2y, 2x + 1), the bias -1 elsewhere; channel 1 is its bias.
  const float expected[4][6] = {{-1, 1, -1, 11, -1, 21},
                                {-1, -1, -1, -1, -1, -1},
                                {-1, 101, -1, 111, -1, 121},
                                {-1, -1, -1, -1, -1, -1}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(At(first, 6, 2, y, x, 0), expected[y][x]) << y << "," << x;
      EXPECT_EQ(At(first, 6, 2, y, x, 1), 0.25f) << y << "," << x;
    }

  const std::vector<float>& second = values[static_cast<std::size_t>(out2)];
  for (int oy = 0; oy < 4; ++oy)
    for (int ox = 0; ox < 6; ++ox)
      for (int o = 0; o < 3; ++o) {
        const int fy = oy % 2;
        const int fx = ox % 2;
        double sum = b[static_cast<std::size_t>(o)];
        for (int c = 0; c < 2; ++c)
          sum += static_cast<double>(w[static_cast<std::size_t>(((o * 2 + fy) * 2 + fx) * 2 + c)]) *
                 static_cast<double>(At(input, 3, 2, oy / 2, ox / 2, c));
        EXPECT_NEAR(At(second, 6, 3, oy, ox, o), sum, 1e-4) << oy << "," << ox << "," << o;
      }
}

// MEAN and the whole-plane AVERAGE_POOL_2D: one value per channel.
TEST(NetReferenceTest, MeanAndAveragePoolAverageEachChannelOverThePlane) {
  for (const OpKind kind : {OpKind::Mean, OpKind::AveragePool}) {
    TinyNet net;
    const int in = net.Input(2, 3, 2);
    const int out = net.Activation(1, 1, 2);
    net.Op(kind, {in}, out);
    // Channel 0: 1 2 3 / 4 5 6; channel 1: -1 0 1 / 2 3 10.
    const std::vector<float> got =
        net.Run({1, -1, 2, 0, 3, 1, 4, 2, 5, 3, 6, 10})[static_cast<std::size_t>(out)];
    ASSERT_EQ(got.size(), 2u) << OpName(kind);
    EXPECT_FLOAT_EQ(got[0], 3.5f) << OpName(kind);
    EXPECT_FLOAT_EQ(got[1], 2.5f) << OpName(kind);
  }
}

// The squeeze-and-excite pattern: a 1x1xC mean broadcast over the plane, on either side of MUL;
// then MUL and ADD of two planes.
TEST(NetReferenceTest, MulBroadcastsAOneByOnePlaneFromEitherSide) {
  TinyNet net;
  const int in = net.Input(2, 2, 3);
  const int mean = net.Activation(1, 1, 3);
  net.Op(OpKind::Mean, {in}, mean);
  const int left = net.Activation(2, 2, 3);
  net.Op(OpKind::Mul, {mean, in}, left);
  const int right = net.Activation(2, 2, 3);
  net.Op(OpKind::Mul, {in, mean}, right);
  const int square = net.Activation(2, 2, 3);
  net.Op(OpKind::Mul, {in, in}, square);
  const int sum = net.Activation(2, 2, 3);
  net.Op(OpKind::Add, {in, right}, sum);
  // Channel c at (y, x) holds (c + 1)(2y + x + 1): means 2.5, 5 and 7.5.
  std::vector<float> input;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) input.push_back(static_cast<float>((c + 1) * (2 * y + x + 1)));
  const std::vector<std::vector<float>> values = net.Run(input);
  const float means[3] = {2.5f, 5.0f, 7.5f};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) {
        const float v = static_cast<float>((c + 1) * (2 * y + x + 1));
        EXPECT_FLOAT_EQ(At(values[static_cast<std::size_t>(left)], 2, 3, y, x, c), v * means[c]);
        EXPECT_FLOAT_EQ(At(values[static_cast<std::size_t>(right)], 2, 3, y, x, c), v * means[c]);
        EXPECT_FLOAT_EQ(At(values[static_cast<std::size_t>(square)], 2, 3, y, x, c), v * v);
        EXPECT_FLOAT_EQ(At(values[static_cast<std::size_t>(sum)], 2, 3, y, x, c), v + v * means[c]);
      }
}

TEST(NetReferenceTest, ActivationFunctions) {
  TinyNet net;
  const int in = net.Input(1, 8, 1);
  const int relu = net.Activation(1, 8, 1);
  net.Op(OpKind::Relu, {in}, relu);
  const int swish = net.Activation(1, 8, 1);
  net.Op(OpKind::HardSwish, {in}, swish);
  const int logistic = net.Activation(1, 8, 1);
  net.Op(OpKind::Logistic, {in}, logistic);
  const std::vector<std::vector<float>> values = net.Run({-100, -3, -1, 0, 1, 3, 4, 100});
  const std::vector<float> expectedRelu = {0, 0, 0, 0, 1, 3, 4, 100};
  // x * min(max(x + 3, 0), 6) / 6
  const std::vector<float> expectedSwish = {0, 0, -1.0f / 3.0f, 0, 2.0f / 3.0f, 3, 4, 100};
  // 1 / (1 + e^-x), with x held to [-80, 80]: at -100, 1 / (1 + e^80).
  const std::vector<float> expectedLogistic = {1.8048513e-35f, 0.047425873f, 0.26894142f, 0.5f,
                                               0.73105858f,    0.95257413f,  0.98201379f, 1.0f};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(values[static_cast<std::size_t>(relu)][i], expectedRelu[i]) << i;
    EXPECT_NEAR(values[static_cast<std::size_t>(swish)][i], expectedSwish[i], 1e-6f) << i;
    EXPECT_FLOAT_EQ(values[static_cast<std::size_t>(logistic)][i], expectedLogistic[i]) << i;
  }
}

TEST(NetReferenceTest, ReturnsEveryActivationByTensorIndex) {
  TinyNet net;
  const int in = net.Input(1, 2, 1);
  const int weights = net.Constant({1, 1, 1, 1}, {2.0f});
  const int bias = net.Constant({1}, {1.0f});
  const int unused = net.Activation(3, 3, 3);
  const int conv = net.Activation(1, 2, 1);
  net.Op(OpKind::Conv2D, {in, weights, bias}, conv);
  const int relu = net.Activation(1, 2, 1);
  net.Op(OpKind::Relu, {conv}, relu);
  const std::vector<std::vector<float>> values = net.Run({-3.0f, 0.5f});
  ASSERT_EQ(values.size(), net.model.tensors.size());
  EXPECT_EQ(values[static_cast<std::size_t>(in)], (std::vector<float>{-3.0f, 0.5f}));
  EXPECT_EQ(values[static_cast<std::size_t>(conv)], (std::vector<float>{-5.0f, 2.0f}));
  EXPECT_EQ(values[static_cast<std::size_t>(relu)], (std::vector<float>{0.0f, 2.0f}));
  EXPECT_TRUE(values[static_cast<std::size_t>(weights)].empty());
  EXPECT_TRUE(values[static_cast<std::size_t>(unused)].empty());
  EXPECT_EQ(netref::NetReferenceMask(net.model, {-3.0f, 0.5f}), (std::vector<float>{0.0f, 2.0f}));
  EXPECT_THROW(net.Run({1.0f}), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// The reference on the real networks.

// A soft vertical gradient with a bright disc a little left of centre: no person, but structure
// for every layer to work on.
std::vector<float> SyntheticPicture(int height, int width) {
  std::vector<float> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float dx = static_cast<float>(x) / static_cast<float>(width) - 0.4f;
      const float dy = static_cast<float>(y) / static_cast<float>(height) - 0.5f;
      const bool disc = dx * dx + dy * dy < 0.04f;
      const float t = static_cast<float>(y) / static_cast<float>(height - 1);
      rgb.push_back(disc ? 0.95f : 0.2f + 0.5f * t);
      rgb.push_back(disc ? 0.85f : 0.3f);
      rgb.push_back(disc ? 0.7f : 0.8f - 0.5f * t);
    }
  return rgb;
}

TEST(NetReferenceModelTest, LandscapeModelGivesAFiniteProbabilityMaskAndRepeatsIt) {
  const Model& net = LandscapeNet();
  ASSERT_GT(net.ops.size(), 0u);
  const std::vector<float> picture = SyntheticPicture(144, 256);
  const std::vector<std::vector<float>> values = netref::RunNetReference(net, picture);
  for (const Operator& op : net.ops) {
    const std::vector<float>& v = values[static_cast<std::size_t>(op.output)];
    ASSERT_EQ(v.size(), net.tensors[static_cast<std::size_t>(op.output)].Size());
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }))
        << net.tensors[static_cast<std::size_t>(op.output)].name;
  }
  const std::vector<float>& mask = values[static_cast<std::size_t>(net.output)];
  ASSERT_EQ(mask.size(), 144u * 256u);
  EXPECT_TRUE(
      std::all_of(mask.begin(), mask.end(), [](float x) { return x >= 0.0f && x <= 1.0f; }));
  EXPECT_EQ(netref::NetReferenceMask(net, picture), mask);
}

// Photographs (scripts/fetch-photos.sh): a person is found where the person is, and a picture
// without one stays background, with both networks. The picture is stretched to the network's
// input. Points are fractions of the width and height from the top left. A fault that keeps
// every shape right but mixes up values (a weight layout, an axis, a broadcast) shows here.
struct PhotoCase {
  const char* name;
  const char* file;
  float personX, personY;          // inside the person; unused without one
  float backgroundX, backgroundY;  // clear background
};

class NetReferencePhotoTest : public testing::TestWithParam<PhotoCase> {};

std::vector<float> NetworkInput(const tessera::hostkit::Image& image, int height, int width) {
  std::vector<float> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Nearest texel at the input pixel's centre.
      const int sx = std::min(image.width - 1, static_cast<int>((static_cast<float>(x) + 0.5f) *
                                                                static_cast<float>(image.width) /
                                                                static_cast<float>(width)));
      const int sy = std::min(image.height - 1, static_cast<int>((static_cast<float>(y) + 0.5f) *
                                                                 static_cast<float>(image.height) /
                                                                 static_cast<float>(height)));
      const std::uint8_t* p = image.Pixel(sx, sy);
      for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<float>(p[c]) / 255.0f);
    }
  return rgb;
}

// The mean of the mask over a 5x5 neighbourhood of a point given as fractions.
float MaskNear(const std::vector<float>& mask, int height, int width, float fx, float fy) {
  const int cx = static_cast<int>(fx * static_cast<float>(width));
  const int cy = static_cast<int>(fy * static_cast<float>(height));
  float sum = 0.0f;
  for (int y = cy - 2; y <= cy + 2; ++y)
    for (int x = cx - 2; x <= cx + 2; ++x)
      sum += mask[static_cast<std::size_t>(std::clamp(y, 0, height - 1) * width +
                                           std::clamp(x, 0, width - 1))];
  return sum / 25.0f;
}

TEST_P(NetReferencePhotoTest, FindsThePersonOrNone) {
  const PhotoCase& c = GetParam();
  const std::string path = std::string(TESSERA_PHOTO_DIR) + "/" + c.file;
  tessera::hostkit::Image image;
  std::string error;
  ASSERT_TRUE(tessera::hostkit::LoadImageFile(path, image, error))
      << path << " cannot be read (" << error << "): scripts/fetch-photos.sh " << TESSERA_PHOTO_DIR
      << " fetches the photographs (scripts/setup-deps.sh runs it)";
  const bool person = std::string(c.file).rfind("person_", 0) == 0;
  for (const Model* net : {&LandscapeNet(), &SquareNet()}) {
    const Tensor& in = net->tensors[static_cast<std::size_t>(net->input)];
    const std::vector<float> mask =
        netref::NetReferenceMask(*net, NetworkInput(image, in.height, in.width));
    const auto foreground = static_cast<double>(
        std::count_if(mask.begin(), mask.end(), [](float v) { return v > 0.5f; }));
    const double share = foreground / static_cast<double>(mask.size());
    const std::string model = std::to_string(in.width) + "x" + std::to_string(in.height);
    EXPECT_LT(MaskNear(mask, in.height, in.width, c.backgroundX, c.backgroundY), 0.2f) << model;
    if (person) {
      EXPECT_GT(MaskNear(mask, in.height, in.width, c.personX, c.personY), 0.8f) << model;
      EXPECT_GT(share, 0.08) << model;
    } else {
      EXPECT_LT(share, 0.03) << model;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Photos, NetReferencePhotoTest,
    testing::Values(PhotoCase{"astronaut", "person_astronaut.png", 0.4f, 0.6f, 0.9f, 0.05f},
                    PhotoCase{"cameraman", "person_cameraman.png", 0.25f, 0.6f, 0.85f, 0.85f},
                    PhotoCase{"grace_hopper", "person_grace_hopper.jpg", 0.5f, 0.45f, 0.95f, 0.2f},
                    PhotoCase{"messi", "person_messi.jpg", 0.45f, 0.5f, 0.1f, 0.1f},
                    PhotoCase{"rocket", "none_rocket.jpg", 0, 0, 0.5f, 0.5f},
                    PhotoCase{"building", "none_building.jpg", 0, 0, 0.5f, 0.5f},
                    PhotoCase{"objects", "none_objects.jpg", 0, 0, 0.5f, 0.5f}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Person_Model: which network runs, and where in its input the picture lies.

TEST(PersonModelChoiceTest, EachValuePicksItsNetworkAndAnyOtherValueReadsAsAuto) {
  struct Case {
    const char* name;
    float value;
    fx::NetModelChoice model;
    bool fitted;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"Auto", fx::kPersonModelAuto, fx::kNetSquare, true},
      {"Wide", fx::kPersonModelWide, fx::kNetLandscape, false},
      {"Square", fx::kPersonModelSquare, fx::kNetSquare, true},
      {"Wide, rounded", 1.4f, fx::kNetLandscape, false},
      {"past the last element", 7.0f, fx::kNetSquare, true},
      {"negative", -1.0f, fx::kNetSquare, true},
      {"NaN", kNaN, fx::kNetSquare, true},
      {"infinity", kInf, fx::kNetSquare, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fx::NetInputChoice choice = fx::ChooseNetInput(c.value);
    EXPECT_EQ(choice.model, c.model);
    EXPECT_EQ(choice.fitted, c.fitted);
  }
}

// A fitted picture keeps its aspect, centred; a size with no shape fills the input, and a
// picture of a single row or column still gets a texel of the input.
TEST(PersonModelChoiceTest, TheInputRectangleOfSizesAHostCanSend) {
  struct Case {
    const char* name;
    float width, height;
    std::array<float, 4> rect;  // fitted into 256x256
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"21:9", 2560.0f, 1080.0f, {0.0f, 74.0f, 256.0f, 182.0f}},
      {"1:3", 100.0f, 300.0f, {85.333336f, 0.0f, 170.66667f, 256.0f}},
      {"one row", 4096.0f, 1.0f, {0.0f, 127.5f, 256.0f, 128.5f}},
      {"one column", 1.0f, 4096.0f, {127.5f, 0.0f, 128.5f, 256.0f}},
      {"no width", 0.0f, 720.0f, {0.0f, 0.0f, 256.0f, 256.0f}},
      {"negative height", 1280.0f, -720.0f, {0.0f, 0.0f, 256.0f, 256.0f}},
      {"NaN", kNaN, 720.0f, {0.0f, 0.0f, 256.0f, 256.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<float, 4> rect = fx::NetInputRect(true, c.width, c.height, 256, 256);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rect[k], c.rect[k], 1e-3f) << k;
    // Stretched, any size fills the input.
    EXPECT_EQ(fx::NetInputRect(false, c.width, c.height, 256, 144),
              (std::array<float, 4>{0.0f, 0.0f, 256.0f, 144.0f}));
  }
}

// On a 16:9 shot of two people side by side (two portraits from the photographs), the network
// and input Auto picks key most of each person and little of the rest: evaluated on the CPU,
// the input made from the picture as the input pass makes it and the mask taken back to the
// picture through the same rectangle. The landscape model finds only one of them
// (bench/model_choice_bench.cpp).
TEST(PersonModelChoiceTest, AutoKeysBothPeopleOfAWideShot) {
  personscenes::Scene scene;
  std::string error;
  ASSERT_TRUE(personscenes::MakeScene(TESSERA_PHOTO_DIR, TESSERA_OUTLINES_FILE,
                                      "two_portraits_16x9", scene, error))
      << error;
  const personscenes::Picture& picture = scene.picture;
  ASSERT_EQ(picture.width * 9, picture.height * 16);
  ASSERT_EQ(picture.people, 2);

  const fx::NetInputChoice choice = fx::ChooseNetInput(fx::kPersonModelAuto);
  const Model& net = choice.model == fx::kNetLandscape ? LandscapeNet() : SquareNet();
  const Tensor& in = net.tensors[static_cast<std::size_t>(net.input)];
  const std::array<float, 4> rect =
      fx::NetInputRect(choice.fitted, static_cast<float>(picture.width),
                       static_cast<float>(picture.height), in.width, in.height);
  const std::vector<float> mask =
      netref::NetReferenceMask(net, personscenes::NetworkInput(picture, in.width, in.height, rect));
  const personscenes::Found found = personscenes::Measure(
      picture,
      personscenes::MaskOnPicture(mask, in.width, in.height, rect, picture.width, picture.height));
  ASSERT_EQ(found.people.size(), 2u);
  EXPECT_GT(found.people[0], 0.8) << "the left person";
  EXPECT_GT(found.people[1], 0.8) << "the right person";
  EXPECT_LT(found.ground, 0.1);
}

}  // namespace
