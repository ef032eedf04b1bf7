// The debris simulation on a real GL context against a CPU model of its update: births from
// known fields, the motion of pieces set up in a known state (drag and gravity, turbulence,
// the body, the floor, the frame's sides, the kill bounds and life) by material and
// parameters, the spawn rules, and the unit's life through whole instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/debris/Debris.h"
#include "kit/Clock.h"
#include "kit/FFGLHostState.h"
#include "kit/FFGLScoped.h"
#include "tests/support/CaseName.h"
#include "tests/support/FieldReference.h"
#include "tests/support/Rig.h"

namespace {

using fieldref::Grid;
using fieldref::Vec4;

constexpr int kPieces = fx::kDebrisPieces;
// The unit is prepared for a 16:9 effect frame.
constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 36;
const float kAspect = static_cast<float>(kFrameWidth) / static_cast<float>(kFrameHeight);

// ---------------------------------------------------------------------------------------
// The CPU model.

// GLSL fract.
float Fract(float x) {
  return x - std::floor(x);
}

// The simulation's hash, one 32-bit float operation after another, from the products of
// its input with its two constants. llvmpipe evaluates it without fusing a multiply and an
// add (fusing the dot product's or fract's changes a third or more of the draws), and so
// does the model: births put a piece on two draws, which the comparisons check exactly.
float HashOfScaled(float sx, float sy) {
  float px = Fract(sx);
  float py = Fract(sy);
  const float d = px * (px + 45.32f) + py * (py + 45.32f);
  px += d;
  py += d;
  return Fract(px * py);
}

float H21(float x, float y) {
  return HashOfScaled(x * 123.34f, y * 456.21f);
}

// How a compiler reads a hash of an input scaled by a constant (seed × 1.1, fi × 3,
// seed × 0.7, seed × 2.3), which the hash scales again: llvmpipe's folds the two constants
// into one (seed × 1.1 × 456.21 becomes seed × 501.831), which rounds differently for some
// seeds and so draws another number; a sum on the way (seed × 1.7 + 3, fi × 1.37 + k) keeps
// the products as written. Another compiler may keep every product as written, so a piece
// matches the model under either reading.
enum class Folding { Folded, AsWritten };

float H21Scaled(float x, float a, float y, float b, Folding folding) {
  if (folding == Folding::AsWritten) return H21(x * a, y * b);
  return HashOfScaled(x * (a * 123.34f), y * (b * 456.21f));
}

float Smoothstep(float edge0, float edge1, float x) {
  return fieldref::Smoothstep(edge0, edge1, x);
}

struct V2 {
  float x;
  float y;
};
V2 operator+(V2 a, V2 b) {
  return {a.x + b.x, a.y + b.y};
}
V2 operator-(V2 a, V2 b) {
  return {a.x - b.x, a.y - b.y};
}
V2 operator*(V2 a, float s) {
  return {a.x * s, a.y * s};
}
V2 operator*(V2 a, V2 b) {
  return {a.x * b.x, a.y * b.y};
}
float Dot(V2 a, V2 b) {
  return a.x * b.x + a.y * b.y;
}
float Length(V2 a) {
  return std::sqrt(Dot(a, a));
}

// One piece: its texel of the four stages, in stage order.
struct Piece {
  float posX = 0, posY = 0, velX = 0, velY = 0;    // stage 0
  float life = 0, grav = 0, ang = 0, spin = 0;     // stage 1
  float size = 0, sd = 0, spawned = 0, lifeS = 0;  // stage 2
  float z = 0, vz = 0, tilt = 0, tspd = 0;         // stage 3

  std::array<float, 16> Values() const {
    std::array<float, 16> v{};
    std::memcpy(v.data(), this, sizeof(v));
    return v;
  }
  static Piece From(const std::array<float, 16>& v) {
    Piece p;
    std::memcpy(static_cast<void*>(&p), v.data(), sizeof(v));
    return p;
  }
};
static_assert(sizeof(Piece) == 16 * sizeof(float), "a piece is its 16 stage values");
const char* const kValueNames[16] = {"pos.x", "pos.y", "vel.x", "vel.y", "life",    "grav",
                                     "ang",   "spin",  "size",  "sd",    "spawned", "lifeS",
                                     "z",     "vz",    "tilt",  "tspd"};
using State = std::vector<Piece>;

// What a step reads: the fields as grids, which the model samples the way GL_LINEAR does
// (texel centres at half-texel offsets, clamp to edge), and the values the unit sends.
struct Fields {
  const Grid& fx;
  const Grid& mask;
  const Grid& phys;
  const Grid* motion;  // null: no motion field
};

struct Values {
  float dt = 1.0f / 60.0f;
  float amount = 0.0f;
  float collide = 1.0f;
  float ground = 1.0f;
  float inertia = 1.0f;
  int row = 0;
  float seed = 1.0f;
  float aspect = kAspect;
};

Values ValuesOf(const fx::DebrisStepInput& in, float seed, float aspect = kAspect) {
  return Values{in.frameStep, in.amount, in.collide, in.ground, in.inertia, in.row, seed, aspect};
}

// The decisions of a step that compare a sampled or integrated value with a threshold. The
// GPU computes those values with float errors of its own (filter weights, exp), so a piece
// whose value lies within kUndecided of a threshold may go either way: the comparisons skip
// it for that step, and the fixtures keep such pieces rare.
constexpr float kUndecided = 2e-5f;
struct Decisions {
  std::string undecided;  // the first close call, or empty
  void Note(float value, float threshold, const char* name) {
    if (undecided.empty() && std::fabs(value - threshold) < kUndecided) undecided = name;
  }
};

// One simulation step of one piece, formula by formula as the simulation program has it.
class Model {
 public:
  Model(const Fields& f, const Values& v, Folding reading)
      : fields(f),
        values(v),
        folding(reading),
        m(fx::kDebrisMaterials[v.row]),
        mCollide(v.collide * m.mCollide) {}

  Piece Step(const Piece& in, int i, Decisions& d) const {
    Piece p = in;
    p.spawned = 0.0f;
    p.lifeS = in.lifeS > 0.1f ? in.lifeS : 1.0f;
    const float fi = static_cast<float>(i);
    if (in.life > 0.0f) {
      Live(p, fi, d);
    } else if (H21(fi, values.seed) < std::min(values.amount * 0.6f * m.mSpawn, 0.95f)) {
      Birth(p, fi, d);
    }
    p.life = std::max(p.life, 0.0f);
    return p;
  }

 private:
  static Vec4 Sample(const Grid& g, V2 at) { return g.Sample(at.x, at.y); }

  // Central differences of the large blur.
  V2 BodyGradient(V2 p) const {
    const float s = 0.004f;
    const Grid& f = fields.mask;
    return V2{Sample(f, {p.x + s, p.y})[2] - Sample(f, {p.x - s, p.y})[2],
              Sample(f, {p.x, p.y + s})[2] - Sample(f, {p.x, p.y - s})[2]} *
           (1.0f / 0.008f);
  }

