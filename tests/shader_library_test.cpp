// The common shader library and the guarded builtins, run on the GPU against CPU references.
// Each probe program is assembled the way the main program is: the kit's header and the
// framework's parameter uniforms, the define block, the guarded block, then the library, a
// small test body and a main, all through the call renaming. The main evaluates the body's
// probe() for every texel of an RGBA32F input into an RGBA32F target that is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "framework/shader/ShaderAssembly.h"
#include "kit/FFGLHostState.h"
#include "kit/FFGLRenderTarget.h"
#include "kit/FFGLScreenQuad.h"
#include "kit/FFGLShader.h"
#include "shader_glsl.h"
#include "tests/support/GpuFixture.h"

namespace {

using Vec4 = std::array<float, 4>;

// A framework effect with no parameters of its own: it supplies the kit's header, the
// framework's parameter uniforms, the define block and the kit's vertex shader.
class ProbeHost final : public fx::FXBase {
 public:
  explicit ProbeHost(const char* body = "void main() { fragColor = vec4(0.0); }\n",
                     const std::vector<std::string>& ownParams = {}, bool makes3D = true,
                     bool ridesInertiaItself = false) {
    for (const std::string& name : ownParams) AddRangeParam(name, "Look", 0.5f, 0.0f, 1.0f);
    fx::EffectDescription self;
    self.body = body;
    self.makes3D = makes3D;
    self.ridesInertiaItself = ridesInertiaItself;
    SetupEffect(self);
  }
  const std::string& VertexShader() const { return vertexShaderCode; }
};

const char* const kProbeMain = R"(
uniform sampler2D probeIn;
void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  fragColor = probe(texelFetch(probeIn, pixel, 0), pixel);
}
)";

