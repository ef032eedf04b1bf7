// Render-target helper: 2D colour textures attached to their own framebuffer, no depth or
// stencil, made from a small description (size, format, filter, wrap, number of colour
// attachments). The record owns its GL objects; it is moved, never copied, and released
// explicitly with the context current. A move swaps two records, so moving into a record that
// still holds a framebuffer leaves that framebuffer with the other record, to be released.
#pragma once

#include "kit/GLObject.h"

namespace ffglex {

struct RenderTargetDesc {
  static constexpr int kMaxAttachments = 4;

  int width = 0;
  int height = 0;
  GLenum format = GL_RGBA8;   // RGBA8 is stored as bytes, the float formats as floats
  GLenum filter = GL_LINEAR;  // GL_NEAREST for state read by exact fetch
  GLenum wrap = GL_CLAMP_TO_EDGE;
  int attachments = 1;  // colour attachments 0..n-1, all drawn by one pass
};

class RenderTarget {
 public:
  RenderTarget() = default;
  ~RenderTarget() = default;  // CPU memory only; GL objects go in Release
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  RenderTarget(RenderTarget&& other) noexcept { *this = static_cast<RenderTarget&&>(other); }
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  void Swap(RenderTarget& other) noexcept;

  // Fails when the record still holds a framebuffer (release first), for sizes the context
  // cannot hold, for attachment counts outside 1..kMaxAttachments, and when the framebuffer
  // is incomplete (everything is released then). Leaves the new framebuffer bound; the host
  // call's guard binds the host's back.
  bool Create(const RenderTargetDesc& description);
  // One linear-filtered, clamp-to-edge colour texture.
  bool Create(int width, int height, GLenum internalFormat) {
    return Create(RenderTargetDesc{width, height, internalFormat});
  }
  void Release();
  // Clears every attachment to transparent black. The target stays bound for drawing and
  // reading; the clear colour is not changed.
  void Clear() const;

  bool Exists() const { return static_cast<bool>(fbo); }
  int Width() const { return desc.width; }
  int Height() const { return desc.height; }
  GLenum Format() const { return desc.format; }
  const RenderTargetDesc& Description() const { return desc; }
  GLuint Framebuffer() const { return fbo.Get(); }
  // The texture of colour attachment k (0 when there is none).
  GLuint Texture(int k = 0) const {
    return k >= 0 && k < RenderTargetDesc::kMaxAttachments ? textures[k].Get() : 0;
  }

 private:
  RenderTargetDesc desc;
  GLFramebuffer fbo;
  GLTexture textures[RenderTargetDesc::kMaxAttachments];
};

static_assert(noexcept(RenderTarget(RenderTarget())), "render targets must move without throwing");

}  // namespace ffglex
