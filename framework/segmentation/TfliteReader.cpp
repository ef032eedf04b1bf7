/*
 * Turns the bytes of a TensorFlow Lite file into a Model, or into an error text when the file
 * strays from the shapes and operators supported here. Flat checks the bounds of raw reads, Table
 * finds the fields of a flatbuffer record through it, and ModelBuilder walks the graph once in
 * file order. Tensors are first gathered undecided; the operators then settle which are
 * activations and which are weights, checking shapes on the way. A failed check throws Refused,
 * which ReadTfliteModel turns into the result's error, so the helpers need no error returns.
 */
#include "framework/segmentation/TfliteReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace fx::net {
namespace {

// A refusal while reading; caught at the one entry point and turned into the result's error.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(const std::string& why) {
  throw Refused(why);
}

// The flatbuffer's built-in operator codes this reader knows.
enum BuiltinCode : int {
  kAdd = 0,
  kAveragePool2D = 1,
  kConv2D = 3,
  kDepthwiseConv2D = 4,
  kDequantize = 6,
  kLogistic = 14,
  kMul = 18,
  kRelu = 19,
  kResizeBilinear = 23,
  kCustom = 32,
  kMean = 40,
  kHardSwish = 117,
};
constexpr int kLegacyCodeLimit = 127;  // codes above this live in the second field
enum TensorType : int { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };
enum FlatPadding : int { kPadSame = 0, kPadValid = 1 };
constexpr const char* kTransposeConvBias = "Convolution2DTransposeBias";

// Sizes past these are not a small network's: refused before anything is allocated for them.
constexpr int kMaxSide = 4096;
constexpr int kMaxChannels = 4096;
// 2^24 is 16,777,216 values, or 64 MiB as floats. A tensor of exactly that many passes, for
// instance 4096 x 4096 x 1.
constexpr std::size_t kMaxElements = std::size_t{1} << 24;
constexpr std::size_t kMaxCount = 100000;  // entries of any one list

// Bounds-checked view of the file. Positions are byte offsets from its start.
class Flat {
 public:
  Flat(const std::uint8_t* bytes, std::size_t byteCount) : data(bytes), size(byteCount) {}

  template <class T>
  T Read(std::uint64_t pos) const {
    // Testing pos first keeps size - pos from wrapping below zero. With a size of 100, a 4-byte
    // read passes at 96 and is refused at 97.
    if (pos > size || size - pos < sizeof(T)) Refuse("the file ends inside a record");
    T value;
    std::memcpy(&value, data + pos, sizeof(T));
    return value;
  }
  // Returns a pointer into the caller's buffer after checking the whole run of bytes; it is valid
  // only while that buffer lives. A count of 0 passes even at the very end of the file.
  const std::uint8_t* Bytes(std::uint64_t pos, std::uint64_t count) const {
    if (pos > size || size - pos < count) Refuse("the file ends inside a record");
    return data + pos;
  }
  std::size_t Size() const { return size; }

 private:
  const std::uint8_t* data;
  std::size_t size;
};

struct Vector {
  std::uint64_t first = 0;  // position of element 0
  std::uint32_t count = 0;
};

// One flatbuffer record. Its fields are found through a separate layout table, which gives each
// field's distance from the record's start, so a field that the file leaves out can take a
// fallback. It keeps a pointer to the Flat, which must outlive it.
class Table {
 public:
  Table(const Flat& file, std::uint64_t position) : flat(&file), pos(position) {
    const std::int32_t back = flat->Read<std::int32_t>(pos);
    // The stored distance is signed and subtracted, so the layout may lie before or after the
    // record. Working in signed 64 bits lets a result below 0 be seen and refused.
    const std::int64_t vt = static_cast<std::int64_t>(pos) - back;
    if (vt < 0 || static_cast<std::uint64_t>(vt) >= flat->Size())
      Refuse("a table's layout is outside the file");
    vtable = static_cast<std::uint64_t>(vt);
    const std::uint16_t vtSize = flat->Read<std::uint16_t>(vtable);
    // Two 16-bit sizes head the layout and each field adds one 16-bit entry: 12 bytes hold (12 -
    // 4) / 2 = 4 fields, and the entry of field 3 is at byte 10.
    if (vtSize < 4 || vtSize % 2 != 0) Refuse("a table's layout is malformed");
    flat->Bytes(vtable, vtSize);
    fieldCount = (vtSize - 4) / 2;
  }

