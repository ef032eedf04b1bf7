// Input stabilisation on a real GL context: the filtered copy of the input against a CPU
// evaluation of its formula from the copy of the previous frame, the rate Edge_Smooth and
// the frame rate give it, its cold frames, when it runs at all, and its size.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/CaseName.h"
#include "tests/support/FieldReference.h"
#include "tests/support/Rig.h"

namespace {

using fieldref::Byte;
using fieldref::Centre;
using fieldref::ChannelNear;
using fieldref::Grid;
using fieldref::Paint;
using fieldref::Rgba8;
using fieldref::Vec4;
using testgpu::Rig;

// The stabilised copy, texel by texel over the whole allocation: alpha moves towards the
// input's by at least amin, at once for changes above 0.45; colour is the input's where it
// is visible (alpha above 0.02), else the previous copy's, else black. Cold, alpha is the
// input's.
Grid Stabilise(const Grid& input, const Grid& previous, float amin, bool warm) {
  Grid out(input.width, input.height);
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      const float u = Centre(x, input.width);
      const float v = Centre(y, input.height);
      const Vec4 c = input.Sample(u, v);
      const Vec4 p = previous.Sample(u, v);
      const float k =
          std::clamp(amin + fieldref::Smoothstep(0.1f, 0.45f, std::fabs(c[3] - p[3])), 0.0f, 1.0f);
      const float a = warm ? p[3] + (c[3] - p[3]) * k : c[3];
      Vec4 colour{};
      if (c[3] > 0.02f)
        colour = {c[0] / c[3], c[1] / c[3], c[2] / c[3], 0.0f};
      else if (p[3] > 0.001f)
        colour = {p[0] / p[3], p[1] / p[3], p[2] / p[3], 0.0f};
      for (int channel = 0; channel < 3; ++channel) out.At(x, y, channel) = colour[channel] * a;
      out.At(x, y, 3) = a;
    }
  }
  return out;
}

// Bands of a 200 × 60 picture, each showing one kind of alpha change from frame 4 on.
constexpr int kWidth = 200;
constexpr int kHeight = 60;
constexpr int kStatic = 20;   // x of a band that never changes
constexpr int kWobble = 60;   // alpha 0.5 ± 0.05, alternating every frame
constexpr int kStep = 100;    // alpha 0 → 1 (a person entering)
constexpr int kVanish = 140;  // green at 0.6 → red at 4/255 or 8/255 (either side of 0.02)
constexpr int kNudge = 180;   // 0.4 → 0.498 (below the fast threshold) → 0.75 (part way)

Rgba8 Straight(float r, float g, float b, float a) {
  return Rgba8{Byte(r * a), Byte(g * a), Byte(b * a), Byte(a)};
}

testgpu::Image Bands(int frame) {
  return Paint(kWidth, kHeight, [=](int x, int y) {
    if (x < 40) return Straight(0.2f, 0.3f, 0.9f, 1.0f);
    if (x < 80) return Straight(0.9f, 0.5f, 0.1f, frame % 2 == 0 ? 0.55f : 0.45f);
    if (x < 120) return frame >= 4 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 0};
    if (x < 160) {
      if (frame < 4) return Straight(0.1f, 0.8f, 0.2f, 0.6f);
      // Red at 4/255 below the top half: all but vanished; at 8/255 above: still visible.
      return y < kHeight / 2 ? Rgba8{4, 0, 0, 4} : Rgba8{8, 0, 0, 8};
    }
    return Straight(0.7f, 0.7f, 0.7f, frame >= 6 ? 0.75f : frame >= 4 ? 0.498f : 0.4f);
  });
}

class InputStabTest : public testgpu::GpuTest {};

// ---------------------------------------------------------------------------------------
// The copy against its formula.

struct RateCase {
  const char* name;
  float edgeSmooth;
  double step;       // host time per frame
  float motionMode;  // 1 wants the reveal, which runs the stabilisation even at Edge_Smooth 0
  float amin;        // 1 − (0.9 × Edge_Smooth)^(60 × step)
};

class StabilisationRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(StabilisationRateTest, FollowsItsFormulaFromThePreviousCopy) {
  const RateCase& c = GetParam();
  Rig rig(480, 16);
  rig.Set("Edge_Smooth", c.edgeSmooth);
  rig.Set("Motion_Mode", c.motionMode);
  const fx::InputStage& stage = rig.Input();
  for (int frame = 1; frame <= 7; ++frame) {
    // The picture sits in a larger allocation; the copy covers all of it.
    const Grid input = fieldref::UploadedTexels(Bands(frame), 256, 64);
    const Grid previous =
        stage.gpu.inputPair.Exists() ? fieldref::Read(stage.gpu.inputPair.Newest()) : Grid(256, 64);
    rig.Show(Bands(frame), 256, 64);
    rig.Frame(c.step);
    ASSERT_TRUE(stage.gpu.inputPair.Exists());
    const Grid copy = fieldref::Read(stage.gpu.inputPair.Newest());
    // The first two frames run cold; from the third on, every frame step so far was c.step.
    const bool warm = frame >= 3;
    const Grid expected = Stabilise(input, previous, c.amin, warm);
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_TRUE(ChannelNear(copy, expected, channel, fieldref::Unorm8())) << "frame " << frame;

    const int y = kHeight / 2;
    if (frame == 4) {
      // A person entering shows at once; one who all but vanished keeps the previous colour
      // (green) under the new alpha, one still visible shows its own (red).
      EXPECT_EQ(copy.At(kStep, y, 3), 1.0f);
      EXPECT_EQ(copy.At(kVanish, 10, 0), 0.0f);
      EXPECT_GT(copy.At(kVanish, 10, 1), 0.0f);
      EXPECT_GT(copy.At(kVanish, 50, 0), 0.0f);
      EXPECT_EQ(copy.At(kVanish, 50, 1), 0.0f);
    }
    if (warm) {
      // The wobble moves the copy by amin of the difference per frame (within an 8-bit step
      // of the previous copy and of the result).
      const float moved = copy.At(kWobble, y, 3) - previous.At(kWobble, y, 3);
      const float wanted = input.At(kWobble, y, 3) - previous.At(kWobble, y, 3);
      EXPECT_NEAR(moved, c.amin * wanted, 1.5f / 255.0f) << "frame " << frame;
    }
    EXPECT_EQ(copy.At(kStatic, y, 3), 1.0f);
  }
}

// amin: 0.28 at Edge_Smooth 0.8 and 60 fps (1 − 0.72); 0.4816 at 30 fps (1 − 0.72²); 0.1 at
// Edge_Smooth 1 (the slowest); 1 at Edge_Smooth 0, where only the reveal runs the copy.
INSTANTIATE_TEST_SUITE_P(
    Rates, StabilisationRateTest,
    testing::Values(RateCase{"edge_smooth_0_8_at_60fps", 0.8f, 1 / 60.0, 0, 0.28f},
                    RateCase{"edge_smooth_0_8_at_30fps", 0.8f, 1 / 30.0, 0, 0.4816f},
                    RateCase{"edge_smooth_1_at_60fps", 1.0f, 1 / 60.0, 0, 0.1f},
                    RateCase{"edge_smooth_0_with_reveal", 0.0f, 1 / 60.0, 1, 1.0f}),
    CaseName());

// ---------------------------------------------------------------------------------------
// Cold frames.

TEST_F(InputStabTest, RunsColdForTwoFramesAfterCreationAndAfterTheInputSizeChanges) {
  Rig rig(480, 16);
  rig.Set("Edge_Smooth", 0.8f);
  const fx::InputStage& stage = rig.Input();
  int frame = 0;
  // Cold the copy's alpha is the input's; warm the wobble is damped.
  auto expectCold = [&](bool cold, int hardwareWidth) {
    const testgpu::Image picture = Bands(++frame);
    rig.Show(picture, hardwareWidth, 64);
    rig.Frame();
    const Grid copy = fieldref::Read(stage.gpu.inputPair.Newest());
    const Grid input = fieldref::UploadedTexels(picture, hardwareWidth, 64);
    const float error = std::fabs(copy.At(kWobble, 30, 3) - input.At(kWobble, 30, 3));
    if (cold)
      EXPECT_LE(error, fieldref::kUnorm8Tolerance) << "frame " << frame;
    else
      EXPECT_GT(error, 0.01f) << "frame " << frame;
  };
  expectCold(true, 256);
  EXPECT_EQ(stage.inputWarm.Count(), 1);
  expectCold(true, 256);
  EXPECT_EQ(stage.inputWarm.Count(), 0);
  expectCold(false, 256);
  expectCold(false, 256);

  // A new allocation makes a new pair at its size, cold again.
  expectCold(true, 320);
  EXPECT_EQ(stage.gpu.inputPair.Newest().Width(), 320);
  EXPECT_EQ(stage.inputWarm.Count(), 1);
  expectCold(true, 320);
  expectCold(false, 320);
}

// ---------------------------------------------------------------------------------------
// When the copy is made.

