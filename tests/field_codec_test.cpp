// The field encodings of field_codec.glsl on a real GL context: values written by the pack
// function into an 8-bit target and read back by the unpack function and by the CPU mirror
// the field tests decode with, and what a filtered read of a pair gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/gpu/Pass.h"
#include "gpu_glsl.h"
#include "kit/FFGLScreenQuad.h"
#include "shader_glsl.h"
#include "tests/support/FieldReference.h"
#include "tests/support/GpuFixture.h"

namespace {

// Values for the two pairs of each texel: the ends, single steps, the byte boundary, ties
// half-way between two steps, values beyond 0..1 (taken at the ends), and a few between.
const std::vector<float> kFirst = {0.0f,
                                   1.0f,
                                   0.5f,
                                   1.0f / 65535.0f,
                                   0.5f / 65535.0f,
                                   255.0f / 65535.0f,
                                   256.0f / 65535.0f,
                                   32767.5f / 65535.0f,
                                   65534.6f / 65535.0f,
                                   0.123456789f,
                                   0.707106781f,
                                   -0.3f,
                                   1.7f,
                                   1e-6f,
                                   0.999985f,
                                   0.33333333f};

float Clamped(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

std::string FloatList(const std::vector<float>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%.9g", static_cast<double>(values[i]));
    text += (i > 0 ? ", " : "") + std::string(number);
  }
  return text;
}

// Texel i holds fxPack16 of value i in rg and of value N - 1 - i in ba.
std::string PackShader(const std::vector<float>& values) {
  const std::string n = std::to_string(values.size());
  return std::string("#version 410 core\n") + glsl::field_codec_glsl +
         "out vec4 fragColor;\n"
         "const float kValues[" +
         n + "] = float[" + n + "](" + FloatList(values) +
         ");\n"
         "void main()\n"
         "{\n"
         "  int i = int( gl_FragCoord.x );\n"
         "  fragColor = vec4( fxPack16( kValues[ i ] ), fxPack16( kValues[ " +
         n +
         " - 1 - i ] ) );\n"
         "}\n";
}

// r and g: both pairs of texel i decoded; b: the first pair decoded from a filtered read
// half-way between texel i and i + 1.
constexpr const char* kUnpackShader =
    "out vec4 fragColor;\n"
    "uniform sampler2D pairs;\n"
    "void main()\n"
    "{\n"
    "  int i = int( gl_FragCoord.x );\n"
    "  vec4 t = texelFetch( pairs, ivec2( i, 0 ), 0 );\n"
    "  float n = float( textureSize( pairs, 0 ).x );\n"
    "  vec4 between = textureLod( pairs, vec2( ( float( i ) + 1.0 ) / n, 0.5 ), 0.0 );\n"
    "  fragColor = vec4( fxUnpack16( t.rg ), fxUnpack16( t.ba ), fxUnpack16( between.rg ), 0.0 );\n"
    "}\n";

using FieldCodecTest = testgpu::QuadGpuTest;

TEST_F(FieldCodecTest, Pack16KeepsAValueToHalfASixteenBitStepBothWays) {
  const int n = static_cast<int>(kFirst.size());
  ffglex::RenderTarget packed;
  ffglex::RenderTarget decoded;
  ASSERT_TRUE(packed.Create({n, 1, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, 1}));
  ASSERT_TRUE(decoded.Create({n, 1, GL_RGBA32F, GL_NEAREST, GL_CLAMP_TO_EDGE, 1}));
  ffglex::FFGLShader pack;
  ffglex::FFGLShader unpack;
  ASSERT_TRUE(pack.Compile(glsl::field_vert, PackShader(kFirst)));
  ASSERT_TRUE(unpack.Compile(glsl::field_vert, std::string("#version 410 core\n") +
                                                   glsl::field_codec_glsl + kUnpackShader));
  fx::DrawPass(pack, packed, quad, {}, {});
  fx::DrawPass(unpack, decoded, quad, {{"pairs", 0, packed.Texture()}}, {});

  const std::vector<float> bytes = testgpu::ReadTextureFloats(packed.Texture(), n, 1);
  const std::vector<float> gpu = testgpu::ReadTextureFloats(decoded.Texture(), n, 1);
  constexpr float kHalfStep = 0.5f / 65535.0f + 1e-7f;
  std::vector<float> cpu(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float* t = &bytes[static_cast<size_t>(i) * 4];
    cpu[i] = fieldref::Unpack16(t[0], t[1]);
    const float second = fieldref::Unpack16(t[2], t[3]);
    EXPECT_NEAR(cpu[i], Clamped(kFirst[i]), kHalfStep) << "value " << kFirst[i];
    EXPECT_NEAR(second, Clamped(kFirst[n - 1 - i]), kHalfStep) << "value " << kFirst[n - 1 - i];
    // The GPU's decoding is the CPU's.
    EXPECT_NEAR(gpu[i * 4], cpu[i], 1e-6f) << "value " << kFirst[i];
    EXPECT_NEAR(gpu[i * 4 + 1], second, 1e-6f) << "value " << kFirst[n - 1 - i];
  }
  // The ends are exact: a field at rest at 0 or 1 stays there.
  ASSERT_GE(cpu.size(), 2u);
  EXPECT_EQ(cpu.at(0), 0.0f);
  EXPECT_EQ(cpu.at(1), 1.0f);

  // A filtered read half-way between two texels decodes to their mean within one step of
  // the 8-bit filter's own precision (llvmpipe rounds each blend of 8-bit texels to a step),
  // which is why the passes that need the full 16 bits fetch whole texels.
  for (int i = 0; i + 1 < n; ++i) {
    const float mean = 0.5f * (cpu[i] + cpu[i + 1]);
    EXPECT_NEAR(gpu[i * 4 + 2], mean, 1.0f / 255.0f + 1e-6f) << "texels " << i << ", " << i + 1;
  }
  pack.FreeGLResources();
  unpack.FreeGLResources();
  packed.Release();
  decoded.Release();
}

}  // namespace
