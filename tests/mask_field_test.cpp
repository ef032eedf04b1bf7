// The mask field on a real GL context: the mask pass, both blurs and the smoothing over time,
// each checked against a CPU evaluation of its formula on the values the pass read, plus the
// parameters that choose the mask (Scope, Mask_Source, Luma_Key); and the mask at full
// resolution that the mask view shows and the cut-out keys the input by.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "tests/support/CaseName.h"
#include "tests/support/FieldReference.h"
#include "tests/support/Rig.h"
#include "tools/media/ImageIO.h"

namespace {

using fieldref::Byte;
using fieldref::Centre;
using fieldref::ChannelNear;
using fieldref::Grid;
using fieldref::Paint;
using fieldref::Rgba8;
using fieldref::Vec4;
using testgpu::Rig;

using fieldref::kFieldTexelX;
using fieldref::kFieldWidth;
// Mask fields in these tests are 480 × 60.
constexpr int kViewportWidth = 480;
constexpr int kViewportHeight = 60;

// One tap of the mask pass on a sample known to lie between `low` and `high`: the bounds of
// the mask value by mode (0 alpha, 1 luma key, 2 whole frame) and of the straight luma times
// alpha. Every quantity is monotonic in each channel, so the bounds come from the ends.
struct TapRange {
  float mask[2];
  float luma[2];
};

TapRange Tap(const Vec4& low, const Vec4& high, int mode, float lumaKey) {
  constexpr float kOpaque = 0.0001f;  // below it a texel has no colour
  const float alphaLow = low[3];
  const float alphaHigh = high[3];
  // Straight luma: premultiplied luma over alpha, black where alpha is below the guard.
  const float premultLow = fieldref::Luma(low);
  const float premultHigh = fieldref::Luma(high);
  const bool mayBeClear = alphaLow <= kOpaque;
  const bool mayBeSolid = alphaHigh > kOpaque;
  float yLow = mayBeClear ? 0.0f : premultLow / alphaHigh;
  float yHigh = mayBeSolid ? premultHigh / std::max(alphaLow, kOpaque) : 0.0f;
  if (!mayBeSolid) yLow = yHigh = 0.0f;
  TapRange r{};
  r.luma[0] = mayBeClear ? 0.0f : premultLow;
  r.luma[1] = mayBeSolid ? premultHigh : 0.0f;
  if (mode == 0) {
    r.mask[0] = alphaLow;
    r.mask[1] = alphaHigh;
  } else if (mode == 1) {
    const float edge0 = lumaKey - 0.04f;
    const float edge1 = lumaKey + 0.04f;
    r.mask[0] = alphaLow < kOpaque ? 0.0f : fieldref::Smoothstep(edge0, edge1, yLow);
    r.mask[1] = alphaHigh < kOpaque ? 0.0f : fieldref::Smoothstep(edge0, edge1, yHigh);
  } else {
    r.mask[0] = r.mask[1] = 1.0f;
  }
  return r;
}

// The mask pass: four bilinear taps a quarter field texel apart, each read at p × maxUV
// (held inside the picture), averaged. With the filter's own precision the field lies between `low`
// and `high`.
struct Bracket {
  Grid low;
  Grid high;
};

Bracket MaskPass(const Grid& input, float maxU, float maxV, int fieldHeight, int mode,
                 float lumaKey) {
  Bracket out{Grid(kFieldWidth, fieldHeight), Grid(kFieldWidth, fieldHeight)};
  const float ox = kFieldTexelX * 0.25f;
  const float oy = (1.0f / static_cast<float>(fieldHeight)) * 0.25f;
  const float taps[4][2] = {{-ox, -oy}, {ox, -oy}, {-ox, oy}, {ox, oy}};
  for (int y = 0; y < fieldHeight; ++y) {
    for (int x = 0; x < kFieldWidth; ++x) {
      float low[2] = {0.0f, 0.0f};
      float high[2] = {0.0f, 0.0f};
      for (const auto& tap : taps) {
        const float s = fieldref::InputCoord(Centre(x, kFieldWidth) + tap[0], maxU, input.width);
        const float t = fieldref::InputCoord(Centre(y, fieldHeight) + tap[1], maxV, input.height);
        const Grid::Bounds sample = input.SampleUnorm8(s, t);
        const TapRange range = Tap(sample.low, sample.high, mode, lumaKey);
        const float tapLow[2] = {range.mask[0], range.luma[0]};
        const float tapHigh[2] = {range.mask[1], range.luma[1]};
        for (int k = 0; k < 2; ++k) {
          low[k] += tapLow[k];
          high[k] += tapHigh[k];
        }
      }
      out.low.At(x, y, 0) = low[0] * 0.25f;
      out.low.At(x, y, 3) = low[1] * 0.25f;
      out.high.At(x, y, 0) = high[0] * 0.25f;
      out.high.At(x, y, 3) = high[1] * 0.25f;
    }
  }
  return out;
}

// The raw mask is written once by the mask pass and again by each blur it passes through.
testing::AssertionResult MaskWithin(const Grid& field, const Bracket& expected, int channel,
                                    int writes, float extra = 0.0f) {
  return fieldref::ChannelBetween(field, expected.low, expected.high, channel, [=](float v) {
    return fieldref::HalfTolerance(v, writes) + extra;
  });
}

// The mask pass's field, stored as two 16-bit pairs: the mask in r, the luma in a.
Grid RawField(const fx::MaskField& mask) {
  return fieldref::Unpack16Pairs(fieldref::Read(mask.gpu.rawTarget), 0, 3);
}

// The horizontal blur's two 16-bit pairs in g and b, with the raw field's r and a beside
// them: what the vertical pass reads.
Grid HorizontalBlur(const fx::MaskField& mask) {
  Grid out = fieldref::Unpack16Pairs(fieldref::Read(mask.gpu.blurTarget), 1, 2);
  const Grid raw = RawField(mask);
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i] = raw.rgba[i];
    out.rgba[i + 3] = raw.rgba[i + 3];
  }
  return out;
}

