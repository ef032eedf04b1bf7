// The physics field on a real GL context: both stages against a CPU evaluation of their
// formulas from the state they read, and the behaviour over time: rest for a still mask, no
// measured motion without structure, the clamps, the spring's return to rest, Inertia 0,
// the cold frames and the extremes of the frame step.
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

using fieldref::kFieldWidth;
constexpr int kFieldHeight = 48;
constexpr float kStiffness = 101.0f;
const float kDamping = 2.0f * 0.35f * std::sqrt(kStiffness);

struct PhysicsInput {
  const Grid& field;  // maskField read by the pass
  const Grid& phys;   // physPair's newest member before the frame
  const Grid& physV;  // physPair's newest spring state before the frame
  float dt;
  bool warm;
  float inertia;
};

// The tracking signal of this frame (r) and of the previous one (g), texel by texel. Both
// are linear in the channels they come from, so sampling them is sampling those channels.
Grid Signals(const PhysicsInput& in) {
  Grid out(in.field.width, in.field.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      out.At(x, y, 0) = 0.75f * in.field.At(x, y, 1) + 0.25f * in.field.At(x, y, 3);
      out.At(x, y, 1) = 0.75f * in.physV.At(x, y, 2) + 0.25f * in.physV.At(x, y, 3);
    }
  }
  return out;
}

// The body velocity at one texel: measured from how the tracking signal moved (Lucas-Kanade
// over 5 × 5 points 1.5 texels apart, regularised, clamped, with a noise floor) where the
// mask has structure, else carried from the texel and its neighbours, damped by keep.
struct Velocity {
  float vel[2];
  bool measuredClamped;  // |vn| reached 4
};

Velocity MeasureVelocity(const PhysicsInput& in, const Grid& signals, int x, int y) {
  const float ex = 1.0f / static_cast<float>(in.field.width);
  const float ey = 1.0f / static_cast<float>(in.field.height);
  const float u = Centre(x, in.field.width);
  const float v = Centre(y, in.field.height);
  auto sig = [&](float su, float sv) { return signals.Sample(su, sv)[0]; };
  auto previousSig = [&](float su, float sv) { return signals.Sample(su, sv)[1]; };
  double sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      const float qu = u + static_cast<float>(i) * ex * 1.5f;
      const float qv = v + static_cast<float>(j) * ey * 1.5f;
      const double gx = double{sig(qu + ex, qv) - sig(qu - ex, qv)} / (2.0 * double{ex});
      const double gy = double{sig(qu, qv + ey) - sig(qu, qv - ey)} / (2.0 * double{ey});
      const double t = double{sig(qu, qv) - previousSig(qu, qv)} / double{in.dt};
      const double w = std::exp(-(i * i + j * j) * 0.25);
      sxx += gx * gx * w;
      sxy += gx * gy * w;
      syy += gy * gy * w;
      sxt += gx * t * w;
      syt += gy * t * w;
    }
  }
  const double tr = sxx + syy;
  const double lambda = 0.02 * tr + 0.001;
  const double det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
  double vn[2] = {-((syy + lambda) * sxt - sxy * syt) / std::max(det, 0.000001),
                  -((sxx + lambda) * syt - sxy * sxt) / std::max(det, 0.000001)};
  Velocity out{{0.0f, 0.0f}, false};
  for (double& c : vn) {
    out.measuredClamped = out.measuredClamped || std::fabs(c) > 4.0;
    c = std::clamp(c, -4.0, 4.0);
  }
  const float noise =
      fieldref::Smoothstep(0.03f, 0.09f, static_cast<float>(std::hypot(vn[0], vn[1])));
  const float warm = in.warm ? 1.0f : 0.0f;
  const float wc = fieldref::Smoothstep(20.0f, 200.0f, static_cast<float>(tr)) * warm;

  float nbr[2] = {0.0f, 0.0f};
  float weight = 0.0f;
  for (int k = 0; k < 8; ++k) {
    const float a = 6.2831853f * static_cast<float>(k) / 8.0f;
    const float qu = u + std::cos(a) * ex * 2.5f;
    const float qv = v + std::sin(a) * ey * 2.5f;
    const float m = 0.3f + in.field.Sample(qu, qv)[1];
    const Vec4 p = in.phys.Sample(qu, qv);
    nbr[0] += m * p[0];
    nbr[1] += m * p[1];
    weight += m;
  }
  const Vec4 pp = in.phys.Sample(u, v);
  const float inside = fieldref::Smoothstep(0.3f, 0.7f, in.field.Sample(u, v)[1]);
  const float keep = std::exp(-in.dt * (4.0f + (1.5f - 4.0f) * inside));
  for (int c = 0; c < 2; ++c) {
    const float carried = fieldref::Mix(nbr[c] / weight, pp[c], 0.35f) * keep;
    out.vel[c] = fieldref::Mix(carried, static_cast<float>(vn[c]) * noise, 0.6f * wc) * warm;
  }
  return out;
}

