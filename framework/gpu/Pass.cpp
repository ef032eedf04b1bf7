// The binding dance shared by every pass.
#include "framework/Pass.h"

#include "kit/FFGLScoped.h"

namespace fx {

BoundSamplers::BoundSamplers(ffglex::FFGLShader& program,
                             std::initializer_list<PassSampler> samplers) {
  for (const PassSampler& sampler : samplers) {
    if (count == kMaxUnits) break;
    if (sampler.texture == 0) continue;  // a field this frame does not have stays unbound
    glActiveTexture(GL_TEXTURE0 + sampler.unit);
    glBindTexture(GL_TEXTURE_2D, sampler.texture);
    program.Set(sampler.name, static_cast<int>(sampler.unit));
    units[count++] = sampler.unit;
  }
  glActiveTexture(GL_TEXTURE0);
}

BoundSamplers::~BoundSamplers() {
  for (int k = 0; k < count; ++k) {
    glActiveTexture(GL_TEXTURE0 + units[k]);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

void SetUniforms(ffglex::FFGLShader& program, std::initializer_list<PassUniform> uniforms) {
  for (const PassUniform& u : uniforms) {
    switch (u.kind) {
      case PassUniform::Kind::Float:
        program.Set(u.name, u.v[0]);
        break;
      case PassUniform::Kind::Vec2:
        program.Set(u.name, u.v[0], u.v[1]);
        break;
      case PassUniform::Kind::Int:
        program.Set(u.name, u.i);
        break;
    }
  }
}

void DrawPass(ffglex::FFGLShader& program, const ffglex::RenderTarget& target,
              const ffglex::FFGLScreenQuad& quad, std::initializer_list<PassSampler> samplers,
              std::initializer_list<PassUniform> uniforms) {
  ffglex::ScopedFBOBinding bindTarget(target.Framebuffer());
  glViewport(0, 0, target.Width(), target.Height());
  ffglex::ScopedShaderBinding bindProgram(program.GetGLID());
  BoundSamplers bound(program, samplers);
  SetUniforms(program, uniforms);
  quad.Draw();
}

}  // namespace fx