  bool Has(int field) const { return FieldPos(field) != 0; }

  template <class T>
  T Scalar(int field, T fallback) const {
    const std::uint64_t p = FieldPos(field);
    return p ? flat->Read<T>(p) : fallback;
  }
  // The position an offset field points to; 0 when the field is absent.
  std::uint64_t Target(int field) const {
    const std::uint64_t p = FieldPos(field);
    if (!p) return 0;
    // Offsets are unsigned and count from the offset field itself, not from the start of the
    // record or the file.
    const std::uint64_t target = p + flat->Read<std::uint32_t>(p);
    if (target >= flat->Size()) Refuse("an offset points outside the file");
    return target;
  }
  Table SubTable(int field) const {
    const std::uint64_t t = Target(field);
    if (!t) Refuse("a required record is missing");
    return Table(*flat, t);
  }
  bool HasTable(int field) const { return Target(field) != 0; }
  // A vector of `elementSize`-byte elements; empty when absent.
  Vector Vec(int field, std::uint32_t elementSize) const {
    const std::uint64_t t = Target(field);
    if (!t) return {};
    Vector v{t + 4, flat->Read<std::uint32_t>(t)};
    // Byte lists are exempt from the cap because weight data is read as bytes and may well be
    // longer; for them the bounds check below is the limit.
    if (v.count > kMaxCount && elementSize > 1) Refuse("a list is implausibly long");
    flat->Bytes(v.first, std::uint64_t{v.count} * elementSize);
    return v;
  }
  Table TableAt(const Vector& v, std::uint32_t i) const {
    const std::uint64_t p = v.first + std::uint64_t{i} * 4;
    const std::uint64_t target = p + flat->Read<std::uint32_t>(p);
    if (target >= flat->Size()) Refuse("an offset points outside the file");
    return Table(*flat, target);
  }
  std::string String(int field) const {
    const Vector v = Vec(field, 1);
    const std::uint8_t* b = flat->Bytes(v.first, v.count);
    return std::string(reinterpret_cast<const char*>(b), v.count);
  }
  std::vector<int> Ints(int field) const {
    const Vector v = Vec(field, 4);
    std::vector<int> out(v.count);
    for (std::uint32_t i = 0; i < v.count; ++i)
      out[i] = flat->Read<std::int32_t>(v.first + std::uint64_t{i} * 4);
    return out;
  }
  const Flat& File() const { return *flat; }

 private:
  // The position of a field's value, or 0 when it is absent: either the layout is too short to
  // list the field, or its entry is 0. Has, Scalar and Target all rely on this 0.
  std::uint64_t FieldPos(int field) const {
    if (field >= fieldCount) return 0;
    const std::uint16_t off =
        flat->Read<std::uint16_t>(vtable + 4 + 2 * static_cast<unsigned>(field));
    return off ? pos + off : 0;
  }
  const Flat* flat;
  std::uint64_t pos;
  std::uint64_t vtable = 0;
  int fieldCount = 0;
};

// Rebuilds a half float from its bits. 0x3555 has exponent 13 and mantissa 341, giving (1024 +
// 341) * 2^-12, about 0.33325. Exponent 0 has no implied leading 1, so its values are plain
// multiples of 2^-24. Exponent 31 codes infinity and NaN, which are refused.
float HalfToFloat(std::uint16_t h) {
  const int sign = (h >> 15) & 1;
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  float value;
  if (exponent == 0)
    value = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31)
    Refuse("a weight is not a finite number");
  else
    value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  return sign ? -value : value;
}

// One tensor as the file describes it, before the operators decide what it is.
struct RawTensor {
  std::string name;
  std::vector<int> dims;
  int type = kFloat32;
  const std::uint8_t* bytes = nullptr;  // constant data, null for none
  std::size_t byteCount = 0;
};