// One semi-implicit Euler step of the spring at one texel, driven by the velocity's change.
struct Spring {
  float sv[2];
  float d[2];
  bool accClamped;     // |acc| reached 6
  bool springClamped;  // |D| reached 0.08
};

Spring StepSpring(const PhysicsInput& in, int x, int y, const float vel[2]) {
  const float u = Centre(x, in.field.width);
  const float v = Centre(y, in.field.height);
  const Vec4 pp = in.phys.Sample(u, v);
  const Vec4 vp = in.physV.Sample(u, v);
  Spring out{{0.0f, 0.0f}, {0.0f, 0.0f}, false, false};
  for (int c = 0; c < 2; ++c) {
    const float accRaw = (vel[c] - pp[c]) / in.dt;
    out.accClamped = out.accClamped || std::fabs(accRaw) > 6.0f;
    const float acc = std::clamp(accRaw, -6.0f, 6.0f);
    out.sv[c] =
        vp[c] + (-kStiffness * pp[2 + c] - kDamping * vp[c] - 3.0f * in.inertia * acc) * in.dt;
    const float d = pp[2 + c] + out.sv[c] * in.dt;
    out.springClamped = out.springClamped || std::fabs(d) > 0.08f;
    out.d[c] = std::clamp(d, -0.08f, 0.08f);
  }
  return out;
}

// Where the clamps bit in one frame.
struct ClampCounts {
  int measured = 0;
  int acc = 0;
  int spring = 0;
};

// Both stages of one frame against the reference.
ClampCounts ExpectPhysics(const PhysicsInput& in, const Grid& physV, const Grid& phys,
                          const std::string& what) {
  Grid expected0(phys.width, phys.height);
  Grid expected1(phys.width, phys.height);
  ClampCounts counts;
  const float warm = in.warm ? 1.0f : 0.0f;
  const Grid signals = Signals(in);
  for (int y = 0; y < phys.height; ++y) {
    for (int x = 0; x < phys.width; ++x) {
      const Velocity measured = MeasureVelocity(in, signals, x, y);
      // The spring step from the velocity the pass itself stored, so that each stage is
      // checked on what it was given.
      const float stored[2] = {phys.At(x, y, 0), phys.At(x, y, 1)};
      const Spring spring = StepSpring(in, x, y, stored);
      const Vec4 f = in.field.Sample(Centre(x, phys.width), Centre(y, phys.height));
      const float stage0[4] = {spring.sv[0] * warm, spring.sv[1] * warm, f[1], f[3]};
      const float stage1[4] = {measured.vel[0], measured.vel[1], spring.d[0] * warm,
                               spring.d[1] * warm};
      for (int k = 0; k < 4; ++k) {
        expected0.At(x, y, k) = stage0[k];
        expected1.At(x, y, k) = stage1[k];
      }
      counts.measured += measured.measuredClamped ? 1 : 0;
      counts.acc += spring.accClamped ? 1 : 0;
      counts.spring += spring.springClamped ? 1 : 0;
    }
  }
  // Velocity: the differences of the 5 × 5 sums are divided by dt, which amplifies the float
  // error of the sampling positions (a few 1e-5 texel) and of the sums: 2e-3 uv/s absolute
  // on top of the half float covers it down to dt = 1/240.
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(ChannelNear(phys, expected1, k, [](float v) {
      return fieldref::HalfTolerance(v) + 2e-3f;
    })) << what;
  }
  // The stored velocity is the one the pass had, truncated to a half float: up to 1e-3 of
  // |vel| (at most 4) off, which reaches the spring velocity through
  // 3 × inertia × acc × dt = 3 × inertia × Δvel, and the displacement through dt times that.
  const float fromVel = 3.0f * in.inertia * fieldref::HalfTolerance(4.0f);
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(ChannelNear(physV, expected0, k, [=](float v) {
      return fieldref::HalfTolerance(v) + fromVel;
    })) << what;
    EXPECT_TRUE(ChannelNear(phys, expected1, 2 + k, [=](float v) {
      return fieldref::HalfTolerance(v) + fromVel * in.dt;
    })) << what;
    // Stage 0 carries the frame's soft mask and luma for the next frame.
    EXPECT_TRUE(ChannelNear(physV, expected0, 2 + k, fieldref::HalfFloat())) << what;
  }
  return counts;
}

