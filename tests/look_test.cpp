// The effect's look through real instances on small pictures: what passes through, the
// palette of each treatment, the input's alpha kept, the smear only where the picture is
// transparent, the layout clock, the relief and Studio_3D finishing on a uniform picture,
// motion reveal on a still picture, and valid premultiplied output across the controls.
// The program runs with FX_DEMO_CLOCK set, so the shader clock is the host time we send.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/MainVariants.h"
#include "tests/support/CaseName.h"
#include "tests/support/GpuFixture.h"
#include "tests/support/Rig.h"
#include "tools/media/SyntheticClip.h"

namespace {

using testgpu::Image;
using testgpu::Instance;
using testgpu::Rig;
using testgpu::Settings;

// A wide frame: the analysis fields are 480 texels wide whatever the output, so a wide
// aspect keeps them short and the frames quick.
constexpr int kWidth = 288;
constexpr int kHeight = 72;

// The effect's fixed colours, straight RGB.
using Rgb = std::array<float, 3>;
const Rgb kBlueColour = {0.102f, 0.318f, 0.675f};
const Rgb kOrangeColour = {0.663f, 0.278f, 0.086f};
const Rgb kCreamColour = {0.871f, 0.812f, 0.765f};

Rgb Scale(const Rgb& c, float s) {
  return {c[0] * s, c[1] * s, c[2] * s};
}

uint8_t Byte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Opaque: luma rising from black on the left to white on the right, the hue turning from
// top to bottom, so every treatment has dark and bright cells to draw.
Image ColourPicture() {
  Image image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float level = static_cast<float>(x) / (kWidth - 1);
      const float hue = 6.2831853f * static_cast<float>(y) / kHeight;
      uint8_t* p = image.Pixel(x, y);
      p[0] = Byte(level * (0.6f + 0.4f * std::cos(hue)));
      p[1] = Byte(level * (0.6f + 0.4f * std::cos(hue - 2.0944f)));
      p[2] = Byte(level * (0.6f + 0.4f * std::cos(hue + 2.0944f)));
      p[3] = 255;
    }
  }
  return image;
}

// A keyed subject: a coloured disc (hard edge) over alpha 0 and a half-covered band, all
// valid premultiplied colour.
Image KeyedPicture() {
  Image image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = image.Pixel(x, y);
      const float dx = static_cast<float>(x - 70), dy = static_cast<float>(y - 36);
      if (dx * dx + dy * dy < 28.0f * 28.0f) {
        p[0] = static_cast<uint8_t>(40 + x);
        p[1] = static_cast<uint8_t>(200 - y);
        p[2] = static_cast<uint8_t>(60 + (x * y) % 120);
        p[3] = 255;
      } else if (x >= 150 && x < 180) {
        p[3] = 128;
        p[0] = static_cast<uint8_t>(y);
        p[1] = 100;
        p[2] = 30;
      }
    }
  }
  return image;
}

// The keyed subject with a strip whose colour exceeds its alpha (not valid premultiplied).
Image KeyedPictureWithColourAboveAlpha() {
  Image image = KeyedPicture();
  for (int y = 8; y < 64; ++y) {
    for (int x = 200; x < 212; ++x) {
      uint8_t* p = image.Pixel(x, y);
      p[0] = 250;
      p[1] = 90;
      p[2] = 160;
      p[3] = 120;
    }
  }
  return image;
}

// The same, and colour where alpha is 0 too.
Image KeyedPictureWithInvalidPixels() {
  Image image = KeyedPictureWithColourAboveAlpha();
  for (int y = 8; y < 64; ++y) {
    for (int x = 212; x < 220; ++x) {
      uint8_t* p = image.Pixel(x, y);
      p[0] = 200;
      p[1] = 200;
      p[2] = 10;
    }
  }
  return image;
}

// The picture clamped to valid premultiplied colour (colour at most alpha).
Image ClampPM(Image image) {
  for (size_t i = 0; i < image.rgba.size(); i += 4)
    for (size_t k = 0; k < 3; ++k)
      image.rgba[i + k] = std::min(image.rgba[i + k], image.rgba[i + 3]);
  return image;
}

// Largest per-channel difference, with the first pixel where it occurs.
struct Difference {
  int largest = 0;
  int x = -1, y = -1;
};

Difference Compare(const Image& a, const Image& b) {
  Difference d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int k = 0; k < 4; ++k) {
        const int diff = std::abs(a.Pixel(x, y)[k] - b.Pixel(x, y)[k]);
        if (diff > d.largest) d = {diff, x, y};
      }
    }
  }
  return d;
}

std::ostream& operator<<(std::ostream& out, const Difference& d) {
  return out << "largest difference " << d.largest << " at (" << d.x << ", " << d.y << ")";
}