// The number of values of a tensor. A tensor's shape passes through here before an operator
// sizes anything by it, so a dimension of 0 (or less, or past any small network's) is refused
// at once and by the tensor's name, not by whatever later check an empty shape would fail.
std::size_t ElementCount(const RawTensor& tensor) {
  std::size_t n = 1;
  for (int d : tensor.dims) {
    if (d < 1 || d > kMaxChannels * 4)
      Refuse("tensor " + tensor.name + " has a dimension of " + std::to_string(d));
    n *= static_cast<std::size_t>(d);
    if (n > kMaxElements) Refuse("tensor " + tensor.name + " is too large");
  }
  return n;
}

// Builds one Model in a single pass. raw, model.tensors, made and kind share one index, the file's
// tensor number, and ReadTensors gives them their size once; references to their elements held by
// the operator code therefore stay valid while more tensors are filled in. An object serves one
// Build, which moves the model out.
class ModelBuilder {
 public:
  explicit ModelBuilder(const Flat& file) : flat(file) {}

  Model Build() {
    if (flat.Size() < 8) Refuse("the file is too short to be a model");
    const std::uint32_t rootOffset = flat.Read<std::uint32_t>(0);
    if (rootOffset >= flat.Size()) Refuse("the root record is outside the file");
    const Table root(flat, rootOffset);
    const std::uint32_t version = root.Scalar<std::uint32_t>(0, 0);
    if (version != 3) Refuse("schema version " + std::to_string(version) + " is not 3");

    ReadOperatorCodes(root);
    const Vector subgraphs = root.Vec(2, 4);
    if (subgraphs.count != 1)
      Refuse("the model has " + std::to_string(subgraphs.count) + " graphs, not one");
    const Table graph = root.TableAt(subgraphs, 0);
    ReadTensors(root, graph);

    const std::vector<int> inputs = graph.Ints(1);
    const std::vector<int> outputs = graph.Ints(2);
    if (inputs.size() != 1 || outputs.size() != 1)
      Refuse("the model needs one input and one output");
    model.input = Activation(inputs[0]);
    model.output = Activation(outputs[0]);
    // The input counts as made from the start: operators may read it, and none may write it.
    made[static_cast<std::size_t>(model.input)] = true;

    const Vector ops = graph.Vec(3, 4);
    // The file's order is taken as the running order; Input refuses a tensor that no earlier
    // operator has made.
    for (std::uint32_t i = 0; i < ops.count; ++i) ReadOperator(graph.TableAt(ops, i), i);

    const Tensor& in = model.tensors[static_cast<std::size_t>(model.input)];
    const Tensor& out = model.tensors[static_cast<std::size_t>(model.output)];
    if (in.channels != 3) Refuse("the input is not RGB");
    if (!made[static_cast<std::size_t>(model.output)]) Refuse("no operator makes the output");
    if (out.channels != 1 || out.height != in.height || out.width != in.width)
      Refuse("the output is not one channel at the input's size");
    if (model.ops.empty()) Refuse("the model has no operators");
    return std::move(model);
  }

 private:
  void ReadOperatorCodes(const Table& root) {
    const Vector codes = root.Vec(1, 4);
    for (std::uint32_t i = 0; i < codes.count; ++i) {
      const Table code = root.TableAt(codes, i);
      const int legacy = code.Scalar<std::int8_t>(0, 0);
      const int builtin = code.Scalar<std::int32_t>(3, 0);
      // A code may stand in the 8-bit field, the 32-bit one or both. 3 with the wide field absent
      // gives max(3, 0) = 3, while 127 in the narrow field marks a code kept in the wide one, so
      // 127 with 150 gives 150.
      const int value = legacy < kLegacyCodeLimit ? std::max(legacy, builtin) : builtin;
      opCodes.push_back(value);
      customNames.push_back(code.Has(1) ? code.String(1) : std::string());
    }
  }

