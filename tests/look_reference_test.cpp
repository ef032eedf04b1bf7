// The effect's look pixel by pixel: real instances render small pictures, and every pixel of
// the host framebuffer is compared with a CPU evaluation of the main pass's formulas
// (tests/support/LookReference) on the textures the pass read: the input as it reached the
// pass and the physics field. The program runs with FX_DEMO_CLOCK set, so the shader clock
// is the host time we send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/services/PrePass.h"
#include "tests/support/CaseName.h"
#include "tests/support/FieldReference.h"
#include "tests/support/LookReference.h"
#include "tests/support/Rig.h"

namespace {

using fieldref::Grid;
using fieldref::Paint;
using fieldref::Rgba8;
using testgpu::Image;
using testgpu::Rig;
using testgpu::Settings;

// Host framebuffer, kit viewport and picture share one size: one output pixel per input
// texel.
constexpr int kWidth = 96;
constexpr int kHeight = 54;

// How far a channel may lie from the reference, in 8-bit steps: the framebuffer's rounding
// to the nearest step (half a step) and a tenth of a step for float arithmetic done in
// another order (sqrt, divisions, multiply-adds fused or not), which the formulas' steepest
// slope (about 9 across a halftone dot's edge) keeps far below that. Looser would let a
// colour off by a step pass: 0.004 on one of ORANGE's channels moves the orange dither by
// 1.2 steps.
constexpr float kTolerance = 0.6f;

// Every sample the treatments take lies on a texel centre or half-way between texels (the
// halftone cells' centres, the edge taps 1.5 pixels apart), so with every byte of the
// pictures a multiple of 4 the 8-bit filter returns exact averages: the reference's
// bilinear sampling is the GPU's. (The smear's mask taps fall anywhere between texels; the
// reference brackets them.) Bytes reach 252 at most, alpha included.
uint8_t Q4(float v) {
  return static_cast<uint8_t>(4 * std::lround(std::clamp(v, 0.0f, 1.0f) * 63.0f));
}

// Alpha 252: luma rising from left to right with the hue turning from bottom to top, a bright
// block and a dark disc whose hard edges give the cream treatment its ink.
Image StillPicture(int /*frame*/) {
  return Paint(kWidth, kHeight, [](int x, int y) {
    if (x >= 20 && x < 31 && y >= 30 && y < 45) return Rgba8{252, 240, 200, 252};
    const float dx = static_cast<float>(x) - 70.0f, dy = static_cast<float>(y) - 18.0f;
    if (dx * dx + dy * dy < 81.0f) return Rgba8{8, 12, 40, 252};
    const float level = (static_cast<float>(x) + 0.5f) / kWidth;
    const float hue = 6.2831853f * static_cast<float>(y) / kHeight;
    return Rgba8{Q4(level * (0.6f + 0.4f * std::cos(hue))),
                 Q4(level * (0.6f + 0.4f * std::cos(hue - 2.0944f))),
                 Q4(level * (0.6f + 0.4f * std::cos(hue + 2.0944f))), 252};
  });
}

// Grey levels, all 64 of them (multiples of 4) within every dither cell of Screen 6
// (9.6 pixels): each of the 16 Bayer thresholds meets every level, so any two of them
// exchanged change some pixel.
Image GreyLevels(int /*frame*/) {
  return Paint(kWidth, kHeight, [](int x, int y) {
    const uint8_t v = static_cast<uint8_t>(4 * ((x + 8 * y) % 64));
    return Rgba8{v, v, v, 252};
  });
}

// A keyed performer: a hard-edged striped disc of radius 12 over alpha 0, moving right by
// one pixel a frame: 60 pixels a second at 60 frames a second, 0.625 uv/s. The body velocity
// the physics field measures along its outline drives the smear, which looks back along it
// for the disc: it falls just outside the leading half of the outline.
Image MovingShape(int frame) {
  const float cx = 30.0f + static_cast<float>(frame);
  return Paint(kWidth, kHeight, [cx](int x, int y) {
    const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - 27.0f;
    if (dx * dx + dy * dy >= 144.0f) return Rgba8{0, 0, 0, 0};
    const bool stripe = (x / 3) % 2 == 0;
    return stripe ? Rgba8{200, 120, 40, 252} : Rgba8{60, 160, 220, 252};
  });
}

// The uniforms the instance holds after its settings.
lookref::LookUniforms Uniforms(const fx::FXBase& effect, double hostTime) {
  lookref::LookUniforms u;
  u.width = kWidth;
  u.height = kHeight;
  u.time = static_cast<float>(std::fmod(hostTime, 4096.0));
  auto value = [&effect](const char* name) { return effect.ParamValue(name, 0.0f); };
  u.block = value("Block");
  u.mixRate = value("Mix_Rate");
  u.dots = value("Dots");
  u.lines = value("Lines");
  u.blue = value("Blue");
  u.cream = value("Cream");
  u.orange = value("Orange");
  u.screen = value("Screen");
  u.smear = value("Smear");
  u.keep = value("Keep");
  u.mix = value("Mix");
  u.scope = value("Scope");
  u.maskSource = value("Mask_Source");
  u.lumaKey = value("Luma_Key");
  return u;
}

// What one frame's comparison found.
struct FrameResult {
  int mismatched = 0;
  int flipped = 0;        // matched only with an open decision on its other side
  int smeared = 0;        // transparent input, visible output: the smear alone
  int preMismatched = 0;  // texels of the smear's search off its formula
  int preSearched = 0;    // texels where the search found the person
  std::string firstMismatches;
};

FrameResult CompareFrame(Rig& rig, const Image& picture, double hostTime) {
  const fx::FXBase& effect = rig.Effect();
  // The texture the main pass sampled: the steadied copy when the stabilisation ran.
  const Grid input = rig.Input().stabLive ? fieldref::Read(rig.Input().gpu.inputPair.Newest())
                                          : fieldref::UploadedTexels(picture);
  const Grid physics = fieldref::Read(rig.Physics().gpu.physPair.Newest());
  const fx::PrePass& prePass = effect.Unit<fx::PrePass>();
  const Grid pre = fieldref::Read(prePass.Target());
  const lookref::LookUniforms u = Uniforms(effect, hostTime);
  const lookref::LookTextures t{input, physics, pre};
  const std::vector<uint8_t> pixels = rig.Host().Frame().ReadPixels();
  FrameResult r;
  std::ostringstream text;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* gpu = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      const lookref::PixelVerdict v = lookref::JudgePixel(u, t, x, y, gpu, kTolerance);
      if (input.At(x, y, 3) == 0.0f && v.low[3] * 255.0f > 8.0f) ++r.smeared;
      if (v.flipped) ++r.flipped;
      if (v.matches) continue;
      if (++r.mismatched <= 6) {
        text << "\n  (" << x << ", " << y << ") gpu " << int{gpu[0]} << " " << int{gpu[1]} << " "
             << int{gpu[2]} << " " << int{gpu[3]} << ", reference";
        for (int k = 0; k < 4; ++k) {
          text << " " << v.low[k] * 255.0f;
          if (v.high[k] != v.low[k]) text << ".." << v.high[k] * 255.0f;
        }
        if (v.open > 0) text << " (" << v.open << " open decisions)";
      }
    }
  }
  // The smear's search, texel by texel of the pre-pass's target.
  const fx::ServiceSize size = prePass.Size();
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const uint8_t got = static_cast<uint8_t>(std::lround(pre.At(x, y, 0) * 255.0f));
      if (got > 0) ++r.preSearched;
      if (lookref::JudgePreTexel(u, t, x, y, size.width, size.height, got, kTolerance)) continue;
      if (++r.preMismatched <= 6) text << "\n  pre (" << x << ", " << y << ") gpu " << int{got};
    }
  }
  r.firstMismatches = text.str();
  return r;
}

