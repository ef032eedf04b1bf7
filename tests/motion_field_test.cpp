// The motion field and the reveal history on a real GL context: each against a CPU
// evaluation of its formula from the state it read, their thresholds, cold frames and
// restarts, and their trails over time (decay to nothing, no trail at Motion_Decay 0, the
// same trail at 30 and 60 frames per second).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/CaseName.h"
#include "tests/support/FieldReference.h"
#include "tests/support/Rig.h"

namespace {

using fieldref::Byte;
using fieldref::Centre;
using fieldref::ChannelBetween;
using fieldref::ChannelNear;
using fieldref::Grid;
using fieldref::Paint;
using fieldref::Rgba8;
using fieldref::Vec4;
using testgpu::Rig;

using fieldref::kFieldTexelX;
using fieldref::kFieldWidth;

float MotionThreshold(float sens) {
  return 0.14f + (0.012f - 0.14f) * sens;
}

// Trail kept per frame: Motion_Decay (clamped to 0..0.999) per 1/60 s.
float Decay(float motionDecay, double step) {
  const double d = std::clamp(double{motionDecay}, 0.0, 0.999);
  return static_cast<float>(std::pow(d, 60.0 * step));
}

// The motion field: luma of the input (premultiplied, four taps a quarter field texel apart)
// against the previous frame's, and a trail that diffuses into its four neighbours while it
// fades. The input is RGBA8, so the field is bracketed by the filter's precision.
struct Bracket {
  Grid low;
  Grid high;
};

Bracket MotionField(const Grid& input, float maxU, float maxV, const Grid& previous, float sens,
                    float decay, bool warm) {
  const int height = previous.height;
  Bracket out{Grid(kFieldWidth, height), Grid(kFieldWidth, height)};
  const float ex = kFieldTexelX;
  const float ey = 1.0f / static_cast<float>(height);
  const float taps[4][2] = {
      {-ex / 4, -ey / 4}, {ex / 4, -ey / 4}, {-ex / 4, ey / 4}, {ex / 4, ey / 4}};
  const float thr = MotionThreshold(sens);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < kFieldWidth; ++x) {
      const float u = Centre(x, kFieldWidth);
      const float v = Centre(y, height);
      float luma[2] = {0.0f, 0.0f};
      for (const auto& tap : taps) {
        const Grid::Bounds c =
            input.SampleUnorm8(fieldref::InputCoord(u + tap[0], maxU, input.width),
                               fieldref::InputCoord(v + tap[1], maxV, input.height));
        luma[0] += 0.25f * fieldref::Luma(c.low);
        luma[1] += 0.25f * fieldref::Luma(c.high);
      }
      const Vec4 p = previous.Sample(u, v);
      // |Lc − p.b| over the bracket of Lc.
      const float d0 = luma[0] - p[2];
      const float d1 = luma[1] - p[2];
      const float changeLow =
          d0 <= 0.0f && d1 >= 0.0f ? 0.0f : std::min(std::fabs(d0), std::fabs(d1));
      const float changeHigh = std::max(std::fabs(d0), std::fabs(d1));
      const float w = warm ? 1.0f : 0.0f;
      const float rawLow = fieldref::Smoothstep(thr, 2.5f * thr + 0.02f, changeLow) * w;
      const float rawHigh = fieldref::Smoothstep(thr, 2.5f * thr + 0.02f, changeHigh) * w;
      const float nb = 0.25f * (previous.Sample(u + ex, v)[0] + previous.Sample(u - ex, v)[0] +
                                previous.Sample(u, v + ey)[0] + previous.Sample(u, v - ey)[0]);
      const float trail = (0.5f * p[0] + 0.5f * nb) * decay;
      const float low[4] = {std::max(rawLow, trail), rawLow, luma[0], 1.0f};
      const float high[4] = {std::max(rawHigh, trail), rawHigh, luma[1], 1.0f};
      for (int k = 0; k < 4; ++k) {
        out.low.At(x, y, k) = low[k];
        out.high.At(x, y, k) = high[k];
      }
    }
  }
  return out;
}