// One blur pass. The horizontal pass blurs r into both kernels; the vertical pass blurs g
// with the small kernel and b with the large one. r and a pass through.
Grid BlurPass(const Grid& src, bool horizontal) {
  Grid out(src.width, src.height);
  const float dx = horizontal ? kFieldTexelX : 0.0f;
  const float dy = horizontal ? 0.0f : 1.0f / static_cast<float>(src.height);
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      const float u = Centre(x, src.width);
      const float v = Centre(y, src.height);
      const Vec4 c = src.Sample(u, v);
      float small = 0.0f;
      float smallWeight = 0.0f;
      for (int i = -4; i <= 4; ++i) {
        const float w = std::exp(-static_cast<float>(i * i) / 8.0f);
        const Vec4 s = src.Sample(u + dx * static_cast<float>(i), v + dy * static_cast<float>(i));
        small += w * (horizontal ? s[0] : s[1]);
        smallWeight += w;
      }
      float large = 0.0f;
      float largeWeight = 0.0f;
      for (int i = -7; i <= 7; ++i) {
        const float w = std::exp(-static_cast<float>(i * i) / 32.0f);
        const float step = 3.0f * static_cast<float>(i);
        const Vec4 s = src.Sample(u + dx * step, v + dy * step);
        large += w * (horizontal ? s[0] : s[2]);
        largeWeight += w;
      }
      out.At(x, y, 0) = c[0];
      out.At(x, y, 1) = small / smallWeight;
      out.At(x, y, 2) = large / largeWeight;
      out.At(x, y, 3) = c[3];
    }
  }
  return out;
}

// The smoothing over time: each channel moves towards this frame's value by at least amin,
// at once for changes above 0.35; cold, the frame's value passes through.
Grid Smoothing(const Grid& cur, const Grid& prev, float amin, bool warm) {
  Grid out(cur.width, cur.height);
  for (int y = 0; y < cur.height; ++y) {
    for (int x = 0; x < cur.width; ++x) {
      const Vec4 c = cur.Sample(Centre(x, cur.width), Centre(y, cur.height));
      const Vec4 p = prev.Sample(Centre(x, cur.width), Centre(y, cur.height));
      for (int k = 0; k < 4; ++k) {
        const float a = std::clamp(
            amin + fieldref::Smoothstep(0.06f, 0.35f, std::fabs(c[k] - p[k])), 0.0f, 1.0f);
        out.At(x, y, k) = warm ? p[k] + (c[k] - p[k]) * a : c[k];
      }
    }
  }
  return out;
}

// A keyed orange disc with a soft outline on transparent black, alpha at most `alpha`.
testgpu::Image KeyedDisc(int width, int height, float cx, float cy, float radius,
                         float alpha = 0.9f) {
  return Paint(width, height, [=](int x, int y) {
    const float a = alpha * fieldref::DiscCoverage(x, y, cx, cy, radius);
    return Rgba8{Byte(0.9f * a), Byte(0.47f * a), Byte(0.16f * a), Byte(a)};
  });
}

