// Render-target helper: one 2D colour texture attached to its own framebuffer, no depth or
// stencil, linear filtering and clamp-to-edge. The record owns its GL objects; it is moved,
// never copied, and released explicitly with the context current.
#pragma once

#include "kit/GL.h"

namespace ffglex {

class RenderTarget {
 public:
  RenderTarget() = default;
  ~RenderTarget() = default;  // CPU memory only; GL objects go in Release
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  RenderTarget(RenderTarget&& other) noexcept { *this = static_cast<RenderTarget&&>(other); }
  RenderTarget& operator=(RenderTarget&& other) noexcept;

  // Fails when the record still holds a framebuffer (release first), for sizes the context
  // cannot hold, and when the framebuffer is incomplete (everything is released then).
  bool Create(int width, int height, GLenum internalFormat);
  void Release();
  // Clears to transparent black with the viewport set to the target's size; the caller's
  // viewport and clear colour are put back.
  void Clear() const;

  bool Exists() const { return fbo != 0; }
  int Width() const { return width; }
  int Height() const { return height; }
  GLenum Format() const { return format; }
  GLuint Framebuffer() const { return fbo; }
  GLuint Texture() const { return texture; }

 private:
  int width = 0;
  int height = 0;
  GLenum format = 0;
  GLuint fbo = 0;
  GLuint texture = 0;
};

static_assert(noexcept(RenderTarget(RenderTarget())), "render targets must move without throwing");

}  // namespace ffglex
