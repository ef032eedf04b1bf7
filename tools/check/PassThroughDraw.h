// The least a GL effect can do with a frame: one triangle over the viewport that samples the
// input texture into the host's framebuffer. The cost check holds a plugin's frame against it.
#pragma once

#include <string>

#include "kit/GL.h"

namespace tessera::hostkit {

class PassThroughDraw {
 public:
  PassThroughDraw() = default;
  ~PassThroughDraw() = default;
  PassThroughDraw(const PassThroughDraw&) = delete;
  PassThroughDraw& operator=(const PassThroughDraw&) = delete;

  // Compiles the program on the current context; false with `error` set when it cannot.
  bool Create(std::string& error);
  void Destroy();
  // Draws `texture` over all of the framebuffer `fbo` (width x height), and leaves the state as
  // it found it but for the framebuffer binding, which stays `fbo`.
  void Draw(GLuint texture, GLuint fbo, int width, int height) const;

 private:
  GLuint program = 0;
  GLuint vertexArray = 0;
};

}  // namespace tessera::hostkit
