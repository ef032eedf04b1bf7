// One GPU pass described as data: program, destination, samplers on numbered units and
// uniforms by name. A pass binds its target, viewport and program and leaves them bound: the
// host call's guard (kit/FFGLHostState.h) hands the host's framebuffer, viewport and program
// 0 back once, at the end of the call. Samplers are unbound after each pass, so no target is
// ever left bound on a unit while a later pass draws into it.
#pragma once

#include <initializer_list>

#include "kit/FFGLRenderTarget.h"
#include "kit/FFGLScreenQuad.h"
#include "kit/FFGLShader.h"

namespace fx {

// Where a frame's picture goes: the framebuffer the host handed over and its viewport.
struct HostOutput {
  GLuint framebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};  // x, y, width, height
  // Binds the framebuffer for drawing and reading and sets the viewport.
  void Bind() const;
};

struct PassSampler {
  const char* name;
  GLuint unit;
  GLuint texture;  // 0: not bound this frame
};

// A uniform value by name: float or int, one to four components.
struct PassUniform {
  enum class Kind { Float, Int };
  PassUniform(const char* uniformName, float x) : PassUniform(uniformName, 1, Floats{x, 0, 0, 0}) {}
  PassUniform(const char* uniformName, float x, float y)
      : PassUniform(uniformName, 2, Floats{x, y, 0, 0}) {}
  PassUniform(const char* uniformName, float x, float y, float z)
      : PassUniform(uniformName, 3, Floats{x, y, z, 0}) {}
  PassUniform(const char* uniformName, float x, float y, float z, float w)
      : PassUniform(uniformName, 4, Floats{x, y, z, w}) {}
  PassUniform(const char* uniformName, int x) : PassUniform(uniformName, 1, Ints{x, 0, 0, 0}) {}
  PassUniform(const char* uniformName, int x, int y)
      : PassUniform(uniformName, 2, Ints{x, y, 0, 0}) {}
  PassUniform(const char* uniformName, int x, int y, int z)
      : PassUniform(uniformName, 3, Ints{x, y, z, 0}) {}
  PassUniform(const char* uniformName, int x, int y, int z, int w)
      : PassUniform(uniformName, 4, Ints{x, y, z, w}) {}

  const char* name;
  Kind kind;
  int components;
  float f[4] = {};
  int i[4] = {};

 private:
  struct Floats {
    float v[4];
  };
  struct Ints {
    int v[4];
  };
  PassUniform(const char* uniformName, int count, Floats values)
      : name(uniformName),
        kind(Kind::Float),
        components(count),
        f{values.v[0], values.v[1], values.v[2], values.v[3]} {}
  PassUniform(const char* uniformName, int count, Ints values)
      : name(uniformName),
        kind(Kind::Int),
        components(count),
        i{values.v[0], values.v[1], values.v[2], values.v[3]} {}
};

// Binds samplers on their units for the lifetime of the object and unbinds them after.
class BoundSamplers {
 public:
  BoundSamplers(ffglex::FFGLShader& program, const PassSampler* begin, const PassSampler* end);
  BoundSamplers(ffglex::FFGLShader& program, std::initializer_list<PassSampler> samplers)
      : BoundSamplers(program, samplers.begin(), samplers.end()) {}
  ~BoundSamplers();
  BoundSamplers(const BoundSamplers&) = delete;
  BoundSamplers& operator=(const BoundSamplers&) = delete;

  static constexpr int kMaxUnits = 16;

 private:
  GLuint units[kMaxUnits] = {};
  int count = 0;
};

void SetUniform(ffglex::FFGLShader& program, const PassUniform& uniform);
void SetUniforms(ffglex::FFGLShader& program, std::initializer_list<PassUniform> uniforms);

// Draws the quad with `program` into `target` (every colour attachment; viewport = the
// target's size). The target and the program stay bound.
void DrawPass(ffglex::FFGLShader& program, const ffglex::RenderTarget& target,
              const ffglex::FFGLScreenQuad& quad, std::initializer_list<PassSampler> samplers,
              std::initializer_list<PassUniform> uniforms);
// The same with samplers gathered at run time.
void DrawPass(ffglex::FFGLShader& program, const ffglex::RenderTarget& target,
              const ffglex::FFGLScreenQuad& quad, const PassSampler* samplersBegin,
              const PassSampler* samplersEnd, std::initializer_list<PassUniform> uniforms);

}  // namespace fx
