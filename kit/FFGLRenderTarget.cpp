// Creation, clearing and release of render targets.
#include "kit/FFGLRenderTarget.h"

#include "kit/FFGLScoped.h"

namespace ffglex {

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    width = other.width;
    height = other.height;
    format = other.format;
    fbo = other.fbo;
    texture = other.texture;
    other.width = other.height = 0;
    other.format = 0;
    other.fbo = other.texture = 0;
  }
  return *this;
}

bool RenderTarget::Create(int targetWidth, int targetHeight, GLenum internalFormat) {
  if (fbo != 0) return false;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (targetWidth < 1 || targetHeight < 1 || targetWidth > maxSize || targetHeight > maxSize)
    return false;

  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  glGenTextures(1, &texture);
  {
    Scoped2DTextureBinding bind(texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), targetWidth, targetHeight, 0,
                 GL_RGBA, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glGenFramebuffers(1, &fbo);
  GLenum status;
  {
    ScopedFBOBinding bind(fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  width = targetWidth;
  height = targetHeight;
  format = internalFormat;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Release();
    return false;
  }
  return true;
}

void RenderTarget::Release() {
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (texture) glDeleteTextures(1, &texture);
  fbo = texture = 0;
  width = height = 0;
  format = 0;
}

void RenderTarget::Clear() const {
  if (!fbo) return;
  ScopedViewport keepViewport;
  ScopedClearColor keepClearColor;
  ScopedFBOBinding bind(fbo);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace ffglex
