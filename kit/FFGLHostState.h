// The GL state of one host call. A host hands its context over in the default state, with its
// framebuffer bound for drawing and reading and its viewport set, and expects the same back
// when the call returns. Inside a call, passes bind what they need and put nothing back; this
// guard hands the state back once, when the call ends.
#pragma once

#include "kit/FFGL.h"
#include "kit/GL.h"

namespace ffglex {

class HostStateGuard {
 public:
  // A frame: the host named its framebuffer (HostFBO), bound for drawing and reading. The
  // viewport is the one state read back from GL: hosts that hand over a framebuffer of a new
  // size without a resize call set its viewport, and the frame works at that size.
  explicit HostStateGuard(GLuint hostFramebuffer);
  // A call without a frame record (instantiate, de-instantiate, a test's own drawing): the
  // framebuffer bindings and the viewport are read once, at construction.
  struct ReadCurrent {};
  explicit HostStateGuard(ReadCurrent);
  // Binds the host's framebuffer for drawing and reading, sets its viewport, and puts back
  // the default state of everything a pass may change: program 0, vertex array 0, texture
  // unit 0 active, blending off on every draw buffer with the default equation and factors.
  ~HostStateGuard();
  HostStateGuard(const HostStateGuard&) = delete;
  HostStateGuard& operator=(const HostStateGuard&) = delete;

  // The host's viewport as x, y, width, height.
  const GLint* Viewport() const { return viewport; }

 private:
  GLuint drawFramebuffer = 0;
  GLuint readFramebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
};

}  // namespace ffglex
