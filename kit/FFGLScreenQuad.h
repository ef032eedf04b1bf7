// The full-screen quad every pass draws: six vertices, two triangles, position at attribute
// 0 covering clip space and texture coordinate at attribute 1 running 0..1.
#pragma once

#include "kit/GL.h"

namespace ffglex {

class FFGLScreenQuad {
 public:
  FFGLScreenQuad() = default;
  ~FFGLScreenQuad() = default;  // CPU memory only; GL objects go in Release
  FFGLScreenQuad(const FFGLScreenQuad&) = delete;
  FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

  bool Initialise();
  void Draw() const;
  void Release();
  bool IsReady() const { return vao != 0; }

 private:
  GLuint vao = 0;
  GLuint vbo = 0;
};

}  // namespace ffglex