struct RunCase {
  const char* name;
  float scope;  // 0 Full Frame, 1 Person
  float edgeSmooth;
  float motionMode;  // 1 wants the reveal ...
  float motion;      // ... unless Motion is 0
  bool runs;
};

class StabilisationRunsTest : public testing::TestWithParam<RunCase> {};

TEST_P(StabilisationRunsTest, RunsForAPersonWithSmoothingOrForTheReveal) {
  const RunCase& c = GetParam();
  Rig rig(480, 16);
  rig.Set("Scope", c.scope);
  rig.Set("Edge_Smooth", c.edgeSmooth);
  rig.Set("Motion_Mode", c.motionMode);
  rig.Set("Motion", c.motion);
  for (int frame = 1; frame <= 3; ++frame) {
    rig.Show(Bands(frame));
    rig.Frame();
  }
  EXPECT_EQ(rig.Input().stabLive, c.runs);
  EXPECT_EQ(rig.Input().gpu.inputPair.Exists(), c.runs);
  // The mask smoothing runs whatever the input stage does.
  EXPECT_EQ(rig.Effect().Unit<fx::MaskField>().maskWarm.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, StabilisationRunsTest,
    testing::Values(RunCase{"person_smoothing", 1, 0.8f, 0, 1, true},
                    RunCase{"person_without_smoothing", 1, 0.0f, 0, 1, false},
                    RunCase{"person_without_smoothing_with_reveal", 1, 0.0f, 1, 1, true},
                    RunCase{"full_frame_smoothing", 0, 0.8f, 0, 1, false},
                    RunCase{"full_frame_with_reveal", 0, 0.8f, 1, 1, true},
                    RunCase{"full_frame_reveal_at_motion_0", 0, 0.8f, 1, 0, false}),
    CaseName());

TEST_F(InputStabTest, StoppingKeepsThePairAndRestartingRunsCold) {
  Rig rig(480, 16);
  rig.Set("Edge_Smooth", 0.8f);
  const fx::InputStage& stage = rig.Input();
  for (int frame = 1; frame <= 3; ++frame) {
    rig.Show(Bands(frame));
    rig.Frame();
  }
  ASSERT_EQ(stage.inputWarm.Count(), 0);
  rig.Set("Edge_Smooth", 0.0f);
  rig.Frame();
  EXPECT_FALSE(stage.stabLive);
  EXPECT_TRUE(stage.gpu.inputPair.Exists());
  rig.Set("Edge_Smooth", 0.8f);
  rig.Show(Bands(4));
  rig.Frame();
  EXPECT_TRUE(stage.stabLive);
  EXPECT_EQ(stage.inputWarm.Count(), 1);
  // Cold: the wobble band shows the input's alpha, not a blend with the stale copy.
  const Grid copy = fieldref::Read(stage.gpu.inputPair.Newest());
  EXPECT_NEAR(copy.At(kWobble, 30, 3), 0.55f, fieldref::kUnorm8Tolerance);
}

// ---------------------------------------------------------------------------------------
// Size of the copy.

TEST_F(InputStabTest, ScaledOutputSqueezesTheWholeAllocationIntoTheInternalSize) {
  // A 256 × 144 output at Render_Scale 50% draws at 128 × 72; the copy of a 200 × 100
  // picture in a 256 × 128 allocation is capped to that and still holds the allocation
  // whole, so maxUV keeps addressing the picture.
  Rig rig(256, 144, 256, 144);
  rig.Set("Render_Scale", 3.0f);
  rig.Set("Edge_Smooth", 0.8f);
  const testgpu::Image picture = Paint(200, 100, [](int x, int) {
    return x < 100 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 0};
  });
  rig.Show(picture, 256, 128);
  for (int frame = 0; frame < 3; ++frame) rig.Frame();
  const fx::InputStage& stage = rig.Input();
  EXPECT_EQ(stage.gpu.inputPair.Newest().Width(), 128);
  EXPECT_EQ(stage.gpu.inputPair.Newest().Height(), 72);
  // The left half of the picture is opaque: so is the left half of the field.
  const Grid field = fieldref::BlurredMaskField(rig.Effect().Unit<fx::MaskField>());
  const int y = rig.FieldHeight() / 2;
  EXPECT_GT(field.At(200, y, 0), 0.99f);
  EXPECT_LT(field.At(280, y, 0), 0.01f);
  EXPECT_NEAR(field.At(239, y, 0) + field.At(240, y, 0), 1.0f, 0.1f);
}

}  // namespace