  void Live(Piece& p, float fi, Decisions& d) const {
    const float dt = values.dt;
    const float aspect = values.aspect;
    const float seed = values.seed;
    // Drag and gravity, solved exactly, then turbulence.
    const float sizeMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
    const float tau = m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
    const float k = std::exp(-dt / tau);
    const V2 gv{0.0f, -p.grav * tau};
    const V2 u{p.velX, p.velY};
    V2 vel = gv + (u - gv) * k;
    const V2 turb{H21(fi, seed), H21(seed, fi + 5.0f)};
    vel = vel + (turb - V2{0.5f, 0.5f}) * m.mTurb * V2{1.0f / aspect, 1.0f} * std::sqrt(dt) * 4.0f;
    V2 pos = V2{p.posX, p.posY} + gv * dt + (u - gv) * tau * (1.0f - k);

    // The body, in aspect space relative to its own motion.
    const float age = (1.0f - p.life) * m.mLife;
    if (mCollide > 0.0f) {
      d.Note(age, 0.08f, "age");
      d.Note(std::fabs(p.z), 0.28f, "|z|");
    }
    if (mCollide > 0.0f && age > 0.08f && std::fabs(p.z) < 0.28f) {
      const float r = Sample(fields.mask, pos)[0];
      d.Note(r, 0.5f, "mask");
      const V2 g = BodyGradient(pos);
      const V2 gP{g.x / aspect, g.y};
      if (r > 0.5f && Length(gP) > 1e-6f) {
        const V2 n = gP * (-1.0f / Length(gP));
        const V2 vP{vel.x * aspect, vel.y};
        const Vec4 body = Sample(fields.phys, pos);
        const V2 bP{body[0] * 1.6f * aspect, body[1] * 1.6f};
        V2 vr = vP - bP;
        const float vn = Dot(vr, n);
        d.Note(vn, 0.0f, "vn");
        if (vn < 0.0f) {
          const V2 vt = vr - n * vn;
          const float rest = m.mRest * mCollide;
          const float fr = m.mFric * mCollide;
          vr = n * (-rest * vn) + vt * (1.0f - fr);
          p.spin += (vt.x * n.y - vt.y * n.x) * 40.0f * fr;
          p.tspd += std::fabs(vn) * 6.0f * fr;
          vel = V2{(bP + vr).x / aspect, (bP + vr).y};
        }
        const float pen = std::max((Sample(fields.mask, pos)[1] - 0.5f) * 0.03f, 0.0f) + 0.004f;
        pos = pos + V2{n.x / aspect, n.y} * pen * mCollide;
      }
    }

    // The floor.
    if (values.ground > 0.5f && mCollide > 0.0f && p.grav > 0.05f) {
      const float fy = 0.03f + p.size * 0.5f;
      d.Note(pos.y, fy, "floor");
      if (pos.y < fy) {
        pos.y = fy;
        d.Note(vel.y, 0.0f, "falling onto the floor");
        if (vel.y < 0.0f) {
          vel.y = -vel.y * m.mRest;
          d.Note(vel.y, 0.06f, "bounce");
          if (vel.y < 0.06f) vel.y = 0.0f;
          vel.x *= 1.0f - m.mFric * 0.7f;
          p.spin *= 0.4f;
          p.tspd *= 0.3f;
        }
        vel.x *= std::exp(-dt * 6.0f * m.mFric);
        const float flat = std::floor(p.tilt / 3.14159f + 0.5f) * 3.14159f;
        p.tilt = p.tilt * 0.75f + flat * 0.25f;
      }
    }

    // The frame's sides.
    if (mCollide > 0.0f) {
      d.Note(pos.x, 0.0f, "left side");
      d.Note(pos.x, 1.0f, "right side");
      if (pos.x < 0.0f && vel.x < 0.0f) {
        pos.x = 0.0f;
        vel.x = -vel.x * m.mRest;
      }
      if (pos.x > 1.0f && vel.x > 0.0f) {
        pos.x = 1.0f;
        vel.x = -vel.x * m.mRest;
      }
    }

    p.vz *= k;
    p.z = std::clamp(p.z + p.vz * dt, -1.1f, 3.0f);
    p.ang += p.spin * dt;
    p.spin *= std::exp(-dt / 1.5f);
    p.tilt += p.tspd * dt;
    p.tspd *= std::exp(-dt / 2.0f);

    p.life -= dt / (m.mLife * p.lifeS);
    d.Note(p.life, 0.0f, "life");
    d.Note(pos.x, -0.2f, "left bound");
    d.Note(pos.x, 1.2f, "right bound");
    d.Note(pos.y, -0.2f, "lower bound");
    d.Note(pos.y, 1.35f, "upper bound");
    if (pos.x < -0.2f || pos.x > 1.2f || pos.y < -0.2f || pos.y > 1.35f) p.life = 0.0f;
    p.posX = pos.x;
    p.posY = pos.y;
    p.velX = vel.x;
    p.velY = vel.y;
  }