// A keyed disc whose colour varies across it (luma structure inside the body), centred at
// (cx, cy) in texels of a 480-wide field of the given height; the picture has twice the
// field's resolution.
testgpu::Image Disc(int fieldHeight, float cx, float cy, float radius, bool visible = true,
                    float alpha = 1.0f) {
  return Paint(960, 2 * fieldHeight, [=](int x, int y) {
    if (!visible) return Rgba8{0, 0, 0, 0};
    const float a = alpha * fieldref::DiscCoverage(x, y, 2.0f * cx, 2.0f * cy, 2.0f * radius);
    const float shade = 0.5f + 0.4f * static_cast<float>(x % 97) / 96.0f;
    return Rgba8{Byte(shade * a), Byte(0.8f * shade * a), Byte(0.3f * a), Byte(a)};
  });
}

// No smoothing (the mask follows the picture at once) and the given inertia.
void SetUpPhysics(Rig& rig, float inertia = 1.0f) {
  rig.Set("Edge_Smooth", 0.0f);
  rig.Set("Inertia", inertia);
}

// Reads a rig's physics state before and after each frame and checks the frame against the
// reference.
class PhysicsProbe {
 public:
  explicit PhysicsProbe(Rig& onRig, float inertia = 1.0f) : rig(onRig), inertiaValue(inertia) {
    SetUpPhysics(rig, inertia);
  }
  // One frame of `picture` after `step` seconds of host time, checked against the
  // reference unless `check` is false.
  ClampCounts Frame(const testgpu::Image& picture, double step, bool check = true) {
    const fx::FXBase& framework = rig.Effect();
    // The pairs are cleared when they are made; the pass runs warm once its counter is 0.
    const bool made = framework.Unit<fx::PhysicsField>().gpu.physPair.Exists();
    Grid phys0 =
        made ? fieldref::Read(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest()) : Grid();
    Grid physV0 = made ? fieldref::Read(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest(),
                                        fx::PhysicsField::kPhysV)
                       : Grid();
    const bool warm = made && framework.Unit<fx::PhysicsField>().physWarm.Count() < 1;
    rig.Show(picture);
    rig.Frame(step);
    ++frames;
    phys = fieldref::Read(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest());
    physV = fieldref::Read(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest(),
                           fx::PhysicsField::kPhysV);
    if (!check) return ClampCounts{};
    // Pairs made by this frame were clear before it.
    if (!made) phys0 = physV0 = Grid(phys.width, phys.height);
    const Grid field = fieldref::Read(framework.Unit<fx::MaskField>().gpu.maskFieldPair.Newest());
    const PhysicsInput in{field, phys0, physV0, rig.FrameStep(), warm, inertiaValue};
    return ExpectPhysics(in, physV, phys, "frame " + std::to_string(frames));
  }
  float Largest(const Grid& grid, int channel) const {
    float most = 0.0f;
    for (size_t i = static_cast<size_t>(channel); i < grid.rgba.size(); i += 4)
      most = std::max(most, std::fabs(grid.rgba[i]));
    return most;
  }
  float MaxVelocity() const { return std::max(Largest(phys, 0), Largest(phys, 1)); }
  float MaxDisplacement() const { return std::max(Largest(phys, 2), Largest(phys, 3)); }
  float MaxSpringVelocity() const { return std::max(Largest(physV, 0), Largest(physV, 1)); }

  Grid phys;
  Grid physV;

 private:
  Rig& rig;
  float inertiaValue;
  int frames = 0;
};

