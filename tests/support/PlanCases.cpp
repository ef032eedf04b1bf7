#include "tests/support/PlanCases.h"

namespace netref {

using fx::net::Activation;
using fx::net::OpKind;
using fx::net::Pass;
using fx::net::PassKind;

namespace {

// Each network starts from an 8x8 picture unless it needs a larger plane; the Input pass
// gives 0..1, so a convolution with random weights and biases comes first wherever a rule
// needs values of both signs.

void ActivationsJoinTheirPass(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c = n.Relu(n.Conv(x, 8, 3));
  const int d = n.HardSwish(n.Depthwise(c, 5, 2));
  n.Logistic(n.TransposeConv(d, 1));
}

// The convolution's value before the relu is read too, so the relu cannot go into its pass.
void ActivationOfATensorReadTwice(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c1 = n.Conv(x, 8, 3);
  const int r = n.Relu(c1);
  const int c2 = n.Conv(c1, 8, 1);
  n.Conv(n.Add(r, c2), 1, 1);
}

// Conv, Add, Relu: the relu is of the sum, so it cannot go before the pass's residual add.
void ActivationAfterAResidualAdd(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c1 = n.Conv(x, 8, 3);
  const int c2 = n.Conv(c1, 8, 1);
  const int r = n.Relu(n.Add(c2, c1));
  n.Conv(r, 1, 1);
}

// Depthwise, HardSwish, Add: both in the depthwise pass, the activation first.
void ActivationBeforeAResidualAdd(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c1 = n.Conv(x, 8, 3);
  const int h = n.HardSwish(n.Depthwise(c1, 3));
  n.Conv(n.Add(c1, h), 1, 1);
}

// Two passes from the input added: the add goes into the second, which can read the first.
void ResidualIntoTheLaterOperand(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c1 = n.Conv(x, 8, 3);
  const int c2 = n.Conv(x, 8, 1);
  n.Conv(n.Add(c1, c2), 1, 1);
}

// The second add finds its operand's pass holding a residual already: it becomes a read.
void ResidualNoPassCanTake(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c1 = n.Conv(x, 8, 3);
  const int c2 = n.Conv(c1, 8, 1);
  const int a1 = n.Add(c2, c1);
  n.Conv(n.Add(a1, c1), 1, 1);
}

void SqueezeAndExcite(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c = n.HardSwish(n.Conv(x, 16, 3));
  const int e1 = n.Relu(n.Conv(n.Mean(c), 8, 1));
  const int e2 = n.Logistic(n.Conv(e1, 16, 1));
  n.Conv(n.Mul(c, e2), 1, 1);
}

// 20x20 is more than one pass should average: 8x8 blocks first (the last ones short), then
// the blocks in the excite pass. The scale on the left of the product this time.
void SqueezeAndExciteOnALargePlane(NetBuilder& n) {
  const int x = n.Input(20, 20, 3);
  const int c = n.Relu(n.Conv(x, 8, 3));
  const int e1 = n.Relu(n.Conv(n.Mean(c, OpKind::AveragePool), 4, 1));
  const int e2 = n.Logistic(n.Conv(e1, 8, 1));
  n.Conv(n.Mul(e2, c), 1, 1);
}

// A mean read by something else than a 1x1 convolution has a pass, which takes the activation.
void MeanReadByAnActivation(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c = n.Conv(x, 8, 3);
  const int s = n.Logistic(n.Mean(c));
  n.Conv(n.Mul(c, s), 1, 1);
}

// 16x16 texels of 32 channels are too many reads for every fragment of the 1x1 convolution:
// the mean gets a pass, and the two layers still share one.
void MeanTooCostlyToFold(NetBuilder& n) {
  const int x = n.Input(16, 16, 3);
  const int c = n.Conv(x, 32, 3);
  const int e1 = n.Relu(n.Conv(n.Mean(c), 8, 1));
  const int e2 = n.Logistic(n.Conv(e1, 32, 1));
  n.Conv(n.Mul(c, e2), 1, 1);
}

// The first layer's output is read by the second and by an add: the two stay apart.
void ExciteLayersApart(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c = n.Conv(x, 8, 3);
  const int e1 = n.Relu(n.Conv(n.Mean(c), 8, 1));
  const int e2 = n.Conv(e1, 8, 1);
  const int s = n.Logistic(n.Add(e1, e2));
  n.Conv(n.Mul(c, s), 1, 1);
}

// Convolutions other than a 1x1 read the upsampled tensor through the upsampling (of two
// columns of groups, which must not blend into each other).
void UpsampledReadIntoConvolutions(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int low = n.Relu(n.Conv(x, 20, 3, 2));
  const int up = n.Resize(low);
  const int d = n.Relu(n.Depthwise(up, 3));
  const int c = n.Conv(up, 20, 3);
  n.Conv(n.Add(d, c), 1, 1);
}

// A 1x1 convolution of the upsampled tensor runs at the low resolution; the relu after it
// cannot (it does not commute with the upsampling) and reads it upsampled.
void PointwiseBeforeTheUpsampling(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int low = n.Conv(x, 8, 3, 2);
  const int r = n.Relu(n.Conv(n.Resize(low), 4, 1));
  n.Conv(r, 1, 1);
}

// Upsampled plus a tensor at the full resolution: a 1x1 convolution of that stays there.
void UpsampledPlusFullConvolvedFull(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int skip = n.Conv(x, 4, 3);
  const int low = n.Conv(x, 4, 3, 2);
  n.Conv(n.Add(n.Resize(low), skip), 1, 1);
}

// The sum of two upsampled tensors, convolved: at the low resolution too, and the output, a
// read, gets a pass of its own.
void UpsampledSumConvolvedLow(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int a = n.Conv(x, 4, 3, 2);
  const int b = n.Conv(x, 4, 1, 2);
  n.Conv(n.Add(n.Resize(a), n.Resize(b)), 1, 1);
}

// The decoder's pattern: a skip plus the upsampled lower level, averaged for a squeeze and
// excite, whose scale multiplies the skip before the upsampled level is added again.
void SkipPlusUpsampled(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int skip = n.Conv(x, 8, 3);
  const int up = n.Resize(n.Conv(skip, 8, 3, 2));
  const int sum = n.Add(up, skip);
  const int e1 = n.Relu(n.Conv(n.Mean(sum), 4, 1));
  const int e2 = n.Logistic(n.Conv(e1, 8, 1));
  const int mixed = n.Add(n.Mul(skip, e2), up);
  n.Conv(n.Relu(n.Conv(mixed, 8, 1)), 1, 1);
}

// A read is upsampled once: the second doubling stores the first.
void ResizeOfAResizedRead(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int low = n.Conv(n.Conv(x, 4, 3, 2), 4, 3, 2);
  n.Conv(n.Resize(n.Resize(low)), 1, 3);
}

// An add of two scaled reads: one of them is stored so the other can take it as its addend.
void SumOfTwoScaledReads(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int c1 = n.Conv(x, 8, 3);
  const int s1 = n.Mul(c1, n.Logistic(n.Mean(c1)));
  const int c2 = n.Conv(x, 8, 1);
  const int s2 = n.Mul(c2, n.Logistic(n.Mean(c2)));
  n.Conv(n.Add(s1, s2), 1, 1);
}

// Buffers of more than four groups: several columns, spread 64 texels apart on an 8x8 plane.
void ManyChannels(NetBuilder& n) {
  const int x = n.Input(8, 8, 3);
  const int wide = n.Relu(n.Conv(x, 40, 3));
  const int d = n.HardSwish(n.Depthwise(wide, 3));
  const int c = n.Conv(d, 20, 1);
  const int e1 = n.Relu(n.Conv(n.Mean(c), 8, 1));
  const int e2 = n.Logistic(n.Conv(e1, 20, 1));
  n.Conv(n.Mul(c, e2), 1, 1);
}

std::string SourceText(const fx::net::Source& s) {
  return (s.up ? "up b" : "b") + std::to_string(s.buffer);
}

std::string ReadText(const fx::net::Read& r) {
  std::string text = SourceText(r.a);
  if (r.scale >= 0) text += "*b" + std::to_string(r.scale);
  if (r.b.buffer >= 0) text += " + " + SourceText(r.b);
  return text;
}

const char* ActivationText(Activation a) {
  switch (a) {
    case Activation::None:
      return "";
    case Activation::Relu:
      return "relu";
    case Activation::HardSwish:
      return "hard-swish";
    case Activation::Logistic:
      return "logistic";
  }
  return "?";
}

std::string KernelText(const Pass& p) {
  std::string text = " " + std::to_string(p.kernelH) + "x" + std::to_string(p.kernelW);
  if (p.strideH > 1 || p.strideW > 1)
    text += p.strideH == p.strideW
                ? "/" + std::to_string(p.strideH)
                : "/" + std::to_string(p.strideH) + "x" + std::to_string(p.strideW);
  return text;
}

std::string KindText(const Pass& p) {
  switch (p.kind) {
    case PassKind::Input:
      return "input";
    case PassKind::Conv:
      return "conv" + KernelText(p);
    case PassKind::Depthwise:
      return "depthwise" + KernelText(p);
    case PassKind::TransposeConv:
      return "transpose" + KernelText(p);
    case PassKind::Mean:
      if (p.windowH == p.inHeight && p.windowW == p.inWidth) return "mean";
      return "mean " + std::to_string(p.windowH) + "x" + std::to_string(p.windowW);
    case PassKind::Excite:
      return "excite";
    case PassKind::Apply:
      return "apply";
  }
  return "?";
}

}  // namespace

const std::vector<PlanCase>& PlanCases() {
  static const std::vector<PlanCase> cases = {
      {"activations_join_the_pass_before_them",
       ActivationsJoinTheirPass,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0) relu",
        "b2 4x4x8 = depthwise 5x5/2(b1) hard-swish", "b3 8x8x1 = transpose 2x2/2(b2) logistic"}},
      {"activation_of_a_tensor_read_twice_is_a_pass",
       ActivationOfATensorReadTwice,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 8x8x8 = apply(b1) relu",
        "b3 8x8x8 = conv 1x1(b1) +b2", "b4 8x8x1 = conv 1x1(b3)"}},
      {"activation_after_a_residual_add_is_a_pass",
       ActivationAfterAResidualAdd,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 8x8x8 = conv 1x1(b1) +b1",
        "b3 8x8x8 = apply(b2) relu", "b4 8x8x1 = conv 1x1(b3)"}},
      {"activation_before_a_residual_add_shares_its_pass",
       ActivationBeforeAResidualAdd,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)",
        "b2 8x8x8 = depthwise 3x3(b1) hard-swish +b1", "b3 8x8x1 = conv 1x1(b2)"}},
      {"residual_add_goes_into_its_later_operand",
       ResidualIntoTheLaterOperand,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 8x8x8 = conv 1x1(b0) +b1",
        "b3 8x8x1 = conv 1x1(b2)"}},
      {"residual_add_no_pass_can_take_is_a_read",
       ResidualNoPassCanTake,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 8x8x8 = conv 1x1(b1) +b1",
        "b3 8x8x1 = conv 1x1(b2 + b1)"}},
      {"squeeze_and_excite_is_one_pass_and_a_scaled_read",
       SqueezeAndExcite,
       {"b0 8x8x3 = input", "b1 8x8x16 = conv 3x3(b0) hard-swish",
        "b2 1x1x16 = excite(mean b1) [8 relu] logistic", "b3 8x8x1 = conv 1x1(b1*b2)"}},
      {"large_plane_is_averaged_in_blocks_first",
       SqueezeAndExciteOnALargePlane,
       {"b0 20x20x3 = input", "b1 20x20x8 = conv 3x3(b0) relu", "b2 3x3x8 = mean 8x8(b1)",
        "b3 1x1x8 = excite(mean b2) [4 relu] logistic", "b4 20x20x1 = conv 1x1(b1*b3)"}},
      {"mean_read_by_an_activation_is_a_pass",
       MeanReadByAnActivation,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 1x1x8 = mean(b1) logistic",
        "b3 8x8x1 = conv 1x1(b1*b2)"}},
      {"mean_too_costly_to_fold_is_a_pass",
       MeanTooCostlyToFold,
       {"b0 16x16x3 = input", "b1 16x16x32 = conv 3x3(b0)", "b2 1x1x32 = mean(b1)",
        "b3 1x1x32 = excite(b2) [8 relu] logistic", "b4 16x16x1 = conv 1x1(b1*b3)"}},
      {"excite_layers_stay_apart_when_the_first_is_read_twice",
       ExciteLayersApart,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 1x1x8 = conv 1x1(mean b1) relu",
        "b3 1x1x8 = conv 1x1(b2) +b2", "b4 1x1x8 = apply(b3) logistic",
        "b5 8x8x1 = conv 1x1(b1*b4)"}},
      {"upsampled_read_feeds_convolutions",
       UpsampledReadIntoConvolutions,
       {"b0 8x8x3 = input", "b1 4x4x20 = conv 3x3/2(b0) relu",
        "b2 8x8x20 = depthwise 3x3(up b1) relu", "b3 8x8x20 = conv 3x3(up b1) +b2",
        "b4 8x8x1 = conv 1x1(b3)"}},
      {"pointwise_convolution_runs_before_the_upsampling",
       PointwiseBeforeTheUpsampling,
       {"b0 8x8x3 = input", "b1 4x4x8 = conv 3x3/2(b0)", "b2 4x4x4 = conv 1x1(b1)",
        "b3 8x8x4 = apply(up b2) relu", "b4 8x8x1 = conv 1x1(b3)"}},
      {"upsampled_plus_full_resolution_is_convolved_full",
       UpsampledPlusFullConvolvedFull,
       {"b0 8x8x3 = input", "b1 8x8x4 = conv 3x3(b0)", "b2 4x4x4 = conv 3x3/2(b0)",
        "b3 8x8x1 = conv 1x1(up b2 + b1)"}},
      {"upsampled_sum_is_convolved_low_and_applied",
       UpsampledSumConvolvedLow,
       {"b0 8x8x3 = input", "b1 4x4x4 = conv 3x3/2(b0)", "b2 4x4x4 = conv 1x1/2(b0)",
        "b3 4x4x1 = conv 1x1(b1 + b2)", "b4 8x8x1 = apply(up b3)"}},
      {"skip_plus_upsampled_is_one_read",
       SkipPlusUpsampled,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 4x4x8 = conv 3x3/2(b1)",
        "b3 1x1x8 = excite(mean up b2 + b1) [4 relu] logistic",
        "b4 8x8x8 = conv 1x1(b1*b3 + up b2) relu", "b5 8x8x1 = conv 1x1(b4)"}},
      {"resize_of_a_resized_read_stores_the_first",
       ResizeOfAResizedRead,
       {"b0 8x8x3 = input", "b1 4x4x4 = conv 3x3/2(b0)", "b2 2x2x4 = conv 3x3/2(b1)",
        "b3 4x4x4 = apply(up b2)", "b4 8x8x1 = conv 3x3(up b3)"}},
      {"sum_of_two_scaled_reads_stores_one",
       SumOfTwoScaledReads,
       {"b0 8x8x3 = input", "b1 8x8x8 = conv 3x3(b0)", "b2 1x1x8 = mean(b1) logistic",
        "b3 8x8x8 = conv 1x1(b0)", "b4 1x1x8 = mean(b3) logistic", "b5 8x8x8 = apply(b3*b4)",
        "b6 8x8x1 = conv 1x1(b1*b2 + b5)"}},
      {"many_channels_fill_columns",
       ManyChannels,
       {"b0 8x8x3 = input", "b1 8x8x40 = conv 3x3(b0) relu",
        "b2 8x8x40 = depthwise 3x3(b1) hard-swish", "b3 8x8x20 = conv 1x1(b2)",
        "b4 1x1x20 = excite(mean b3) [8 relu] logistic", "b5 8x8x1 = conv 1x1(b3*b4)"}},
  };
  return cases;
}

fx::net::Model BuildCase(const PlanCase& c) {
  NetBuilder net(20240611);
  c.build(net);
  return std::move(net.model);
}

std::vector<std::string> PlanStructure(const fx::net::Plan& plan) {
  std::vector<std::string> lines;
  for (const Pass& p : plan.passes) {
    const fx::net::Buffer& out = plan.buffers[static_cast<std::size_t>(p.output)];
    std::string line = "b" + std::to_string(p.output) + " " + std::to_string(out.height) + "x" +
                       std::to_string(out.width) + "x" + std::to_string(out.channels) + " = " +
                       KindText(p);
    if (p.kind != PassKind::Input)
      line += "(" + (p.meanIn ? "mean " : std::string()) + ReadText(p.in) + ")";
    if (p.kind == PassKind::Excite)
      line +=
          " [" + std::to_string(p.hiddenChannels) + " " + ActivationText(p.hiddenActivation) + "]";
    if (p.activation != Activation::None) line += std::string(" ") + ActivationText(p.activation);
    if (p.residual >= 0) line += " +b" + std::to_string(p.residual);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace netref