  void Birth(Piece& p, float fi, Decisions& d) const {
    const float aspect = values.aspect;
    const float seed = values.seed;
    const float inertia = values.inertia;
    for (int k = 0; k < 24; ++k) {
      const float fk = static_cast<float>(k);
      const V2 c{H21Scaled(fi * 1.37f + fk, 1.0f, seed, 1.1f, folding),
                 H21(fk * 2.11f + fi, seed * 1.7f + 3.0f)};
      const Vec4 body = Sample(fields.phys, c);
      const V2 bv = V2{body[0], body[1]} * 1.6f;
      const float spd = Length(bv * V2{aspect, 1.0f});
      const float edge = 1.0f - std::fabs(Sample(fields.mask, c)[2] - 0.5f) * 2.0f;
      const float mot = fields.motion ? Sample(*fields.motion, c)[0] : 1.0f;
      const float alpha = Sample(fields.fx, c)[3];
      d.Note(edge, 0.35f, "edge");
      if (fields.motion) d.Note(mot, 0.3f, "motion");
      d.Note(alpha, 0.6f, "alpha");
      if (edge < 0.35f || alpha < 0.6f) continue;

      const V2 gn = BodyGradient(c);
      if (Length(gn) != 0.0f) d.Note(Length(gn), 1e-5f, "gradient");
      const V2 nout = Length(gn) > 1e-5f ? gn * (-1.0f / Length(gn)) : V2{0.0f, 0.0f};
      d.Note(spd, 0.15f, "speed");
      if (m.mDrip > 0.0f) d.Note(nout.y, -0.55f, "downward");
      const bool drip = m.mDrip > 0.0f && nout.y < -0.55f && spd < 0.15f;
      if ((mot < 0.3f || spd < 0.15f) && !drip) continue;
      if (drip && H21Scaled(fi + 3.0f, 1.0f, seed, 2.3f, folding) > 0.25f) continue;

      const float hx = H21(fi, seed + 7.0f);
      const float hy = H21(fi + 9.0f, seed);
      const float hz = H21Scaled(seed, 1.0f, fi, 3.0f, folding);
      const float hw = H21Scaled(seed, 0.7f, fi + 11.0f, 1.0f, folding);
      const float strong = Smoothstep(0.15f, 1.2f, spd);
      const V2 B = bv * (m.mInherit * inertia);
      V2 vel;
      if (drip) {
        vel = V2{0.0f, -0.05f};
        p.vz = 0.0f;
      } else {
        const float pop = m.mPop * (0.6f + 0.8f * hz) * (0.5f + strong);
        vel = B + nout * pop * V2{1.0f / aspect, 1.0f} * inertia +
              (V2{hx, hy} - V2{0.5f, 0.5f}) * V2{0.14f / aspect, 0.14f} * (0.5f + strong);
        p.vz = (hw - 0.5f) * 2.0f * (m.mPop * 1.8f + 0.15f) * (0.4f + strong) * inertia;
      }
      p.posX = c.x;
      p.posY = c.y;
      p.z = 0.0f;
      p.life = 1.0f;
      p.grav = m.mG >= 0.0f && m.mG < 0.5f ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
      p.ang = 0.0f;
      p.spin = (hy - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
      p.tilt = 0.0f;
      p.tspd = (hz - 0.5f) * 2.0f * (m.mSpin * 1.2f + 0.4f) * (0.4f + strong);

      // Size by violence, then mass: light pieces are flung harder.
      const float sMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
      const float sizeTarget = m.mSizeBy >= 0.0f ? m.mSizeMax : m.mSizeMin;
      const float t = strong * std::fabs(m.mSizeBy);
      float size = (sMid * (1.0f - t) + sizeTarget * t) * (0.65f + 0.7f * hz);
      size *= std::exp((hw - 0.5f) * 1.9f);
      size = std::clamp(size, m.mSizeMin * 0.4f, m.mSizeMax * 2.0f);
      const float massK = std::clamp(size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
      if (!drip) vel = (vel - B) * (1.0f / std::sqrt(massK)) + B * (0.7f + 0.6f * Fract(hy * 5.3f));
      p.velX = vel.x;
      p.velY = vel.y;
      p.size = size;
      p.lifeS = 0.6f + 0.8f * Fract(hx * 7.31f + hw);
      p.sd = hx * 97.0f;
      p.spawned = 1.0f;
      return;
    }
  }

  const Fields& fields;
  const Values& values;
  const Folding folding;
  const fx::DebrisMaterial& m;
  const float mCollide;
};

// The model's step of every piece under both readings of the hash, and the pieces it
// cannot call.
struct Expected {
  State folded;
  State asWritten;
  std::vector<std::string> undecided;
};

Expected ModelStep(const State& in, const Fields& fields, const Values& values) {
  Expected out{State(kPieces), State(kPieces), std::vector<std::string>(kPieces)};
  const Model folded(fields, values, Folding::Folded);
  const Model asWritten(fields, values, Folding::AsWritten);
  for (int i = 0; i < kPieces; ++i) {
    Decisions d;
    out.folded[i] = folded.Step(in[i], i, d);
    out.asWritten[i] = asWritten.Step(in[i], i, d);
    out.undecided[i] = d.undecided;
  }
  return out;
}

// Float tolerance of one value. The GPU's exp differs from the CPU's in the last bits, and
// a long drag time cancels much of that in position: gravity's drift and the drag's
// catch-up are both up to 0.7 of a frame height for the heaviest Solid piece and leave
// their difference, so k's last bit moves the position by up to 2e-5.
float Tolerance(float expected) {
  return 5e-5f + 5e-5f * std::fabs(expected);
}

// The first value of `gpu` off `model`, or -1.
int FirstMiss(const Piece& gpu, const Piece& model) {
  const auto g = gpu.Values();
  const auto e = model.Values();
  for (int k = 0; k < 16; ++k)
    if (!(std::fabs(g[k] - e[k]) <= Tolerance(e[k]))) return k;
  return -1;
}

// Every value of every piece against the model under either reading, except the pieces it
// could not call.
testing::AssertionResult Matches(const State& gpu, const Expected& expected) {
  std::ostringstream misses;
  int count = 0;
  for (int i = 0; i < kPieces; ++i) {
    if (!expected.undecided[i].empty()) continue;
    const int miss = FirstMiss(gpu[i], expected.folded[i]);
    if (miss < 0 || FirstMiss(gpu[i], expected.asWritten[i]) < 0) continue;
    if (++count <= 6)
      misses << "\n  piece " << i << " " << kValueNames[miss] << ": " << gpu[i].Values()[miss]
             << ", model " << expected.folded[i].Values()[miss];
  }
  if (count == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << count << " pieces off the model:" << misses.str();
}

// ---------------------------------------------------------------------------------------
// Fields.

// A float texture holding a grid: GL_LINEAR, clamp to edge, like the unit's own fields.
class FieldTexture {
 public:
  explicit FieldTexture(const Grid& grid) {
    EXPECT_TRUE(target.Create(ffglex::RenderTargetDesc{grid.width, grid.height, GL_RGBA32F,
                                                       GL_LINEAR, GL_CLAMP_TO_EDGE, 1}));
    ffglex::Scoped2DTextureBinding bind(target.Texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, grid.width, grid.height, GL_RGBA, GL_FLOAT,
                    grid.rgba.data());
  }
  ~FieldTexture() { target.Release(); }
  FieldTexture(const FieldTexture&) = delete;
  FieldTexture& operator=(const FieldTexture&) = delete;
  GLuint Texture() const { return target.Texture(); }

 private:
  ffglex::RenderTarget target;
};

constexpr int kGridWidth = 48;
constexpr int kGridHeight = 27;

// A grid whose texel (x, y) holds f(u, v) at the texel's centre.
Grid Painted(const std::function<Vec4(float u, float v)>& f) {
  Grid g(kGridWidth, kGridHeight);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const Vec4 value = f(fieldref::Centre(x, g.width), fieldref::Centre(y, g.height));
      for (int k = 0; k < 4; ++k) g.At(x, y, k) = value[k];
    }
  }
  return g;
}

Grid Uniform(const Vec4& value) {
  return Painted([value](float, float) { return value; });
}

// The body: a band 0.3 high across the frame, its centre line rising to the right
// (v = 0.5 + 0.25 (u − 0.5)), so its upper outline faces up and its lower one down. The
// large blur b falls linearly with the distance from the centre line and is 0.5 on the
// outline, the small blur g falls faster, the mask r is 1 on the texels inside. Each channel
// is constant or linear in the texel indices between its kinks, so GL's bilinear blend there
// is the ramp itself and the model's sample agrees with the GPU's to float rounding; the
// gradient's taps, 0.004 either side, stay on one ramp away from the centre line.
float BandDistance(float u, float v) {
  return std::fabs(v - (0.5f + 0.25f * (u - 0.5f)));
}
Grid BandMask() {
  return Painted([](float u, float v) {
    const float d = BandDistance(u, v);
    return Vec4{d < 0.15f ? 1.0f : 0.0f, std::clamp(0.5f + 8.0f * (0.15f - d), 0.0f, 1.0f),
                std::clamp(0.5f + 3.0f * (0.15f - d), 0.0f, 1.0f), 1.0f};
  });
}
// A round body of radius 0.25 around the frame's centre (in uv), its large blur ramping
// with the distance from the centre, 0.5 on the outline; r and g as BandMask's.
Grid DiscMask() {
  return Painted([](float u, float v) {
    const float d = std::hypot(u - 0.5f, v - 0.5f) - 0.25f;
    return Vec4{d < 0.0f ? 1.0f : 0.0f, std::clamp(0.5f - 8.0f * d, 0.0f, 1.0f),
                std::clamp(0.5f - 3.0f * d, 0.0f, 1.0f), 1.0f};
  });
}
// Body velocity growing to the right, too slow for births near u = 0.3.
Grid RampVelocity() {
  return Painted([](float u, float) { return Vec4{0.8f * (u - 0.3f), 0.05f, 0.0f, 0.0f}; });
}
// Motion history fading out to the right (below 0.3 beyond u = 0.85).
Grid FadingMotion() {
  return Painted([](float u, float) {
    return Vec4{std::clamp(2.0f - 2.0f * u, 0.0f, 1.0f), 0, 0, 1};
  });
}
// The effect picture: solid, except a faint strip along the left side.
Grid EffectPicture() {
  return Painted([](float u, float v) {
    const float a = u < 0.15f ? 0.2f : 1.0f;
    return Vec4{u * a, v * a, 0.5f * a, a};
  });
}

// ---------------------------------------------------------------------------------------
// The unit on its own, with explicit inputs.

// The current state of a unit, piece by piece.
State ReadState(const fx::Debris& unit) {
  State out(kPieces);
  for (int s = 0; s < 4; ++s) {
    const std::vector<float> v =
        testgpu::ReadTextureFloats(unit.CurrentState().Texture(s), kPieces, 1);
    for (int i = 0; i < kPieces; ++i) {
      auto values = out[i].Values();
      std::copy_n(&v[static_cast<size_t>(i) * 4], 4, values.begin() + 4 * s);
      out[i] = Piece::From(values);
    }
  }
  return out;
}

void WriteState(fx::Debris& unit, const State& state) {
  for (int s = 0; s < 4; ++s) {
    std::vector<float> v(static_cast<size_t>(kPieces) * 4);
    for (int i = 0; i < kPieces; ++i) {
      const auto values = state[i].Values();
      std::copy_n(values.begin() + 4 * s, 4, &v[static_cast<size_t>(i) * 4]);
    }
    unit.UploadState(s, v.data());
  }
}

class DebrisSim : public testgpu::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(quad.Initialise());
    ASSERT_TRUE(output.Create(kFrameWidth, kFrameHeight, GL_RGBA8));
    ASSERT_NE(debris.PrepareDebris(kFrameWidth, kFrameHeight), nullptr);
  }
  void TearDown() override {
    debris.ReleaseGPU();
    output.Release();
    quad.Release();
  }

