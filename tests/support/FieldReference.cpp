// CPU side of the field tests: GL's bilinear sampling, the shared formulas and read-back.
#include "tests/support/FieldReference.h"

#include <cmath>
#include <sstream>

namespace fieldref {

Vec4 Grid::Fetch(int x, int y) const {
  // Blend asks for x0 = -1 at the left edge and x0 + 1 = width at the right, and the clamp turns
  // both into the edge texel. The grid must have at least one texel on each axis: with width 0 the
  // upper bound would fall below the lower one, which std::clamp does not allow.
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const float* t = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return {t[0], t[1], t[2], t[3]};
}

Grid::Footprint Grid::Locate(float s, float t) const {
  // GL_LINEAR: the four texels around (s·w − ½, t·h − ½), weighted by the fractions.
  const float u = s * static_cast<float>(width) - 0.5f;
  const float v = t * static_cast<float>(height) - 0.5f;
  // Floor, not a plain cast, because u goes negative near the edge: at s = 0 it is -0.5, which
  // gives texel -1 and fraction 0.5. A cast would give texel 0 and fraction -0.5. At width 4 and s
  // = 0.5, u is 1.5: texels 1 and 2, half each.
  const float u0 = std::floor(u);
  const float v0 = std::floor(v);
  return {static_cast<int>(u0), static_cast<int>(v0), u - u0, v - v0};
}

Vec4 Grid::Blend(const Footprint& at) const {
  const Vec4 a = Fetch(at.x0, at.y0);
  const Vec4 b = Fetch(at.x0 + 1, at.y0);
  const Vec4 c = Fetch(at.x0, at.y0 + 1);
  const Vec4 d = Fetch(at.x0 + 1, at.y0 + 1);
  Vec4 out{};
  for (int k = 0; k < 4; ++k) {
    const float bottom = a[k] + (b[k] - a[k]) * at.fu;
    const float top = c[k] + (d[k] - c[k]) * at.fu;
    out[k] = bottom + (top - bottom) * at.fv;
  }
  return out;
}

namespace {
// A filter fraction rounded to the nearest 1/256, as llvmpipe weights RGBA8 texels; both
// neighbours where it sits within the coordinate's float error of a tie.
void WeightSteps(float fraction, float steps[2]) {
  // A fraction of 0.3 scales to 76.8 and gives 77/256 twice; 128.5/256 is a tie and gives 128/256
  // and 129/256. Fractions just under 1 can round up to a full 1.
  const float scaled = fraction * 256.0f;
  const float below = std::floor(scaled);
  if (std::fabs(scaled - (below + 0.5f)) < 0.05f) {
    steps[0] = below / 256.0f;
    steps[1] = (below + 1.0f) / 256.0f;
  } else {
    steps[0] = steps[1] = std::round(scaled) / 256.0f;
  }
}

// Exact comparison works here because multiples of 1/256 have no rounding error in a float. A tie
// between 0 and 1/256 does not count as whole.
bool WholeTexel(const float steps[2]) {
  for (int k = 0; k < 2; ++k)
    if (steps[k] != 0.0f && steps[k] != 1.0f) return false;
  return true;
}
}  // namespace

Grid::Bounds Grid::SampleUnorm8(float s, float t) const {
  const Footprint at = Locate(s, t);
  float u[2];
  float v[2];
  WeightSteps(at.fu, u);
  WeightSteps(at.fv, v);
  Bounds out;
  // The bounds start inverted, so the first blend replaces both.
  out.low.fill(1e9f);
  out.high.fill(-1e9f);
  // Without a tie both entries are equal and the loops only repeat the same blend; with ties on
  // both axes they cover four different ones.
  for (float fu : u) {
    for (float fv : v) {
      const Vec4 blend = Blend(Footprint{at.x0, at.y0, fu, fv});
      for (int k = 0; k < 4; ++k) {
        out.low[k] = std::min(out.low[k], blend[k]);
        out.high[k] = std::max(out.high[k], blend[k]);
      }
    }
  }
  if (WholeTexel(u) && WholeTexel(v)) return out;
  // Each blend is rounded to an 8-bit step: some step less than one step away.
  for (int k = 0; k < 4; ++k) {
    // With a blend of 100.3 steps the bounds become 100 and 101. A blend of exactly 100 stays 100
    // on both sides, since 0.999 stops short of the neighbouring steps.
    out.low[k] = std::ceil(out.low[k] * 255.0f - 0.999f) / 255.0f;
    out.high[k] = std::floor(out.high[k] * 255.0f + 0.999f) / 255.0f;
  }
  return out;
}

float Unpack16(float high, float low) {
  // Rounding restores the whole byte first, because any read-back error in the high byte would be
  // multiplied by 256. Bytes 1 and 2 give 258/65535; 255 and 255 give exactly 1.
  const float h = std::round(high * 255.0f);
  const float l = std::round(low * 255.0f);
  return (256.0f * h + l) / 65535.0f;
}

Grid Unpack16Pairs(const Grid& packed, int first, int second) {
  Grid out(packed.width, packed.height);
  for (int y = 0; y < packed.height; ++y) {
    for (int x = 0; x < packed.width; ++x) {
      out.At(x, y, first) = Unpack16(packed.At(x, y, 0), packed.At(x, y, 1));
      out.At(x, y, second) = Unpack16(packed.At(x, y, 2), packed.At(x, y, 3));
    }
  }
  return out;
}

Grid BlurredMaskField(const fx::MaskField& mask) {
  Grid out = Unpack16Pairs(Read(mask.gpu.maskTarget), 1, 2);
  const Grid raw = Unpack16Pairs(Read(mask.gpu.rawTarget), 0, 3);
  // One flat index serves both grids, so the two targets must have the same size.
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i] = raw.rgba[i];
    out.rgba[i + 3] = raw.rgba[i + 3];
  }
  return out;
}