struct LookCase {
  const char* name;
  Settings settings;
  Image (*picture)(int frame);
  std::vector<double> times;  // host time of each frame, every one compared
  int smearedPixels;          // pixels the smear alone covers in the last frame, at least
};

void PrintTo(const LookCase& c, std::ostream* out) {
  *out << c.name;
}

// Every treatment's weight at 0 but the one given.
Settings Only(const char* treatment, float weight = 1.0f) {
  Settings s;
  for (const char* name : {"Dots", "Lines", "Blue", "Cream", "Orange", "Keep"})
    s.push_back({name, std::string(name) == treatment ? weight : 0.0f});
  return s;
}

// Still pictures at three times a layout apart (Mix_Rate 1.2: 12, 13 and 14 deals in), away
// from a deal's change. A treatment alone paints every block alike: one deal shows it.
const std::vector<double> kThreeDeals = {10.3, 11.2, 12.1};
const std::vector<double> kOneDeal = {10.3};

// Sixty frames a second from 10.3 s: within one deal.
std::vector<double> Frames60(int count) {
  std::vector<double> times;
  for (int k = 0; k < count; ++k) times.push_back(10.3 + k / 60.0);
  return times;
}

// One instance alive for the whole program keeps the compiled programs shared, so the
// instances of the cases link nothing anew.
class SharedPrograms : public testing::Environment {
 public:
  void SetUp() override {
    testgpu::Context();
    keeper = std::make_unique<testgpu::Instance>(kWidth, kHeight);
  }
  void TearDown() override { keeper.reset(); }