  // One step into a frame of the prepared size; returns the seed it ran with.
  float Step(const fx::DebrisStepInput& in) {
    const ffglex::HostStateGuard handBack(ffglex::HostStateGuard::ReadCurrent{});
    debris.Step(in, quad, fx::HostOutput{output.Framebuffer(), {0, 0, kFrameWidth, kFrameHeight}});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return fx::Debris::SeedFor(debris.Frames());
  }

  // One step checked against the model from the state it read; returns the new state.
  State CheckedStep(const fx::DebrisStepInput& in, const Fields& fields) {
    const State before = Read();
    const float seed = Step(in);
    const State after = Read();
    EXPECT_TRUE(Matches(after, ModelStep(before, fields, ValuesOf(in, seed))))
        << "step " << debris.Frames();
    return after;
  }

  State Read() const { return ReadState(debris); }
  void Write(const State& state) { WriteState(debris, state); }

  fx::UnitList units;
  fx::FrameworkFlags flags;
  fx::Debris debris{units, flags};
  ffglex::FFGLScreenQuad quad;
  ffglex::RenderTarget output;
};

// The textures of one set of fields, and the inputs that read them.
struct FieldSet {
  Grid fx;
  Grid mask;
  Grid phys;
  Grid motion;
  bool useMotion;
  FieldTexture fxTexture{fx};
  FieldTexture maskTexture{mask};
  FieldTexture physTexture{phys};
  FieldTexture motionTexture{motion};

  FieldSet(Grid picture, Grid body, Grid velocity, Grid history, bool withMotion)
      : fx(std::move(picture)),
        mask(std::move(body)),
        phys(std::move(velocity)),
        motion(std::move(history)),
        useMotion(withMotion) {}

  Fields Grids() const { return Fields{fx, mask, phys, useMotion ? &motion : nullptr}; }
  fx::DebrisStepInput Input() const {
    fx::DebrisStepInput in;
    in.effectFrame = fxTexture.Texture();
    in.maskField = maskTexture.Texture();
    in.physField = physTexture.Texture();
    in.motionField = useMotion ? motionTexture.Texture() : 0;
    return in;
  }
};

// ---------------------------------------------------------------------------------------
// Births.

struct BirthCase {
  std::string name;
  int row;
  float amount;
  float inertia;
  bool motion;  // a motion field, or none (the mask field is bound in its place)
};

class Births : public DebrisSim, public testing::WithParamInterface<BirthCase> {};

// Dead pieces as the simulation leaves them: most never born, some with the values they
// died with (a lifeS below 0.1 reads as 1).
State LeftoverState() {
  State s(kPieces);
  for (int i = 0; i < kPieces; i += 3) {
    Piece& p = s[i];
    p.posX = 0.1f + 0.008f * static_cast<float>(i);
    p.posY = 0.4f;
    p.velX = 0.3f;
    p.velY = -0.2f;
    p.grav = 4.0f;
    p.ang = 1.0f;
    p.spin = 2.0f;
    p.size = 0.02f;
    p.sd = 12.0f;
    p.spawned = 1.0f;
    p.lifeS = i % 2 ? 0.8f : 0.05f;
    p.z = 0.3f;
    p.vz = 0.1f;
    p.tilt = 0.5f;
    p.tspd = 1.0f;
  }
  return s;
}

// The body of BandMask moving by RampVelocity over EffectPicture, with FadingMotion: the
// candidates meet every test (outline, motion, alpha, speed, and for Water and Viscous the
// drip from a slow downward outline). Three steps, so pieces born in one fly in the next and
// the dead ones try again with another seed; every piece is checked each step.
TEST_P(Births, EveryPieceAsTheModelHasIt) {
  const BirthCase& c = GetParam();
  const FieldSet set(EffectPicture(), BandMask(), RampVelocity(), FadingMotion(), c.motion);
  fx::DebrisStepInput in = set.Input();
  in.amount = c.amount;
  in.inertia = c.inertia;
  in.row = c.row;

  Write(LeftoverState());
  int born = 0;
  for (int step = 0; step < 3; ++step) {
    const State after = CheckedStep(in, set.Grids());
    for (const Piece& p : after) born += p.spawned > 0.5f ? 1 : 0;
  }
  EXPECT_GT(born, 0) << "the fixture gives no births to check";
}

INSTANTIATE_TEST_SUITE_P(Debris, Births,
                         testing::Values(BirthCase{"Fragment", 0, 1.0f, 1.0f, true},
                                         BirthCase{"SolidWithoutMotionField", 1, 0.5f, 1.5f, false},
                                         BirthCase{"WaterDripsAndSplashes", 3, 1.0f, 1.0f, true},
                                         BirthCase{"ViscousLowAmount", 4, 0.3f, 1.0f, true},
                                         BirthCase{"GasFireRising", 5, 0.7f, 0.5f, true},
                                         BirthCase{"LightDrifting", 6, 1.0f, 1.0f, false},
                                         BirthCase{"SparksSmallerWhenViolent", 7, 0.8f, 2.0f, true},
                                         BirthCase{"DigitalNoInertia", 9, 1.0f, 0.0f, true}),
                         CaseName());

// ---------------------------------------------------------------------------------------
// Motion.

// A live piece of the common mean size, some way into its life (old enough to collide), at
// (x, y) with velocity (vx, vy) and the given gravity.
Piece Flying(float x, float y, float vx, float vy, float grav) {
  Piece p;
  p.posX = x;
  p.posY = y;
  p.velX = vx;
  p.velY = vy;
  p.life = 0.8f;
  p.grav = grav;
  p.ang = 0.3f;
  p.spin = 1.5f;
  p.size = 0.02f;
  p.sd = 5.0f;
  p.lifeS = 1.0f;
  p.tilt = 0.4f;
  p.tspd = 2.0f;
  return p;
}