// The reveal history at the input pair's size: a texel counts as changed when its luma or
// 0.8 × its alpha moved by at least thr between the previous and the current copy; raw
// motion needs three of the nine texels around, fully five; the trail spreads by two texels
// while it fades.
Grid Reveal(const Grid& current, const Grid& previous, const Grid& history, float thr, float decay,
            bool warm) {
  Grid out(current.width, current.height);
  const float tx = 1.0f / static_cast<float>(current.width);
  const float ty = 1.0f / static_cast<float>(current.height);
  for (int y = 0; y < current.height; ++y) {
    for (int x = 0; x < current.width; ++x) {
      const float u = Centre(x, current.width);
      const float v = Centre(y, current.height);
      float n = 0.0f;
      for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
          const float pu = u + static_cast<float>(i) * tx;
          const float pv = v + static_cast<float>(j) * ty;
          const Vec4 c = current.Sample(pu, pv);
          const Vec4 q = previous.Sample(pu, pv);
          const float change = std::max(std::fabs(fieldref::Luma(c) - fieldref::Luma(q)),
                                        0.8f * std::fabs(c[3] - q[3]));
          n += change >= thr ? 1.0f : 0.0f;
        }
      }
      const float raw = fieldref::Smoothstep(2.5f, 5.0f, n) * (warm ? 1.0f : 0.0f);
      const float hb =
          0.5f * history.Sample(u, v)[0] +
          0.125f * (history.Sample(u + 2 * tx, v)[0] + history.Sample(u - 2 * tx, v)[0] +
                    history.Sample(u, v + 2 * ty)[0] + history.Sample(u, v - 2 * ty)[0]);
      out.At(x, y, 0) = std::max(raw, hb * decay);
      out.At(x, y, 1) = raw;
      out.At(x, y, 3) = 1.0f;
    }
  }
  return out;
}

testing::AssertionResult FieldWithin(const Grid& field, const Bracket& expected, int channel) {
  return ChannelBetween(field, expected.low, expected.high, channel, fieldref::HalfFloat());
}

// A bright bar on a dark ground that moves `speed` texels per frame, in a picture of the
// given size whose colour varies along y so that luma differs across the bar too.
testgpu::Image MovingBar(int width, int height, int frame, float speed) {
  const float left = 20.0f + speed * static_cast<float>(frame);
  return Paint(width, height, [=](int x, int y) {
    const float fx = static_cast<float>(x);
    const float shade = 0.4f + 0.6f * static_cast<float>(y) / static_cast<float>(height);
    const float cover = std::clamp(std::min(fx + 1.0f - left, left + 30.0f - fx), 0.0f, 1.0f);
    const float luma = 0.1f + 0.8f * cover * shade;
    return Rgba8{Byte(luma), Byte(luma * 0.9f), Byte(luma * 0.8f), 255};
  });
}

class MotionFieldTest : public testgpu::GpuTest {};

// ---------------------------------------------------------------------------------------
// The motion field against its formula.

struct MotionCase {
  const char* name;
  std::function<testgpu::Image(int frame)> picture;
  int hardwareWidth;  // 0: the picture's own size
  int hardwareHeight;
  float sens;
  float motionDecay;
  double step;
};

class MotionFormulaTest : public testing::TestWithParam<MotionCase> {};