class PhysicsFieldTest : public testgpu::GpuTest {};

// ---------------------------------------------------------------------------------------
// Both stages against their formulas.

struct Scenario {
  const char* name;
  std::function<testgpu::Image(int frame)> picture;
  int frames;
  double step;  // host time per frame
  float inertia;
  // Which clamps the scenario must reach at least once (so they are exercised).
  bool measuredClamp;
  bool accClamp;
  bool springClamp;
};

class PhysicsFormulaTest : public testing::TestWithParam<Scenario> {};

TEST_P(PhysicsFormulaTest, BothStagesFollowTheirFormulasFromThePreviousState) {
  const Scenario& c = GetParam();
  Rig rig(480, kFieldHeight);
  PhysicsProbe physics(rig, c.inertia);
  ClampCounts total;
  for (int frame = 1; frame <= c.frames; ++frame) {
    const ClampCounts counts = physics.Frame(c.picture(frame), c.step);
    total.measured += counts.measured;
    total.acc += counts.acc;
    total.spring += counts.spring;
    // The clamps hold on what was stored.
    EXPECT_LE(physics.MaxVelocity(), 4.0f) << "frame " << frame;
    EXPECT_LE(physics.MaxDisplacement(), 0.08f) << "frame " << frame;
    if (c.inertia == 0.0f) {
      EXPECT_EQ(physics.MaxDisplacement(), 0.0f) << "frame " << frame;
    }
  }
  // Something moved and was measured.
  EXPECT_GT(physics.MaxVelocity(), 0.1f);
  if (c.measuredClamp) {
    EXPECT_GT(total.measured, 0);
  }
  if (c.accClamp) {
    EXPECT_GT(total.acc, 0);
  }
  if (c.springClamp) {
    EXPECT_GT(total.spring, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, PhysicsFormulaTest,
    testing::Values(
        // About (0.25, 0.94) uv/s.
        Scenario{"disc_moving_diagonally_at_60fps",
                 [](int f) { return Disc(kFieldHeight, 100.0f + 2.0f * f, 14.0f + f, 14.0f); }, 7,
                 1 / 60.0, 1.0f, false, false, false},
        // A person appearing from one frame to the next at a high frame rate: a huge temporal
        // derivative with no direction beyond the edges.
        Scenario{"disc_switching_on_at_240fps",
                 [](int f) { return Disc(kFieldHeight, 240.0f, 24.0f, 14.0f, f >= 4); }, 6,
                 1 / 240.0, 1.0f, true, true, false},
        // Jumping to and fro at the longest step with double inertia drives the spring
        // into its clamp.
        Scenario{
            "disc_jumping_at_15fps",
            [](int f) { return Disc(kFieldHeight, f % 2 == 0 ? 200.0f : 206.0f, 24.0f, 14.0f); }, 8,
            1 / 15.0, 2.0f, false, true, true},
        Scenario{"disc_moving_without_inertia",
                 [](int f) { return Disc(kFieldHeight, 100.0f + 2.0f * f, 24.0f, 14.0f); }, 6,
                 1 / 60.0, 0.0f, false, false, false}),
    CaseName());

// ---------------------------------------------------------------------------------------
// Behaviour over time.

TEST_F(PhysicsFieldTest, AStillMaskStaysAtRest) {
  Rig rig(480, kFieldHeight);
  PhysicsProbe physics(rig);
  for (int frame = 1; frame <= 5; ++frame) {
    physics.Frame(Disc(kFieldHeight, 240.0f, 24.0f, 14.0f), 1 / 60.0, frame == 5);
    // No temporal change: nothing measured, nothing carried, no spring drive.
    EXPECT_EQ(physics.MaxVelocity(), 0.0f) << "frame " << frame;
    EXPECT_EQ(physics.MaxDisplacement(), 0.0f) << "frame " << frame;
    EXPECT_EQ(physics.MaxSpringVelocity(), 0.0f) << "frame " << frame;
  }
}

// A field without structure (Scope "Full Frame": mask 1 everywhere) whose brightness
// flickers: a large temporal derivative but no gradient, so nothing is measured.
TEST_F(PhysicsFieldTest, AUniformFieldMeasuresNoVelocity) {
  Rig rig(480, 16);
  PhysicsProbe physics(rig);
  rig.Set("Scope", 0.0f);
  for (int frame = 1; frame <= 6; ++frame) {
    const uint8_t grey = frame % 2 == 0 ? 40 : 220;
    physics.Frame(testgpu::SolidImage(64, 16, grey, grey, grey, 255), 1 / 60.0);
    EXPECT_EQ(physics.MaxVelocity(), 0.0f) << "frame " << frame;
    EXPECT_EQ(physics.MaxDisplacement(), 0.0f) << "frame " << frame;
  }
}

// Two cold frames after the targets are made, and after they are re-made at a new field
// size: zero velocity and spring while the signal is stored for the next frame's
// derivative; the third frame measures against it.
TEST_F(PhysicsFieldTest, ColdFramesStartFromRestAfterCreationAndResize) {
  Rig rig(480, kFieldHeight);
  SetUpPhysics(rig);
  const fx::FXBase& framework = rig.Effect();
  int frame = 0;
  for (int height : {kFieldHeight, 32}) {
    for (int cold = 0; cold < 2; ++cold) {
      ++frame;
      rig.Show(Disc(height, 100.0f + 4.0f * frame, 20.0f, 12.0f));
      rig.Frame(1 / 60.0);
      const Grid phys = fieldref::Read(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest());
      const Grid physV = fieldref::Read(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest(),
                                        fx::PhysicsField::kPhysV);
      const Grid field = fieldref::Read(framework.Unit<fx::MaskField>().gpu.maskFieldPair.Newest());
      EXPECT_EQ(framework.FieldHeightNow(), height);
      for (size_t i = 0; i < phys.rgba.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) ASSERT_EQ(phys.rgba[i + k], 0.0f) << "frame " << frame;
        for (size_t k = 0; k < 2; ++k) ASSERT_EQ(physV.rgba[i + k], 0.0f) << "frame " << frame;
      }
      // The soft mask and the luma go to b and a.
      Grid carried = field;
      for (size_t i = 0; i < carried.rgba.size(); i += 4) carried.rgba[i + 2] = field.rgba[i + 1];
      EXPECT_TRUE(ChannelNear(physV, carried, 2, fieldref::HalfFloat())) << "frame " << frame;
      EXPECT_TRUE(ChannelNear(physV, carried, 3, fieldref::HalfFloat())) << "frame " << frame;
    }
    ++frame;
    rig.Show(Disc(height, 100.0f + 4.0f * frame, 20.0f, 12.0f));
    rig.Frame(1 / 60.0);
    float most = 0.0f;
    for (float v : fieldref::Read(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest()).rgba)
      most = std::max(most, std::fabs(v));
    EXPECT_GT(most, 0.1f) << "warm frame " << frame;
    rig.Resize(480, 32);
  }
}

// The physics tracks the smoothed mask field, not the frame's raw blurred mask: with
// Edge_Smooth 1 a wobbling alpha differs between the two, and stage 0 stores the former.
TEST_F(PhysicsFieldTest, TracksTheSmoothedMaskField) {
  Rig rig(480, 16);
  rig.Set("Edge_Smooth", 1.0f);
  for (int frame = 1; frame <= 4; ++frame) {
    rig.Show(Disc(16, 240.0f, 8.0f, 6.0f, true, frame % 2 == 0 ? 1.0f : 0.6f));
    rig.Frame();
  }
  const Grid physV = fieldref::Read(rig.Physics().gpu.physPair.Newest(), fx::PhysicsField::kPhysV);
  Grid smoothed = fieldref::Read(rig.Mask().gpu.maskFieldPair.Newest());
  Grid raw = fieldref::BlurredMaskField(rig.Mask());
  for (Grid* field : {&smoothed, &raw}) {
    for (size_t i = 0; i < field->rgba.size(); i += 4) field->rgba[i + 2] = field->rgba[i + 1];
  }
  EXPECT_TRUE(ChannelNear(physV, smoothed, 2, fieldref::HalfFloat()));
  EXPECT_FALSE(ChannelNear(physV, raw, 2, [](float) { return 0.01f; }));
}

// A moving body that stops: the spring, pushed by the stop, overshoots and settles back to
// rest within its bounds, and the velocity fades.
TEST_F(PhysicsFieldTest, TheSpringSettlesBackToRestWithinItsBounds) {
  Rig rig(480, 16);
  PhysicsProbe physics(rig);
  const double step = 1 / 15.0;
  float cx = 60.0f;
  for (int frame = 0; frame < 8; ++frame) {
    cx += 12.0f;  // 12 texels per frame: 0.375 uv/s
    physics.Frame(Disc(16, cx, 8.0f, 6.0f), step, false);
  }
  // The texel with the largest displacement when the body stops, and its sign then.
  int probe = 0;
  for (int i = 0; i < 480 * 16; ++i)
    if (std::fabs(physics.phys.rgba[i * 4 + 2]) > std::fabs(physics.phys.rgba[probe * 4 + 2]))
      probe = i;
  const float atStop = physics.phys.rgba[probe * 4 + 2];
  ASSERT_GT(std::fabs(atStop), 1e-3f);
  bool overshot = false;
  float lastVelocity = physics.MaxVelocity();
  for (int frame = 0; frame < 45; ++frame) {  // three seconds still
    physics.Frame(Disc(16, cx, 8.0f, 6.0f), step, frame < 2);
    EXPECT_LE(physics.MaxDisplacement(), 0.08f);
    overshot = overshot || physics.phys.rgba[probe * 4 + 2] * atStop < 0.0f;
    // Nothing new is measured: the velocity only fades (by keep, and by spreading).
    EXPECT_LE(physics.MaxVelocity(), lastVelocity + fieldref::HalfTolerance(lastVelocity));
    lastVelocity = physics.MaxVelocity();
  }
  EXPECT_TRUE(overshot);
  EXPECT_LT(physics.MaxDisplacement(), 1e-3f);
  EXPECT_LT(physics.MaxVelocity(), 0.05f);
}

// The frame step at its limits, from a host running at 1000 fps and from one that stalls
// for half a second per frame: the explicit spring step stays stable (k × dt² ≤ 0.45).
// Bounded: the spring velocity stays near what the largest drive and the clamped
// displacement can sustain against the damping, (3 × 2 × 6 + 101 × 0.08) ÷ 7.04 = 6.3 uv/s,
// where an unstable step would grow without bound; and once the body stops, it calms down.
struct StepCase {
  const char* name;
  double hostStep;
  float frameStep;
  int frames;  // while still
};

class FrameStepLimitTest : public testing::TestWithParam<StepCase> {};

TEST_P(FrameStepLimitTest, KeepsTheSpringStableAndBounded) {
  const StepCase& c = GetParam();
  Rig rig(480, 16);
  PhysicsProbe physics(rig, 2.0f);
  auto expectBounded = [&](int frame) {
    EXPECT_LE(physics.MaxVelocity(), 4.0f) << "frame " << frame;
    EXPECT_LE(physics.MaxDisplacement(), 0.08f) << "frame " << frame;
    EXPECT_LE(physics.MaxSpringVelocity(), 10.0f) << "frame " << frame;
  };
  for (int frame = 1; frame <= 8; ++frame) {
    physics.Frame(Disc(16, frame % 2 == 0 ? 200.0f : 212.0f, 8.0f, 6.0f), c.hostStep, frame >= 7);
    if (frame > 1) {
      EXPECT_FLOAT_EQ(rig.FrameStep(), c.frameStep);
    }
    expectBounded(frame);
  }
  EXPECT_GT(physics.MaxDisplacement(), 0.005f);
  float peak = 0.0f;
  for (int frame = 0; frame < c.frames; ++frame) {
    physics.Frame(Disc(16, 200.0f, 8.0f, 6.0f), c.hostStep, frame < 2);
    expectBounded(frame);
    ASSERT_TRUE(std::isfinite(physics.MaxSpringVelocity()));
    peak = std::max(peak, physics.MaxSpringVelocity());
  }
  EXPECT_LT(physics.MaxSpringVelocity(), 0.5f * peak);
}

// At 1/240 s the spring's time constant (0.28 s) spans 68 frames; at 1/15 s, four.
INSTANTIATE_TEST_SUITE_P(Limits, FrameStepLimitTest,
                         testing::Values(StepCase{"fastest_1_240", 0.001, 1.0f / 240.0f, 90},
                                         StepCase{"slowest_1_15", 0.5, 1.0f / 15.0f, 15}),
                         CaseName());

}  // namespace
