// The full-screen quad every pass draws: six vertices, two triangles, position at attribute
// 0 covering clip space and texture coordinate at attribute 1 running 0..1.
#pragma once

#include "kit/GLObject.h"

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
  bool IsReady() const { return static_cast<bool>(vao); }

 private:
  GLVertexArray vao;
  GLBuffer vbo;
};

}  // namespace ffglex