// Luma rising from 0.02 to 0.22 across the picture (through the key's transition at 0.12),
// alpha from 0.4 at the bottom to 1 at the top.
testgpu::Image LumaRamp(int width, int height) {
  return Paint(width, height, [=](int x, int y) {
    const float luma = 0.02f + 0.2f * static_cast<float>(x) / static_cast<float>(width - 1);
    const float a = 0.4f + 0.6f * static_cast<float>(y) / static_cast<float>(height - 1);
    return Rgba8{Byte(luma * a), Byte(luma * a), Byte(luma * a), Byte(a)};
  });
}

// ---------------------------------------------------------------------------------------
// The mask pass against its formula.

struct MaskCase {
  const char* name;
  std::function<testgpu::Image()> picture;
  int hardwareWidth;  // 0: the picture's own size
  int hardwareHeight;
  float scope;
  float maskSource;
  int mode;  // what Scope and Mask_Source make of it
  float lumaKey;
};

class MaskPassTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskPassTest, MatchesFourBilinearTapsOfTheInput) {
  const MaskCase& c = GetParam();
  Rig rig(kViewportWidth, kViewportHeight);
  // No input stabilisation: the mask reads the host's texture itself.
  rig.Set("Edge_Smooth", 0.0f);
  rig.Set("Scope", c.scope);
  rig.Set("Mask_Source", c.maskSource);
  rig.Set("Luma_Key", c.lumaKey);
  const testgpu::Image picture = c.picture();
  rig.Show(picture, c.hardwareWidth, c.hardwareHeight);
  rig.Frame();
  ASSERT_EQ(rig.Input().gpu.inputPair.Exists(), false);

  const FFGLTextureStruct& tex = rig.Host().Input().Texture();
  const float maxU = static_cast<float>(tex.Width) / static_cast<float>(tex.HardwareWidth);
  const float maxV = static_cast<float>(tex.Height) / static_cast<float>(tex.HardwareHeight);
  const Bracket expected =
      MaskPass(fieldref::UploadedTexels(picture, c.hardwareWidth, c.hardwareHeight), maxU, maxV,
               rig.FieldHeight(), c.mode, c.lumaKey);
  // The mask and the luma as the mask pass wrote them, which the blurs and the smoothing
  // read.
  const Grid raw = RawField(rig.Effect().Unit<fx::MaskField>());
  EXPECT_TRUE(MaskWithin(raw, expected, 0, 2));
  EXPECT_TRUE(MaskWithin(raw, expected, 3, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MaskPassTest,
    testing::Values(MaskCase{"keyed_disc", [] { return KeyedDisc(600, 75, 300.0f, 37.0f, 25.0f); },
                             0, 0, 1.0f, 0.0f, 0, 0.12f},
                    MaskCase{"alpha_step",
                             [] {
                               return Paint(600, 75, [](int x, int) {
                                 return x < 233 ? Rgba8{0, 0, 0, 0} : Rgba8{255, 255, 255, 255};
                               });
                             },
                             0, 0, 1.0f, 0.0f, 0, 0.12f},
                    // A luma ramp across the key, alpha rising upwards, inside a larger allocation.
                    // At twice the field's resolution every tap falls on a texel centre.
                    MaskCase{"luma_ramp_keyed_in_larger_texture", [] { return LumaRamp(960, 120); },
                             1024, 128, 1.0f, 1.0f, 1, 0.12f},
                    MaskCase{"luma_ramp_keyed_between_texels", [] { return LumaRamp(700, 90); }, 0,
                             0, 1.0f, 1.0f, 1, 0.12f},
                    MaskCase{"luma_ramp_alpha_in_larger_texture",
                             [] { return LumaRamp(1000, 130); }, 1024, 160, 1.0f, 0.0f, 0, 0.12f},
                    MaskCase{"full_frame_disc",
                             [] { return KeyedDisc(600, 75, 300.0f, 37.0f, 25.0f); }, 0, 0, 0.0f,
                             1.0f, 2, 0.12f}),
    CaseName());

// ---------------------------------------------------------------------------------------
// Which mask: Scope, Mask_Source and the luma key, on flat pictures where every tap reads
// the same texel.

struct ChoiceCase {
  const char* name;
  Rgba8 texel;  // premultiplied
  float scope;
  float maskSource;
  float lumaKey;
  float mask;  // expected r
  float luma;  // expected a: straight luma times alpha
};

class MaskChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(MaskChoiceTest, GivesTheMaskOfTheChosenSource) {
  const ChoiceCase& c = GetParam();
  Rig rig(kViewportWidth, kViewportHeight);
  rig.Set("Edge_Smooth", 0.0f);
  rig.Set("Scope", c.scope);
  rig.Set("Mask_Source", c.maskSource);
  rig.Set("Luma_Key", c.lumaKey);
  const Rgba8 t = c.texel;
  rig.Show(testgpu::SolidImage(64, 32, t[0], t[1], t[2], t[3]));
  rig.Frame();
  Grid expected(kFieldWidth, rig.FieldHeight());
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      expected.At(x, y, 0) = c.mask;
      expected.At(x, y, 3) = c.luma;
    }
  }
  const Grid field = fieldref::BlurredMaskField(rig.Effect().Unit<fx::MaskField>());
  EXPECT_TRUE(ChannelNear(field, expected, 0, fieldref::HalfFloat(3)));
  EXPECT_TRUE(ChannelNear(field, expected, 3, fieldref::HalfFloat(3)));
}