Piece With(Piece p, const std::function<void(Piece&)>& change) {
  change(p);
  return p;
}

// The states before the first frame and after each.
using History = std::vector<State>;

struct MotionCase {
  std::string name;
  int row;
  float collide;
  float ground;
  bool body;        // BandMask, moving at bodyVelocity; else no body
  V2 bodyVelocity;  // the physics field's value (the simulation takes 1.6 times it)
  float dt;
  int frames;
  std::vector<Piece> pieces;  // pieces 0.., the rest dead
  std::function<void(const History&)> expect;
};

class Motion : public DebrisSim, public testing::WithParamInterface<MotionCase> {};

// No births (Debris 0); every frame checked against the model from the state it read, then
// what the case is about checked on the whole flight.
TEST_P(Motion, FollowsTheModel) {
  const MotionCase& c = GetParam();
  const Vec4 velocity{c.bodyVelocity.x, c.bodyVelocity.y, 0.0f, 0.0f};
  const FieldSet set(Uniform({0.5f, 0.5f, 0.5f, 1.0f}), c.body ? BandMask() : Uniform({}),
                     Uniform(velocity), Uniform({}), false);
  fx::DebrisStepInput in = set.Input();
  in.frameStep = c.dt;
  in.amount = 0.0f;
  in.collide = c.collide;
  in.ground = c.ground;
  in.row = c.row;

  State start(kPieces);
  std::copy(c.pieces.begin(), c.pieces.end(), start.begin());
  Write(start);
  History history{Read()};
  for (int frame = 0; frame < c.frames; ++frame) history.push_back(CheckedStep(in, set.Grids()));
  if (c.expect) c.expect(history);
}

// A piece inside the band's upper outline (u = 0.5, 0.05 below it), falling into the body.
Piece IntoTheBody(float vy = -0.5f) {
  return Flying(0.5f, 0.6f, 0.0f, vy, 4.9f);
}

MotionCase BodyCase(const std::string& name, float collide) {
  return MotionCase{name,
                    1,
                    collide,
                    0.0f,
                    true,
                    {0.0f, 0.0f},
                    1.0f / 60.0f,
                    3,
                    {IntoTheBody(), With(IntoTheBody(), [](Piece& p) { p.z = 0.5f; }),
                     With(IntoTheBody(), [](Piece& p) { p.life = 0.99f; })},
                    [collide](const History& h) {
                      const State& first = h[1];
                      // Bounced out of a still body, or through it.
                      if (collide > 0.0f) {
                        EXPECT_GT(first[0].velY, 0.0f);
                      } else {
                        EXPECT_LT(first[0].velY, 0.0f);
                      }
                      // In front of the body, or too young to have left it: through.
                      EXPECT_LT(first[1].velY, 0.0f);
                      EXPECT_LT(first[2].velY, 0.0f);
                    }};
}

MotionCase FloorCase(const std::string& name, float ground) {
  // Solid (rest 0.45): a heavy piece falling onto the floor at 0.03 + size / 2, a drifting
  // one (gravity below 0.05) just above it, and one lying on it that a frame's gravity
  // brings down at less than 0.06 / 0.45.
  return MotionCase{
      name,
      1,
      1.0f,
      ground,
      false,
      {0.0f, 0.0f},
      1.0f / 30.0f,
      8,
      {Flying(0.3f, 0.08f, 0.2f, -1.0f, 5.0f), Flying(0.6f, 0.045f, 0.0f, -1.0f, 0.04f),
       Flying(0.8f, 0.04f, 0.0f, 0.0f, 3.0f)},
      [ground](const History& h) {
        const float fy = 0.03f + 0.02f * 0.5f;
        // Lying still on the floor, or falling through.
        for (size_t f = 1; f < h.size(); ++f) {
          if (ground > 0.5f) {
            EXPECT_EQ(h[f][2].posY, fy) << "frame " << f;
            EXPECT_EQ(h[f][2].velY, 0.0f) << "frame " << f;
          } else {
            EXPECT_LT(h[f][2].posY, fy) << "frame " << f;
          }
        }
        bool below = false;
        for (size_t f = 1; f < h.size(); ++f) below |= h[f][0].posY < fy - 1e-6f;
        if (ground > 0.5f) {
          EXPECT_FALSE(below) << "fell through the floor";
          EXPECT_GT(h.back()[0].life, 0.0f);
        } else {
          EXPECT_TRUE(below);
          EXPECT_EQ(h.back()[0].life, 0.0f) << "not gone below the frame";
        }
        // Drifting pieces never land.
        EXPECT_EQ(h.back()[1].life, 0.0f);
        EXPECT_LT(h.back()[1].posY, -0.2f);
      }};
}

// Pieces flying out over the right and the left side, and one coming back in from beyond
// the right one.
MotionCase SidesCase(const std::string& name, float collide) {
  return MotionCase{name,
                    1,
                    collide,
                    0.0f,
                    false,
                    {0.0f, 0.0f},
                    1.0f / 60.0f,
                    6,
                    {Flying(0.99f, 0.5f, 3.0f, 0.0f, 4.9f), Flying(0.01f, 0.5f, -3.0f, 0.0f, 4.9f),
                     Flying(1.05f, 0.5f, -1.0f, 0.0f, 4.9f)},
                    [collide](const History& h) {
                      const State& first = h[1];
                      // Outside and coming back in: no side sends it out again.
                      EXPECT_LT(first[2].velX, 0.0f);
                      EXPECT_GT(first[2].posX, 1.0f);
                      if (collide > 0.0f) {
                        // Stopped at the side and sent back at the material's restitution.
                        EXPECT_EQ(first[0].posX, 1.0f);
                        EXPECT_LT(first[0].velX, 0.0f);
                        EXPECT_EQ(first[1].posX, 0.0f);
                        EXPECT_GT(first[1].velX, 0.0f);
                        EXPECT_GT(h.back()[0].life, 0.0f);
                        EXPECT_GT(h.back()[1].life, 0.0f);
                      } else {
                        EXPECT_GT(first[0].posX, 1.0f);
                        EXPECT_LT(first[1].posX, 0.0f);
                        EXPECT_EQ(h.back()[0].life, 0.0f);
                        EXPECT_EQ(h.back()[1].life, 0.0f);
                      }
                    }};
}