int CountDifferentPixels(const Image& a, const Image& b) {
  int count = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    if (!std::equal(&a.rgba[i], &a.rgba[i] + 4, &b.rgba[i])) ++count;
  return count;
}

// An instance whose kit viewport and host framebuffer are both the frame, run on the
// host times the tests send.
Rig FrameRig(const Settings& settings = {}) {
  return Rig(kWidth, kHeight, kWidth, kHeight, settings);
}

// One instance alive for the whole program keeps the compiled programs shared, so the
// instances of the tests link nothing anew.
class SharedPrograms : public testing::Environment {
 public:
  void SetUp() override {
    testgpu::Context();
    keeper = std::make_unique<Instance>(kWidth, kHeight);
  }
  void TearDown() override { keeper.reset(); }

 private:
  std::unique_ptr<Instance> keeper;
};
testing::Environment* const kSharedPrograms = testing::AddGlobalTestEnvironment(new SharedPrograms);

class LookTest : public testing::Test {
 protected:
  void SetUp() override {
    testgpu::Context();
    ASSERT_TRUE(DemoClockEnabled()) << "run with FX_DEMO_CLOCK set: the tests send the time";
  }
};

// ---- Pictures that come through ----

enum class Expect { kClampedInput, kRawInput };

struct ThroughCase {
  const char* name;
  Settings settings;
  bool passThrough;  // all six treatment weights and the smear at 0
  Image (*picture)();
  Expect expect;
};

void PrintTo(const ThroughCase& c, std::ostream* out) {
  *out << c.name;
}

Image UniformPicture() {
  return testgpu::SolidImage(kWidth, kHeight, 150, 90, 40, 255);
}

class PictureThroughTest : public LookTest, public testing::WithParamInterface<ThroughCase> {};

TEST_P(PictureThroughTest, OutputIsTheInput) {
  const ThroughCase& c = GetParam();
  Rig rig = FrameRig(c.settings);
  if (c.passThrough) rig.PassThrough();
  const Image input = c.picture();
  rig.Show(input);
  const Image expected = c.expect == Expect::kClampedInput ? ClampPM(input) : input;
  for (double t : {0.2, 0.25, 1.9}) {
    const Difference d = Compare(rig.FrameAt(t), expected);
    EXPECT_LE(d.largest, 1) << "at " << t << " s: " << d;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureThroughTest,
    testing::Values(
        // Keep 0 keeps the picture as it is; colour above alpha is clamped on the way out.
        ThroughCase{
            "all_weights_zero", {}, true, KeyedPictureWithInvalidPixels, Expect::kClampedInput},
        ThroughCase{"all_weights_zero_opaque", {}, true, ColourPicture, Expect::kClampedInput},
        // Mix 0 shows the unprocessed input whatever the treatments, relief and smear do.
        ThroughCase{"mix_zero",
                    {{"Mix", 0.0f}},
                    false,
                    KeyedPictureWithInvalidPixels,
                    Expect::kClampedInput},
        ThroughCase{"mix_zero_with_relief_and_full_smear",
                    {{"Mix", 0.0f}, {"Volume_3D", 1.0f}, {"Smear", 1.0f}},
                    false,
                    KeyedPictureWithInvalidPixels,
                    Expect::kClampedInput},
        // A still picture has no motion to reveal the effect: the input shows, colour above
        // alpha included (the wrapper does not clamp it). (Colour at alpha 0 is not kept:
        // the framework's steadied copy of the input, which every pass reads, drops it.)
        ThroughCase{"motion_reveal_on_a_still_picture",
                    {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}},
                    false,
                    KeyedPictureWithColourAboveAlpha,
                    Expect::kRawInput},
        ThroughCase{"studio_3d_at_its_threshold",
                    {{"Studio_3D", 0.001f}},
                    true,
                    KeyedPictureWithInvalidPixels,
                    Expect::kClampedInput},
        // Every field channel is flat on a uniform opaque picture: the relief is neutral.
        ThroughCase{"relief_on_a_uniform_opaque_picture",
                    {{"Volume_3D", 1.0f}},
                    true,
                    UniformPicture,
                    Expect::kClampedInput}),
    CaseName());

TEST_F(LookTest, ReliefLeavesTheLookOnAUniformOpaquePicture) {
  Rig flat = FrameRig();
  Rig relief = FrameRig({{"Volume_3D", 1.0f}});
  const Image input = UniformPicture();
  flat.Show(input);
  relief.Show(input);
  for (double t : {0.2, 0.25, 0.3}) {
    const Image expected = flat.FrameAt(t);
    EXPECT_LE(Compare(relief.FrameAt(t), expected).largest, 1) << "at " << t << " s";
  }
}