// Premultiplied grey 20 at alpha 128: a straight grey of 0.15625, whose luma times alpha is
// 0.15625 × 128 / 255.
constexpr Rgba8 kHalfGrey = {20, 20, 20, 128};
constexpr float kHalfGreyAlpha = 128 / 255.0f;
constexpr float kHalfGreyLuma = 0.15625f * kHalfGreyAlpha;
// smoothstep(0.08, 0.16, 0.15625): keyed on the straight colour, not the darker
// premultiplied one (0.078, which would give 0).
constexpr float kHalfGreyKeyed = 0.99361f;

// Luma key 0.12: the mask rises as smoothstep(0.08, 0.16, luma of the straight colour), so
// a luma of 0.07 or less gives 0 and 0.17 or more gives 1. Grey byte g has luma g / 255.
INSTANTIATE_TEST_SUITE_P(
    LumaKey, MaskChoiceTest,
    testing::Values(
        ChoiceCase{"luma_0_067_is_out", {17, 17, 17, 255}, 1, 1, 0.12f, 0.0f, 17 / 255.0f},
        ChoiceCase{"luma_0_078_is_out", {20, 20, 20, 255}, 1, 1, 0.12f, 0.0f, 20 / 255.0f},
        ChoiceCase{"luma_0_082_starts", {21, 21, 21, 255}, 1, 1, 0.12f, 0.0025443f, 21 / 255.0f},
        ChoiceCase{"luma_0_122_half_way", {31, 31, 31, 255}, 1, 1, 0.12f, 0.52940f, 31 / 255.0f},
        ChoiceCase{"luma_0_157_nearly_in", {40, 40, 40, 255}, 1, 1, 0.12f, 0.99551f, 40 / 255.0f},
        ChoiceCase{"luma_0_161_is_in", {41, 41, 41, 255}, 1, 1, 0.12f, 1.0f, 41 / 255.0f},
        ChoiceCase{"luma_0_173_is_in", {44, 44, 44, 255}, 1, 1, 0.12f, 1.0f, 44 / 255.0f},
        ChoiceCase{"half_alpha_keys_the_straight_colour", kHalfGrey, 1, 1, 0.12f, kHalfGreyKeyed,
                   kHalfGreyLuma},
        ChoiceCase{"bright_but_transparent_is_out", {255, 255, 255, 0}, 1, 1, 0.12f, 0.0f, 0.0f},
        // At key 0 black sits half-way up the curve; transparency still gives 0.
        ChoiceCase{"opaque_black_at_key_0", {0, 0, 0, 255}, 1, 1, 0.0f, 0.5f, 0.0f},
        ChoiceCase{"transparent_at_key_0", {0, 0, 0, 0}, 1, 1, 0.0f, 0.0f, 0.0f}),
    CaseName());

// Scope "Full Frame" (0) masks everything whatever the source; "Person" (1) uses the source:
// 0 the alpha, 1 the luma key.
INSTANTIATE_TEST_SUITE_P(
    ScopeAndSource, MaskChoiceTest,
    testing::Values(
        ChoiceCase{"person_alpha", kHalfGrey, 1, 0, 0.12f, kHalfGreyAlpha, kHalfGreyLuma},
        ChoiceCase{"person_luma_key", kHalfGrey, 1, 1, 0.12f, kHalfGreyKeyed, kHalfGreyLuma},
        ChoiceCase{"full_frame_alpha", kHalfGrey, 0, 0, 0.12f, 1.0f, kHalfGreyLuma},
        ChoiceCase{"full_frame_luma_key", kHalfGrey, 0, 1, 0.12f, 1.0f, kHalfGreyLuma},
        ChoiceCase{"full_frame_dark_below_key", {10, 10, 10, 255}, 0, 1, 0.12f, 1.0f, 10 / 255.0f},
        ChoiceCase{"opaque_alpha", {90, 60, 30, 255}, 1, 0, 0.12f, 1.0f, 0.2570588f},
        ChoiceCase{"transparent_alpha", {0, 0, 0, 0}, 1, 0, 0.12f, 0.0f, 0.0f},
        ChoiceCase{"transparent_luma_key", {0, 0, 0, 0}, 1, 1, 0.12f, 0.0f, 0.0f},
        ChoiceCase{"transparent_full_frame", {0, 0, 0, 0}, 0, 0, 0.12f, 1.0f, 0.0f}),
    CaseName());

