// One GPU pass described as data: program, destination, samplers on numbered units and
// uniforms by name. DrawPass does the binding dance so that every pass leaves the state as
// it found it: previous framebuffers, program 0, nothing bound, texture unit 0.
#pragma once

#include <initializer_list>

#include "kit/FFGLRenderTarget.h"
#include "kit/FFGLScreenQuad.h"
#include "kit/FFGLShader.h"

namespace fx {

struct PassSampler {
  const char* name;
  GLuint unit;
  GLuint texture;
};

struct PassUniform {
  enum class Kind { Float, Vec2, Int };
  PassUniform(const char* uniformName, float x) : name(uniformName), kind(Kind::Float), v{x, 0} {}
  PassUniform(const char* uniformName, float x, float y)
      : name(uniformName), kind(Kind::Vec2), v{x, y} {}
  PassUniform(const char* uniformName, int value)
      : name(uniformName), kind(Kind::Int), v{0, 0}, i(value) {}

  const char* name;
  Kind kind;
  float v[2];
  int i = 0;
};

// Binds samplers on their units for the lifetime of the object and unbinds them after.
class BoundSamplers {
 public:
  BoundSamplers(ffglex::FFGLShader& program, std::initializer_list<PassSampler> samplers);
  ~BoundSamplers();
  BoundSamplers(const BoundSamplers&) = delete;
  BoundSamplers& operator=(const BoundSamplers&) = delete;

 private:
  static constexpr int kMaxUnits = 16;
  GLuint units[kMaxUnits] = {};
  int count = 0;
};

void SetUniforms(ffglex::FFGLShader& program, std::initializer_list<PassUniform> uniforms);

// Draws the quad with `program` into `target` (viewport = the target's size).
void DrawPass(ffglex::FFGLShader& program, const ffglex::RenderTarget& target,
              const ffglex::FFGLScreenQuad& quad, std::initializer_list<PassSampler> samplers,
              std::initializer_list<PassUniform> uniforms);

}  // namespace fx