  // Gathers names, shapes and data positions without judging them; values are converted only once
  // an operator uses the tensor. The per-tensor lists get their size here, so this must run before
  // the first call of Activation.
  void ReadTensors(const Table& root, const Table& graph) {
    const Vector buffers = root.Vec(4, 4);
    const Vector tensors = graph.Vec(0, 4);
    raw.resize(tensors.count);
    for (std::uint32_t i = 0; i < tensors.count; ++i) {
      const Table t = graph.TableAt(tensors, i);
      RawTensor& r = raw[i];
      r.dims = t.Ints(0);
      r.type = t.Scalar<std::int8_t>(1, kFloat32);
      r.name = t.Has(3) ? t.String(3) : std::string();
      const std::uint32_t buffer = t.Scalar<std::uint32_t>(2, 0);
      if (buffer == 0) continue;  // buffer 0 is the empty sentinel
      if (buffer >= buffers.count) Refuse("tensor " + r.name + " names a missing buffer");
      const Table b = root.TableAt(buffers, buffer);
      const Vector data = b.Vec(0, 1);
      if (data.count > 0) {
        r.bytes = flat.Bytes(data.first, data.count);
        r.byteCount = data.count;
      } else {
        // Large models keep data after the flatbuffer: an offset and a size from the start.
        const std::uint64_t offset = b.Scalar<std::uint64_t>(1, 0);
        const std::uint64_t size = b.Scalar<std::uint64_t>(2, 0);
        // An offset of 0 or 1 is not taken as a data position. The tensor then keeps null bytes
        // and can only become an activation or the output of a DEQUANTIZE.
        if (offset > 1 && size > 0) {
          r.bytes = flat.Bytes(offset, size);
          r.byteCount = static_cast<std::size_t>(size);
        }
      }
    }
    model.tensors.resize(raw.size());
    made.assign(raw.size(), false);
    kind.assign(raw.size(), Kind::Unknown);
  }