float InputCoord(float p, float maxUV, int textureSize) {
  // For a 640-texel picture in a 1024-texel texture, maxUV is 0.625 and the limit is 639.5/1024.
  // At 0.625 itself the filter would take half its weight from texel 640, which is padding.
  const float lastTexel = maxUV - 0.5f / static_cast<float>(textureSize);
  return std::min(std::clamp(p, 0.0f, 1.0f) * maxUV, lastTexel);
}

float Smoothstep(float edge0, float edge1, float x) {
  // The edges must differ, or this divides by zero. With edge0 above edge1 the ramp falls instead
  // of rising.
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float Mix(float a, float b, float t) {
  return a + (b - a) * t;
}

float DiscCoverage(int x, int y, float centreX, float centreY, float radius) {
  const float dx = static_cast<float>(x) + 0.5f - centreX;
  const float dy = static_cast<float>(y) + 0.5f - centreY;
  // With radius 10, a texel centre at distance 9.5 is fully covered, at 10 half covered and at
  // 10.5 not at all.
  return std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
}

uint8_t Byte(float v) {
  // Clamping before the scaling keeps the result in 0..255, so the narrowing cast cannot wrap.
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

testgpu::Image Paint(int width, int height, const std::function<Rgba8(int x, int y)>& paint) {
  testgpu::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba8 texel = paint(x, y);
      // Image rows run top-down, so paint's y = 0 lands in the last row.
      uint8_t* out = image.Pixel(x, height - 1 - y);
      for (int k = 0; k < 4; ++k) out[k] = texel[k];
    }
  }
  return image;
}

Grid UploadedTexels(const testgpu::Image& picture, int hardwareWidth, int hardwareHeight) {
  // An allocated size must not be smaller than the picture, since the loop below writes every
  // picture texel into the grid without a bounds check.
  Grid grid(hardwareWidth > 0 ? hardwareWidth : picture.width,
            hardwareHeight > 0 ? hardwareHeight : picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Undoes the row flip of Paint, so a painted texel comes back at the same (x, y).
      const uint8_t* in = picture.Pixel(x, picture.height - 1 - y);
      for (int k = 0; k < 4; ++k) grid.At(x, y, k) = static_cast<float>(in[k]) / 255.0f;
    }
  }
  return grid;
}

Grid Read(GLuint texture, int width, int height) {
  Grid grid(width, height);
  grid.rgba = testgpu::ReadTextureFloats(texture, width, height);
  return grid;
}

Grid Read(const ffglex::RenderTarget& target, int attachment) {
  return Read(target.Texture(attachment), target.Width(), target.Height());
}

