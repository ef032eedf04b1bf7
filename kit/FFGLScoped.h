// Scoped texture binding for uploads and set-up outside the passes: binds on construction and
// leaves nothing bound on the active unit on destruction. Passes bind their framebuffer,
// viewport and program without scopes; the host call's guard (FFGLHostState.h) hands the host's
// back once per call.
#pragma once

#include "kit/GL.h"

namespace ffglex {

// Binds a 2D texture on the active unit; nothing is bound there afterwards.
class Scoped2DTextureBinding {
 public:
  explicit Scoped2DTextureBinding(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }
  ~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, 0); }
  Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
  Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

}  // namespace ffglex