// ---------------------------------------------------------------------------------------
// The two blur passes.

class MaskFieldTest : public testgpu::GpuTest {};

TEST_F(MaskFieldTest, BlursFollowTheirKernelsAndClampAtTheBorders) {
  Rig rig(kViewportWidth, kViewportHeight);
  rig.Set("Edge_Smooth", 0.0f);
  // A disc cut by the left and bottom borders and an opaque strip along the right one, so
  // both kernels reach past every border.
  rig.Show(Paint(700, 90, [](int x, int y) {
    if (x >= 640) return Rgba8{200, 200, 200, 255};
    const float a = fieldref::DiscCoverage(x, y, 40.0f, 10.0f, 55.0f);
    return Rgba8{Byte(0.3f * a), Byte(0.6f * a), Byte(0.9f * a), Byte(a)};
  }));
  rig.Frame();
  const fx::MaskField& mask = rig.Effect().Unit<fx::MaskField>();
  const Grid horizontal = HorizontalBlur(mask);
  const Grid vertical = fieldref::BlurredMaskField(mask);
  // Each pass against the values it read: the raw field for the horizontal pass, the
  // horizontal result (and the raw field's r and a) for the vertical one.
  const Grid expectedH = BlurPass(RawField(mask), true);
  const Grid expectedV = BlurPass(horizontal, false);
  for (int channel = 0; channel < 4; ++channel) {
    EXPECT_TRUE(ChannelNear(horizontal, expectedH, channel, fieldref::HalfFloat(2)))
        << "horizontal";
    EXPECT_TRUE(ChannelNear(vertical, expectedV, channel, fieldref::HalfFloat())) << "vertical";
  }
}

TEST_F(MaskFieldTest, ALineOneTexelWideSpreadsByTheKernelWeights) {
  Rig rig(kViewportWidth, kViewportHeight);
  rig.Set("Edge_Smooth", 0.0f);
  // Twice the field resolution: field column 200 covers picture columns 400 and 401 exactly.
  rig.Show(Paint(960, 120, [](int x, int) {
    return x / 2 == 200 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 0};
  }));
  rig.Frame();
  const Grid field = fieldref::BlurredMaskField(rig.Effect().Unit<fx::MaskField>());
  const int y = rig.FieldHeight() / 2;
  EXPECT_NEAR(field.At(199, y, 0), 0.0f, fieldref::HalfTolerance(0.0f, 3));
  EXPECT_NEAR(field.At(200, y, 0), 1.0f, fieldref::HalfTolerance(1.0f, 3));
  // On the line: one over the sum of the nine small weights (4.898) and of the fifteen large
  // ones (9.424).
  EXPECT_NEAR(field.At(200, y, 1), 0.204f, 5e-4f + fieldref::HalfTolerance(0.204f, 2));
  EXPECT_NEAR(field.At(200, y, 2), 0.106f, 5e-4f + fieldref::HalfTolerance(0.106f, 2));
  // The large kernel reaches 21 texels (7 taps of 3) and not one further; the small one 4.
  for (int side : {-1, 1}) {
    EXPECT_GT(field.At(200 + side * 21, y, 2), 0.02f);
    EXPECT_LT(field.At(200 + side * 22, y, 2), fieldref::HalfTolerance(0.0f));
    EXPECT_GT(field.At(200 + side * 4, y, 1), 0.02f);
    EXPECT_LT(field.At(200 + side * 5, y, 1), fieldref::HalfTolerance(0.0f));
  }
}

// ---------------------------------------------------------------------------------------
// The smoothing over time.

// A disc whose alpha wobbles and grows, and a block that appears at once: small, middling
// and large changes of every channel from frame to frame.
testgpu::Image Wobble(int frame) {
  const float alpha = 0.6f + (frame % 2 == 0 ? 0.05f : -0.05f);
  const float radius = 18.0f + 0.7f * static_cast<float>(frame);
  const bool block = frame >= 4;
  return Paint(600, 75, [=](int x, int y) {
    if (block && x >= 480 && x < 540 && y >= 20 && y < 60) return Rgba8{255, 255, 255, 255};
    const float a = alpha * fieldref::DiscCoverage(x, y, 250.0f, 37.0f, radius);
    return Rgba8{Byte(0.8f * a), Byte(0.8f * a), Byte(0.2f * a), Byte(a)};
  });
}