testing::AssertionResult ChannelNear(const Grid& actual, const Grid& expected, int channel,
                                     const std::function<float(float)>& tolerance) {
  // Using the same grid for both ends shrinks the bracket to a single value, and the failure text
  // then leaves out the range.
  return ChannelBetween(actual, expected, expected, channel, tolerance);
}

testing::AssertionResult ChannelBetween(const Grid& actual, const Grid& low, const Grid& high,
                                        int channel, const std::function<float(float)>& tolerance) {
  // Sizes are compared first because the loop indexes all three grids with the coordinates of
  // `actual`.
  if (actual.width != low.width || actual.height != low.height || low.width != high.width ||
      low.height != high.height) {
    return testing::AssertionFailure() << "size " << actual.width << "x" << actual.height
                                       << ", expected " << low.width << "x" << low.height;
  }
  int failures = 0;
  float worstExcess = 0.0f;
  int worstX = 0;
  int worstY = 0;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const float lo = low.At(x, y, channel);
      const float hi = high.At(x, y, channel);
      const float got = actual.At(x, y, channel);
      // Positive when the value lies outside the widened bracket, on either side. For 0.4 .. 0.5
      // with tolerance 0.01, a value of 0.53 gives max(-0.14, 0.02) = 0.02.
      const float excess = std::max(lo - tolerance(lo) - got, got - hi - tolerance(hi));
      if (!(excess <= 0.0f)) {  // NaN fails too
        ++failures;
        if (!(excess <= worstExcess)) {
          worstExcess = excess;
          worstX = x;
          worstY = y;
        }
      }
    }
  }
  if (failures == 0) return testing::AssertionSuccess();
  const float lo = low.At(worstX, worstY, channel);
  const float hi = high.At(worstX, worstY, channel);
  std::ostringstream text;
  text.precision(7);
  text << "channel "
       << "rgba"[channel] << ": " << failures << " texels out of tolerance; worst (" << worstX
       << ", " << worstY << ") = " << actual.At(worstX, worstY, channel) << ", expected " << lo;
  if (hi != lo) text << " .. " << hi;
  // The check applies each end's own tolerance; the message shows the larger one.
  text << " within " << std::max(tolerance(lo), tolerance(hi));
  return testing::AssertionFailure() << text.str();
}

testing::AssertionResult PixelsNear(const testgpu::Image& actual,
                                    const std::function<Vec4(int x, int y)>& expected,
                                    float tolerance) {
  int failures = 0;
  float worst = 0.0f;
  int worstX = 0;
  int worstY = 0;
  int worstChannel = 0;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const Vec4 want = expected(x, y);
      const uint8_t* got = actual.Pixel(x, y);
      bool off = false;
      for (int k = 0; k < 4; ++k) {
        // The expected value is scaled but not rounded: 0.5 becomes 127.5, so bytes 127 and 128
        // are both half a step off.
        const float difference = std::fabs(static_cast<float>(got[k]) - want[k] * 255.0f);
        if (!(difference <= tolerance)) {  // NaN fails too
          off = true;
          if (!(difference <= worst)) {
            worst = difference;
            worstX = x;
            worstY = y;
            worstChannel = k;
          }
        }
      }
      // A pixel counts once, however many of its channels are off.
      failures += off ? 1 : 0;
    }
  }
  if (failures == 0) return testing::AssertionSuccess();
  const uint8_t* got = actual.Pixel(worstX, worstY);
  // `expected` is called a second time for this pixel, so it must return the same value for the
  // same coordinates.
  const Vec4 want = expected(worstX, worstY);
  std::ostringstream text;
  text.precision(4);
  text << failures << " of " << actual.width * actual.height << " pixels off by more than "
       << tolerance << "/255; worst (" << worstX << ", " << worstY << ") channel "
       << "rgba"[worstChannel] << ": " << static_cast<int>(got[0]) << ","
       << static_cast<int>(got[1]) << "," << static_cast<int>(got[2]) << ","
       << static_cast<int>(got[3]) << ", expected " << want[0] * 255.0f << "," << want[1] * 255.0f
       << "," << want[2] * 255.0f << "," << want[3] * 255.0f;
  return testing::AssertionFailure() << text.str();
}

}  // namespace fieldref