TEST_F(LookTest, MotionShowsHalfTheEffectOnAStillPictureAtHalfMotion) {
  // Motion 0.5 blends halfway from the input toward the full effect everywhere.
  Rig effect = FrameRig();
  Rig half = FrameRig({{"Motion_Mode", 1.0f}, {"Motion", 0.5f}});
  const Image input = KeyedPicture();
  effect.Show(input);
  half.Show(input);
  for (double t : {0.2, 0.25, 0.3}) {
    const Image full = effect.FrameAt(t);
    const Image blended = half.FrameAt(t);
    for (size_t i = 0; i < input.rgba.size(); ++i) {
      const float want = 0.5f * (static_cast<float>(input.rgba[i]) + full.rgba[i]);
      ASSERT_LE(std::fabs(static_cast<float>(blended.rgba[i]) - want), 1.0f)
          << "byte " << i << " at " << t << " s";
    }
  }
}

// ---- Treatments ----

// Distance of a colour from the segment a..b and where along it the colour lies (0..1).
void OnSegment(const Rgb& c, const Rgb& a, const Rgb& b, float* distance, float* along) {
  Rgb ab, ac;
  float len2 = 0.0f, dot = 0.0f;
  for (size_t k = 0; k < 3; ++k) {
    ab[k] = b[k] - a[k];
    ac[k] = c[k] - a[k];
    len2 += ab[k] * ab[k];
    dot += ab[k] * ac[k];
  }
  *along = std::clamp(dot / len2, 0.0f, 1.0f);
  float d2 = 0.0f;
  for (size_t k = 0; k < 3; ++k) {
    const float e = ac[k] - *along * ab[k];
    d2 += e * e;
  }
  *distance = std::sqrt(d2);
}

enum class Palette { kDots, kLines, kBlue, kCream, kOrange, kKeep, kDotsOrPicture };

struct TreatmentCase {
  const char* name;
  float dots, lines, blue, cream, orange, keep;
  Palette palette;
};

void PrintTo(const TreatmentCase& c, std::ostream* out) {
  *out << c.name;
}

class TreatmentTest : public LookTest, public testing::WithParamInterface<TreatmentCase> {};