struct SmoothingCase {
  const char* name;
  float edgeSmooth;
  double step;  // host time per frame
  float amin;   // 1 − (0.9 × Edge_Smooth)^(60 × step); 1 at Edge_Smooth 0
};

class SmoothingTest : public testing::TestWithParam<SmoothingCase> {};

TEST_P(SmoothingTest, FollowsItsFormulaFromThePreviousField) {
  const SmoothingCase& c = GetParam();
  Rig rig(kViewportWidth, kViewportHeight);
  rig.Set("Edge_Smooth", c.edgeSmooth);
  for (int frame = 1; frame <= 6; ++frame) {
    const fx::PingPongPair& pair = rig.Effect().Unit<fx::MaskField>().gpu.maskFieldPair;
    // Nothing before the first frame: the cold pass ignores the history anyway.
    const Grid previous =
        frame == 1 ? Grid(kFieldWidth, kViewportHeight) : fieldref::Read(pair.Newest());
    rig.Show(Wobble(frame));
    rig.Frame(c.step);
    const Grid current = fieldref::BlurredMaskField(rig.Effect().Unit<fx::MaskField>());
    const Grid smoothed = fieldref::Read(pair.Newest());
    // Cold for two frames; from the third on, the previous frame's step was c.step.
    const bool warm = frame >= 3;
    const Grid expected = Smoothing(current, previous, c.amin, warm);
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_TRUE(ChannelNear(smoothed, expected, channel, fieldref::HalfFloat()))
          << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SmoothingTest,
    testing::Values(SmoothingCase{"edge_smooth_0_8_at_60fps", 0.8f, 1 / 60.0, 0.28f},
                    SmoothingCase{"edge_smooth_0_8_at_30fps", 0.8f, 1 / 30.0, 0.4816f},
                    SmoothingCase{"edge_smooth_1_at_60fps", 1.0f, 1 / 60.0, 0.1f},
                    SmoothingCase{"edge_smooth_0_passes", 0.0f, 1 / 60.0, 1.0f}),
    CaseName());

// The first two frames after the field targets are made, and after they are re-made at a
// new size, take the frame's mask as it is; the third filters it.
TEST_F(MaskFieldTest, SmoothingRunsColdForTwoFramesAfterCreationAndAfterResize) {
  Rig rig(kViewportWidth, kViewportHeight);
  rig.Set("Edge_Smooth", 1.0f);
  const fx::FXBase& framework = rig.Effect();
  int frame = 0;
  auto expectCold = [&](bool cold) {
    rig.Show(Wobble(++frame));
    rig.Frame();
    const Grid current = fieldref::BlurredMaskField(framework.Unit<fx::MaskField>());
    const Grid smoothed =
        fieldref::Read(framework.Unit<fx::MaskField>().gpu.maskFieldPair.Newest());
    // Cold the field is the frame's mask (to the last bit of a half float); warm the wobble
    // is damped.
    float largest = 0.0f;
    for (size_t i = 0; i < current.rgba.size(); ++i)
      largest = std::max(largest, std::fabs(current.rgba[i] - smoothed.rgba[i]));
    if (cold)
      EXPECT_LE(largest, 1e-3f) << "frame " << frame;
    else
      EXPECT_GT(largest, 0.01f) << "frame " << frame;
  };
  expectCold(true);
  EXPECT_EQ(framework.Unit<fx::MaskField>().maskWarm.Count(), 1);
  expectCold(true);
  EXPECT_EQ(framework.Unit<fx::MaskField>().maskWarm.Count(), 0);
  expectCold(false);
  expectCold(false);

  rig.Resize(960, 80);  // fields 480 × 40
  expectCold(true);
  EXPECT_EQ(framework.FieldHeightNow(), 40);
  expectCold(true);
  expectCold(false);
}

// ---------------------------------------------------------------------------------------
// What the mask pass reads.

TEST_F(MaskFieldTest, MaskPassReadsTheStabilisedInput) {
  Rig rig(kViewportWidth, kViewportHeight);
  rig.Set("Edge_Smooth", 0.8f);
  for (int frame = 1; frame <= 4; ++frame) {
    rig.Show(Wobble(frame), 640, 96);
    rig.Frame();
  }
  ASSERT_TRUE(rig.Input().gpu.inputPair.Exists());
  const float maxU = 600.0f / 640.0f;
  const float maxV = 75.0f / 96.0f;
  const Grid stabilised = fieldref::Read(rig.Input().gpu.inputPair.Newest());
  const Bracket fromCopy = MaskPass(stabilised, maxU, maxV, rig.FieldHeight(), 0, 0.12f);
  const Bracket fromHost = MaskPass(fieldref::UploadedTexels(Wobble(4), 640, 96), maxU, maxV,
                                    rig.FieldHeight(), 0, 0.12f);
  const Grid field = fieldref::BlurredMaskField(rig.Effect().Unit<fx::MaskField>());
  EXPECT_TRUE(MaskWithin(field, fromCopy, 0, 3));
  EXPECT_TRUE(MaskWithin(field, fromCopy, 3, 3));
  // The copy damped the wobble, so the host's picture would have given another mask.
  EXPECT_FALSE(MaskWithin(field, fromHost, 0, 3, 0.01f));
}

// A picture in a larger allocation: whatever lies beyond the picture must not reach the
// field. The padding is painted opaque white, which any tap reaching it would show; the
// reference is the picture alone, clamped at its own edges.
void ExpectPaddingUnseen(int width, int height, int hardwareWidth, int hardwareHeight) {
  Rig rig(kViewportWidth, kViewportHeight);
  rig.Set("Edge_Smooth", 0.0f);
  // A half-transparent disc in the top right corner, cut by both picture edges.
  const testgpu::Image picture =
      KeyedDisc(width, height, static_cast<float>(width) - 20.0f,
                static_cast<float>(height) - 10.0f, static_cast<float>(height) * 0.5f, 0.5f);
  rig.Show(picture, hardwareWidth, hardwareHeight);
  const std::vector<uint8_t> white(static_cast<size_t>(hardwareWidth) * hardwareHeight * 4, 255);
  glBindTexture(GL_TEXTURE_2D, rig.Host().Input().Handle());
  glTexSubImage2D(GL_TEXTURE_2D, 0, width, 0, hardwareWidth - width, hardwareHeight, GL_RGBA,
                  GL_UNSIGNED_BYTE, white.data());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height, hardwareWidth, hardwareHeight - height, GL_RGBA,
                  GL_UNSIGNED_BYTE, white.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  rig.Frame();
  const Bracket expected =
      MaskPass(fieldref::UploadedTexels(picture), 1.0f, 1.0f, rig.FieldHeight(), 0, 0.12f);
  const Grid field = fieldref::BlurredMaskField(rig.Effect().Unit<fx::MaskField>());
  EXPECT_TRUE(MaskWithin(field, expected, 0, 3));
  EXPECT_TRUE(MaskWithin(field, expected, 3, 3));
}

// At least two picture texels per field texel: the outermost taps stay more than half a
// texel inside the picture.
TEST_F(MaskFieldTest, TexelsBeyondThePictureAreNeverSampled) {
  ExpectPaddingUnseen(1000, 130, 1024, 160);
}

// With fewer than two picture texels per field texel the outer taps of the last column and
// row would come within half a texel of the picture's edge (600 × 75 for a 480 × 60 field:
// 0.31 texel), where the bilinear filter blends in the texel beyond; the taps are held at
// the centre of the last picture texel instead.
TEST_F(MaskFieldTest, SmallPictureIgnoresThePadding) {
  ExpectPaddingUnseen(600, 75, 640, 96);
}

// ---------------------------------------------------------------------------------------
// The mask at full resolution: the mask view (Show_Mask) and the cut-out (Cut_Out), which the
// main pass makes from the input itself, not from the field.

// Mask views in these tests are the picture's own size, kit viewport and host framebuffer
// alike, so output pixel (x, y) is the main pass at the centre of input texel (x, y).
constexpr int kViewWidth = 192;
constexpr int kViewHeight = 72;

// Straight luma rising from 0.02 to 0.22 across the picture (through the key's soft edge at
// 0.12 ± 0.04) in a colour that is not grey; from the top down, a third opaque, a third at
// alpha 128, a third transparent.
testgpu::Image KeyBands() {
  testgpu::Image picture(kViewWidth, kViewHeight);
  const float tint[3] = {1.25f, 0.85f, 1.1f};
  const float tintLuma = fieldref::Luma({tint[0], tint[1], tint[2], 1.0f});
  for (int y = 0; y < kViewHeight; ++y) {
    const int band = y * 3 / kViewHeight;
    const float a = band == 0 ? 1.0f : band == 1 ? 128.0f / 255.0f : 0.0f;
    for (int x = 0; x < kViewWidth; ++x) {
      const float luma = 0.02f + 0.2f * static_cast<float>(x) / static_cast<float>(kViewWidth - 1);
      uint8_t* p = picture.Pixel(x, y);
      for (int k = 0; k < 3; ++k) p[k] = Byte(luma * tint[k] / tintLuma * a);
      p[3] = Byte(a);
    }
  }
  return picture;
}

// The luma key of a premultiplied 8-bit pixel as the main pass reads it: smoothstep around the
// key of the straight colour's luma, 0 where the pixel is transparent.
float LumaKeyOf(const uint8_t* p, float lumaKey) {
  const float a = static_cast<float>(p[3]) / 255.0f;
  if (a < 1e-4f) return 0.0f;
  const Vec4 straight{static_cast<float>(p[0]) / 255.0f / a, static_cast<float>(p[1]) / 255.0f / a,
                      static_cast<float>(p[2]) / 255.0f / a, 1.0f};
  return fieldref::Smoothstep(lumaKey - 0.04f, lumaKey + 0.04f, fieldref::Luma(straight));
}

struct ViewCase {
  const char* name;
  testgpu::Settings settings;
  // The mask of an input pixel the view must show.
  std::function<float(const uint8_t* pixel)> mask;
};

void PrintTo(const ViewCase& c, std::ostream* out) {
  *out << c.name;
}

class MaskViewTest : public testing::TestWithParam<ViewCase> {};

// The view is the mask of each source as grey, opaque everywhere. With Cut_Out the input is
// keyed already and its alpha is the mask: keyed once, so the soft edge of the key stays as
// soft as without it.
TEST_P(MaskViewTest, ShowsTheMaskOfItsSourceAsOpaqueGrey) {
  const ViewCase& c = GetParam();
  Rig rig(kViewWidth, kViewHeight, kViewWidth, kViewHeight, c.settings);
  rig.Set("Edge_Smooth", 0.0f);
  rig.Set("Show_Mask", 1.0f);
  const testgpu::Image picture = KeyBands();
  rig.Show(picture);
  rig.Frame();
  EXPECT_TRUE(fieldref::PixelsNear(
      rig.ReadImage(),
      [&](int x, int y) {
        const float m = c.mask(picture.Pixel(x, y));
        return Vec4{m, m, m, 1.0f};
      },
      1.0f));
}

float Alpha(const uint8_t* p) {
  return static_cast<float>(p[3]) / 255.0f;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, MaskViewTest,
    testing::Values(ViewCase{"alpha", {{"Mask_Source", 0.0f}}, Alpha},
                    ViewCase{"alpha_cut_out", {{"Mask_Source", 0.0f}, {"Cut_Out", 1.0f}}, Alpha},
                    ViewCase{"luma_key",
                             {{"Mask_Source", 1.0f}},
                             [](const uint8_t* p) { return LumaKeyOf(p, 0.12f); }},
                    ViewCase{"luma_key_0_15",
                             {{"Mask_Source", 1.0f}, {"Luma_Key", 0.15f}},
                             [](const uint8_t* p) { return LumaKeyOf(p, 0.15f); }},
                    ViewCase{"luma_key_cut_out",
                             {{"Mask_Source", 1.0f}, {"Cut_Out", 1.0f}},
                             [](const uint8_t* p) { return Alpha(p) * LumaKeyOf(p, 0.12f); }},
                    ViewCase{"luma_key_full_frame",
                             {{"Mask_Source", 1.0f}, {"Scope", 0.0f}, {"Cut_Out", 1.0f}},
                             [](const uint8_t*) { return 1.0f; }}),
    CaseName());

// Cut_Out with the luma key, the picture otherwise passed through: every pixel is the input's
// premultiplied colour and alpha both times the key, so it stays valid premultiplied colour.
TEST_F(MaskFieldTest, CutOutKeysColourAndAlphaByTheLumaKey) {
  Rig rig(kViewWidth, kViewHeight, kViewWidth, kViewHeight,
          {{"Edge_Smooth", 0.0f}, {"Mask_Source", 1.0f}, {"Cut_Out", 1.0f}});
  rig.PassThrough();
  const testgpu::Image picture = KeyBands();
  rig.Show(picture);
  rig.Frame();
  const testgpu::Image out = rig.ReadImage();
  EXPECT_EQ(tessera::hostkit::ColourAboveAlpha(out, 0), "");
  EXPECT_TRUE(fieldref::PixelsNear(
      out,
      [&](int x, int y) {
        const uint8_t* p = picture.Pixel(x, y);
        const float key = LumaKeyOf(p, 0.12f);
        Vec4 keyed{};
        for (int k = 0; k < 4; ++k) keyed[k] = static_cast<float>(p[k]) / 255.0f * key;
        return keyed;
      },
      1.0f));
}

}  // namespace