  // Tensor index checks and the three things a tensor can be.
  const RawTensor& RawAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= raw.size())
      Refuse("an operator names tensor " + std::to_string(index) + ", which does not exist");
    return raw[static_cast<std::size_t>(index)];
  }

  // An activation: float32 of 1 x H x W x C (or 1 x C, a squeezed plane).
  int Activation(int index) {
    const RawTensor& r = RawAt(index);
    Tensor& t = model.tensors[static_cast<std::size_t>(index)];
    if (kind[static_cast<std::size_t>(index)] == Kind::Activation) return index;
    if (kind[static_cast<std::size_t>(index)] != Kind::Unknown || r.bytes)
      Refuse("tensor " + r.name + " is used both as data and as weights");
    if (r.type != kFloat32) Refuse("activation " + r.name + " is not float32");
    ElementCount(r);
    if (r.dims.size() == 4 && r.dims[0] == 1) {
      t.height = r.dims[1];
      t.width = r.dims[2];
      t.channels = r.dims[3];
    } else if (r.dims.size() == 2 && r.dims[0] == 1) {
      t.channels = r.dims[1];
    } else {
      Refuse("activation " + r.name + " is not one picture of batch 1");
    }
    if (t.height > kMaxSide || t.width > kMaxSide || t.channels > kMaxChannels)
      Refuse("activation " + r.name + " is too large");
    t.name = r.name;
    t.dims = r.dims;
    kind[static_cast<std::size_t>(index)] = Kind::Activation;
    return index;
  }

  // Weights in float: float32 data, or float16 data behind a DEQUANTIZE already read.
  const Tensor& Weights(int index, const std::vector<int>& dims) {
    RawAt(index);
    // The first use converts the data; later operators that share these weights find the Constant
    // kind and only compare the shape. Half-float weights were made Constant by their DEQUANTIZE,
    // which must therefore come earlier in the file.
    if (kind[static_cast<std::size_t>(index)] == Kind::Unknown) {
      const RawTensor& r = raw[static_cast<std::size_t>(index)];
      if (r.type != kFloat32 || !r.bytes) Refuse("weights " + r.name + " are not float data");
      SetConstant(index, r.dims, Floats32(r));
    }
    if (kind[static_cast<std::size_t>(index)] != Kind::Constant)
      Refuse("tensor " + raw[static_cast<std::size_t>(index)].name + " should be weights");
    const Tensor& t = model.tensors[static_cast<std::size_t>(index)];
    if (t.dims != dims) Refuse("weights " + t.name + " have the wrong shape");
    return t;
  }

  // Copies a float32 tensor out of the file once its byte count fits its shape exactly: {2, 3}
  // needs 6 * 4 = 24 bytes. NaN and infinity are refused, so that no weight brings them into the
  // results.
  std::vector<float> Floats32(const RawTensor& r) const {
    const std::size_t n = ElementCount(r);
    if (r.byteCount != n * 4) Refuse("tensor " + r.name + " has the wrong amount of data");
    std::vector<float> out(n);
    std::memcpy(out.data(), r.bytes, n * 4);
    for (float v : out)
      if (!std::isfinite(v)) Refuse("a weight of " + r.name + " is not a finite number");
    return out;
  }

  // Constant integers needed only while reading, such as axes and sizes. They go back to the
  // caller, and the tensor's kind and its entry in the model stay unset.
  std::vector<int> Ints32(int index) const {
    const RawTensor& r = RawAt(index);
    if (r.type != kInt32 || !r.bytes) Refuse("tensor " + r.name + " should be constant integers");
    const std::size_t n = ElementCount(r);
    if (r.byteCount != n * 4) Refuse("tensor " + r.name + " has the wrong amount of data");
    std::vector<int> out(n);
    std::memcpy(out.data(), r.bytes, n * 4);
    return out;
  }

  void SetConstant(int index, const std::vector<int>& dims, std::vector<float> values) {
    Tensor& t = model.tensors[static_cast<std::size_t>(index)];
    t.name = raw[static_cast<std::size_t>(index)].name;
    t.dims = dims;
    t.data = std::move(values);
    kind[static_cast<std::size_t>(index)] = Kind::Constant;
  }

  const Tensor& Input(int index) {
    const int i = Activation(index);
    if (!made[static_cast<std::size_t>(i)])
      Refuse("tensor " + raw[static_cast<std::size_t>(i)].name + " is read before it is made");
    return model.tensors[static_cast<std::size_t>(i)];
  }

  // The operator's output, which must have the shape the operator makes.
  void Output(Operator& op, int index, int height, int width, int channels) {
    const int i = Activation(index);
    Tensor& t = model.tensors[static_cast<std::size_t>(i)];
    // Each tensor has one maker. Since the graph's input is marked as made beforehand, this also
    // refuses an operator that writes to it.
    if (made[static_cast<std::size_t>(i)]) Refuse("tensor " + t.name + " is made twice");
    if (t.height != height || t.width != width || t.channels != channels)
      Refuse("tensor " + t.name + " does not have the shape its operator makes");
    made[static_cast<std::size_t>(i)] = true;
    op.output = i;
  }

  static void Expect(bool condition, const char* opName, const char* what) {
    if (!condition) Refuse(std::string(opName) + ": " + what);
  }

  // SAME or VALID padding of one side: the output size and the zeros before.
  static std::pair<int, int> Pad(int in, int kernel, int stride, int padding, const char* opName) {
    Expect(stride >= 1 && stride <= 8 && kernel >= 1 && kernel <= 15, opName,
           "unsupported kernel or stride");
    // SAME gives in / stride rounded up and splits the zeros, an odd one going after. For 224 with
    // kernel 3 and stride 2, out is 112 and total is 111 * 2 + 3 - 224 = 1, so none go before and
    // one after. The max covers a stride wider than the kernel, where the sum can fall below 0.
    if (padding == kPadSame) {
      const int out = (in + stride - 1) / stride;
      const int total = std::max((out - 1) * stride + kernel - in, 0);
      return {out, total / 2};
    }
    Expect(padding == kPadValid && in >= kernel, opName, "unsupported padding");
    return {(in - kernel) / stride + 1, 0};
  }

  static void NoFusedActivation(const Table& options, int field, const char* opName) {
    Expect(options.Scalar<std::int8_t>(field, 0) == 0, opName,
           "a fused activation is not supported");
  }

  // Checks one operator against what is supported and appends it to the model. The output shape is
  // worked out from the inputs and compared with the one in the file. DEQUANTIZE is the exception:
  // it is carried out here.
  void ReadOperator(const Table& t, std::uint32_t number) {
    const std::uint32_t opcodeIndex = t.Scalar<std::uint32_t>(0, 0);
    if (opcodeIndex >= opCodes.size())
      Refuse("operator " + std::to_string(number) + " has no code");
    const int code = opCodes[opcodeIndex];
    const std::vector<int> ins = t.Ints(1);
    const std::vector<int> outs = t.Ints(2);
    if (outs.size() != 1) Refuse("operator " + std::to_string(number) + " must make one tensor");
    const auto needInputs = [&](std::size_t n, const char* name) {
      Expect(ins.size() == n, name, "wrong number of inputs");
    };

    Operator op;
    // This keeps the file's order, so for convolutions entry 1 is the kernel and entry 2 the bias;
    // MultiplyAdds relies on it.
    op.inputs = ins;
    switch (code) {
      case kDequantize: {
        needInputs(1, "DEQUANTIZE");
        const RawTensor& from = RawAt(ins[0]);
        RawAt(outs[0]);
        Expect(from.type == kFloat16 && from.bytes, "DEQUANTIZE",
               "only constant half floats are supported");
        Expect(kind[static_cast<std::size_t>(outs[0])] == Kind::Unknown, "DEQUANTIZE",
               "its output is taken");
        const std::size_t n = ElementCount(from);
        Expect(from.byteCount == n * 2, "DEQUANTIZE", "the data has the wrong size");
        std::vector<float> values(n);
        for (std::size_t k = 0; k < n; ++k) {
          std::uint16_t h;
          std::memcpy(&h, from.bytes + 2 * k, 2);
          values[k] = HalfToFloat(h);
        }
        SetConstant(outs[0], from.dims, std::move(values));
        return;  // folded into a constant, no operator left
      }
      case kConv2D:
      case kDepthwiseConv2D: {
        const bool depthwise = code == kDepthwiseConv2D;
        const char* name = depthwise ? "DEPTHWISE_CONV_2D" : "CONV_2D";
        needInputs(3, name);
        Expect(t.HasTable(4), name, "options missing");
        const Table o = t.SubTable(4);
        const Tensor& in = Input(ins[0]);
        const RawTensor& w = RawAt(ins[1]);
        Expect(w.dims.size() == 4, name, "the kernel is not 4-dimensional");
        // A CONV_2D kernel is laid out as output channels, height, width, input channels. A
        // depthwise one has 1 in front and one filter per channel, so it makes as many channels as
        // it reads.
        const int outC = depthwise ? in.channels : w.dims[0];
        const int kh = w.dims[1];
        const int kw = w.dims[2];
        Weights(ins[1], depthwise ? std::vector<int>{1, kh, kw, in.channels}
                                  : std::vector<int>{outC, kh, kw, in.channels});
        Weights(ins[2], {outC});
        // The depthwise options hold the depth multiplier at field 3, which moves the fused
        // activation and the dilations one field on: 4 and 5 instead of 3 and 4.
        const int dilationField = depthwise ? 5 : 4;
        Expect(o.Scalar<std::int32_t>(dilationField, 1) == 1 &&
                   o.Scalar<std::int32_t>(dilationField + 1, 1) == 1,
               name, "dilation is not supported");
        if (depthwise)
          Expect(o.Scalar<std::int32_t>(3, 1) == 1, name, "depth multiplier must be 1");
        NoFusedActivation(o, depthwise ? 4 : 3, name);
        const int padding = o.Scalar<std::int8_t>(0, kPadSame);
        op.strideW = o.Scalar<std::int32_t>(1, 1);
        op.strideH = o.Scalar<std::int32_t>(2, 1);
        const auto [outH, padTop] = Pad(in.height, kh, op.strideH, padding, name);
        const auto [outW, padLeft] = Pad(in.width, kw, op.strideW, padding, name);
        op.padTop = padTop;
        op.padLeft = padLeft;
        op.kind = depthwise ? OpKind::DepthwiseConv2D : OpKind::Conv2D;
        Output(op, outs[0], outH, outW, outC);
        break;
      }
      case kRelu:
      case kHardSwish:
      case kLogistic: {
        needInputs(1, "activation");
        const Tensor& in = Input(ins[0]);
        op.kind = code == kRelu        ? OpKind::Relu
                  : code == kHardSwish ? OpKind::HardSwish
                                       : OpKind::Logistic;
        Output(op, outs[0], in.height, in.width, in.channels);
        break;
      }
      case kMean: {
        needInputs(2, "MEAN");
        const Tensor& in = Input(ins[0]);
        // Shapes run batch, height, width, channels, so axes 1 and 2 are the plane. Sorting
        // accepts them in either order; negative axes such as -2 are not translated and are
        // refused.
        std::vector<int> axes = Ints32(ins[1]);
        std::sort(axes.begin(), axes.end());
        Expect(axes == std::vector<int>{1, 2}, "MEAN", "only the mean over the plane is supported");
        op.kind = OpKind::Mean;
        op.inputs = {ins[0]};
        Output(op, outs[0], 1, 1, in.channels);
        break;
      }
      case kAveragePool2D: {
        needInputs(1, "AVERAGE_POOL_2D");
        Expect(t.HasTable(4), "AVERAGE_POOL_2D", "options missing");
        const Table o = t.SubTable(4);
        const Tensor& in = Input(ins[0]);
        NoFusedActivation(o, 5, "AVERAGE_POOL_2D");
        // A VALID window as large as the plane fits exactly once, so the result is 1 x 1 whatever
        // the stride, which is why the stride is not read.
        Expect(o.Scalar<std::int32_t>(3, 0) == in.width &&
                   o.Scalar<std::int32_t>(4, 0) == in.height &&
                   o.Scalar<std::int8_t>(0, kPadSame) == kPadValid,
               "AVERAGE_POOL_2D", "only a pool over the whole plane is supported");
        op.kind = OpKind::AveragePool;
        Output(op, outs[0], 1, 1, in.channels);
        break;
      }
      case kMul:
      case kAdd: {
        const char* name = code == kMul ? "MUL" : "ADD";
        needInputs(2, name);
        if (t.HasTable(4)) NoFusedActivation(t.SubTable(4), 0, name);
        const Tensor& a = Input(ins[0]);
        const Tensor& b = Input(ins[1]);
        const bool same = a.height == b.height && a.width == b.width && a.channels == b.channels;
        const auto plane = [](const Tensor& x) { return x.height == 1 && x.width == 1; };
        // MUL may scale each channel of a picture by one value: 1 x 1 x 16 with 32 x 32 x 16 gives
        // 32 x 32 x 16, in either order. ADD needs equal shapes.
        const bool broadcast = a.channels == b.channels && (plane(a) || plane(b));
        Expect(same || (code == kMul && broadcast), name, "the operands' shapes do not match");
        const Tensor& big = plane(a) ? b : a;
        op.kind = code == kMul ? OpKind::Mul : OpKind::Add;
        Output(op, outs[0], big.height, big.width, big.channels);
        break;
      }
      case kResizeBilinear: {
        needInputs(2, "RESIZE_BILINEAR");
        const Tensor& in = Input(ins[0]);
        const std::vector<int> size = Ints32(ins[1]);
        Expect(size.size() == 2 && size[0] == 2 * in.height && size[1] == 2 * in.width,
               "RESIZE_BILINEAR", "only an exact doubling is supported");
        Expect(t.HasTable(4), "RESIZE_BILINEAR", "options missing");
        const Table o = t.SubTable(4);
        Expect(o.Scalar<std::uint8_t>(2, 0) == 0 && o.Scalar<std::uint8_t>(3, 0) == 1,
               "RESIZE_BILINEAR", "only half-pixel centres without aligned corners are supported");
        op.kind = OpKind::ResizeBilinear;
        op.inputs = {ins[0]};
        Output(op, outs[0], 2 * in.height, 2 * in.width, in.channels);
        break;
      }
      case kCustom: {
        const std::string& custom = customNames[opcodeIndex];
        if (custom != kTransposeConvBias) Refuse("unknown custom operator \"" + custom + "\"");
        needInputs(3, kTransposeConvBias);
        const Vector options = t.Vec(5, 1);
        Expect(options.count == 12, kTransposeConvBias, "options are not 12 bytes");
        const std::uint8_t* b = t.File().Bytes(options.first, 12);
        std::int32_t fields[3];
        // Three 32-bit integers: the padding, then two strides. SAME is 1 here but 0 in
        // FlatPadding, hence the separate constant.
        std::memcpy(fields, b, 12);
        constexpr std::int32_t kCustomPadSame = 1;
        Expect(fields[0] == kCustomPadSame && fields[1] == 2 && fields[2] == 2, kTransposeConvBias,
               "only SAME padding with stride 2x2 is supported");
        const Tensor& in = Input(ins[0]);
        const RawTensor& w = RawAt(ins[1]);
        // A 2x2 kernel moved by 2 never overlaps itself, so each output position draws on a single
        // input position, and the output is exactly twice as high and wide.
        Expect(w.dims.size() == 4 && w.dims[1] == 2 && w.dims[2] == 2, kTransposeConvBias,
               "only a 2x2 kernel is supported");
        const int outC = w.dims[0];
        Weights(ins[1], {outC, 2, 2, in.channels});
        Weights(ins[2], {outC});
        op.kind = OpKind::TransposeConvBias;
        op.strideH = op.strideW = 2;
        Output(op, outs[0], 2 * in.height, 2 * in.width, outC);
        break;
      }
      default:
        Refuse("unknown operator code " + std::to_string(code));
    }
    model.ops.push_back(std::move(op));
  }

  enum class Kind { Unknown, Activation, Constant };
  const Flat& flat;
  Model model;
  std::vector<RawTensor> raw;
  std::vector<Kind> kind;
  std::vector<bool> made;  // activations made so far (and the input)
  std::vector<int> opCodes;
  std::vector<std::string> customNames;
};

}  // namespace

