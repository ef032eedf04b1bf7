// The bindings shared by every pass.
#include "framework/gpu/Pass.h"

namespace fx {

void HostOutput::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

BoundSamplers::BoundSamplers(ffglex::FFGLShader& program, const PassSampler* begin,
                             const PassSampler* end) {
  for (const PassSampler* sampler = begin; sampler != end; ++sampler) {
    // The sampler uniform is not set either, so it keeps the unit it was given earlier.
    if (sampler->texture == 0) continue;  // a field this frame does not have stays unbound
    // Keeps units[] within its 16 entries. This ends the whole list, so samplers after a unit of
    // 16 or more are not bound either.
    if (count == kMaxUnits || sampler->unit >= kMaxUnits) break;
    glActiveTexture(GL_TEXTURE0 + sampler->unit);
    glBindTexture(GL_TEXTURE_2D, sampler->texture);
    program.Set(sampler->name, static_cast<int>(sampler->unit));
    units[count++] = sampler->unit;
  }
  glActiveTexture(GL_TEXTURE0);
}

// Unbinds just the units recorded by the constructor, leaving them at texture 0 rather than at
// what they held before, and makes unit 0 active again.
BoundSamplers::~BoundSamplers() {
  for (int k = 0; k < count; ++k) {
    glActiveTexture(GL_TEXTURE0 + units[k]);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

void SetUniform(ffglex::FFGLShader& program, const PassUniform& u) {
  const float* f = u.f;
  const int* i = u.i;
  // GL sets float and int uniforms through separate calls, so the kind has to pick the overload.
  // The constructors give one to four components, which leaves four for the default case.
  if (u.kind == PassUniform::Kind::Float) {
    switch (u.components) {
      case 1:
        program.Set(u.name, f[0]);
        break;
      case 2:
        program.Set(u.name, f[0], f[1]);
        break;
      case 3:
        program.Set(u.name, f[0], f[1], f[2]);
        break;
      default:
        program.Set(u.name, f[0], f[1], f[2], f[3]);
        break;
    }
  } else {
    switch (u.components) {
      case 1:
        program.Set(u.name, i[0]);
        break;
      case 2:
        program.Set(u.name, i[0], i[1]);
        break;
      case 3:
        program.Set(u.name, i[0], i[1], i[2]);
        break;
      default:
        program.Set(u.name, i[0], i[1], i[2], i[3]);
        break;
    }
  }
}

void SetUniforms(ffglex::FFGLShader& program, std::initializer_list<PassUniform> uniforms) {
  for (const PassUniform& u : uniforms) SetUniform(program, u);
}

void DrawPass(ffglex::FFGLShader& program, const ffglex::RenderTarget& target,
              const ffglex::FFGLScreenQuad& quad, std::initializer_list<PassSampler> samplers,
              std::initializer_list<PassUniform> uniforms) {
  DrawPass(program, target, quad, samplers.begin(), samplers.end(), uniforms);
}

void DrawPass(ffglex::FFGLShader& program, const ffglex::RenderTarget& target,
              const ffglex::FFGLScreenQuad& quad, const PassSampler* samplersBegin,
              const PassSampler* samplersEnd, std::initializer_list<PassUniform> uniforms) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
  glViewport(0, 0, target.Width(), target.Height());
  // The program must be in use before the samplers and uniforms are set, because glUniform writes
  // to the current program.
  ffglex::UseProgram(program.GetGLID());
  // A named object, so the textures stay bound through the draw and are unbound when the function
  // returns.
  BoundSamplers bound(program, samplersBegin, samplersEnd);
  SetUniforms(program, uniforms);
  quad.Draw();
}

}  // namespace fx