TEST_P(MotionFormulaTest, FollowsItsFormulaFromThePreviousField) {
  const MotionCase& c = GetParam();
  Rig rig(480, 48);
  // Full Frame without the reveal: no input stabilisation, the field reads the host's input.
  rig.Set("Scope", 0.0f);
  rig.Set("Motion_Sens", c.sens);
  rig.Set("Motion_Decay", c.motionDecay);
  double previousStep = 1.0 / 60.0;
  for (int frame = 1; frame <= 6; ++frame) {
    const fx::PingPongPair& pair = rig.Effect().Unit<fx::MotionField>().gpu.motionPair;
    // The pair is cleared when it is made.
    const Grid previous = frame == 1 ? Grid(kFieldWidth, 48) : fieldref::Read(pair.Newest());
    const testgpu::Image picture = c.picture(frame);
    rig.Show(picture, c.hardwareWidth, c.hardwareHeight);
    rig.Frame(c.step);
    ASSERT_FALSE(rig.Input().stabLive);
    const FFGLTextureStruct& tex = rig.Host().Input().Texture();
    const Bracket expected =
        MotionField(fieldref::UploadedTexels(picture, c.hardwareWidth, c.hardwareHeight),
                    static_cast<float>(tex.Width) / static_cast<float>(tex.HardwareWidth),
                    static_cast<float>(tex.Height) / static_cast<float>(tex.HardwareHeight),
                    previous, c.sens, Decay(c.motionDecay, previousStep), frame >= 3);
    const Grid field = fieldref::Read(pair.Newest());
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_TRUE(FieldWithin(field, expected, channel)) << "frame " << frame;
    previousStep = frame == 1 ? 1.0 / 60.0 : c.step;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MotionFormulaTest,
    testing::Values(MotionCase{"moving_bar", [](int f) { return MovingBar(700, 70, f, 9.0f); }, 0,
                               0, 0.6f, 0.92f, 1 / 60.0},
                    MotionCase{"moving_bar_in_larger_texture_at_30fps",
                               [](int f) { return MovingBar(700, 70, f, 9.0f); }, 768, 96, 0.6f,
                               0.92f, 1 / 30.0},
                    MotionCase{"slow_bar_insensitive",
                               [](int f) { return MovingBar(500, 60, f, 2.5f); }, 0, 0, 0.0f, 0.5f,
                               1 / 60.0},
                    // A luma ramp brightening a little more every frame, across the threshold.
                    MotionCase{"brightening_luma_ramp",
                               [](int f) {
                                 return Paint(600, 50, [=](int x, int) {
                                   const float gain = 0.02f * static_cast<float>(f * f);
                                   const float luma =
                                       static_cast<float>(x) / 599.0f * (0.3f + gain);
                                   return Rgba8{Byte(luma), Byte(luma), Byte(luma), 255};
                                 });
                               },
                               640, 64, 1.0f, 0.99f, 1 / 60.0}),
    CaseName());

// With the input stabilisation running, the field measures the stabilised copy: here its
// damped alpha, which scales the premultiplied luma.
TEST_F(MotionFieldTest, ReadsTheStabilisedInput) {
  Rig rig(480, 16);
  rig.Set("Edge_Smooth", 0.8f);
  auto wobble = [](int frame) {
    const uint8_t a = frame % 2 == 0 ? 200 : 180;
    return testgpu::SolidImage(40, 16, a, a, a, a);
  };
  for (int frame = 1; frame <= 4; ++frame) {
    rig.Show(wobble(frame));
    rig.Frame();
  }
  ASSERT_TRUE(rig.Input().stabLive);
  const Grid copy = fieldref::Read(rig.Input().gpu.inputPair.Newest());
  const Grid field = fieldref::Read(rig.Effect().Unit<fx::MotionField>().gpu.motionPair.Newest());
  const float copyLuma = fieldref::Luma(copy.Fetch(20, 8));
  EXPECT_NEAR(field.At(240, 8, 2), copyLuma, fieldref::HalfTolerance(copyLuma));
  // The host's picture has luma 200/255 in this frame; the copy still lags behind it.
  EXPECT_GT(std::fabs(field.At(240, 8, 2) - 200 / 255.0f), 0.01f);
}

// Motion_Sens 0.6: no response below a luma change of 0.0632, full response from 0.178.
struct ThresholdCase {
  const char* name;
  uint8_t before;  // grey level of a flat picture, then
  uint8_t after;
  float raw;
};

class MotionThresholdTest : public testing::TestWithParam<ThresholdCase> {};

TEST_P(MotionThresholdTest, RespondsBetweenTheThresholds) {
  const ThresholdCase& c = GetParam();
  Rig rig(480, 16);
  rig.Set("Scope", 0.0f);
  rig.Set("Motion_Sens", 0.6f);
  rig.Show(testgpu::SolidImage(32, 16, c.before, c.before, c.before, 255));
  for (int frame = 0; frame < 3; ++frame) rig.Frame();
  rig.Show(testgpu::SolidImage(32, 16, c.after, c.after, c.after, 255));
  rig.Frame();
  const Grid field = fieldref::Read(rig.Effect().Unit<fx::MotionField>().gpu.motionPair.Newest());
  // The previous luma was stored as a half float (within 2.4e-4 of 100/255); the curve's
  // steepest slope, 1.5 / (0.178 − 0.0632), carries that into raw.
  const float storedLuma = 1.5f / (0.178f - 0.0632f) * 2.4e-4f;
  for (int x : {0, 240, 479}) {
    EXPECT_NEAR(field.At(x, 8, 1), c.raw, fieldref::HalfTolerance(c.raw) + storedLuma);
    EXPECT_NEAR(field.At(x, 8, 2), c.after / 255.0f, fieldref::HalfTolerance(c.after / 255.0f));
  }
}

// Grey steps of 16/255 = 0.0627 (just below), 46/255 = 0.1804 (just above), and 30/255 =
// 0.1176: smoothstep(0.0632, 0.178, 0.1176) = 0.4615.
INSTANTIATE_TEST_SUITE_P(MotionSens06, MotionThresholdTest,
                         testing::Values(ThresholdCase{"below", 100, 116, 0.0f},
                                         ThresholdCase{"below_darkening", 100, 84, 0.0f},
                                         ThresholdCase{"between", 100, 130, 0.46145f},
                                         ThresholdCase{"above", 100, 146, 1.0f},
                                         ThresholdCase{"above_darkening", 100, 54, 1.0f}),
                         CaseName());

// The first two frames after the field targets are made, or re-made at a new size, add no
// motion, but store the frame's luma, so the first warm frame compares against a real
// previous frame rather than against nothing.
TEST_F(MotionFieldTest, ColdFramesAddNoMotionButKeepTheLuma) {
  Rig rig(480, 48);
  rig.Set("Scope", 0.0f);
  const fx::FXBase& framework = rig.Effect();
  auto frameOf = [&](uint8_t grey) {
    rig.Show(testgpu::SolidImage(64, 32, grey, grey, grey, 255));
    rig.Frame();
    return fieldref::Read(framework.Unit<fx::MotionField>().gpu.motionPair.Newest());
  };
  auto largest = [](const Grid& field, int channel) {
    float most = 0.0f;
    for (int y = 0; y < field.height; ++y)
      for (int x = 0; x < field.width; ++x) most = std::max(most, field.At(x, y, channel));
    return most;
  };
  for (int round = 0; round < 2; ++round) {
    // Black, then white: a change everywhere, but cold.
    Grid field = frameOf(0);
    EXPECT_EQ(largest(field, 1), 0.0f);
    field = frameOf(255);
    EXPECT_EQ(framework.Unit<fx::MotionField>().motionWarm.Count(), 0);
    EXPECT_EQ(largest(field, 0), 0.0f);
    EXPECT_EQ(largest(field, 1), 0.0f);
    EXPECT_NEAR(field.At(100, 10, 2), 1.0f, fieldref::HalfTolerance(1.0f));
    // White again, warm: no change from the stored luma.
    field = frameOf(255);
    EXPECT_EQ(largest(field, 1), 0.0f);
    // Black: full motion everywhere.
    field = frameOf(0);
    EXPECT_NEAR(field.At(100, 10, 1), 1.0f, fieldref::HalfTolerance(1.0f));
    rig.Resize(480, round == 0 ? 32 : 48);
  }
  EXPECT_EQ(framework.FieldHeightNow(), 32);
}

// ---------------------------------------------------------------------------------------
// The reveal history against its formula.

struct RevealCase {
  const char* name;
  std::function<testgpu::Image(int frame)> picture;
  int hardwareWidth;
  int hardwareHeight;
  float sens;
  float motionDecay;
  double step;
};

class RevealFormulaTest : public testing::TestWithParam<RevealCase> {};

TEST_P(RevealFormulaTest, FollowsItsFormulaFromThePreviousCopies) {
  const RevealCase& c = GetParam();
  Rig rig(480, 16);
  // The reveal runs the input stabilisation; at Edge_Smooth 0 the copy is the input.
  rig.Set("Motion_Mode", 1.0f);
  rig.Set("Edge_Smooth", 0.0f);
  rig.Set("Motion_Sens", c.sens);
  rig.Set("Motion_Decay", c.motionDecay);
  const fx::InputStage& stage = rig.Input();
  double previousStep = 1.0 / 60.0;
  for (int frame = 1; frame <= 6; ++frame) {
    const int w = c.hardwareWidth;
    const int h = c.hardwareHeight;
    // Both pairs are cleared when they are made.
    const Grid previous =
        stage.gpu.inputPair.Exists() ? fieldref::Read(stage.gpu.inputPair.Newest()) : Grid(w, h);
    const Grid history =
        stage.gpu.revealPair.Exists() ? fieldref::Read(stage.gpu.revealPair.Newest()) : Grid(w, h);
    rig.Show(c.picture(frame), w, h);
    rig.Frame(c.step);
    ASSERT_TRUE(stage.revealLive);
    const Grid current = fieldref::Read(stage.gpu.inputPair.Newest());
    const Grid expected = Reveal(current, previous, history, 0.14f - 0.11f * c.sens,
                                 Decay(c.motionDecay, previousStep), frame >= 3);
    const Grid reveal = fieldref::Read(stage.gpu.revealPair.Newest());
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_TRUE(ChannelNear(reveal, expected, channel, fieldref::Unorm8())) << "frame " << frame;
    previousStep = frame == 1 ? 1.0 / 60.0 : c.step;
  }
}

// A figure keyed over black: its colour stays black, only its alpha moves.
testgpu::Image KeyedShadow(int frame) {
  const float cx = 40.0f + 6.0f * static_cast<float>(frame);
  return Paint(150, 40, [=](int x, int y) {
    return Rgba8{0, 0, 0, Byte(fieldref::DiscCoverage(x, y, cx, 20.0f, 12.0f))};
  });
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RevealFormulaTest,
    testing::Values(RevealCase{"moving_bar", [](int f) { return MovingBar(160, 40, f, 5.0f); }, 160,
                               40, 0.6f, 0.92f, 1 / 60.0},
                    RevealCase{"moving_bar_in_larger_texture_at_30fps",
                               [](int f) { return MovingBar(160, 40, f, 5.0f); }, 192, 64, 0.6f,
                               0.92f, 1 / 30.0},
                    RevealCase{"keyed_shadow_alpha_only", KeyedShadow, 150, 40, 0.3f, 0.8f,
                               1 / 60.0}),
    CaseName());

// n changed texels among the nine give raw = smoothstep(2.5, 5, n): 0 up to two, 0.104 at
// three, 0.648 at four, 1 from five on.
struct CountCase {
  const char* name;
  std::vector<std::pair<int, int>> changed;  // texels (x, y) that turn white
  float raw;                                 // at texel (20, 10)
};

class RevealCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(RevealCountTest, NeedsThreeOfTheNineTexelsAround) {
  const CountCase& c = GetParam();
  Rig rig(480, 16);
  rig.Set("Motion_Mode", 1.0f);
  rig.Set("Edge_Smooth", 0.0f);
  const testgpu::Image black = testgpu::SolidImage(40, 20, 0, 0, 0, 255);
  rig.Show(black);
  for (int frame = 0; frame < 3; ++frame) rig.Frame();
  testgpu::Image marked = black;
  for (const auto& [x, y] : c.changed) {
    uint8_t* texel = marked.Pixel(x, 19 - y);
    texel[0] = texel[1] = texel[2] = 255;
  }
  rig.Show(marked);
  rig.Frame();
  const Grid reveal = fieldref::Read(rig.Input().gpu.revealPair.Newest());
  EXPECT_NEAR(reveal.At(20, 10, 1), c.raw, 5e-4f + fieldref::kUnorm8Tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RevealCountTest,
    testing::Values(
        CountCase{"none", {}, 0.0f}, CountCase{"itself", {{20, 10}}, 0.0f},
        CountCase{"two", {{20, 10}, {21, 10}}, 0.0f},
        CountCase{"three_in_a_row", {{19, 10}, {20, 10}, {21, 10}}, 0.104f},
        CountCase{"three_around_not_itself", {{19, 9}, {21, 11}, {19, 11}}, 0.104f},
        CountCase{"four", {{20, 10}, {21, 10}, {20, 11}, {21, 11}}, 0.648f},
        CountCase{"five", {{19, 9}, {20, 9}, {21, 9}, {19, 10}, {20, 10}}, 1.0f},
        CountCase{
            "nine",
            {{19, 9}, {20, 9}, {21, 9}, {19, 10}, {20, 10}, {21, 10}, {19, 11}, {20, 11}, {21, 11}},
            1.0f},
        CountCase{"two_texels_away", {{22, 10}, {22, 11}, {22, 9}}, 0.0f}),
    CaseName());

TEST_F(MotionFieldTest, AnAlphaOnlyChangeRevealsButIsNoBrightnessMotion) {
  Rig rig(480, 16);
  rig.Set("Motion_Mode", 1.0f);
  rig.Set("Edge_Smooth", 0.0f);
  float revealed = 0.0f;
  float moved = 0.0f;
  for (int frame = 1; frame <= 5; ++frame) {
    rig.Show(KeyedShadow(frame));
    rig.Frame();
    const Grid reveal = fieldref::Read(rig.Input().gpu.revealPair.Newest());
    const Grid motion =
        fieldref::Read(rig.Effect().Unit<fx::MotionField>().gpu.motionPair.Newest());
    for (float v : reveal.rgba) revealed = std::max(revealed, v * (frame >= 3 ? 1.0f : 0.0f));
    for (size_t i = 0; i < motion.rgba.size(); i += 4) moved = std::max(moved, motion.rgba[i + 1]);
  }
  EXPECT_EQ(revealed, 1.0f);
  EXPECT_EQ(moved, 0.0f);
}

// Switching the reveal off and on again: two cold frames that reveal nothing new while the
// old trail keeps fading. The stabilisation keeps running meanwhile (Edge_Smooth 0.8).
TEST_F(MotionFieldTest, RevealRestartsColdAndKeepsFadingTheOldTrail) {
  Rig rig(480, 16);
  rig.Set("Motion_Mode", 1.0f);
  const fx::InputStage& stage = rig.Input();
  for (int frame = 1; frame <= 5; ++frame) {
    rig.Show(MovingBar(160, 40, frame, 6.0f));
    rig.Frame();
  }
  rig.Set("Motion_Mode", 0.0f);
  rig.Show(MovingBar(160, 40, 6, 6.0f));
  rig.Frame();
  EXPECT_TRUE(stage.stabLive);
  EXPECT_FALSE(stage.revealLive);
  rig.Set("Motion_Mode", 1.0f);
  for (int frame = 7; frame <= 9; ++frame) {
    const Grid previous = fieldref::Read(stage.gpu.inputPair.Newest());
    const Grid history = fieldref::Read(stage.gpu.revealPair.Newest());
    rig.Show(MovingBar(160, 40, frame, 6.0f));
    rig.Frame();
    EXPECT_EQ(stage.revealWarm.Count(), frame == 7 ? 1 : 0);
    const Grid current = fieldref::Read(stage.gpu.inputPair.Newest());
    const Grid expected =
        Reveal(current, previous, history, 0.14f - 0.11f * 0.6f, 0.92f, frame == 9);
    const Grid reveal = fieldref::Read(stage.gpu.revealPair.Newest());
    EXPECT_TRUE(ChannelNear(reveal, expected, 0, fieldref::Unorm8())) << "frame " << frame;
    EXPECT_TRUE(ChannelNear(reveal, expected, 1, fieldref::Unorm8())) << "frame " << frame;
    if (frame == 7) {
      // The old trail is still there, fading.
      float trail = 0.0f;
      for (size_t i = 0; i < reveal.rgba.size(); i += 4) trail = std::max(trail, reveal.rgba[i]);
      EXPECT_GT(trail, 0.5f);
    }
  }
}

TEST_F(MotionFieldTest, ANewInputSizeMakesANewRevealHistoryThatStartsCold) {
  Rig rig(480, 16);
  rig.Set("Motion_Mode", 1.0f);
  const fx::InputStage& stage = rig.Input();
  for (int frame = 1; frame <= 4; ++frame) {
    rig.Show(MovingBar(160, 40, frame, 6.0f));
    rig.Frame();
  }
  ASSERT_EQ(stage.revealWarm.Count(), 0);
  rig.Show(MovingBar(160, 40, 5, 6.0f), 256, 64);
  rig.Frame();
  EXPECT_EQ(stage.gpu.revealPair.Newest().Width(), 256);
  EXPECT_EQ(stage.gpu.revealPair.Newest().Height(), 64);
  EXPECT_EQ(stage.revealWarm.Count(), 1);
  // Nothing carried over: the new history was cleared, and the cold frame adds nothing.
  const Grid reveal = fieldref::Read(stage.gpu.revealPair.Newest());
  for (size_t i = 0; i < reveal.rgba.size(); i += 4) {
    ASSERT_EQ(reveal.rgba[i], 0.0f);
    ASSERT_EQ(reveal.rgba[i + 1], 0.0f);
  }
}

// ---------------------------------------------------------------------------------------
// Trails over time.

// A flash (the whole picture turns from dark to bright) fills both trails everywhere; the
// picture then stays still. Runs on a rig of fields 480 × 16.
class Flash {
 public:
  Flash(Rig& onRig, float motionDecay) : rig(onRig) {
    rig.Set("Scope", 0.0f);
    rig.Set("Motion_Mode", 1.0f);
    rig.Set("Edge_Smooth", 0.0f);
    rig.Set("Motion_Decay", motionDecay);
  }
  // Three frames dark at `step`, then the flash.
  void Start(double step) {
    rig.Show(testgpu::SolidImage(48, 16, 20, 20, 20, 255));
    for (int frame = 0; frame < 3; ++frame) rig.Frame(step);
    rig.Show(testgpu::SolidImage(48, 16, 230, 230, 230, 255));
    rig.Frame(step);
  }
  // The largest trail of the motion field and of the reveal history.
  float MotionTrail() {
    return Largest(fieldref::Read(rig.Effect().Unit<fx::MotionField>().gpu.motionPair.Newest()), 0);
  }
  float RevealTrail() { return Largest(fieldref::Read(rig.Input().gpu.revealPair.Newest()), 0); }
  float MotionRaw() {
    return Largest(fieldref::Read(rig.Effect().Unit<fx::MotionField>().gpu.motionPair.Newest()), 1);
  }
  float RevealRaw() { return Largest(fieldref::Read(rig.Input().gpu.revealPair.Newest()), 1); }

 private:
  static float Largest(const Grid& field, int channel) {
    float most = 0.0f;
    for (size_t i = static_cast<size_t>(channel); i < field.rgba.size(); i += 4)
      most = std::max(most, field.rgba[i]);
    return most;
  }

  Rig& rig;
};

TEST_F(MotionFieldTest, AStillPictureFadesBothTrailsToNothing) {
  Rig rig(480, 16);
  Flash flash(rig, 0.92f);
  flash.Start(1 / 60.0);
  EXPECT_EQ(flash.MotionTrail(), 1.0f);
  EXPECT_EQ(flash.RevealTrail(), 1.0f);
  // 0.92^47 ≈ 0.02: below what the reveal's smoothstep(0.02, 0.5, ·) shows.
  for (int frame = 0; frame < 47; ++frame) {
    rig.Frame(1 / 60.0);
    ASSERT_EQ(flash.MotionRaw(), 0.0f);
    ASSERT_EQ(flash.RevealRaw(), 0.0f);
  }
  EXPECT_LE(flash.MotionTrail(), 0.02f);
  EXPECT_LE(flash.RevealTrail(), 0.02f);
  // And on to nothing.
  for (int frame = 0; frame < 60; ++frame) rig.Frame(1 / 60.0);
  EXPECT_LE(flash.MotionTrail(), 1e-3f);
  EXPECT_EQ(flash.RevealTrail(), 0.0f);
}

TEST_F(MotionFieldTest, MotionDecayZeroLeavesOnlyTheFramesOwnMotion) {
  Rig rig(480, 16);
  Flash flash(rig, 0.0f);
  flash.Start(1 / 60.0);
  EXPECT_EQ(flash.MotionTrail(), 1.0f);
  EXPECT_EQ(flash.RevealTrail(), 1.0f);
  rig.Frame(1 / 60.0);
  EXPECT_EQ(flash.MotionTrail(), 0.0f);
  EXPECT_EQ(flash.RevealTrail(), 0.0f);
}

// The same flash seen at 60 and at 30 frames per second leaves the same trail after the
// same time: 0.92^30 = 0.082 after half a second (30 frames of 0.92, or 15 of 0.92²).
TEST_F(MotionFieldTest, TheTrailLastsAsLongAt30AsAt60FramesPerSecond) {
  const float expected = std::pow(0.92f, 30.0f);
  float motion[2];
  float reveal[2];
  const int rates[2] = {60, 30};
  for (int k = 0; k < 2; ++k) {
    Rig rig(480, 16);
    Flash flash(rig, 0.92f);
    flash.Start(1.0 / rates[k]);
    for (int frame = 0; frame < rates[k] / 2; ++frame) rig.Frame(1.0 / rates[k]);
    motion[k] = flash.MotionTrail();
    reveal[k] = flash.RevealTrail();
  }
  // Each frame's half-float write may lose up to 1e-3 of the trail: at most 30 such losses.
  EXPECT_NEAR(motion[0], expected, 30 * fieldref::HalfTolerance(expected));
  EXPECT_NEAR(motion[1], expected, 15 * fieldref::HalfTolerance(expected));
  // Each 8-bit write rounds by up to half a step and the error then fades with the trail:
  // at most 0.5 / (1 − 0.92) = 6.25 steps at 60 fps and 0.5 / (1 − 0.92²) = 3.3 at 30 fps.
  EXPECT_NEAR(reveal[0], expected, 6.25f / 255.0f);
  EXPECT_NEAR(reveal[1], expected, 3.3f / 255.0f);
}

}  // namespace
