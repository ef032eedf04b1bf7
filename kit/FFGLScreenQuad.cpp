// Vertex array and buffer of the full-screen quad.
#include "kit/FFGLScreenQuad.h"

#include <cstdint>

namespace ffglex {
namespace {
// x, y, u, v per vertex; uv (0, 0) at the bottom-left.
constexpr GLfloat kVertices[] = {
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f,  1.0f, 1.0f, 1.0f,
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f,  1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f,
};
// Four floats of 4 bytes each, so one vertex takes 16 bytes and its texture coordinate starts at
// byte 8.
constexpr GLsizei kStride = 4 * sizeof(GLfloat);
}  // namespace

bool FFGLScreenQuad::Initialise() {
  // If either name cannot be made, Release drops whichever one was, so IsReady stays false and
  // Draw does nothing.
  if (!vao.Create() || !vbo.Create()) {
    Release();
    return false;
  }
  glBindVertexArray(vao.Get());
  glBindBuffer(GL_ARRAY_BUFFER, vbo.Get());
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // Records the buffer bound at this moment in the vertex array, which is why the buffer must
  // still be bound here and may be unbound once both attributes are set.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(std::uintptr_t{2 * sizeof(GLfloat)}));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

void FFGLScreenQuad::Draw() const {
  if (!vao) return;
  glBindVertexArray(vao.Get());
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

void FFGLScreenQuad::Release() {
  vbo.Release();
  vao.Release();
}

}  // namespace ffglex