// Each treatment alone paints every block in its own colours; the picture is opaque, so the
// output is the treatment's straight colour.
TEST_P(TreatmentTest, DrawsOnlyItsOwnColours) {
  const TreatmentCase& c = GetParam();
  Rig rig = FrameRig({{"Dots", c.dots},
                      {"Lines", c.lines},
                      {"Blue", c.blue},
                      {"Cream", c.cream},
                      {"Orange", c.orange},
                      {"Keep", c.keep},
                      {"Smear", 0.0f}});
  const Image input = ColourPicture();
  rig.Show(input);
  const Image out = rig.FrameAt(0.5);
  const float q = 1.5f / 255.0f;  // the 8-bit output's rounding, and the input's
  const Rgb ink = {0.12f, 0.1f, 0.08f};
  float lowest = 1.0f, highest = 0.0f;  // where along its palette the treatment went
  int pictureCells = 0, dotCells = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* o = out.Pixel(x, y);
      const uint8_t* in = input.Pixel(x, y);
      ASSERT_EQ(o[3], 255);
      const Rgb col = {o[0] / 255.0f, o[1] / 255.0f, o[2] / 255.0f};
      float distance = 0.0f, along = 0.0f;
      switch (c.palette) {
        case Palette::kDots:
        case Palette::kDotsOrPicture: {
          const bool grey =
              o[0] == o[1] && o[1] == o[2] && col[0] >= 0.03f - q && col[0] <= 0.95f + q;
          const bool picture = std::equal(o, o + 3, in);
          if (c.palette == Palette::kDots) {
            ASSERT_TRUE(grey) << "(" << x << ", " << y << ")";
          } else {
            ASSERT_TRUE(grey || picture) << "(" << x << ", " << y << ")";
          }
          // Dark cells where the picture is dark, so only the right half can tell the two.
          if (x > kWidth / 2 && !grey && picture) ++pictureCells;
          if (x > kWidth / 2 && grey && !picture) ++dotCells;
          along = (col[0] - 0.03f) / 0.92f;
          break;
        }
        case Palette::kLines:
          OnSegment(col, {0.06f, 0.03f, 0.02f}, Scale(kOrangeColour, 1.25f), &distance, &along);
          ASSERT_LE(distance, 2.0f * q) << "(" << x << ", " << y << ")";
          break;
        case Palette::kBlue:
          OnSegment(col, Scale(kBlueColour, 0.35f), Scale(kBlueColour, 1.35f), &distance, &along);
          ASSERT_LE(distance, 2.0f * q) << "(" << x << ", " << y << ")";
          break;
        case Palette::kCream: {
          // Paper tone s * CREAM (s 0.55..1.05) pulled toward the ink by up to 0.85: every
          // colour lies in the plane of CREAM and the ink, inside the box its extremes span.
          const Rgb n = {kCreamColour[1] * ink[2] - kCreamColour[2] * ink[1],
                         kCreamColour[2] * ink[0] - kCreamColour[0] * ink[2],
                         kCreamColour[0] * ink[1] - kCreamColour[1] * ink[0]};
          const float nLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          distance = std::fabs(n[0] * col[0] + n[1] * col[1] + n[2] * col[2]) / nLength;
          ASSERT_LE(distance, 2.0f * q) << "(" << x << ", " << y << ")";
          for (size_t k = 0; k < 3; ++k) {
            const float low =
                std::min(0.55f * kCreamColour[k], 0.15f * 0.55f * kCreamColour[k] + 0.85f * ink[k]);
            ASSERT_GE(col[k], low - q) << "(" << x << ", " << y << ")";
            ASSERT_LE(col[k], 1.05f * kCreamColour[k] + q) << "(" << x << ", " << y << ")";
          }
          const float cc = kCreamColour[0] * kCreamColour[0] + kCreamColour[1] * kCreamColour[1] +
                           kCreamColour[2] * kCreamColour[2];
          const float tone =
              (kCreamColour[0] * col[0] + kCreamColour[1] * col[1] + kCreamColour[2] * col[2]) / cc;
          along = (tone - 0.55f) / 0.5f;
          break;
        }
        case Palette::kOrange: {
          const Rgb off = {0.08f, 0.03f, 0.01f};
          const Rgb on = Scale(kOrangeColour, 1.2f);
          float offDistance = 0.0f, onDistance = 0.0f;
          for (size_t n = 0; n < 3; ++n) {
            offDistance = std::max(offDistance, std::fabs(col[n] - off[n]));
            onDistance = std::max(onDistance, std::fabs(col[n] - on[n]));
          }
          ASSERT_TRUE(offDistance <= q || onDistance <= q) << "(" << x << ", " << y << ")";
          along = onDistance <= q ? 1.0f : 0.0f;
          break;
        }
        case Palette::kKeep:
          // The picture brightened by the Keep weight: 1.1 times at Keep 1.
          for (size_t n = 0; n < 3; ++n)
            ASSERT_NEAR(o[n], std::min(255.0f, 1.1f * in[n]), 1.5f) << "(" << x << ", " << y << ")";
          along = col[0];
          break;
      }
      lowest = std::min(lowest, along);
      highest = std::max(highest, along);
    }
  }
  // The picture's dark and bright cells reach both ends of the palette.
  EXPECT_LT(lowest, 0.2f);
  EXPECT_GT(highest, 0.8f);
  if (c.palette == Palette::kDotsOrPicture) {
    EXPECT_GT(pictureCells, 0);
    EXPECT_GT(dotCells, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Weights, TreatmentTest,
    testing::Values(TreatmentCase{"dots", 1, 0, 0, 0, 0, 0, Palette::kDots},
                    TreatmentCase{"lines", 0, 1, 0, 0, 0, 0, Palette::kLines},
                    TreatmentCase{"blue", 0, 0, 1, 0, 0, 0, Palette::kBlue},
                    TreatmentCase{"cream", 0, 0, 0, 1, 0, 0, Palette::kCream},
                    TreatmentCase{"orange", 0, 0, 0, 0, 1, 0, Palette::kOrange},
                    TreatmentCase{"keep", 0, 0, 0, 0, 0, 1, Palette::kKeep},
                    // Weights above 1 in total share the blocks: Dots alone, but at 3.
                    TreatmentCase{"dots_heavy", 3, 0, 0, 0, 0, 0, Palette::kDots},
                    // Below 1 in total, Keep (here 0) takes the rest of the blocks.
                    TreatmentCase{"half_dots", 0.5f, 0, 0, 0, 0, 0, Palette::kDotsOrPicture}),
    CaseName());

// ---- Alpha and the smear ----

struct SettingsCase {
  const char* name;
  Settings settings;
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
  *out << c.name;
}

class AlphaKeptTest : public LookTest, public testing::WithParamInterface<SettingsCase> {};

// Without motion there is no smear, and every treatment keeps the input's alpha: transparent
// stays transparent, half-covered stays half-covered.
TEST_P(AlphaKeptTest, OutputAlphaIsTheInputAlphaOnAStillPicture) {
  const SettingsCase& c = GetParam();
  Rig rig = FrameRig(c.settings);
  const Image input = KeyedPicture();
  rig.Show(input);
  for (double t : {0.2, 0.25, 2.7}) {
    const Image out = rig.FrameAt(t);
    for (size_t i = 3; i < out.rgba.size(); i += 4)
      ASSERT_NEAR(out.rgba[i], input.rgba[i], 1) << "pixel " << i / 4 << " at " << t << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AlphaKeptTest,
    testing::Values(SettingsCase{"defaults", {}}, SettingsCase{"full_smear", {{"Smear", 1.0f}}},
                    SettingsCase{"relief", {{"Volume_3D", 1.0f}}},
                    SettingsCase{"half_mix", {{"Mix", 0.5f}}},
                    SettingsCase{"every_treatment_at_1",
                                 {{"Dots", 1.0f},
                                  {"Lines", 1.0f},
                                  {"Blue", 1.0f},
                                  {"Cream", 1.0f},
                                  {"Orange", 1.0f},
                                  {"Keep", 1.0f}}},
                    SettingsCase{"motion_reveal", {{"Motion_Mode", 1.0f}, {"Motion", 0.7f}}}),
    CaseName());

// The walking figure over alpha 0: the smear is 1.2 x ORANGE at up to 0.8 x Smear coverage
// (times 6/7, the weight of the nearest step) and appears only where the picture is
// transparent; with Smear 0 nothing does. Pixels the
// figure has covered in an earlier frame are left out: the framework's steadied copy of the
// input lets their alpha fade over a few frames.
TEST_F(LookTest, SmearFallsOnlyWhereTheMovingPictureIsTransparent) {
  const Rgb smear = Scale(kOrangeColour, 1.2f);
  for (float amount : {1.0f, 0.0f}) {
    Rig rig = FrameRig({{"Smear", amount}});
    std::vector<bool> covered(static_cast<size_t>(kWidth) * kHeight, false);
    int smeared = 0;
    for (int k = 0; k < 8; ++k) {
      const double t = 1.0 + k / 30.0;
      const Image input = tessera::hostkit::RenderSyntheticClip(kWidth, kHeight, t);
      rig.Show(input);
      const Image out = rig.FrameAt(t);
      for (size_t i = 0; i < out.rgba.size(); i += 4) {
        if (input.rgba[i + 3] != 0) covered[i / 4] = true;
        if (covered[i / 4] || out.rgba[i + 3] == 0) continue;
        ++smeared;
        const float a = out.rgba[i + 3];
        ASSERT_LE(a, 0.8f * 6.0f / 7.0f * amount * 255.0f + 1.0f)
            << "pixel " << i / 4 << " at " << t << " s";
        if (a < 40.0f) continue;  // too faint to tell its colour in 8 bits
        for (size_t n = 0; n < 3; ++n)
          ASSERT_NEAR(out.rgba[i + n] / a, smear[n], 1.5f / a + 0.01f)
              << "pixel " << i / 4 << " at " << t << " s";
      }
    }
    if (amount > 0.0f) {
      EXPECT_GT(smeared, 0) << "Smear " << amount;
    } else {
      EXPECT_EQ(smeared, 0);
    }
  }
}

// ---- Layout clock ----

TEST_F(LookTest, MixRateZeroFreezesTheLayout) {
  Rig rig = FrameRig({{"Mix_Rate", 0.0f}});
  rig.Show(ColourPicture());
  const Image first = rig.FrameAt(0.3);
  for (double t : {0.31, 7.9, 1234.5}) EXPECT_EQ(Compare(rig.FrameAt(t), first).largest, 0) << t;
}

TEST_F(LookTest, MixRateTwoReDealsEveryBlockEachHalfSecond) {
  Rig rig = FrameRig({{"Mix_Rate", 2.0f}});
  rig.Show(ColourPicture());
  const Image early = rig.FrameAt(0.05);
  EXPECT_EQ(Compare(rig.FrameAt(0.45), early).largest, 0);
  const Image next = rig.FrameAt(0.55);
  EXPECT_EQ(Compare(rig.FrameAt(0.95), next).largest, 0);
  const Image third = rig.FrameAt(1.05);
  // A new deal changes most blocks: their treatment, or their size.
  const int pixels = kWidth * kHeight;
  EXPECT_GT(CountDifferentPixels(early, next), pixels / 3);
  EXPECT_GT(CountDifferentPixels(next, third), pixels / 3);
}

// ---- Studio_3D ----

// Studio_3D on a flat field: the normal faces the viewer, nothing moves, the large blur is 1
// everywhere (no edge tube, and the shadow lies under an opaque colour). What remains is the
// key, fill and ambient light on the colour, tone-mapped and saturated.
Rgb FlatStudio3D(const Rgb& c, float studio) {
  auto normalised = [](Rgb v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return Rgb{v[0] / len, v[1] / len, v[2] / len};
  };
  const Rgb key = normalised({-0.45f, 0.62f, 0.62f});
  const Rgb fill = normalised({0.5f, -0.3f, 0.8f});
  const Rgb half = normalised({key[0], key[1], key[2] + 1.0f});
  const float dk = key[2], df = fill[2];
  const float coat = std::pow(half[2], 110.0f), broad = std::pow(half[2], 14.0f);
  const Rgb keyTint = {1.0f, 0.96f, 0.9f}, fillTint = {0.75f, 0.85f, 1.0f},
            coatTint = {1.0f, 0.97f, 0.92f};
  Rgb lit;
  for (size_t n = 0; n < 3; ++n) {
    const float light = keyTint[n] * dk + fillTint[n] * 0.28f * df + 0.4f;
    lit[n] = 1.0f - std::exp(-1.7f * (c[n] * light + coatTint[n] * (0.95f * coat + 0.18f * broad)));
  }
  const float grey = 0.299f * lit[0] + 0.587f * lit[1] + 0.114f * lit[2];
  const float w = std::clamp(1.1f * 0.9f * studio, 0.0f, 1.0f);
  Rgb r;
  for (size_t n = 0; n < 3; ++n) {
    const float saturated = grey + (lit[n] - grey) * 1.18f;
    r[n] = c[n] + (saturated - c[n]) * w;
  }
  return r;
}

TEST_F(LookTest, Studio3DLightsAUniformOpaquePictureEvenly) {
  // Not unchanged: even a flat field gets the key and fill light, which brightens the
  // colour; the picture stays uniform.
  const std::array<uint8_t, 3> colours[] = {{128, 128, 128}, {200, 120, 40}, {20, 40, 90}};
  for (const auto& colour : colours) {
    Rig rig = FrameRig({{"Studio_3D", 1.0f}});
    rig.PassThrough();
    rig.Show(testgpu::SolidImage(kWidth, kHeight, colour[0], colour[1], colour[2], 255));
    const Rgb c = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
    const Rgb lit = FlatStudio3D(c, 1.0f);
    Image expected =
        testgpu::SolidImage(kWidth, kHeight, Byte(lit[0]), Byte(lit[1]), Byte(lit[2]), 255);
    for (double t : {0.2, 0.25, 0.3}) {
      const Difference d = Compare(rig.FrameAt(t), expected);
      EXPECT_LE(d.largest, 2) << "colour " << int{colour[0]} << " " << int{colour[1]} << " "
                              << int{colour[2]} << " at " << t << " s: " << d;
    }
    EXPECT_GT(std::fabs(lit[0] - c[0]) + std::fabs(lit[1] - c[1]) + std::fabs(lit[2] - c[2]),
              0.05f);
  }
}

// Frames whose finishing stages are switched off are drawn by a main program that leaves
// them out (cheaper on a software renderer); it must draw exactly what the full program
// draws then, and a stage that is on must never be left out.
// What the defaults leave out: every stage that can be.
constexpr unsigned kLeanest = fx::kStage3D | fx::kStageReveal | fx::kStageRelief |
                              fx::kStageLumaKey | fx::kStageCutOut | fx::kStageMaskView;
// What a mask from a luma key or the network leaves out: all but the mask source.
constexpr unsigned kKeyed = kLeanest & ~fx::kStageLumaKey;

struct LeanCase {
  const char* name;
  Settings settings;
  unsigned leftOut;  // MainStage bits of the program expected to draw
};

class LeanMainTest : public LookTest, public ::testing::WithParamInterface<LeanCase> {};

TEST_P(LeanMainTest, DrawsWhatTheFullProgramDraws) {
  const LeanCase& c = GetParam();
  Rig lean = FrameRig(c.settings);
  Rig full = FrameRig(c.settings);
  full.AllowLeanMain(false);
  for (int k = 0; k < 4; ++k) {
    const double t = 0.2 + 0.05 * k;
    const Image picture = tessera::hostkit::RenderSyntheticClip(kWidth, kHeight, 1.0 + t);
    lean.Show(picture);
    full.Show(picture);
    const Image a = lean.FrameAt(t);
    const Image b = full.FrameAt(t);
    EXPECT_EQ(lean.LastFrame().mainStagesOff, c.leftOut) << "at " << t << " s";
    EXPECT_EQ(full.LastFrame().mainStagesOff, 0u);
    EXPECT_EQ(Compare(a, b).largest, 0) << "at " << t << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, LeanMainTest,
    ::testing::Values(
        LeanCase{"defaults", {}, kLeanest},
        LeanCase{"relief_on", {{"Volume_3D", 0.5f}}, fx::kStage3D},
        LeanCase{"relief_barely_on", {{"Volume_3D", 0.0005f}}, fx::kStage3D},
        LeanCase{"reveal_on", {{"Motion_Mode", 1.0f}, {"Motion", 0.7f}}, fx::kStage3D},
        LeanCase{"reveal_chosen_at_motion_0", {{"Motion_Mode", 1.0f}, {"Motion", 0.0f}}, kLeanest},
        LeanCase{"luma_key_on", {{"Mask_Source", 1.0f}}, kKeyed},
        LeanCase{"find_person_on", {{"Mask_Source", 2.0f}}, kKeyed},
        LeanCase{"cut_out_on", {{"Mask_Source", 1.0f}, {"Cut_Out", 1.0f}}, fx::kStage3D},
        LeanCase{"mask_view_on", {{"Show_Mask", 1.0f}}, fx::kStage3D},
        LeanCase{"studio_3d_on", {{"Studio_3D", 0.5f}}, 0u},
        LeanCase{"everything_on",
                 {{"Studio_3D", 0.5f}, {"Volume_3D", 0.5f}, {"Motion_Mode", 1.0f}},
                 0u}),
    CaseName());

TEST_F(LookTest, ASliderRaisedFromZeroSwitchesToAProgramWithItsStage) {
  Rig rig = FrameRig();
  rig.Show(tessera::hostkit::RenderSyntheticClip(kWidth, kHeight, 1.2));
  rig.FrameAt(0.2);
  EXPECT_EQ(rig.LastFrame().mainStagesOff, kLeanest);
  rig.Set("Volume_3D", 0.3f);
  rig.FrameAt(0.25);
  EXPECT_EQ(rig.LastFrame().mainStagesOff, fx::kStage3D);
  rig.Set("Studio_3D", 0.5f);
  rig.FrameAt(0.3);
  EXPECT_EQ(rig.LastFrame().mainStagesOff, 0u);
  rig.Set("Studio_3D", 0.0f);
  rig.Set("Volume_3D", 0.0f);
  rig.FrameAt(0.35);
  EXPECT_EQ(rig.LastFrame().mainStagesOff, kLeanest);
}

// ---- Valid premultiplied output ----

struct ValidCase {
  const char* name;
  Settings settings;
  bool invalidInput;  // the picture has colour above alpha
};

void PrintTo(const ValidCase& c, std::ostream* out) {
  *out << c.name;
}

class ValidOutputTest : public LookTest, public testing::WithParamInterface<ValidCase> {};

TEST_P(ValidOutputTest, ColourNeverExceedsAlpha) {
  const ValidCase& c = GetParam();
  Rig rig = FrameRig(c.settings);
  for (int k = 0; k < 4; ++k) {
    const double t = 0.8 + k / 20.0;
    Image input = tessera::hostkit::RenderSyntheticClip(kWidth, kHeight, t);
    if (c.invalidInput) {
      const Image invalid = KeyedPictureWithInvalidPixels();
      for (size_t i = 0; i < input.rgba.size(); i += 4)
        if (input.rgba[i + 3] == 0)
          std::copy(&invalid.rgba[i], &invalid.rgba[i] + 4, &input.rgba[i]);
    }
    rig.Show(input);
    const Image out = rig.FrameAt(t);
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
      for (size_t n = 0; n < 3; ++n)
        ASSERT_LE(out.rgba[i + n], out.rgba[i + 3]) << "pixel " << i / 4 << " at " << t << " s";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ValidOutputTest,
    testing::Values(
        ValidCase{"defaults", {}, false}, ValidCase{"defaults_invalid_input", {}, true},
        ValidCase{"every_treatment_at_1",
                  {{"Dots", 1.0f},
                   {"Lines", 1.0f},
                   {"Blue", 1.0f},
                   {"Cream", 1.0f},
                   {"Orange", 1.0f},
                   {"Keep", 1.0f}},
                  true},
        ValidCase{"keep_brightens",
                  {{"Dots", 0.0f},
                   {"Lines", 0.0f},
                   {"Blue", 0.0f},
                   {"Cream", 0.0f},
                   {"Orange", 0.0f},
                   {"Keep", 1.0f}},
                  true},
        ValidCase{"small_blocks_fine_screen_full_smear",
                  {{"Block", 0.02f}, {"Screen", 2.0f}, {"Smear", 1.0f}, {"Mix_Rate", 8.0f}},
                  false},
        ValidCase{"big_blocks_coarse_screen", {{"Block", 0.2f}, {"Screen", 14.0f}}, false},
        ValidCase{"relief", {{"Volume_3D", 1.0f}, {"Smear", 1.0f}}, true},
        ValidCase{"half_mix", {{"Mix", 0.5f}, {"Volume_3D", 0.5f}}, true},
        ValidCase{"half_motion_reveal", {{"Motion_Mode", 1.0f}, {"Motion", 0.5f}}, false},
        ValidCase{"scaled_output", {{"Render_Scale", 3.0f}, {"Smear", 1.0f}}, false},
        // The host may send values outside the ranges; they are stored as sent.
        ValidCase{"controls_beyond_their_ranges",
                  {{"Mix", 1.5f},
                   {"Keep", 2.0f},
                   {"Volume_3D", 3.0f},
                   {"Smear", 2.0f},
                   {"Dots", -1.0f},
                   {"Screen", 0.5f},
                   {"Block", 0.001f}},
                  true}),
    CaseName());

}  // namespace

// ---- Every slider beyond its range ----

// Hosts may send slider values outside the published ranges, and those are stored as sent.
// Each range parameter in turn takes the value of the case (the others at their defaults)
// on a half-transparent moving picture; every frame must stay valid premultiplied colour.
// The reveal is switched on for every case, so Motion beyond 0..1 is covered with it.
struct BeyondCase {
  const char* name;
  float value;
};

void PrintTo(const BeyondCase& c, std::ostream* out) {
  *out << c.name;
}

class BeyondRangeTest : public LookTest, public testing::WithParamInterface<BeyondCase> {};

// Studio_3D's lit relief and edge tube may leave rgb above alpha inside its range too: its
// highlights are added light, so its output is not held to the premultiplied bound.
bool PromisesValidOutput(const std::string& name) {
  return name != "Studio_3D";
}

Image HalfTransparentClip(double t) {
  Image picture = tessera::hostkit::RenderSyntheticClip(kWidth, kHeight, t);
  for (uint8_t& v : picture.rgba) v = static_cast<uint8_t>((v + 1) / 2);
  return picture;
}

TEST_P(BeyondRangeTest, EveryRangeParameterGivesValidPremultipliedOutput) {
  const BeyondCase& c = GetParam();
  Rig rig = FrameRig({{"Motion_Mode", 1.0f}});
  const fx::FXBase& effect = rig.Effect();
  int tried = 0;
  double t = 0.8;
  for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
    const ffglqs::Param& param = *effect.GetParam(i);
    if (param.GetElementCount() != 0 || !PromisesValidOutput(param.GetName())) continue;
    ++tried;
    rig.Set(param.GetName(), c.value);
    for (int k = 0; k < 2; ++k, t += 0.1) {
      rig.Show(HalfTransparentClip(t));
      const Image out = rig.FrameAt(t);
      int invalid = 0;
      for (size_t p = 0; p < out.rgba.size(); p += 4)
        for (size_t n = 0; n < 3; ++n) invalid += out.rgba[p + n] > out.rgba[p + 3] ? 1 : 0;
      ASSERT_EQ(invalid, 0) << param.GetName() << " = " << c.value << " at " << t << " s";
    }
    rig.Set(param.GetName(), param.GetDefault());
  }
  EXPECT_EQ(tried, 23);  // every range parameter and switch but Studio_3D
}

INSTANTIATE_TEST_SUITE_P(Values, BeyondRangeTest,
                         testing::Values(BeyondCase{"minus_ten", -10.0f}, BeyondCase{"two", 2.0f},
                                         BeyondCase{"ten", 10.0f},
                                         BeyondCase{"lowest_float", -3.4e38f},
                                         BeyondCase{"highest_float", 3.4e38f}),
                         CaseName());

// A luma key far beyond its range keys the smear's mask like the nearest end of the range
// (the mask field's key is clamped the same way).
TEST_F(LookTest, LumaKeyBeyondItsRangeKeysLikeItsEnds) {
  for (const auto& ends :
       {std::pair<float, float>{-3.4e38f, 0.0f}, {-10.0f, 0.0f}, {10.0f, 1.0f}, {3.4e38f, 1.0f}}) {
    Rig beyond = FrameRig({{"Mask_Source", 1.0f}, {"Luma_Key", ends.first}});
    Rig end = FrameRig({{"Mask_Source", 1.0f}, {"Luma_Key", ends.second}});
    for (int k = 0; k < 6; ++k) {
      const double t = 0.5 + k / 5.0;
      beyond.Show(HalfTransparentClip(t));
      end.Show(HalfTransparentClip(t));
      const Difference d = Compare(beyond.FrameAt(t), end.FrameAt(t));
      EXPECT_EQ(d.largest, 0) << "Luma_Key " << ends.first << " at " << t << " s: " << d;
    }
  }
}

// Motion beyond 1 with the reveal on blends no further than Motion 1 does.
TEST_F(LookTest, MotionBeyondOneRevealsLikeMotionOne) {
  Rig one = FrameRig({{"Motion_Mode", 1.0f}, {"Motion", 1.0f}});
  Rig two = FrameRig({{"Motion_Mode", 1.0f}, {"Motion", 2.0f}});
  for (int k = 0; k < 3; ++k) {
    const double t = 0.8 + k / 10.0;
    one.Show(HalfTransparentClip(t));
    two.Show(HalfTransparentClip(t));
    const Difference d = Compare(two.FrameAt(t), one.FrameAt(t));
    EXPECT_EQ(d.largest, 0) << "at " << t << " s: " << d;
  }
}
