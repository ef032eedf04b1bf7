// CPU side of the field tests: pictures laid out the way GL stores them, GL's bilinear
// sampling with clamp-to-edge, the small formulas every pass shares, and the tolerances of
// the two storage formats.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/analysis/MaskField.h"
#include "tests/support/GpuFixture.h"

namespace fieldref {

// Fields are always 480 texels wide.
constexpr int kFieldWidth = 480;
constexpr float kFieldTexelX = 1.0f / 480.0f;

using Vec4 = std::array<float, 4>;
using Rgba8 = std::array<uint8_t, 4>;

// RGBA floats on a grid, rows bottom-up (row 0 is the bottom of the picture, as in GL).
struct Grid {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;

  Grid() = default;
  Grid(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0.0f) {}
  float& At(int x, int y, int channel) {
    return rgba[(static_cast<size_t>(y) * width + x) * 4 + channel];
  }
  float At(int x, int y, int channel) const {
    return rgba[(static_cast<size_t>(y) * width + x) * 4 + channel];
  }
  // The texel at (x, y) with both indices clamped to the grid, as clamp-to-edge does.
  Vec4 Fetch(int x, int y) const;

  // Where GL_LINEAR reads at normalised coordinates (s, t): the lower-left texel of the 2 × 2
  // block and the fractions that weight its right and upper neighbours.
  struct Footprint {
    int x0;
    int y0;
    float fu;
    float fv;
  };
  Footprint Locate(float s, float t) const;
  // The weighted 2 × 2 block, indices clamped to the edge.
  Vec4 Blend(const Footprint& at) const;
  // GL_LINEAR sampling with clamp-to-edge and exact weights.
  Vec4 Sample(float s, float t) const { return Blend(Locate(s, t)); }
  // Bounds of what GL_LINEAR returns from an RGBA8 texture at (s, t). GL leaves the filter's
  // precision to the implementation; llvmpipe blends RGBA8 texels in 8-bit fixed point, with
  // weights rounded to steps of 1/256 and each blend rounded to the 8-bit step, so a sample
  // lies within one step of the blend at the rounded weights (both roundings are tried where
  // a fraction sits on a tie) and is the texel itself on a texel centre.
  struct Bounds {
    Vec4 low;
    Vec4 high;
  };
  Bounds SampleUnorm8(float s, float t) const;
};

// Centre of texel i of n in normalised coordinates, where a full-screen pass evaluates it.
inline float Centre(int i, int n) {
  return (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
}

float Smoothstep(float edge0, float edge1, float x);
// Input texture coordinate of field position p along one axis: p clamped to 0..1, times
// maxUV, held at the centre of the last picture texel so padding is never blended in.
float InputCoord(float p, float maxUV, int textureSize);
float Mix(float a, float b, float t);
// Rec. 601 luma.
inline float Luma(const Vec4& c) {
  return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// The 16-bit pairs of field_codec.glsl (fxPack16), from the two channels as read back
// (n / 255): (256 high + low) / 65535.
float Unpack16(float high, float low);
// A grid of two pairs per texel, rg and ba, decoded into channels `first` and `second`
// (the others 0).
Grid Unpack16Pairs(const Grid& packed, int first, int second);

// The mask field of this frame before the smoothing, (mask, small blur, large blur, luma):
// the mask pass's pairs (mask, luma) and the blurs' (small, large), decoded.
Grid BlurredMaskField(const fx::MaskField& mask);

// Storage tolerances. RGBA16F keeps 11 significant bits and llvmpipe stores by truncation,
// so one write may lose up to one unit of the last place, 2^-10 of the value: 1e-3 relative
// per write, plus 1e-4 absolute for float arithmetic done in another order and for the
// sampling position's own float error (a few 1e-5 texel). A value written `writes` times
// (passed through later passes) may lose that much each time. RGBA8 keeps 1/255 steps; one
// step covers rounding to the nearest step from either side of a half-way value.
inline float HalfTolerance(float reference, int writes = 1) {
  return static_cast<float>(writes) * (1e-3f * std::fabs(reference) + 1e-4f);
}
constexpr float kUnorm8Tolerance = 1.0f / 255.0f + 1e-5f;

// A premultiplied picture painted texel by texel; `paint` gets GL coordinates (y = 0 at the
// bottom). The result is an upright image, as HostSide::Upload expects.
testgpu::Image Paint(int width, int height, const std::function<Rgba8(int x, int y)>& paint);
// Coverage of texel (x, y) by a disc of the given centre and radius in texels, with a
// one-texel soft edge (a keyed performer's anti-aliased outline).
float DiscCoverage(int x, int y, float centreX, float centreY, float radius);
// A byte of v in 0..1, rounded.
uint8_t Byte(float v);

// The texels an upload of `picture` leaves in a texture of the given allocated size: the
// picture at the origin, the rest transparent black. A size of 0 is the picture's own.
Grid UploadedTexels(const testgpu::Image& picture, int hardwareWidth = 0, int hardwareHeight = 0);
// Reads a texture of the given size back as a grid.
Grid Read(GLuint texture, int width, int height);
// Reads colour attachment `attachment` of a target.
Grid Read(const ffglex::RenderTarget& target, int attachment = 0);

// Compares one channel of two grids texel by texel; on failure names the worst texel.
testing::AssertionResult ChannelNear(const Grid& actual, const Grid& expected, int channel,
                                     const std::function<float(float expected)>& tolerance);
// The same against a bracket [low, high] of references.
testing::AssertionResult ChannelBetween(const Grid& actual, const Grid& low, const Grid& high,
                                        int channel,
                                        const std::function<float(float expected)>& tolerance);
// Compares a picture as read back (upright, 8 bits) with the values it should hold (0..1, by
// pixel from the top left): every channel within `tolerance` steps of 1/255. On failure says
// how many pixels are off and names the worst.
testing::AssertionResult PixelsNear(const testgpu::Image& actual,
                                    const std::function<Vec4(int x, int y)>& expected,
                                    float tolerance);

inline std::function<float(float)> HalfFloat(int writes = 1) {
  return [writes](float v) { return HalfTolerance(v, writes); };
}
inline std::function<float(float)> Unorm8() {
  return [](float) { return kUnorm8Tolerance; };
}

}  // namespace fieldref