 private:
  std::unique_ptr<testgpu::Instance> keeper;
};
testing::Environment* const kSharedPrograms = testing::AddGlobalTestEnvironment(new SharedPrograms);

class LookReferenceTest : public testing::TestWithParam<LookCase> {
 protected:
  void SetUp() override {
    testgpu::Context();
    ASSERT_TRUE(DemoClockEnabled()) << "run with FX_DEMO_CLOCK set: the tests send the time";
  }
};

TEST_P(LookReferenceTest, EveryPixelFollowsTheFormulas) {
  const LookCase& c = GetParam();
  Rig rig(kWidth, kHeight, kWidth, kHeight, c.settings);
  FrameResult last;
  for (size_t f = 0; f < c.times.size(); ++f) {
    const Image picture = c.picture(static_cast<int>(f));
    rig.Show(picture);
    rig.SetTime(c.times[f]);
    ASSERT_EQ(rig.Process(), FF_SUCCESS);
    last = CompareFrame(rig, picture, c.times[f]);
    EXPECT_EQ(last.mismatched, 0) << "frame " << f << " at " << c.times[f] << " s"
                                  << last.firstMismatches;
    EXPECT_EQ(last.preMismatched, 0) << "frame " << f << last.firstMismatches;
    // Open decisions fall on the odd pixel at a cell's or a block's edge, or on a block
    // whose hash lies within 0.002 of a layout threshold (a big block is about 130 pixels):
    // never more than 4 % of the frame.
    EXPECT_LE(last.flipped, kWidth * kHeight / 25) << "frame " << f;
  }
  EXPECT_GE(last.smeared, c.smearedPixels);
  // The search ran at half the size and found the person where the smear shows.
  const fx::ServiceSize pre = rig.Effect().Unit<fx::PrePass>().Size();
  EXPECT_EQ(pre.width, kWidth / 2);
  EXPECT_EQ(pre.height, kHeight / 2);
  if (c.smearedPixels > 0) {
    EXPECT_GT(last.preSearched, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookReferenceTest,
    testing::Values(LookCase{"defaults", {}, StillPicture, kThreeDeals, 0},
                    LookCase{"dots", Only("Dots"), StillPicture, kOneDeal, 0},
                    LookCase{"lines", Only("Lines"), StillPicture, kOneDeal, 0},
                    LookCase{"blue", Only("Blue"), StillPicture, kOneDeal, 0},
                    LookCase{"cream", Only("Cream"), StillPicture, kOneDeal, 0},
                    LookCase{"orange", Only("Orange"), GreyLevels, kOneDeal, 0},
                    LookCase{"keep", Only("Keep"), StillPicture, kOneDeal, 0},
                    // Below a total weight of 1 the picture kept takes the rest of the blocks;
                    // above it the weights share them.
                    LookCase{"half_dots", Only("Dots", 0.5f), StillPicture, kThreeDeals, 0},
                    LookCase{"every_weight_at_one",
                             {{"Dots", 1.0f},
                              {"Lines", 1.0f},
                              {"Blue", 1.0f},
                              {"Cream", 1.0f},
                              {"Orange", 1.0f},
                              {"Keep", 1.0f}},
                             StillPicture,
                             kThreeDeals,
                             0},
                    LookCase{"half_mix", {{"Mix", 0.5f}}, StillPicture, kOneDeal, 0},
                    LookCase{
                        "smear_at_a_moving_edge", {{"Smear", 1.0f}}, MovingShape, Frames60(8), 30},
                    // The luma key compiled into the smear's search, which the alpha leaves out.
                    LookCase{"smear_by_a_luma_key",
                             {{"Smear", 1.0f}, {"Mask_Source", 1.0f}},
                             MovingShape,
                             Frames60(8),
                             30}),
    CaseName());

}  // namespace
