// The tessera mosaic's main pass in float on the CPU. Each function follows its GLSL
// counterpart operation by operation, so that both round alike wherever the result is
// continuous; where it is not, the decision is marked open (see Decisions).
#include "tests/support/LookReference.h"

#include <algorithm>
#include <cmath>

namespace lookref {
namespace {

using fieldref::Grid;
using fieldref::Vec4;

// ---- Margins of the open decisions ----

// Block and cell grids: floor() of a coordinate of at most a few hundred cells, from an
// interpolated uv good to a few float steps. 1e-4 of a cell is far above that error and far
// below a pixel.
constexpr float kGridMargin = 1e-4f;
// The block hashes end in fract() of a product of up to about 2e4, whose float step is 2^-9
// (0.002). They are `precise` in the shader library, and on llvmpipe and on zink every block
// hash in every frame the look test compares (the big block's, the medium block's and the
// single cell's, in the two components the layout reads) comes out with the bits of the CPU's
// evaluation: the largest difference measured is 0. Their comparisons with the layout
// thresholds (0.4, 0.55), and the pick's (the hash times the weights' sum) with the treatment
// weights, are open within one float step of that product: the least a hash can differ by,
// and half the 0.004 that fusing the hash's multiply-adds moves them by.
constexpr float kHashMargin = 1.0f / 512.0f;
// A luma against a dither threshold, and the body speed against the smear's 0.05: a few
// float steps of values of order 1, and of a speed interpolated from half floats.
constexpr float kThresholdMargin = 1e-5f;
constexpr float kSpeedMargin = 1e-3f;

// ---- GLSL vectors, as far as the look uses them ----

struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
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
V2 operator/(V2 a, float s) {
  return {a.x / s, a.y / s};
}
V2 operator/(V2 a, V2 b) {
  return {a.x / b.x, a.y / b.y};
}
V3 operator*(V3 a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
V3 operator*(float s, V3 a) {
  return a * s;
}

float Fract(float v) {
  return v - std::floor(v);
}
float Clamp01(float v) {
  return std::min(std::max(v, 0.0f), 1.0f);
}
V3 Clamp01(V3 c) {
  return {Clamp01(c.x), Clamp01(c.y), Clamp01(c.z)};
}
// GLSL mix: x·(1 − a) + y·a.
float Mix(float x, float y, float a) {
  return x * (1.0f - a) + y * a;
}
V3 Mix(V3 x, V3 y, float a) {
  return {Mix(x.x, y.x, a), Mix(x.y, y.y, a), Mix(x.z, y.z, a)};
}
float Length(V2 v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}
float Luma(V3 c) {
  return c.x * 0.299f + c.y * 0.587f + c.z * 0.114f;
}
// The guarded builtins the assembler points the body's calls at.
float Smoothstep(float a, float b, float x) {
  const float d = b - a;
  const float t = std::fabs(d) < 1e-20f ? (x < a ? 0.0f : 1.0f) : Clamp01((x - a) / d);
  return t * t * (3.0f - 2.0f * t);
}
float Sqrt(float x) {
  return std::sqrt(std::max(x, 0.0f));
}

// hash32 of the shader library.
V3 Hash32(V2 p) {
  V3 q = {Fract(p.x * 0.1031f), Fract(p.y * 0.1030f), Fract(p.x * 0.0973f)};
  const float d = q.x * (q.y + 33.33f) + q.y * (q.x + 33.33f) + q.z * (q.z + 33.33f);
  q = {q.x + d, q.y + d, q.z + d};
  return {Fract((q.x + q.y) * q.z), Fract((q.x + q.z) * q.y), Fract((q.y + q.z) * q.x)};
}

const V3 kBlue = {0.102f, 0.318f, 0.675f};
const V3 kOrange = {0.663f, 0.278f, 0.086f};
const V3 kCream = {0.871f, 0.812f, 0.765f};

// bayer4 of a dither cell already on the integer grid (its floor() changes nothing).
float Bayer4(V2 cell) {
  static const int kM[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  const int qx = static_cast<int>(cell.x) & 3;  // mod 4, also for negative cells
  const int qy = static_cast<int>(cell.y) & 3;
  return (static_cast<float>(kM[qx + 4 * qy]) + 0.5f) / 16.0f;
}

V2 Floor(V2 v, Decisions& decisions) {
  return {decisions.Floor(v.x, kGridMargin), decisions.Floor(v.y, kGridMargin)};
}

// One evaluation of the body and its finishing at one pixel.
class Pass {
 public:
  Pass(const LookUniforms& uniforms, const LookTextures& textures, Decisions& d, TapEnd end)
      : u(uniforms), t(textures), decisions(d), tapEnd(end) {}

  Vec4 Pixel(int x, int y) {
    const V2 res = {static_cast<float>(u.width), static_cast<float>(u.height)};
    // SETUP, at the pixel centre (maxUV is 1).
    const V2 uv = {(static_cast<float>(x) + 0.5f) / res.x, (static_cast<float>(y) + 0.5f) / res.y};
    const V2 P = ToP(uv);
    const Vec4 s4 = SrcPM(uv);
    const float a = s4[3];
    const V3 s = Straight(s4);
    const float L = Luma(s);
    const float px = 1.0f / std::max(res.y, 1.0f);

    const float tk = std::floor(u.time * u.mixRate);

    const V2 g = Floor(P / u.block, decisions);
    const V2 g2 = Floor(P / (V2{2.0f, 3.0f} * u.block), decisions);
    const V2 g3 =
        Floor((P + V2{u.block * 0.5f, u.block * 0.5f}) / (V2{4.0f, 3.0f} * u.block), decisions);
    const V3 h3 = Hash32(Plus(g3, tk * 0.53f));
    const V3 h2 = Hash32(Plus(g2, tk * 0.71f));
    const V3 h =
        decisions.Less(h3.z, 0.4f, kHashMargin)
            ? h3
            : (decisions.Less(h2.z, 0.55f, kHashMargin) ? h2 : Hash32(Plus(g, tk * 0.37f)));

    const float sum = u.dots + u.lines + u.blue + u.cream + u.orange + u.keep;
    const float pick = h.x * std::max(sum, 1.0f);
    const float cDots = u.dots;
    const float cLines = cDots + u.lines;
    const float cBlue = cLines + u.blue;
    const float cCream = cBlue + u.cream;
    const float cOrange = cCream + u.orange;

    const float scr = u.screen * px;
    const V2 sc = P / scr;
    const V2 cell = Floor(sc, decisions);
    const V2 sf = {sc.x - cell.x - 0.5f, sc.y - cell.y - 0.5f};
    const float lc = Luma(Straight(SrcPM(ToUV((cell + V2{0.5f, 0.5f}) * scr))));

    V3 col;
    if (decisions.Less(pick, cDots, kHashMargin)) {
      const float r = Sqrt(lc) * 0.55f;
      col = Mix(V3{0.03f, 0.03f, 0.03f}, V3{0.95f, 0.95f, 0.95f},
                1.0f - Smoothstep(r - 0.08f, r + 0.08f, Length(sf)));
    } else if (decisions.Less(pick, cLines, kHashMargin)) {
      const float w = 0.85f * lc;
      col = Mix(V3{0.06f, 0.03f, 0.02f}, 1.25f * kOrange,
                1.0f - Smoothstep(w * 0.5f - 0.1f, w * 0.5f + 0.1f, std::fabs(sf.y)));
    } else if (decisions.Less(pick, cBlue, kHashMargin)) {
      const float r = (0.25f + 0.5f * lc) * 0.6f;
      col = Mix(0.35f * kBlue, 1.35f * kBlue, 1.0f - Smoothstep(r - 0.1f, r + 0.1f, Length(sf)));
    } else if (decisions.Less(pick, cCream, kHashMargin)) {
      const float e = EdgeMag(uv, 1.5f, res);
      const float tt = Smoothstep(0.15f, 0.75f, L);
      col = Mix(0.55f * kCream, 1.05f * kCream, tt);
      col = Mix(col, V3{0.12f, 0.1f, 0.08f}, 0.85f * Smoothstep(0.25f, 0.6f, e));
    } else if (decisions.Less(pick, cOrange, kHashMargin)) {
      const V2 pp = Floor(P / (1.6f * scr), decisions);
      const float on = decisions.Less(1.3f * L, Bayer4(pp), kThresholdMargin) ? 0.0f : 1.0f;
      col = Mix(V3{0.08f, 0.03f, 0.01f}, 1.2f * kOrange, on);
    } else {
      col = Mix(s, 1.1f * s, u.keep);
    }

    // The smear: the pre-pass's search, filtered, outside the person.
    float sm = 0.0f;
    if (u.smear > 0.0f) {
      const Grid::Bounds b = t.pre.SampleUnorm8(Clamp01(uv.x), Clamp01(uv.y));
      sm = (tapEnd == TapEnd::kLow ? b.low : b.high)[0] * (1.0f - MaskAt(uv)) * u.smear;
    }

    const Vec4 res0 = OutPM(col, a);
    const Vec4 under = OutPM(1.2f * kOrange, 0.8f * sm);
    Vec4 over;
    for (int k = 0; k < 4; ++k) over[k] = res0[k] + under[k] * (1.0f - res0[3]);
    const V3 straight = over[3] > 1e-4f
                            ? Clamp01(V3{over[0] / over[3], over[1] / over[3], over[2] / over[3]})
                            : V3{0.0f, 0.0f, 0.0f};
    return Finish(straight, over[3], uv);
  }

  // fxPre: the smear's search at the centre of texel (x, y) of a width x height target.
  float PreSearch(int x, int y, int width, int height) {
    const V2 p = {(static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                  (static_cast<float>(y) + 0.5f) / static_cast<float>(height)};
    if (!(u.smear > 0.0f)) return 0.0f;
    const Vec4 vel = t.physics.Sample(Clamp01(p.x), Clamp01(p.y));
    const V2 v = {vel[0] * 1.6f * Aspect(), vel[1] * 1.6f};
    const float sp = Length(v);
    if (!decisions.Less(0.05f, sp, kSpeedMargin)) return 0.0f;
    const V2 dir = v / sp;
    const float stepLen = 0.012f * std::min(sp, 2.0f);
    float sm = 0.0f;
    for (int k = 1; k <= 6; ++k) {
      const float fk = static_cast<float>(k);
      sm = std::max(sm, MaskTap(p - ToUV(dir * fk * stepLen)) * (1.0f - fk / 7.0f));
    }
    return sm;
  }

 private:
  float Aspect() const {
    return static_cast<float>(u.width) / std::max(static_cast<float>(u.height), 1.0f);
  }
  V2 ToP(V2 uv) const { return {uv.x * Aspect(), uv.y}; }
  V2 ToUV(V2 p) const { return {p.x / Aspect(), p.y}; }
  static V2 Plus(V2 p, float s) { return {p.x + s, p.y + s}; }

  Vec4 SrcPM(V2 p) const { return t.input.Sample(Clamp01(p.x), Clamp01(p.y)); }
  static V3 Straight(const Vec4& c) {
    return c[3] > 1e-4f ? V3{c[0] / c[3], c[1] / c[3], c[2] / c[3]} : V3{0.0f, 0.0f, 0.0f};
  }
  float LU(V2 p) const { return Luma(Straight(SrcPM(p))); }

  float EdgeMag(V2 uv, float r, V2 res) const {
    const V2 o = V2{r, r} / res;
    const float tl = LU(uv + V2{-o.x, o.y});
    const float tc = LU(uv + V2{0.0f, o.y});
    const float tr = LU(uv + V2{o.x, o.y});
    const float ml = LU(uv + V2{-o.x, 0.0f});
    const float mr = LU(uv + V2{o.x, 0.0f});
    const float bl = LU(uv + V2{-o.x, -o.y});
    const float bc = LU(uv + V2{0.0f, -o.y});
    const float br = LU(uv + V2{o.x, -o.y});
    const float gx = (tr + 2.0f * mr + br) - (tl + 2.0f * ml + bl);
    const float gy = (tl + 2.0f * tc + tr) - (bl + 2.0f * bc + br);
    return Length({gx, gy});
  }

  // maskAt from a sample's alpha, or from its straight luma under the luma key.
  float MaskFrom(const Vec4& c) const {
    if (u.scope < 0.5f) return 1.0f;
    if (static_cast<int>(std::floor(u.maskSource + 0.5f)) == 1) {
      const float key = Smoothstep(u.lumaKey - 0.04f, u.lumaKey + 0.04f, Luma(Straight(c)));
      return c[3] < 1e-4f ? 0.0f : key;
    }
    return c[3];
  }
  float MaskAt(V2 p) const { return MaskFrom(SrcPM(p)); }
  // A smear tap: at the chosen end of what the 8-bit filter may return there.
  float MaskTap(V2 p) const {
    const Grid::Bounds b = t.input.SampleUnorm8(Clamp01(p.x), Clamp01(p.y));
    return MaskFrom(tapEnd == TapEnd::kLow ? b.low : b.high);
  }

  static Vec4 OutPM(V3 c, float a) {
    a = Clamp01(a);
    const V3 cc = Clamp01(c);
    return {cc.x * a, cc.y * a, cc.z * a, a};
  }

  // finish() without relief: Mix between the input and the effect, as valid premultiplied
  // colour.
  Vec4 Finish(V3 col, float alpha, V2 uv) const {
    const Vec4 o = SrcPM(uv);
    const V3 c = Mix(Straight(o), Clamp01(col), u.mix);
    const float aa = Mix(o[3], Clamp01(alpha), u.mix);
    Vec4 out = {c.x * aa, c.y * aa, c.z * aa, aa};
    for (float& v : out) v = Clamp01(v);
    for (int k = 0; k < 3; ++k) out[k] = std::min(out[k], out[3]);
    return out;
  }

  const LookUniforms& u;
  const LookTextures& t;
  Decisions& decisions;
  TapEnd tapEnd;
};

}  // namespace

bool Decisions::TakeFlip() {
  const bool flip = open < 32 && ((flips >> open) & 1u) != 0;
  ++open;
  return flip;
}

bool Decisions::Less(float a, float b, float margin) {
  const bool less = a < b;
  if (std::fabs(a - b) >= margin) return less;
  return TakeFlip() ? !less : less;
}

float Decisions::Floor(float v, float margin) {
  const float f = std::floor(v);
  const float above = v - f;
  if (above < margin) return TakeFlip() ? f - 1.0f : f;
  if (1.0f - above < margin) return TakeFlip() ? f + 1.0f : f;
  return f;
}

Vec4 LookPixel(const LookUniforms& u, const LookTextures& t, int x, int y, Decisions& decisions,
               TapEnd tapEnd) {
  return Pass(u, t, decisions, tapEnd).Pixel(x, y);
}

namespace {
// The bracket of one evaluation with the given flips, and whether the GPU's bytes lie in it.
struct Bracketed {
  Vec4 low;
  Vec4 high;
  int open;
  bool matches;
};

Bracketed Bracket(const LookUniforms& u, const LookTextures& t, int x, int y, uint32_t flips,
                  const uint8_t gpu[4], float tolerance) {
  Decisions atLow(flips);
  Decisions atHigh(flips);
  const Vec4 a = LookPixel(u, t, x, y, atLow, TapEnd::kLow);
  const Vec4 b = LookPixel(u, t, x, y, atHigh, TapEnd::kHigh);
  Bracketed r{};
  r.open = std::max(atLow.Open(), atHigh.Open());
  r.matches = true;
  for (int k = 0; k < 4; ++k) {
    r.low[k] = std::min(a[k], b[k]);
    r.high[k] = std::max(a[k], b[k]);
    const float got = static_cast<float>(gpu[k]);
    if (got < r.low[k] * 255.0f - tolerance || got > r.high[k] * 255.0f + tolerance)
      r.matches = false;
  }
  return r;
}
}  // namespace

bool JudgePreTexel(const LookUniforms& u, const LookTextures& t, int x, int y, int width,
                   int height, uint8_t gpu, float tolerance) {
  // The speed threshold is the one open decision: each side of it, each end of the taps.
  for (uint32_t flips = 0; flips < 2; ++flips) {
    Decisions atLow(flips), atHigh(flips);
    const float a = Pass(u, t, atLow, TapEnd::kLow).PreSearch(x, y, width, height);
    const float b = Pass(u, t, atHigh, TapEnd::kHigh).PreSearch(x, y, width, height);
    const float got = static_cast<float>(gpu);
    if (got >= std::min(a, b) * 255.0f - tolerance && got <= std::max(a, b) * 255.0f + tolerance)
      return true;
    if (atLow.Open() == 0) break;
  }
  return false;
}

PixelVerdict JudgePixel(const LookUniforms& u, const LookTextures& t, int x, int y,
                        const uint8_t gpu[4], float tolerance) {
  const Bracketed plain = Bracket(u, t, x, y, 0, gpu, tolerance);
  PixelVerdict v;
  v.matches = plain.matches;
  v.open = plain.open;
  v.low = plain.low;
  v.high = plain.high;
  if (v.matches || plain.open == 0) return v;
  const uint32_t combinations = 1u << std::min(plain.open, kMaxOpen);
  for (uint32_t flips = 1; flips < combinations; ++flips) {
    if (Bracket(u, t, x, y, flips, gpu, tolerance).matches) {
      v.matches = true;
      v.flipped = true;
      break;
    }
  }
  return v;
}

}  // namespace lookref