// Errors found while reading and a failed allocation come back as a text with ok left unset. The
// model is assigned only once Build has finished, so a refused file leaves no half-read model in
// the result. The bytes must stay valid for the length of the call.
ReadResult ReadTfliteModel(const std::uint8_t* bytes, std::size_t size) {
  ReadResult result;
  if (!bytes || size == 0) {
    result.error = "no model data";
    return result;
  }
  try {
    const Flat flat(bytes, size);
    result.model = ModelBuilder(flat).Build();
    result.ok = true;
  } catch (const Refused& refused) {
    result.error = refused.what();
  } catch (const std::bad_alloc&) {
    result.error = "out of memory while reading the model";
  }
  return result;
}

const char* OpName(OpKind kind) {
  switch (kind) {
    case OpKind::Conv2D:
      return "conv";
    case OpKind::DepthwiseConv2D:
      return "depthwise";
    case OpKind::Relu:
      return "relu";
    case OpKind::HardSwish:
      return "hard-swish";
    case OpKind::Logistic:
      return "logistic";
    case OpKind::Mean:
      return "mean";
    case OpKind::AveragePool:
      return "average-pool";
    case OpKind::Mul:
      return "mul";
    case OpKind::Add:
      return "add";
    case OpKind::ResizeBilinear:
      return "resize";
    case OpKind::TransposeConvBias:
      return "transpose-conv";
  }
  return "?";
}

