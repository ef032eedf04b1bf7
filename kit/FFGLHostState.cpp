// The one hand-back of the host's state per call.
#include "kit/FFGLHostState.h"

namespace ffglex {

HostStateGuard::HostStateGuard(GLuint hostFramebuffer)
    : drawFramebuffer(hostFramebuffer), readFramebuffer(hostFramebuffer) {
  glGetIntegerv(GL_VIEWPORT, viewport);
}

// Guards can nest: when InitGL fails, the guard in DeInitGL puts back whatever was bound at that
// point, then InitGL's own guard restores the host's state.
HostStateGuard::HostStateGuard(ReadCurrent) {
  GLint draw = 0;
  GLint read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_VIEWPORT, viewport);
  // glGetIntegerv writes signed integers, hence the GLint locals.
  drawFramebuffer = static_cast<GLuint>(draw);
  readFramebuffer = static_cast<GLuint>(read);
}

HostStateGuard::~HostStateGuard() {
  // Two binds, because GL_FRAMEBUFFER would force one name on both targets and lose a differing
  // read binding.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  UseProgram(0);
  glBindVertexArray(0);
  glActiveTexture(GL_TEXTURE0);
  // The non-indexed calls set every draw buffer.
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
}

}  // namespace ffglex