const MotionCase kMotionCases[] = {
    // Solid has no turbulence: drag towards the terminal velocity, and a big piece (longer
    // drag time) next to a small one.
    {"DragAndGravity",
     1,
     1.0f,
     0.0f,
     false,
     {0.0f, 0.0f},
     1.0f / 60.0f,
     6,
     {Flying(0.5f, 0.8f, 0.3f, 0.6f, 5.0f),
      With(Flying(0.3f, 0.5f, -0.2f, 0.0f, 4.0f), [](Piece& p) { p.size = 0.05f; })},
     [](const History& h) {
       EXPECT_LT(h.back()[0].velY, h[0][0].velY);
       EXPECT_LT(h.back()[1].velY, 0.0f);
     }},
    BodyCase("BodyCollide1", 1.0f),
    BodyCase("BodyCollideHalf", 0.5f),
    BodyCase("BodyCollide0", 0.0f),
    // A piece at rest inside a body moving up is knocked out faster than the body.
    {"MovingBodyKnocks",
     0,
     1.0f,
     0.0f,
     true,
     {0.0f, 0.3f},
     1.0f / 60.0f,
     2,
     {IntoTheBody(0.0f)},
     [](const History& h) { EXPECT_GT(h[1][0].velY, 0.3f * 1.6f); }},
    FloorCase("Ground1", 1.0f),
    FloorCase("GroundHalf", 0.5f),
    SidesCase("SidesCollide1", 1.0f),
    SidesCase("SidesCollide0", 0.0f),
    // Light collides with nothing, whatever Collide and Ground say.
    {"LightPassesThrough",
     6,
     1.0f,
     1.0f,
     true,
     {0.0f, 0.0f},
     1.0f / 30.0f,
     6,
     {IntoTheBody(), Flying(0.99f, 0.5f, 3.0f, 0.0f, 0.1f),
      Flying(0.3f, 0.045f, 0.0f, -1.0f, 0.1f)},
     [](const History& h) {
       EXPECT_LT(h[1][0].velY, 0.0f);
       EXPECT_GT(h[1][1].posX, 1.0f);
       EXPECT_LT(h.back()[2].posY, 0.03f);
     }},
    // Gas Fire rises with turbulence, and dies above 1.35.
    {"GasFireRisesAndDiesAtTheTop",
     5,
     1.0f,
     1.0f,
     false,
     {0.0f, 0.0f},
     1.0f / 60.0f,
     6,
     {Flying(0.5f, 0.5f, 0.0f, 0.0f, -0.9f), Flying(0.4f, 1.33f, 0.0f, 0.6f, -0.9f)},
     [](const History& h) {
       EXPECT_GT(h.back()[0].velY, 0.0f);
       EXPECT_GT(h.back()[0].life, 0.0f);
       EXPECT_EQ(h.back()[1].life, 0.0f);
       EXPECT_GT(h.back()[1].posY, 1.35f);
     }},
    // Life runs out at 1 / (mLife × lifeS) per second (lifeS below 0.1 reads as 1); a dead
    // piece stays where it died.
    {"LifeRunsOut",
     0,
     1.0f,
     0.0f,
     false,
     {0.0f, 0.0f},
     1.0f / 60.0f,
     3,
     {With(Flying(0.5f, 0.5f, 0.1f, 0.0f, 0.1f), [](Piece& p) { p.life = 0.005f; }),
      With(Flying(0.5f, 0.5f, 0.1f, 0.0f, 0.1f), [](Piece& p) { p.lifeS = 0.6f; }),
      With(Flying(0.5f, 0.5f, 0.1f, 0.0f, 0.1f), [](Piece& p) { p.lifeS = 0.05f; })},
     [](const History& h) {
       EXPECT_EQ(h[1][0].life, 0.0f);
       EXPECT_EQ(h.back()[0].posX, h[1][0].posX);
       EXPECT_NEAR(h[0][1].life - h[1][1].life, (1.0f / 60.0f) / (1.8f * 0.6f), 1e-6f);
       EXPECT_NEAR(h[0][2].life - h[1][2].life, (1.0f / 60.0f) / 1.8f, 1e-6f);
     }},
    // Past any side of the kill bounds (Collide 0: no frame sides to stop them).
    {"KillBounds",
     8,
     0.0f,
     0.0f,
     false,
     {0.0f, 0.0f},
     1.0f / 60.0f,
     2,
     {Flying(-0.19f, 0.5f, -1.0f, 0.0f, 0.1f), Flying(1.19f, 0.5f, 1.0f, 0.0f, 0.1f),
      Flying(0.5f, -0.19f, 0.0f, -1.0f, 0.1f), Flying(0.5f, 1.34f, 0.0f, 1.0f, 0.1f)},
     [](const History& h) {
       for (int i = 0; i < 4; ++i) EXPECT_EQ(h[1][i].life, 0.0f) << "piece " << i;
     }},
    // Depth stays within -1.1 .. 3.
    {"DepthClamped",
     8,
     1.0f,
     0.0f,
     false,
     {0.0f, 0.0f},
     1.0f / 60.0f,
     2,
     {With(Flying(0.5f, 0.5f, 0.0f, 0.0f, 0.1f),
           [](Piece& p) {
             p.z = 2.95f;
             p.vz = 10.0f;
           }),
      With(Flying(0.5f, 0.5f, 0.0f, 0.0f, 0.1f),
           [](Piece& p) {
             p.z = -1.05f;
             p.vz = -10.0f;
           })},
     [](const History& h) {
       EXPECT_EQ(h.back()[0].z, 3.0f);
       EXPECT_EQ(h.back()[1].z, -1.1f);
     }},
};

INSTANTIATE_TEST_SUITE_P(Debris, Motion, testing::ValuesIn(kMotionCases), CaseName());

// Drag and gravity are solved exactly, so the frame rate does not move a piece: two frames
// of 1/30 s and four of 1/60 s end in the same place with the same velocity (Solid: no
// turbulence).
TEST_F(DebrisSim, DragAndGravityAreFrameRateFree) {
  const FieldSet set(Uniform({0, 0, 0, 1}), Uniform({}), Uniform({}), Uniform({}), false);
  State start(kPieces);
  start[0] = Flying(0.2f, 0.7f, 0.6f, 0.8f, 5.0f);
  start[1] = With(Flying(0.6f, 0.4f, -0.4f, 0.0f, 4.0f), [](Piece& p) { p.size = 0.05f; });
  fx::DebrisStepInput in = set.Input();
  in.row = 1;
  in.ground = 0.0f;
  State ends[2];
  for (int rate = 0; rate < 2; ++rate) {
    Write(start);
    in.frameStep = rate == 0 ? 1.0f / 30.0f : 1.0f / 60.0f;
    for (int frame = 0; frame < 2 * (rate + 1); ++frame) Step(in);
    ends[rate] = Read();
  }
  // Each step's position carries the float cancellation Tolerance describes.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(ends[0][i].posX, ends[1][i].posX, 1e-4f) << "piece " << i;
    EXPECT_NEAR(ends[0][i].posY, ends[1][i].posY, 1e-4f) << "piece " << i;
    EXPECT_NEAR(ends[0][i].velX, ends[1][i].velX, 1e-4f) << "piece " << i;
    EXPECT_NEAR(ends[0][i].velY, ends[1][i].velY, 1e-4f) << "piece " << i;
    EXPECT_NEAR(ends[0][i].life, ends[1][i].life, 1e-6f) << "piece " << i;
  }
}

// A Solid piece leaves the floor with 45 % of the speed it hit it with. Measured on the
// simulation itself around the bounce, at 240 steps a second, where one step's gravity and drag
// change the speed by about 1 %.
TEST_F(DebrisSim, SolidPiecesLeaveTheFloorWithAboutHalfTheirSpeed) {
  const FieldSet set(Uniform({0, 0, 0, 1}), Uniform({}), Uniform({}), Uniform({}), false);
  State start(kPieces);
  start[0] = With(Flying(0.5f, 0.6f, 0.0f, 0.0f, 4.9f), [](Piece& p) {
    p.life = 1.0f;
    p.spin = 0.0f;
  });
  Write(start);
  fx::DebrisStepInput in = set.Input();
  in.row = 1;  // Solid
  in.frameStep = 1.0f / 240.0f;
  float falling = 0.0f;  // the speed one step before the bounce
  float rising = 0.0f;   // and one step after
  for (int step = 0; step < 240 && rising <= 0.0f; ++step) {
    Step(in);
    const Piece piece = Read()[0];
    ASSERT_GT(piece.life, 0.0f) << "step " << step;
    if (piece.velY < 0.0f) falling = -piece.velY;
    if (piece.velY > 0.0f) rising = piece.velY;
  }
  ASSERT_GT(falling, 1.5f) << "the piece fell freely to the floor";
  EXPECT_NEAR(rising / falling, 0.45f, 0.015f) << "fell at " << falling << ", rose at " << rising;
}