// An RGBA32F texture, unfiltered unless asked, clamped to its edges.
class FloatTexture {
 public:
  FloatTexture(int width, int height, const std::vector<float>& rgba, GLint filter = GL_NEAREST) {
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ~FloatTexture() { glDeleteTextures(1, &id); }
  FloatTexture(const FloatTexture&) = delete;
  FloatTexture& operator=(const FloatTexture&) = delete;
  GLuint Id() const { return id; }

 private:
  GLuint id = 0;
};

struct Sampler {
  const char* name;
  GLuint unit;
  GLuint texture;
};

using UniformSetter = std::function<void(ffglex::FFGLShader&)>;

// Draws a kit-wrapped fragment text over a width x height RGBA32F target and reads it back.
std::vector<float> DrawFloat(ffglex::FFGLShader& program, int width, int height,
                             const std::vector<Sampler>& samplers, const UniformSetter& uniforms,
                             float maxU = 1.0f, float maxV = 1.0f) {
  ffglex::FFGLScreenQuad quad;
  EXPECT_TRUE(quad.Initialise());
  ffglex::RenderTarget target;
  EXPECT_TRUE(target.Create(width, height, GL_RGBA32F));
  {
    const ffglex::HostStateGuard handBack(ffglex::HostStateGuard::ReadCurrent{});
    glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
    glViewport(0, 0, width, height);
    glUseProgram(program.GetGLID());
    program.Set("maxUV", maxU, maxV);
    program.Set("resolution", static_cast<float>(width), static_cast<float>(height));
    for (const Sampler& s : samplers) {
      glActiveTexture(GL_TEXTURE0 + s.unit);
      glBindTexture(GL_TEXTURE_2D, s.texture);
      program.Set(s.name, static_cast<int>(s.unit));
    }
    if (uniforms) uniforms(program);
    quad.Draw();
    for (const Sampler& s : samplers) {
      glActiveTexture(GL_TEXTURE0 + s.unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }
  std::vector<float> result = testgpu::ReadTextureFloats(target.Texture(), width, height);
  target.Release();
  quad.Release();
  return result;
}

// One test body compiled into a probe program.
class Probe {
 public:
  explicit Probe(const std::string& body) {
    const std::string text = host.CreateFragmentShader(
        fx::DefineBlock(host.Flags()) + glsl::safe_math_glsl +
        fx::RenameGuardedCalls(std::string(glsl::common_library_glsl) + body + kProbeMain));
    ready = program.Compile(host.VertexShader(), text);
  }
  ~Probe() { program.FreeGLResources(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  bool Ready() const { return ready; }

  // probe() of every input texel (RGBA floats, rows bottom-up), as RGBA floats.
  std::vector<float> Run(const std::vector<float>& inputs, int width, int height,
                         std::vector<Sampler> samplers = {}, const UniformSetter& uniforms = {}) {
    FloatTexture in(width, height, inputs);
    samplers.push_back({"probeIn", 7, in.Id()});
    return DrawFloat(program, width, height, samplers, uniforms);
  }
  // One row of inputs.
  std::vector<Vec4> Run(const std::vector<Vec4>& inputs, std::vector<Sampler> samplers = {},
                        const UniformSetter& uniforms = {}) {
    std::vector<float> flat;
    for (const Vec4& v : inputs) flat.insert(flat.end(), v.begin(), v.end());
    const std::vector<float> out =
        Run(flat, static_cast<int>(inputs.size()), 1, std::move(samplers), uniforms);
    std::vector<Vec4> result(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
      for (size_t k = 0; k < 4; ++k) result[i][k] = out[i * 4 + k];
    return result;
  }

 private:
  ProbeHost host;
  ffglex::FFGLShader program;
  bool ready = false;
};

class ShaderLibraryTest : public testgpu::GpuTest {};

// ---- CPU references, in float32 as the formulas are written ----

float Fract(float x) {
  return x - std::floor(x);
}

// A hash value with the magnitude of the product its final fract() was taken of.
struct Hashed {
  float value;
  float magnitude;
};

Hashed FractOf(float x) {
  return {Fract(x), std::fabs(x)};
}

Hashed Hash11(float p) {
  p = Fract(p * 0.1031f);
  p = p * (p + 33.33f);
  p = p * (p + p);
  return FractOf(p);
}

Hashed Hash21(float x, float y) {
  float q0 = Fract(x * 0.1031f), q1 = Fract(y * 0.1031f), q2 = Fract(x * 0.1031f);
  const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
  q0 += d;
  q1 += d;
  q2 += d;
  return FractOf((q0 + q1) * q2);
}

void Hash22(float x, float y, Hashed out[2]) {
  float q0 = Fract(x * 0.1031f), q1 = Fract(y * 0.1030f), q2 = Fract(x * 0.0973f);
  const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
  q0 += d;
  q1 += d;
  q2 += d;
  out[0] = FractOf((q0 + q1) * q2);
  out[1] = FractOf((q0 + q2) * q1);
}

void Hash32(float x, float y, Hashed out[3]) {
  float q0 = Fract(x * 0.1031f), q1 = Fract(y * 0.1030f), q2 = Fract(x * 0.0973f);
  const float d = q0 * (q1 + 33.33f) + q1 * (q0 + 33.33f) + q2 * (q2 + 33.33f);
  q0 += d;
  q1 += d;
  q2 += d;
  out[0] = FractOf((q0 + q1) * q2);
  out[1] = FractOf((q0 + q2) * q1);
  out[2] = FractOf((q1 + q2) * q0);
}

// The hashes are `precise`, so the driver neither fuses their multiply-adds nor reorders
// their sums: on llvmpipe and on zink every hash of HashesMatchTheirFormulas, and every value
// noise and fbm2 sample built from them, comes out with the bits of the CPU's evaluation (no
// difference at all over all 14336 hash samples on either). The tolerance is one float step
// of the final product whose fraction is kept (at most two units in its last place, 0.0025 at
// the largest products here), the least a hash can differ by. Both sides also sit on the
// same circle: 0.9999 and 0.0001 are neighbours.
float HashTolerance(float magnitude) {
  return magnitude * std::numeric_limits<float>::epsilon();
}

float CircularDistance(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, std::fabs(1.0f - d));
}

float Mix(float a, float b, float t) {
  return a + (b - a) * t;
}

// Bounds of a reference value that blends hashes: a hash within its tolerance of the wrap
// may come out on the other side (0.9995 where the reference has 0.0003), which a blend
// turns into any value in between, so each corner counts with its value and, near the
// wrap, the value one turn away.
struct Bounds {
  float lo, hi;
};

Bounds HashBounds(const Hashed& h) {
  const float tolerance = HashTolerance(h.magnitude);
  Bounds b{h.value - tolerance, h.value + tolerance};
  if (h.value < tolerance) b.hi = 1.0f;
  if (h.value > 1.0f - tolerance) b.lo = 0.0f;
  return b;
}

Bounds VNoise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y);
  const float fx = x - ix, fy = y - iy;
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  const Bounds a = HashBounds(Hash21(ix, iy)), b = HashBounds(Hash21(ix + 1.0f, iy)),
               c = HashBounds(Hash21(ix, iy + 1.0f)), d = HashBounds(Hash21(ix + 1.0f, iy + 1.0f));
  // Bilinear weights are non-negative, so the blend of the bounds bounds the blend.
  return {Mix(Mix(a.lo, b.lo, ux), Mix(c.lo, d.lo, ux), uy),
          Mix(Mix(a.hi, b.hi, ux), Mix(c.hi, d.hi, ux), uy)};
}

Bounds Fbm2(float x, float y) {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  Bounds sum{0.0f, 0.0f};
  float amp = 0.5f;
  for (int o = 0; o < 5; ++o) {
    const Bounds n = VNoise(x, y);
    sum.lo += amp * n.lo;
    sum.hi += amp * n.hi;
    const float rx = c * x - s * y, ry = s * x + c * y;
    x = rx * 2.03f + 11.7f;
    y = ry * 2.03f + 11.7f;
    amp *= 0.5f;
  }
  return {sum.lo / 0.96875f, sum.hi / 0.96875f};
}

// How far a value lies outside its bounds, 0 inside.
float Outside(float value, const Bounds& b, float slack) {
  return std::max({0.0f, b.lo - slack - value, value - b.hi - slack});
}

// Deterministic spread of sample values.
class Spread {
 public:
  float Next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  }

 private:
  uint32_t state = 12345u;
};

// ---- Hashes ----

// Each texel (x, y, 0, w) gives hash11, hash21 and hash22 of (x, y) where w is 0, hash32 where
// w is 1.
const char* const kHashProbe = R"(
vec4 probe(vec4 v, ivec2 pixel) {
  if (v.w < 0.5) return vec4(hash11(v.x), hash21(v.xy), hash22(v.xy));
  return vec4(hash32(v.xy), 0.0);
}
)";

// Calls check(name, want, got) for each hash kHashProbe gave for the texel `in`.
template <typename Check>
void CompareHashes(const float* in, const float* got, Check&& check) {
  if (in[3] < 0.5f) {
    Hashed h22[2];
    Hash22(in[0], in[1], h22);
    check("hash11", Hash11(in[0]), got[0]);
    check("hash21", Hash21(in[0], in[1]), got[1]);
    check("hash22.x", h22[0], got[2]);
    check("hash22.y", h22[1], got[3]);
  } else {
    Hashed h32[3];
    Hash32(in[0], in[1], h32);
    for (int k = 0; k < 3; ++k) check("hash32", h32[k], got[k]);
  }
}

TEST_F(ShaderLibraryTest, HashesMatchTheirFormulas) {
  Probe probe(kHashProbe);
  ASSERT_TRUE(probe.Ready());
  // Cell indices as the effect hashes them (integers, also negative), the same shifted by a
  // layout tick, and plain fractional coordinates, both up to a few thousand.
  const int width = 64, height = 64;
  std::vector<float> inputs;
  Spread spread;
  for (int i = 0; i < width * height; ++i) {
    float x = 0.0f, y = 0.0f;
    switch (i % 4) {
      case 0:
        x = static_cast<float>(i % 97) - 48.0f;
        y = static_cast<float>(i / 97) - 20.0f;
        break;
      case 1:
        x = std::floor(spread.Next(-300.0f, 300.0f)) + 0.53f * 37.0f;
        y = std::floor(spread.Next(-300.0f, 300.0f)) + 0.53f * 37.0f;
        break;
      default:
        x = spread.Next(-4000.0f, 4000.0f);
        y = spread.Next(-50.0f, 50.0f);
    }
    inputs.insert(inputs.end(), {x, y, 0.0f, static_cast<float>((i / 2) % 2)});
  }
  const std::vector<float> out = probe.Run(inputs, width, height);
  float worstExcess = 0.0f;  // how far the worst sample is beyond its tolerance (<= 0 passes)
  std::string worst;
  auto check = [&](const char* name, float x, float y, const Hashed& want, float got) {
    EXPECT_GE(got, 0.0f);
    EXPECT_LT(got, 1.0f);
    const float excess = CircularDistance(got, want.value) - HashTolerance(want.magnitude);
    if (excess > worstExcess) {
      worstExcess = excess;
      std::ostringstream text;
      text << name << "(" << x << ", " << y << ") = " << got << ", want " << want.value;
      worst = text.str();
    }
  };
  for (int i = 0; i < width * height; ++i) {
    const float* in = &inputs[static_cast<size_t>(i) * 4];
    CompareHashes(in, &out[static_cast<size_t>(i) * 4],
                  [&](const char* name, const Hashed& want, float got) {
                    check(name, in[0], in[1], want, got);
                  });
  }
  EXPECT_LE(worstExcess, 0.0f) << worst;
}

// The hashes are `precise`, with their dot products written out, so every driver gives the
// bits of the CPU's float evaluation of the same lines. Left to the driver, a fused multiply-add
// moves the product whose fraction is kept by a few units in its last place, and on lattice
// corners now and then across the wrap (0.999 on one driver, 0.001 on another), which turns a
// block's treatment or a noise lump into another one from one driver to the next.
TEST_F(ShaderLibraryTest, HashesGiveTheBitsOfTheirFormulasOnEveryDriver) {
  Probe probe(kHashProbe);
  ASSERT_TRUE(probe.Ready());
  // Every lattice corner of x -256..255 and y -32..31 (the cells and noise corners the effect
  // hashes), each through both groups of hashes, then fractional coordinates.
  const int width = 256, height = 320;
  std::vector<float> inputs;
  Spread spread;
  for (int i = 0; i < width * height; ++i) {
    const int corner = i / 2;
    float x = static_cast<float>(corner % 512 - 256);
    float y = static_cast<float>(corner / 512 - 32);
    if (corner >= 512 * 64) {
      x = spread.Next(-4000.0f, 4000.0f);
      y = spread.Next(-300.0f, 300.0f);
    }
    inputs.insert(inputs.end(), {x, y, 0.0f, static_cast<float>(i % 2)});
  }
  const std::vector<float> out = probe.Run(inputs, width, height);
  int differing = 0;
  std::string first;
  auto check = [&](const char* name, const float* in, float want, float got) {
    if (got == want) return;
    if (differing++ > 0) return;
    std::ostringstream text;
    text.precision(9);
    text << name << "(" << in[0] << ", " << in[1] << ") = " << got << ", want " << want;
    first = text.str();
  };
  for (int i = 0; i < width * height; ++i) {
    const float* in = &inputs[static_cast<size_t>(i) * 4];
    CompareHashes(
        in, &out[static_cast<size_t>(i) * 4],
        [&](const char* name, const Hashed& want, float got) { check(name, in, want.value, got); });
  }
  EXPECT_EQ(differing, 0) << "first: " << first;
}

// ---- Guarded builtins and output rules ----

struct ExpressionCase {
  const char* name;
  const char* expression;  // GLSL vec4 of the input v
  Vec4 input;
  Vec4 expected;
  float tolerance;
};

// Evaluates each case's expression on its input in one probe program, one case per texel.
void CheckExpressions(const std::vector<ExpressionCase>& cases) {
  std::string body = "vec4 probe(vec4 v, ivec2 pixel) {\n";
  for (size_t i = 0; i < cases.size(); ++i)
    body += "  if (pixel.x == " + std::to_string(i) + ") return " + cases[i].expression + ";\n";
  body += "  return vec4(-12345.0);\n}\n";
  Probe probe(body);
  ASSERT_TRUE(probe.Ready());
  std::vector<Vec4> inputs;
  for (const ExpressionCase& c : cases) inputs.push_back(c.input);
  const std::vector<Vec4> out = probe.Run(inputs);
  for (size_t i = 0; i < cases.size(); ++i) {
    for (size_t k = 0; k < 4; ++k) {
      const float want = cases[i].expected[k];
      const float tolerance = cases[i].tolerance * std::max(1.0f, std::fabs(want));
      EXPECT_NEAR(out[i][k], want, tolerance)
          << cases[i].name << " component " << k << ": " << cases[i].expression;
    }
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kPi = 3.14159265f;

TEST_F(ShaderLibraryTest, GuardedBuiltinsStayFiniteAtTheirSingularPoints) {
  // Written with the builtin names, as effect code is: the renaming points them at the
  // guarded versions.
  const float log1e30 = -69.0775528f;     // ln(1e-30)
  const float log2of1e30 = -99.6578428f;  // log2(1e-30)
  CheckExpressions({
      {"pow_negative_base", "vec4(pow(v.x, v.y))", {-2, 2, 0, 0}, {0, 0, 0, 0}, 1e-6f},
      {"pow_zero_base_negative_exponent",
       "vec4(pow(v.x, v.y) * 1e-30)",
       {0, -1, 0, 0},
       {1, 1, 1, 1},
       1e-4f},
      {"pow_regular", "vec4(pow(v.x, v.y))", {2, 10, 0, 0}, {1024, 1024, 1024, 1024}, 1e-5f},
      {"pow_vec2", "vec4(pow(v.xy, v.zw), 0.0, 0.0)", {-3, 9, 2, 0.5f}, {0, 3, 0, 0}, 1e-5f},
      {"pow_vec3",
       "vec4(pow(v.xyz, vec3(2.0, 0.5, 3.0)), 0.0)",
       {-2, 4, 0, 0},
       {0, 2, 0, 0},
       1e-5f},
      {"pow_vec4", "pow(v, vec4(2.0))", {-1, 0.5f, 3, -0.25f}, {0, 0.25f, 9, 0}, 1e-5f},
      {"sqrt_negative", "vec4(sqrt(v.x))", {-1, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
      {"sqrt_vec2", "vec4(sqrt(v.xy), 0.0, 0.0)", {-4, 4, 0, 0}, {0, 2, 0, 0}, 1e-6f},
      {"sqrt_vec3", "vec4(sqrt(v.xyz), 0.0)", {-4, 4, 0, 0}, {0, 2, 0, 0}, 1e-6f},
      {"sqrt_vec4", "sqrt(v)", {-1, 0, 9, 0.25f}, {0, 0, 3, 0.5f}, 1e-6f},
      {"log_zero_and_negative",
       "vec4(log(v.x), log(v.y), log(v.z), 0.0)",
       {0, -5, 2.7182818f, 0},
       {log1e30, log1e30, 1, 0},
       1e-5f},
      {"log_vec3", "vec4(log(v.xyz), 0.0)", {0, 1, -1, 0}, {log1e30, 0, log1e30, 0}, 1e-5f},
      {"log2_zero_and_negative",
       "vec4(log2(v.x), log2(v.y), log2(v.z), 0.0)",
       {0, -5, 8, 0},
       {log2of1e30, log2of1e30, 3, 0},
       1e-5f},
      {"log2_vec3",
       "vec4(log2(v.xyz), 0.0)",
       {0, 0.5f, -2, 0},
       {log2of1e30, -1, log2of1e30, 0},
       1e-5f},
      {"atan_origin",
       "vec4(atan(v.x, v.y), atan(v.z, v.w), 0.0, 0.0)",
       {0, 0, -1e-25f, 1e-25f},
       {0, 0, 0, 0},
       0.0f},
      {"atan_regular",
       "vec4(atan(v.x, v.y), atan(v.z, v.w), atan(v.x), 0.0)",
       {0, -1, 1, 0},
       {kPi, kPi / 2, 0, 0},
       1e-5f},
      {"atan_one_argument",
       "vec4(atan(v.x))",
       {1, 0, 0, 0},
       {kPi / 4, kPi / 4, kPi / 4, kPi / 4},
       1e-5f},
      {"normalize_zero_vec2", "vec4(normalize(v.xy), 7.0, 7.0)", {0, 0, 0, 0}, {0, 0, 7, 7}, 0.0f},
      {"normalize_zero_vec3", "vec4(normalize(v.xyz), 7.0)", {0, 0, 0, 0}, {0, 0, 1, 7}, 0.0f},
      {"normalize_zero_vec4", "normalize(v)", {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
      {"normalize_tiny_vec3", "vec4(normalize(v.xyz), 0.0)", {1e-21f, 0, 0, 0}, {0, 0, 1, 0}, 0.0f},
      {"normalize_regular",
       "vec4(normalize(v.xy), normalize(v.zw))",
       {3, 4, 0, -2},
       {0.6f, 0.8f, 0, -1},
       1e-6f},
      {"smoothstep_equal_edges",
       "vec4(smoothstep(0.5, 0.5, v.x), smoothstep(0.5, 0.5, v.y), "
       "smoothstep(0.5, 0.5, v.z), smoothstep(0.5, 0.5, v.w))",
       {0.49f, 0.5f, 0.51f, -3},
       {0, 1, 1, 0},
       0.0f},
      {"smoothstep_equal_edges_vec4",
       "smoothstep(0.5, 0.5, v)",
       {0.2f, 0.5f, 0.7f, 0.4999f},
       {0, 1, 1, 0},
       0.0f},
      {"smoothstep_reversed_edges",
       "vec4(smoothstep(1.0, 0.0, v.x), smoothstep(1.0, 0.0, v.y), smoothstep(1.0, 0.0, v.z), "
       "smoothstep(1.0, 0.0, v.w))",
       {0.25f, 0, 1, 0.5f},
       {0.84375f, 1, 0, 0.5f},
       1e-6f},
      {"smoothstep_regular",
       "vec4(smoothstep(0.0, 2.0, v.x), smoothstep(0.0, 2.0, v.yzw))",
       {0.5f, -1, 2, 3},
       {0.15625f, 0, 1, 1},
       1e-6f},
      {"smoothstep_vec2_edges",
       "vec4(smoothstep(vec2(0.0, 1.0), vec2(1.0, 0.0), v.xy), 0.0, 0.0)",
       {0.25f, 0.25f, 0, 0},
       {0.15625f, 0.84375f, 0, 0},
       1e-6f},
      {"smoothstep_vec3_edges_each_degenerate_on_its_own",
       "vec4(smoothstep(vec3(0.5, 0.0, 1.0), vec3(0.5, 1.0, 0.0), v.xyz), 0.0)",
       {0.5f, 0.5f, 0.5f, 0},
       {1, 0.5f, 0.5f, 0},
       1e-6f},
      {"smoothstep_vec4_edges",
       "smoothstep(vec4(0.3), vec4(0.3, 0.3, 1.0, 0.0), v)",
       {0.2f, 0.3f, 0.65f, 0.5f},
       {0, 1, 0.5f, 0},
       1e-6f},
  });
}

TEST_F(ShaderLibraryTest, OutputRulesGiveValidPremultipliedColour) {
  CheckExpressions({
      {"safePM_nan_in_colour", "safePM(v)", {kNaN, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, 0.0f},
      {"safePM_nan_in_alpha", "safePM(v)", {0.5f, 0.5f, 0.5f, kNaN}, {0, 0, 0, 0}, 0.0f},
      {"safePM_infinity", "safePM(v)", {0.2f, kInf, 0.1f, 1}, {0, 0, 0, 0}, 0.0f},
      {"safePM_negative_infinity", "safePM(v)", {0.2f, 0.1f, 0.1f, -kInf}, {0, 0, 0, 0}, 0.0f},
      {"safePM_colour_above_alpha",
       "safePM(v)",
       {1, 0.5f, 0.2f, 0.4f},
       {0.4f, 0.4f, 0.2f, 0.4f},
       0.0f},
      {"safePM_out_of_range", "safePM(v)", {-0.5f, 2, 0.3f, 1.5f}, {0, 1, 0.3f, 1}, 0.0f},
      {"safePM_valid_unchanged", "safePM(v)", {0.2f, 0.1f, 0, 0.5f}, {0.2f, 0.1f, 0, 0.5f}, 0.0f},
      {"outPM_clamps_colour_and_alpha",
       "vec4(outPM(v.xyz, 0.5).rgb, outPM(v.xyz, v.w).a)",
       {2, 0.5f, -1, 1.5f},
       {0.5f, 0.25f, 0, 1},
       1e-6f},
      {"over_premultiplied",
       "over(vec4(0.2, 0.0, 0.0, 0.5), v)",
       {0, 0.4f, 0, 0.8f},
       {0.2f, 0.2f, 0, 0.9f},
       1e-6f},
      {"over_opaque_top_hides",
       "over(vec4(0.1, 0.2, 0.3, 1.0), v)",
       {1, 1, 1, 1},
       {0.1f, 0.2f, 0.3f, 1},
       1e-6f},
  });
}

TEST_F(ShaderLibraryTest, CoordinatesAndColourHelpers) {
  CheckExpressions({
      {"luma_rec601", "vec4(luma(v.rgb))", {1, 0, 0, 0}, {0.299f, 0.299f, 0.299f, 0.299f}, 1e-6f},
      {"luma_white", "vec4(luma(v.rgb))", {1, 1, 1, 0}, {1, 1, 1, 1}, 1e-6f},
      {"p_space_round_trip",
       "vec4(toUV(toP(v.xy)), toP(v.xy).y, 0.0)",
       {0.25f, 0.75f, 0, 0},
       {0.25f, 0.75f, 0.75f, 0},
       1e-6f},
      {"rot2_counter_clockwise",
       "vec4(rot2(1.5707963) * v.xy, rot2(1.5707963) * v.zw)",
       {1, 0, 0, 1},
       {0, 1, -1, 0},
       1e-5f},
      {"hex_channels", "vec4(hex(0x336699), 0.0)", {0, 0, 0, 0}, {0.2f, 0.4f, 0.6f, 0}, 1e-6f},
      {"grad4_stops",
       "vec4(grad4(v.x, vec3(0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)), 0.0)",
       {0.5f, 0, 0, 0},
       {0.5f, 0.5f, 0, 0},
       1e-6f},
      {"grad4_clamped",
       "vec4(grad4(v.x, vec3(0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)), 0.0)",
       {7, 0, 0, 0},
       {0, 0, 1, 0},
       1e-6f},
  });
}

// ---- Input, per-cell memory and mask ----

TEST_F(ShaderLibraryTest, CellFetchesReturnTheTexelUnderTheCoordinate) {
  // State 4 x 3 and pre 5 x 2 textures whose texels hold their own indices.
  auto indexed = [](int width, int height, float tag) {
    std::vector<float> texels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        texels.insert(texels.end(), {static_cast<float>(x), static_cast<float>(y), tag, 1.0f});
    return texels;
  };
  // Linear filtering on both: a cell fetch must not blend neighbours.
  FloatTexture state(4, 3, indexed(4, 3, 8.0f), GL_LINEAR);
  FloatTexture pre(5, 2, indexed(5, 2, 4.0f), GL_LINEAR);
  Probe probe(
      "vec4 probe(vec4 v, ivec2 pixel) { return v.z < 0.5 ? stateCell(v.xy) : "
      "preCell(v.xy); }\n");
  ASSERT_TRUE(probe.Ready());
  struct CellCase {
    float x, y;
    int which;  // 0 state, 1 pre
    float cellX, cellY;
  };
  const CellCase cases[] = {
      {1.0f, 1.0f, 0, 3, 2},   {0.0f, 0.0f, 0, 0, 0},      {0.999f, 0.999f, 0, 3, 2},
      {0.25f, 0.34f, 0, 1, 1}, {0.2499f, 0.333f, 0, 0, 0}, {-0.5f, 2.0f, 0, 0, 2},
      {1.5f, -0.1f, 0, 3, 0},  {1.0f, 1.0f, 1, 4, 1},      {0.39f, 0.5f, 1, 1, 1},
      {0.4f, 0.49f, 1, 2, 0},
  };
  std::vector<Vec4> inputs;
  for (const CellCase& c : cases) inputs.push_back({c.x, c.y, static_cast<float>(c.which), 0});
  const std::vector<Vec4> out =
      probe.Run(inputs, {{"stateTex", 8, state.Id()}, {"preTex", 4, pre.Id()}});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CellCase& c = cases[i];
    EXPECT_EQ(out[i], (Vec4{c.cellX, c.cellY, c.which == 0 ? 8.0f : 4.0f, 1.0f}))
        << "p = (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(ShaderLibraryTest, InputAccessAndPersonMask) {
  // Four input texels: bright but transparent, half-covered orange, opaque white, opaque dark.
  const std::vector<Vec4> texels = {
      {0.8f, 0.8f, 0.8f, 0.0f}, {0.2f, 0.1f, 0.05f, 0.5f}, {1, 1, 1, 1}, {0.02f, 0.02f, 0.02f, 1}};
  std::vector<float> flat;
  for (const Vec4& t : texels) flat.insert(flat.end(), t.begin(), t.end());
  FloatTexture input(4, 1, flat);
  Probe probe("vec4 probe(vec4 v, ivec2 pixel) { return vec4(srcRGB(v.xy), maskAt(v.xy)); }\n");
  ASSERT_TRUE(probe.Ready());
  std::vector<Vec4> inputs;
  for (int i = 0; i < 4; ++i) inputs.push_back({(static_cast<float>(i) + 0.5f) / 4.0f, 0.5f, 0, 0});
  struct MaskCase {
    const char* name;
    float scope, maskSource, lumaKey;
    float mask[4];
  };
  const MaskCase cases[] = {
      {"full_frame", 0.0f, 1.0f, 0.12f, {1, 1, 1, 1}},
      {"alpha", 1.0f, 0.0f, 0.12f, {0, 0.5f, 1, 1}},
      // Luma key: the transparent bright texel stays out; the dark one is below the key.
      {"luma_key", 1.0f, 1.0f, 0.12f, {0, 1, 1, 0}},
      {"luma_key_index_rounded", 1.0f, 0.6f, 0.12f, {0, 1, 1, 0}},
  };
  for (const MaskCase& c : cases) {
    const std::vector<Vec4> out =
        probe.Run(inputs, {{"inputTexture", 0, input.Id()}}, [&](ffglex::FFGLShader& program) {
          program.Set("Scope", c.scope);
          program.Set("Mask_Source", c.maskSource);
          program.Set("Luma_Key", c.lumaKey);
        });
    for (size_t i = 0; i < 4; ++i) {
      const Vec4& t = texels[i];
      // Straight colour, black where nothing covers the pixel.
      for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(out[i][k], t[3] > 1e-4f ? t[k] / t[3] : 0.0f, 1e-6f) << c.name << " " << i;
      EXPECT_NEAR(out[i][3], c.mask[i], 1e-6f) << c.name << " texel " << i;
    }
  }
}

// ---- Noise ----

TEST_F(ShaderLibraryTest, NoiseStaysInItsRangeAndValueNoiseMatchesItsFormula) {
  Probe probe(
      "vec4 probe(vec4 v, ivec2 pixel) { return vec4(vnoise(v.xy), fbm2(v.xy), snoise(v.xyz), "
      "fbm3(v.xyz)); }\n");
  ASSERT_TRUE(probe.Ready());
  const int width = 256, height = 128;
  std::vector<float> inputs;
  Spread spread;
  for (int i = 0; i < width * height; ++i)
    inputs.insert(inputs.end(), {spread.Next(-60.0f, 60.0f), spread.Next(-60.0f, 60.0f),
                                 spread.Next(-30.0f, 30.0f), 0.0f});
  const std::vector<float> out = probe.Run(inputs, width, height);
  float lo[4] = {1e9f, 1e9f, 1e9f, 1e9f}, hi[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
  double mean[4] = {0, 0, 0, 0};
  float worstVNoise = 0.0f, worstFbm2 = 0.0f;
  for (int i = 0; i < width * height; ++i) {
    const float* in = &inputs[static_cast<size_t>(i) * 4];
    const float* got = &out[static_cast<size_t>(i) * 4];
    for (int k = 0; k < 4; ++k) {
      lo[k] = std::min(lo[k], got[k]);
      hi[k] = std::max(hi[k], got[k]);
      mean[k] += static_cast<double>(got[k]) / (width * height);
    }
    // Value noise: the corner hashes blended, so the hash tolerance carries over. fbm2 adds
    // the GPU's cos/sin of the octave rotation, a few 1e-7 that the growing coordinates
    // turn into a few 1e-5 of position.
    worstVNoise = std::max(worstVNoise, Outside(got[0], VNoise(in[0], in[1]), 1e-5f));
    worstFbm2 = std::max(worstFbm2, Outside(got[1], Fbm2(in[0], in[1]), 2e-4f));
  }
  EXPECT_LE(worstVNoise, 0.0f);
  EXPECT_LE(worstFbm2, 0.0f);
  // vnoise and fbm2 are weighted means of hashes: never outside 0..1.
  EXPECT_GE(lo[0], 0.0f);
  EXPECT_LE(hi[0], 1.0f);
  EXPECT_GE(lo[1], 0.0f);
  EXPECT_LE(hi[1], 1.0f);
  // Simplex noise: about -1..1, centred on 0, and actually using its range.
  EXPECT_GE(lo[2], -1.05f);
  EXPECT_LE(hi[2], 1.05f);
  EXPECT_LT(lo[2], -0.6f);
  EXPECT_GT(hi[2], 0.6f);
  EXPECT_NEAR(mean[2], 0.0, 0.03);
  // fbm3: near 0..1, centred on 0.5.
  EXPECT_GE(lo[3], -0.05f);
  EXPECT_LE(hi[3], 1.05f);
  EXPECT_NEAR(mean[3], 0.5, 0.03);
  EXPECT_LT(lo[3], 0.25f);
  EXPECT_GT(hi[3], 0.75f);
}

TEST_F(ShaderLibraryTest, NoiseIsContinuous) {
  // A wrong corner or gradient shows as a jump where the lattice cell or simplex changes;
  // a step of 0.002 moves a correct noise by at most a few hundredths.
  Probe probe(R"(
vec4 probe(vec4 v, ivec2 pixel) {
  vec3 d = 0.002 * normalize(vec3(0.6, -0.48, 0.64));
  vec3 w = v.xyz + d;
  return abs(vec4(vnoise(w.xy) - vnoise(v.xy), fbm2(w.xy) - fbm2(v.xy),
                  snoise(w) - snoise(v.xyz), fbm3(w) - fbm3(v.xyz)));
}
)");
  ASSERT_TRUE(probe.Ready());
  const int width = 256, height = 128;
  std::vector<float> inputs;
  Spread spread;
  for (int i = 0; i < width * height; ++i)
    inputs.insert(inputs.end(), {spread.Next(-20.0f, 20.0f), spread.Next(-20.0f, 20.0f),
                                 spread.Next(-20.0f, 20.0f), 0.0f});
  const std::vector<float> out = probe.Run(inputs, width, height);
  const char* names[4] = {"vnoise", "fbm2", "snoise", "fbm3"};
  for (int k = 0; k < 4; ++k) {
    float worst = 0.0f;
    for (int i = 0; i < width * height; ++i)
      worst = std::max(worst, out[static_cast<size_t>(i) * 4 + k]);
    EXPECT_LT(worst, 0.03f) << names[k];
  }
}

// ---- Relief lighting ----

TEST_F(ShaderLibraryTest, ReliefLightingLeavesFlatFieldsAndTheOutsideAlone) {
  Probe probe(R"(
vec4 probe(vec4 v, ivec2 pixel) {
  vec2 uv = (vec2(pixel) + 0.5) / resolution;
  return vec4(vol3D(v.rgb, uv, v.a), 0.0);
}
)");
  ASSERT_TRUE(probe.Ready());
  const int width = 16, height = 16;
  std::vector<float> inputs;
  Spread spread;
  const float amounts[] = {0.0005f, 0.3f, 1.0f, 2.5f};
  for (int i = 0; i < width * height; ++i)
    inputs.insert(inputs.end(),
                  {spread.Next(0, 1), spread.Next(0, 1), spread.Next(0, 1), amounts[i % 4]});
  auto fieldOf = [](Vec4 texel, float slope) {
    std::vector<float> texels;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        texels.insert(texels.end(),
                      {texel[0], texel[1], texel[2] - slope * static_cast<float>(x), texel[3]});
    return texels;
  };
  struct FieldCase {
    const char* name;
    Vec4 texel;
    float slope;  // of the large blur across x, per texel
    bool unchanged;
  };
  const FieldCase cases[] = {
      {"flat_inside", {1, 1, 1, 0.37f}, 0.0f, true},
      {"flat_inside_mixed_channels", {0.6f, 0.3f, 1, 0.8f}, 0.0f, true},
      {"outside_the_person", {0, 0, 0, 0.5f}, 0.0f, true},
      {"outside_with_a_slope", {0, 0, 1, 0.5f}, 0.1f, true},
      {"sloped_inside", {1, 1, 1, 0.37f}, 0.1f, false},
  };
  for (const FieldCase& c : cases) {
    FloatTexture field(8, 8, fieldOf(c.texel, c.slope), GL_LINEAR);
    const std::vector<float> out =
        probe.Run(inputs, width, height, {{"maskField", 1, field.Id()}},
                  [](ffglex::FFGLShader& program) { program.Set("fieldTexel", 0.125f, 0.125f); });
    float largest = 0.0f;
    for (int i = 0; i < width * height; ++i) {
      const size_t at = static_cast<size_t>(i) * 4;
      for (size_t k = 0; k < 3; ++k) {
        if (c.unchanged) {
          ASSERT_EQ(out[at + k], inputs[at + k])
              << c.name << " pixel " << i << " amt " << inputs[at + 3];
        }
        if (inputs[at + 3] >= 1.0f)
          largest = std::max(largest, std::fabs(out[at + k] - inputs[at + k]));
      }
    }
    // The probe does see the field: a slope inside the person lights the colour.
    if (!c.unchanged) {
      EXPECT_GT(largest, 0.05f) << c.name;
    }
  }
}

TEST_F(ShaderLibraryTest, PremultipliedReliefKeepsTransparentPixels) {
  FloatTexture field(8, 8, std::vector<float>(8 * 8 * 4, 0.5f), GL_LINEAR);
  Probe probe("vec4 probe(vec4 v, ivec2 pixel) { return vol3DPM(v, vec2(0.5), 1.0); }\n");
  ASSERT_TRUE(probe.Ready());
  const std::vector<Vec4> out =
      probe.Run({{0, 0, 0, 0}}, {{"maskField", 1, field.Id()}},
                [](ffglex::FFGLShader& program) { program.Set("fieldTexel", 0.125f, 0.125f); });
  EXPECT_EQ(out[0], (Vec4{0, 0, 0, 0}));
}

// ---- Whole programs as the framework builds them ----

struct VariantCase {
  const char* name;
  std::vector<std::string> ownParams;
  const char* body;
  bool makes3D;
  bool ridesInertiaItself;
};

// The generated main reads Studio_3D, Motion_Mode and Motion only in stages whose define is
// on, so every combination of the framework's choices compiles.
TEST_F(ShaderLibraryTest, MainProgramsOfEveryFrameworkChoiceCompile) {
  const char* riding = "void main() { fragColor = texture(inputTexture, i_uv); }\n";
  const char* ownMotion =
      "// reads bodyVel itself\nvoid main() { fragColor = vec4(bodyVelP(fxUV0 "
      "/ maxUV), 0.0, 1.0); }\n";
  const VariantCase cases[] = {
      {"generic_inertia_3d_motion", {}, riding, true, false},
      {"no_3d", {"Amount"}, riding, false, false},
      {"own_motion_sens", {"Motion_Sens"}, riding, true, false},
      {"own_motion_sens_no_3d_own_inertia", {"Motion_Sens"}, ownMotion, false, true},
  };
  for (const VariantCase& c : cases) {
    ProbeHost host(c.body, c.ownParams, c.makes3D, c.ridesInertiaItself);
    ffglex::FFGLShader program;
    EXPECT_TRUE(
        program.Compile(host.VertexShader(), host.CreateFragmentShader(host.GetFragmentShader())))
        << c.name;
    program.FreeGLResources();
  }
}

TEST_F(ShaderLibraryTest, PreAndStateProgramsClampTheirResults) {
  // fxPre and fxState get the 0..1 image coordinate even when the picture fills only part
  // of its texture; the entry points clamp to -65000..65000 and 0..65000.
  const std::string body =
      "#ifdef FX_PRE\nvec4 fxPre(vec2 p) { return vec4(p, 1e6, -1e6); }\n#endif\n"
      "#ifdef FX_STATE\nvec4 fxState(vec2 p) { return vec4(p, 1e6, -1e6); }\n#endif\n"
      "void main() { fragColor = vec4(1.0); }\n";
  struct SideCase {
    const char* name;
    std::string text;
    float low;
  };
  ProbeHost host;
  const SideCase cases[] = {{"pre", fx::AssemblePreProgram(body), -65000.0f},
                            {"state", fx::AssembleStateProgram(body), 0.0f}};
  for (const SideCase& c : cases) {
    ffglex::FFGLShader program;
    ASSERT_TRUE(program.Compile(host.VertexShader(), host.CreateFragmentShader(c.text))) << c.name;
    const int width = 8, height = 4;
    const std::vector<float> out = DrawFloat(program, width, height, {}, {}, 0.5f, 0.25f);
    program.FreeGLResources();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const float* got = &out[(static_cast<size_t>(y) * width + x) * 4];
        EXPECT_NEAR(got[0], (static_cast<float>(x) + 0.5f) / width, 1e-5f) << c.name;
        EXPECT_NEAR(got[1], (static_cast<float>(y) + 0.5f) / height, 1e-5f) << c.name;
        EXPECT_EQ(got[2], 65000.0f) << c.name;
        EXPECT_EQ(got[3], c.low) << c.name;
      }
    }
  }
}

}  // namespace
