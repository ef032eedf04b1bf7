// Scoped GL bindings: each binds on construction and puts back what the host expects on
// destruction, so no pass leaves state behind for the next pass or for the host.
#pragma once

#include "kit/GL.h"

namespace ffglex {

// Binds a framebuffer for drawing and reading; restores the previous draw and read bindings.
class ScopedFBOBinding {
 public:
  explicit ScopedFBOBinding(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  }
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
  GLint previousDraw = 0;
  GLint previousRead = 0;
};

// Makes a program current; program 0 is current afterwards.
class ScopedShaderBinding {
 public:
  explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
  ~ScopedShaderBinding() { glUseProgram(0); }
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Selects a texture unit; unit 0 is active afterwards.
class ScopedSamplerActivation {
 public:
  explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
  ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
  ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

// Binds a 2D texture on the active unit; nothing is bound there afterwards.
class Scoped2DTextureBinding {
 public:
  explicit Scoped2DTextureBinding(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }
  ~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, 0); }
  Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
  Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

// Keeps the viewport of construction time and puts it back on destruction.
class ScopedViewport {
 public:
  ScopedViewport() { glGetIntegerv(GL_VIEWPORT, saved); }
  ~ScopedViewport() { glViewport(saved[0], saved[1], saved[2], saved[3]); }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;
  const GLint* Saved() const { return saved; }

 private:
  GLint saved[4] = {0, 0, 0, 0};
};

// Keeps the blending of the first `buffers` draw buffers (enable, equations and factors, per
// buffer) and puts it back on destruction, for passes that blend into their own targets.
class ScopedBlendState {
 public:
  static constexpr int kMaxBuffers = 4;
  explicit ScopedBlendState(int buffers) : count(buffers < kMaxBuffers ? buffers : kMaxBuffers) {
    for (GLuint k = 0; k < static_cast<GLuint>(count); ++k) {
      Buffer& b = saved[k];
      b.enabled = glIsEnabledi(GL_BLEND, k);
      glGetIntegeri_v(GL_BLEND_EQUATION_RGB, k, &b.equationRGB);
      glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, k, &b.equationAlpha);
      glGetIntegeri_v(GL_BLEND_SRC_RGB, k, &b.srcRGB);
      glGetIntegeri_v(GL_BLEND_DST_RGB, k, &b.dstRGB);
      glGetIntegeri_v(GL_BLEND_SRC_ALPHA, k, &b.srcAlpha);
      glGetIntegeri_v(GL_BLEND_DST_ALPHA, k, &b.dstAlpha);
    }
  }
  ~ScopedBlendState() {
    for (GLuint k = 0; k < static_cast<GLuint>(count); ++k) {
      const Buffer& b = saved[k];
      if (b.enabled)
        glEnablei(GL_BLEND, k);
      else
        glDisablei(GL_BLEND, k);
      glBlendEquationSeparatei(k, static_cast<GLenum>(b.equationRGB),
                               static_cast<GLenum>(b.equationAlpha));
      glBlendFuncSeparatei(k, static_cast<GLenum>(b.srcRGB), static_cast<GLenum>(b.dstRGB),
                           static_cast<GLenum>(b.srcAlpha), static_cast<GLenum>(b.dstAlpha));
    }
  }
  ScopedBlendState(const ScopedBlendState&) = delete;
  ScopedBlendState& operator=(const ScopedBlendState&) = delete;

 private:
  struct Buffer {
    GLboolean enabled = GL_FALSE;
    GLint equationRGB = GL_FUNC_ADD;
    GLint equationAlpha = GL_FUNC_ADD;
    GLint srcRGB = GL_ONE;
    GLint dstRGB = GL_ZERO;
    GLint srcAlpha = GL_ONE;
    GLint dstAlpha = GL_ZERO;
  };
  Buffer saved[kMaxBuffers];
  int count;
};

// Keeps the clear colour of construction time and puts it back on destruction: hosts clear
// their own targets without setting it again.
class ScopedClearColor {
 public:
  ScopedClearColor() { glGetFloatv(GL_COLOR_CLEAR_VALUE, saved); }
  ~ScopedClearColor() { glClearColor(saved[0], saved[1], saved[2], saved[3]); }
  ScopedClearColor(const ScopedClearColor&) = delete;
  ScopedClearColor& operator=(const ScopedClearColor&) = delete;

 private:
  GLfloat saved[4] = {0, 0, 0, 0};
};

}  // namespace ffglex