// Estimates the cost of one run from the convolutions alone; biases and the other operators add
// nothing to the sum.
double Model::MultiplyAdds() const {
  double total = 0.0;
  for (const Operator& op : ops) {
    const Tensor& out = tensors[static_cast<std::size_t>(op.output)];
    const double pixels = static_cast<double>(out.Size());
    if (op.kind == OpKind::Conv2D || op.kind == OpKind::DepthwiseConv2D) {
      const Tensor& w = tensors[static_cast<std::size_t>(op.inputs[1])];
      // Each output value of a plain convolution sums over the kernel and all input channels, for
      // instance 3 * 3 * 16 = 144 products. A depthwise one sees only its own channel, so the same
      // kernel costs 9.
      const double perPixel = op.kind == OpKind::Conv2D
                                  ? static_cast<double>(w.dims[1] * w.dims[2] * w.dims[3])
                                  : static_cast<double>(w.dims[1] * w.dims[2]);
      total += pixels * perPixel;
    } else if (op.kind == OpKind::TransposeConvBias) {
      const Tensor& in = tensors[static_cast<std::size_t>(op.inputs[0])];
      // With a 2x2 kernel and stride 2, one kernel position reaches each output value, which
      // leaves one product per input channel.
      total += pixels * static_cast<double>(in.channels);
    }
  }
  return total;
}

}  // namespace fx::net
