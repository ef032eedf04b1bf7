// Creation, clearing and release of render targets.
#include "kit/FFGLRenderTarget.h"

#include <utility>

#include "kit/FFGLScoped.h"

namespace ffglex {

// Builds a framebuffer with its colour textures, clears it and frees it. Create needs a record
// without a framebuffer, and Release makes a used one ready for Create again; all three need the
// context current. Moves go through Swap, so neither record's GL objects are lost.
RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  Swap(other);
  return *this;
}

void RenderTarget::Swap(RenderTarget& other) noexcept {
  if (this == &other) return;
  std::swap(desc, other.desc);
  fbo = std::move(other.fbo);  // the owners swap
  // All slots are exchanged, not just those in use, because the two records may have different
  // attachment counts.
  for (int k = 0; k < RenderTargetDesc::kMaxAttachments; ++k)
    textures[k] = std::move(other.textures[k]);
}

bool RenderTarget::Create(const RenderTargetDesc& description) {
  if (fbo) return false;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const RenderTargetDesc& d = description;
  if (d.width < 1 || d.height < 1 || d.width > maxSize || d.height > maxSize) return false;
  if (d.attachments < 1 || d.attachments > RenderTargetDesc::kMaxAttachments) return false;

  const GLenum type = d.format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  // The layout of the (absent) pixel data: OpenGL ES accepts a one-channel format only with
  // one-channel data.
  const GLenum layout = d.format == GL_R16F || d.format == GL_R32F ? GL_RED : GL_RGBA;
  const GLint filter = static_cast<GLint>(d.filter);
  const GLint wrap = static_cast<GLint>(d.wrap);
  for (int k = 0; k < d.attachments; ++k) {
    if (!textures[k].Create()) {
      Release();
      return false;
    }
    Scoped2DTextureBinding bind(textures[k].Get());
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(d.format), d.width, d.height, 0, layout, type,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }
  if (!fbo.Create()) {
    Release();
    return false;
  }
  GLenum status;
  {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.Get());
    GLenum drawBuffers[RenderTargetDesc::kMaxAttachments];
    for (int k = 0; k < d.attachments; ++k) {
      drawBuffers[k] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k);
      glFramebufferTexture2D(GL_FRAMEBUFFER, drawBuffers[k], GL_TEXTURE_2D, textures[k].Get(), 0);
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
  fbo.Release();
  for (GLTexture& texture : textures) texture.Release();
  // Width and Height report 0 again after a release.
  desc = RenderTargetDesc{};
}

void RenderTarget::Clear() const {
  if (!fbo) return;
  // Cleared per draw buffer, so the clear colour (which hosts do not set again) is untouched.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.Get());
  const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Draw buffer k is attachment k, as Create set it. With one attachment, GL's default for a new
  // framebuffer object is already attachment 0.
  for (GLint k = 0; k < desc.attachments; ++k) glClearBufferfv(GL_COLOR, k, transparent);
}

}  // namespace ffglex