// ---------------------------------------------------------------------------------------
// Spawn rules.

class NoBody : public DebrisSim, public testing::WithParamInterface<int> {};

// The seeds stay small enough for the hash to keep its spread however long debris runs:
// the draws of one piece over ten seconds late in the seed cycle are as varied as early on.
TEST(DebrisSeeds, DrawsStayVariedLateInTheCycle) {
  EXPECT_FLOAT_EQ(fx::Debris::SeedFor(1), 1.61803f);
  for (uint32_t start : {1u, 3600u, 6000u, 9372u}) {
    std::set<float> spawnDraws;
    std::set<std::pair<float, float>> candidates;
    for (uint32_t n = start; n < start + 600; ++n) {
      const float seed = fx::Debris::SeedFor(n);
      ASSERT_GE(seed, 1.0f);
      ASSERT_LT(seed, 17.0f);
      spawnDraws.insert(H21(7.0f, seed));
      candidates.insert({H21(7.0f * 1.37f, seed * 1.1f), H21(7.0f, seed * 1.7f + 3.0f)});
    }
    EXPECT_GT(spawnDraws.size(), 500u) << "from step " << start;
    EXPECT_GT(candidates.size(), 500u) << "from step " << start;
  }
}

// Without a body (mask all zero) no material gives birth, however fast the field moves.
TEST_P(NoBody, NoBirths) {
  const FieldSet set(Uniform({0.5f, 0.5f, 0.5f, 1.0f}), Uniform({}), Uniform({0.6f, 0.2f, 0, 0}),
                     Uniform({1.0f, 0, 0, 1}), true);
  fx::DebrisStepInput in = set.Input();
  in.amount = 1.0f;
  in.row = GetParam();
  for (int step = 0; step < 3; ++step) {
    for (const Piece& p : CheckedStep(in, set.Grids())) {
      EXPECT_EQ(p.spawned, 0.0f);
      EXPECT_EQ(p.life, 0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Debris, NoBody, testing::Range(0, fx::kDebrisMaterialCount));

struct StillBodyCase {
  std::string name;
  int row;
  bool drips;
};

class StillBody : public DebrisSim, public testing::WithParamInterface<StillBodyCase> {};

// A body that does not move only drips, and only materials that drip: straight down at
// 0.05, no depth speed, from the part of its outline that faces down. The body is a disc
// (DiscMask), whose outline faces every way: its normal is the radius, so a drip lies on the
// lower part, less than 57 degrees (cos = 0.55) from straight down, less a little for the
// direction the bilinear blend of the radial ramp gives.
TEST_P(StillBody, OnlyDripsFromTheUnderside) {
  const StillBodyCase& c = GetParam();
  // Still: no body velocity and no motion anywhere.
  const FieldSet set(Uniform({0.5f, 0.5f, 0.5f, 1.0f}), DiscMask(), Uniform({}), Uniform({}), true);
  fx::DebrisStepInput in = set.Input();
  in.amount = 1.0f;
  in.row = c.row;
  int born = 0;
  for (int step = 0; step < 4; ++step) {
    const State after = CheckedStep(in, set.Grids());
    for (int i = 0; i < kPieces; ++i) {
      const Piece& p = after[i];
      if (p.spawned < 0.5f) continue;
      ++born;
      EXPECT_EQ(p.velX, 0.0f) << "piece " << i;
      EXPECT_EQ(p.velY, -0.05f) << "piece " << i;
      EXPECT_EQ(p.vz, 0.0f) << "piece " << i;
      const V2 radius{p.posX - 0.5f, p.posY - 0.5f};
      EXPECT_LT(radius.y / Length(radius), -0.5f) << "piece " << i << " not on the underside";
    }
  }
  if (c.drips) {
    EXPECT_GT(born, 0);
  } else {
    EXPECT_EQ(born, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Debris, StillBody,
                         testing::Values(StillBodyCase{"Water", 3, true},
                                         StillBodyCase{"Viscous", 4, true},
                                         StillBodyCase{"Fragment", 0, false},
                                         StillBodyCase{"SandDust", 8, false}),
                         CaseName());

// ---------------------------------------------------------------------------------------
// Through whole instances.

using testgpu::Image;
using testgpu::Rig;

constexpr int kHostWidth = 64;
constexpr int kHostHeight = 36;

// The Material option: "None", "Auto", then the rows.
float MaterialOption(int row) {
  return static_cast<float>(row + 2);
}

// A keyed disc crossing the frame, further each frame: a moving outline to tear pieces off.
Image MovingDisc(int frame) {
  return fieldref::Paint(kHostWidth, kHostHeight, [frame](int x, int y) {
    const float a =
        fieldref::DiscCoverage(x, y, 16.0f + 4.0f * static_cast<float>(frame), 18.0f, 9.0f);
    return fieldref::Rgba8{fieldref::Byte(0.9f * a), fieldref::Byte(0.5f * a),
                           fieldref::Byte(0.2f * a), fieldref::Byte(a)};
  });
}

Image Transparent() {
  return testgpu::SolidImage(kHostWidth, kHostHeight, 0, 0, 0, 0);
}

testing::AssertionResult SamePicture(const Image& actual, const Image& expected) {
  if (actual.width != expected.width || actual.height != expected.height)
    return testing::AssertionFailure() << "sizes differ";
  size_t differing = 0;
  for (size_t k = 0; k < actual.rgba.size(); ++k) differing += actual.rgba[k] != expected.rgba[k];
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " bytes differ";
}

// The instances run on the host time the tests send, so two of them with the same settings
// draw the same frames.
class DebrisInstances : public testing::Test {
 protected:
  void SetUp() override {
    testgpu::Context();
    ASSERT_TRUE(DemoClockEnabled()) << "run with FX_DEMO_CLOCK set: the tests send the time";
  }
};

// One instance and one debris unit alive for the whole program keep the compiled programs
// shared, so the tests' instances and units link nothing anew.
class SharedPrograms : public testing::Environment {
 public:
  void SetUp() override {
    testgpu::Context();
    instance = std::make_unique<testgpu::Instance>(kHostWidth, kHostHeight);
    ASSERT_NE(debris.PrepareDebris(kFrameWidth, kFrameHeight), nullptr);
  }
  void TearDown() override {
    debris.ReleaseGPU();
    instance.reset();
  }

 private:
  std::unique_ptr<testgpu::Instance> instance;
  fx::UnitList units;
  fx::FrameworkFlags flags;
  fx::Debris debris{units, flags};
};
testing::Environment* const kSharedPrograms = testing::AddGlobalTestEnvironment(new SharedPrograms);

bool DebrisFrame(Rig& rig) {
  return rig.LastFrame().mode == fx::OutputMode::Debris;
}

// Every piece alive and in front of the performer's plane, inside the frame, rising (Gas
// Fire's gravity): no births, no body, no floor or sides, so a step reads no field.
State AllAliveInFront() {
  State s(kPieces);
  for (int i = 0; i < kPieces; ++i) {
    s[i] = With(Flying(0.1f + 0.008f * static_cast<float>(i), 0.3f, 0.05f, 0.1f, -0.9f),
                [](Piece& p) { p.z = 0.5f; });
  }
  return s;
}

// Debris 0.001 (not above the threshold) and Material "None" run no debris pass: the frames
// are the frames of Debris 0, and the unit makes nothing.
TEST_F(DebrisInstances, NoPassWithoutAmountOrMaterial) {
  Rig reference(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
                {{"Debris", 0.0f}, {"Material", MaterialOption(0)}});
  Rig tiny(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
           {{"Debris", 0.001f}, {"Material", MaterialOption(0)}});
  Rig none(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
           {{"Debris", 1.0f}, {"Material", 0.0f}});
  for (int frame = 0; frame < 3; ++frame) {
    for (Rig* rig : {&reference, &tiny, &none}) {
      rig->Show(MovingDisc(frame));
      rig->Frame();
    }
    for (Rig* rig : {&tiny, &none}) {
      EXPECT_FALSE(DebrisFrame(*rig));
      EXPECT_EQ(rig->Effect().Unit<fx::Debris>().Frames(), 0u);
      EXPECT_FALSE(rig->Effect().Unit<fx::Debris>().Ready());
      EXPECT_TRUE(SamePicture(rig->ReadImage(), reference.ReadImage())) << "frame " << frame;
    }
  }
}

// Turning debris off after pieces flew leaves their state as it was.
TEST_F(DebrisInstances, SwitchedOffLeavesTheStateAlone) {
  Rig rig(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
          {{"Debris", 1.0f}, {"Material", MaterialOption(0)}});
  for (int frame = 0; frame < 3; ++frame) {
    rig.Show(MovingDisc(frame));
    rig.Frame();
    ASSERT_TRUE(DebrisFrame(rig));
  }
  const fx::Debris& unit = rig.Effect().Unit<fx::Debris>();
  const State flying = ReadState(unit);
  const uint32_t frames = unit.Frames();
  ASSERT_TRUE(std::any_of(flying.begin(), flying.end(), [](const Piece& p) { return p.life > 0; }))
      << "no piece born to keep";
  const testgpu::Settings offs[] = {{{"Debris", 0.001f}}, {{"Debris", 1.0f}, {"Material", 0.0f}}};
  for (const testgpu::Settings& off : offs) {
    rig.Apply(off);
    rig.Show(MovingDisc(4));
    rig.Frame();
    EXPECT_FALSE(DebrisFrame(rig));
    EXPECT_EQ(unit.Frames(), frames);
    const State kept = ReadState(unit);
    for (int i = 0; i < kPieces; ++i) EXPECT_EQ(FirstMiss(kept[i], flying[i]), -1) << "piece " << i;
  }
}

// A new Render_Scale mid-flight changes the effect frame the pieces are drawn over, not the
// pieces: the step after the change is the model's step from the state before it.
TEST_F(DebrisInstances, RenderScaleChangeKeepsThePieces) {
  Rig rig(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
          {{"Debris", 1.0f},
           {"Material", MaterialOption(5)},
           {"Ground", 0.0f},
           {"Render_Scale", 1.0f}});
  rig.Show(Transparent());
  rig.Frame();
  ASSERT_TRUE(DebrisFrame(rig));
  fx::Debris& unit = rig.DebrisUnit();
  WriteState(unit, AllAliveInFront());
  const GLuint stateTextures[2] = {unit.CurrentState().Texture(0), 0};
  rig.Frame();
  const GLuint afterOne = unit.CurrentState().Texture(0);

  const Grid nothing = Uniform({});
  const Fields fields{nothing, nothing, nothing, nullptr};
  rig.Set("Render_Scale", 3.0f);  // 50%
  const State before = ReadState(unit);
  rig.Frame();
  ASSERT_TRUE(DebrisFrame(rig));
  EXPECT_EQ(rig.LastFrame().internalWidth, kHostWidth / 2);
  EXPECT_EQ(rig.LastFrame().internalHeight, kHostHeight / 2);
  ASSERT_NE(unit.EffectFrameSlot(), nullptr);
  EXPECT_EQ(unit.EffectFrameSlot()->width, kHostWidth / 2);
  EXPECT_EQ(unit.EffectFrameSlot()->height, kHostHeight / 2);
  // The same two state textures, flipped once more.
  EXPECT_EQ(unit.CurrentState().Texture(0), stateTextures[0]);
  EXPECT_NE(afterOne, stateTextures[0]);
  const Values values{rig.FrameStep(),
                      1.0f,
                      1.0f,
                      0.0f,
                      1.0f,
                      5,
                      fx::Debris::SeedFor(unit.Frames()),
                      static_cast<float>(kHostWidth / 2) / static_cast<float>(kHostHeight / 2)};
  EXPECT_TRUE(Matches(ReadState(unit), ModelStep(before, fields, values)));
}

// After the GL side is released and made again, the first debris frame starts from all
// pieces dead (a picture without a body gives none new).
TEST_F(DebrisInstances, NewInitialisationStartsWithAllPiecesDead) {
  Rig rig(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
          {{"Debris", 1.0f}, {"Material", MaterialOption(1)}});
  rig.Show(Transparent());
  rig.Frame();
  ASSERT_TRUE(DebrisFrame(rig));
  WriteState(rig.DebrisUnit(), AllAliveInFront());
  rig.Frame();

  rig.Reinitialise();
  EXPECT_FALSE(rig.Effect().Unit<fx::Debris>().Ready());
  rig.Frame();
  ASSERT_TRUE(DebrisFrame(rig));
  const State state = ReadState(rig.Effect().Unit<fx::Debris>());
  Piece dead;
  dead.lifeS = 1.0f;  // what a step writes for a piece never born
  for (int i = 0; i < kPieces; ++i) EXPECT_EQ(FirstMiss(state[i], dead), -1) << "piece " << i;
}

// A simulation program that does not build turns debris off until the release: the frames
// are those of Debris 0, with no GL error and the host's state kept (Instance checks it).
TEST_F(DebrisInstances, BrokenSimulationProgramIsLatched) {
  Rig reference(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
                {{"Debris", 0.0f}, {"Material", MaterialOption(0)}});
  Rig rig(kHostWidth, kHostHeight, kHostWidth, kHostHeight,
          {{"Debris", 1.0f}, {"Material", MaterialOption(0)}});
  rig.DebrisUnit().OverrideSimulationText(
      "#version 410 core\nout vec4 stage0;\nvoid main() { stage0 = notDeclared; }\n");
  while (glGetError() != GL_NO_ERROR) {
  }
  for (int frame = 0; frame < 2; ++frame) {
    for (Rig* r : {&reference, &rig}) {
      r->Show(MovingDisc(frame));
      r->Frame();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(rig.Effect().Unit<fx::Debris>().Failed());
    EXPECT_FALSE(DebrisFrame(rig));
    EXPECT_EQ(rig.Effect().Unit<fx::Debris>().Frames(), 0u);
    EXPECT_TRUE(SamePicture(rig.ReadImage(), reference.ReadImage())) << "frame " << frame;
    // The built-in program again: still off, the failure holds until the release.
    rig.DebrisUnit().OverrideSimulationText(nullptr);
  }
  rig.Reinitialise();
  rig.Frame();
  EXPECT_FALSE(rig.Effect().Unit<fx::Debris>().Failed());
  EXPECT_TRUE(DebrisFrame(rig));
}

}  // namespace
