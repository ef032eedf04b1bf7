// CPU side of the look test: the main pass of the tessera mosaic (effects/tessera_mosaic.glsl
// with the finishing of the shader library) evaluated in float, pixel by pixel, on the
// textures the pass read. Relief (Volume_3D), Studio_3D and motion reveal are not part of it:
// the cases that use it leave them off.
#pragma once

#include <cstdint>

#include "tests/support/FieldReference.h"

namespace lookref {

// The uniforms the look reads, as the instance sends them.
struct LookUniforms {
  int width = 0;  // resolution: the kit viewport, which is also the host framebuffer here
  int height = 0;
  float time = 0.0f;  // the shader clock: host time, single precision
  float block = 0.06f;
  float mixRate = 1.2f;
  float dots = 0.25f;
  float lines = 0.14f;
  float blue = 0.15f;
  float cream = 0.32f;
  float orange = 0.08f;
  float screen = 6.0f;
  float smear = 0.6f;
  float keep = 0.05f;
  float mix = 1.0f;
  float scope = 1.0f;
  float maskSource = 0.0f;
  float lumaKey = 0.12f;
};

// The textures the main pass samples. The input is the one bound as inputTexture (the
// steadied copy when the input stabilisation runs), the size of the picture (maxUV 1).
struct LookTextures {
  const fieldref::Grid& input;
  const fieldref::Grid& physics;  // physField: rg body velocity in uv/s
  const fieldref::Grid& pre;      // preTex: r the smear's search (fxPre), 8 bits
};

// Where a formula sits on a discontinuity (a threshold, a floor()) closer than the float
// error of the two sides can tell apart, the decision is open: the GPU may take either side.
// An evaluation takes a set of flips, bit k taking the other side of the k-th open decision
// it meets, and counts the open decisions it met.
class Decisions {
 public:
  explicit Decisions(uint32_t flipBits = 0) : flips(flipBits) {}
  // a < b.
  bool Less(float a, float b, float margin);
  // floor(v).
  float Floor(float v, float margin);
  int Open() const { return open; }

 private:
  bool TakeFlip();

  uint32_t flips;
  int open = 0;
};

// The smear's mask taps fall anywhere between texels, where the 8-bit filter rounds: each is
// evaluated at the low or the high end of what the filter may return.
enum class TapEnd { kLow, kHigh };

// The premultiplied colour the main pass writes at pixel (x, y), GL order (row 0 at the
// bottom), before the framebuffer's 8-bit rounding.
fieldref::Vec4 LookPixel(const LookUniforms& u, const LookTextures& t, int x, int y,
                         Decisions& decisions, TapEnd tapEnd);

// What the reference says about a pixel: the bracket of its colour (the two tap ends), or,
// where open decisions had to be flipped to reach the GPU's value, that bracket.
struct PixelVerdict {
  bool matches = false;
  bool flipped = false;  // matched only with an open decision taken the other way
  int open = 0;          // open decisions met without flips
  fieldref::Vec4 low{};  // the unflipped bracket
  fieldref::Vec4 high{};
};

// Compares the pre-pass's texel (x, y) of a width x height target, its red byte, with fxPre
// (the smear's search), within `tolerance` 8-bit steps, either side of the speed threshold.
bool JudgePreTexel(const LookUniforms& u, const LookTextures& t, int x, int y, int width,
                   int height, uint8_t gpu, float tolerance);

// Compares one GPU pixel (bytes) with the reference: each channel within `tolerance` (in
// 8-bit steps) of the bracket; failing that, every combination of the open decisions' sides
// (up to 2^kMaxOpen) is tried.
constexpr int kMaxOpen = 6;
PixelVerdict JudgePixel(const LookUniforms& u, const LookTextures& t, int x, int y,
                        const uint8_t gpu[4], float tolerance);

}  // namespace lookref
