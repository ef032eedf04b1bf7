/*
 * Copies a texture into a framebuffer with one textured triangle. Create builds the program and
 * vertex array and must succeed before Draw; Destroy releases both, so all three need the same GL
 * context current.
 */
#include "tools/check/PassThroughDraw.h"

namespace tessera::hostkit {
namespace {

// One triangle covers the whole viewport without a vertex buffer: vertices 0, 1 and 2 get uv
// (0,0), (2,0) and (0,2), hence positions (-1,-1), (3,-1) and (-1,3). The visible part has uv from
// 0 to 1.
const char* const kVertexShader = R"(#version 410 core
out vec2 uv;
void main() {
  uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 410 core
uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main() {
  colour = texture(picture, uv);
}
)";

GLuint Compile(GLenum type, const char* source, std::string& error) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  char log[512] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  error = std::string("pass-through shader: ") + log;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

bool PassThroughDraw::Create(std::string& error) {
  const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader, error);
  const GLuint fragment = vertex != 0 ? Compile(GL_FRAGMENT_SHADER, kFragmentShader, error) : 0;
  if (fragment != 0) {
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      error = "pass-through program does not link";
      glDeleteProgram(program);
      program = 0;
    }
  }
  // GL ignores the name 0, and a shader still attached lives on until its program is deleted.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  if (program == 0) return false;
  // It holds no attributes, but a core profile refuses to draw without a bound vertex array.
  glGenVertexArrays(1, &vertexArray);
  return true;
}

void PassThroughDraw::Destroy() {
  glDeleteProgram(program);
  glDeleteVertexArrays(1, &vertexArray);
  program = vertexArray = 0;
}

void PassThroughDraw::Draw(GLuint texture, GLuint fbo, int width, int height) const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, width, height);
  glUseProgram(program);
  // The sampler uniform is never set, so it keeps its initial value 0 and reads this unit.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

}  // namespace tessera::hostkit
