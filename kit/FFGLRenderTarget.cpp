// Creation, clearing and release of render targets.
#include "kit/FFGLRenderTarget.h"

#include "kit/FFGLScoped.h"

namespace ffglex {

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    desc = other.desc;
    fbo = other.fbo;
    for (int k = 0; k < RenderTargetDesc::kMaxAttachments; ++k) {
      textures[k] = other.textures[k];
      other.textures[k] = 0;
    }
    other.desc = RenderTargetDesc{};
    other.fbo = 0;
  }
  return *this;
}

bool RenderTarget::Create(const RenderTargetDesc& description) {
  if (fbo != 0) return false;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const RenderTargetDesc& d = description;
  if (d.width < 1 || d.height < 1 || d.width > maxSize || d.height > maxSize) return false;
  if (d.attachments < 1 || d.attachments > RenderTargetDesc::kMaxAttachments) return false;

  const GLenum type = d.format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  const GLint filter = static_cast<GLint>(d.filter);
  const GLint wrap = static_cast<GLint>(d.wrap);
  glGenTextures(d.attachments, textures);
  for (int k = 0; k < d.attachments; ++k) {
    Scoped2DTextureBinding bind(textures[k]);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(d.format), d.width, d.height, 0, GL_RGBA,
                 type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }
  glGenFramebuffers(1, &fbo);
  GLenum status;
  {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum drawBuffers[RenderTargetDesc::kMaxAttachments];
    for (int k = 0; k < d.attachments; ++k) {
      drawBuffers[k] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k);
      glFramebufferTexture2D(GL_FRAMEBUFFER, drawBuffers[k], GL_TEXTURE_2D, textures[k], 0);
    }
    // Draw buffers belong to the framebuffer: set once here, every pass into it writes all.
    if (d.attachments > 1) glDrawBuffers(d.attachments, drawBuffers);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  desc = d;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Release();
    return false;
  }
  return true;
}

void RenderTarget::Release() {
  if (fbo) glDeleteFramebuffers(1, &fbo);
  for (GLuint& texture : textures) {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
  }
  fbo = 0;
  desc = RenderTargetDesc{};
}

void RenderTarget::Clear() const {
  if (!fbo) return;
  // Cleared per draw buffer, so the clear colour (which hosts do not set again) is untouched.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (GLint k = 0; k < desc.attachments; ++k) glClearBufferfv(GL_COLOR, k, transparent);
}

}  // namespace ffglex
