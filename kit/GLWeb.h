// WebGL2 (OpenGL ES 3.0 through emscripten) as the plugin's GL: the ES 3.0 declarations, and a
// stand-in for each desktop GL 4.1 call the plugin makes that WebGL2 does not have.
//   glProgramUniform*   binds the program, sets the uniform with glUniform*, binds the previous
//                       program again; the bound program is this build's own record, kept by
//                       ffglex::UseProgram (kit/GL.h), through which every bind goes; glUseProgram
//                       itself is poisoned after its one use here (no GL query per uniform)
//   glEnablei, glBlendFunci, glBlendEquationi, glBlendEquationSeparatei
//                       per-buffer blending through OES_draw_buffers_indexed (kit/GLWeb.cpp);
//                       without that extension only buffer 0's calls are applied, to every
//                       buffer
//   glQueryCounter, glGetQueryObjectui64v
//                       no GPU timer in the page: the counter records nothing and every
//                       result reads 0 (the web platform also never switches on the pass
//                       timer or the performance log, which are the only users)
// Geometry shaders do not exist in ES 3.0: TESSERA_GL_GEOMETRY_SHADERS is 0 and the kit refuses
// a program that has one.
#pragma once

#include <GLES3/gl3.h>

#define TESSERA_GLSL_VERSION \
  "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
#define TESSERA_GL_GEOMETRY_SHADERS 0

#ifndef GL_GEOMETRY_SHADER
#define GL_GEOMETRY_SHADER 0x8DD9
#endif
#ifndef GL_TIME_ELAPSED
#define GL_TIME_ELAPSED 0x88BF
#endif
#ifndef GL_TIMESTAMP
#define GL_TIMESTAMP 0x8E28
#endif

namespace ffglex::web {

// The program bound now. The page has one context and all of its GL calls are this build's
// (the page's own script only uploads pictures), so the record of the last glUseProgram is
// what GL would answer, without asking it for every uniform.
GLuint& BoundProgram();

inline void UseProgram(GLuint program) {
  glUseProgram(program);
  BoundProgram() = program;
}

// Sets a uniform of `program` with `set(at, values...)` (a glUniform*), binding the program
// for it and the previous one again after.
template <typename Set, typename... Values>
inline void ProgramUniform(GLuint program, Set set, GLint at, Values... values) {
  const GLuint previous = BoundProgram();
  if (previous != program) UseProgram(program);
  set(at, values...);
  if (previous != program) UseProgram(previous);
}

// Per-buffer blending (kit/GLWeb.cpp). FindIndexedBlending looks the extension up for the
// current context, once at its start (the answer goes into the capability record); the other
// calls use what it found.
bool FindIndexedBlending();
void EnableIndexed(GLenum capability, GLuint buffer);
void DisableIndexed(GLenum capability, GLuint buffer);
void BlendFuncIndexed(GLuint buffer, GLenum source, GLenum destination);
void BlendEquationSeparateIndexed(GLuint buffer, GLenum rgb, GLenum alpha);

}  // namespace ffglex::web

inline void glProgramUniform1f(GLuint p, GLint at, GLfloat x) {
  ffglex::web::ProgramUniform(p, glUniform1f, at, x);
}
inline void glProgramUniform2f(GLuint p, GLint at, GLfloat x, GLfloat y) {
  ffglex::web::ProgramUniform(p, glUniform2f, at, x, y);
}
inline void glProgramUniform3f(GLuint p, GLint at, GLfloat x, GLfloat y, GLfloat z) {
  ffglex::web::ProgramUniform(p, glUniform3f, at, x, y, z);
}
inline void glProgramUniform4f(GLuint p, GLint at, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  ffglex::web::ProgramUniform(p, glUniform4f, at, x, y, z, w);
}
inline void glProgramUniform1i(GLuint p, GLint at, GLint x) {
  ffglex::web::ProgramUniform(p, glUniform1i, at, x);
}
inline void glProgramUniform2i(GLuint p, GLint at, GLint x, GLint y) {
  ffglex::web::ProgramUniform(p, glUniform2i, at, x, y);
}
inline void glProgramUniform3i(GLuint p, GLint at, GLint x, GLint y, GLint z) {
  ffglex::web::ProgramUniform(p, glUniform3i, at, x, y, z);
}
inline void glProgramUniform4i(GLuint p, GLint at, GLint x, GLint y, GLint z, GLint w) {
  ffglex::web::ProgramUniform(p, glUniform4i, at, x, y, z, w);
}

// The record above is right only while every bind goes through UseProgram (ffglex::UseProgram
// in kit/GL.h): a direct call from here on stops the build.
#pragma GCC poison glUseProgram

inline void glEnablei(GLenum capability, GLuint buffer) {
  ffglex::web::EnableIndexed(capability, buffer);
}
inline void glDisablei(GLenum capability, GLuint buffer) {
  ffglex::web::DisableIndexed(capability, buffer);
}
inline void glBlendFunci(GLuint buffer, GLenum source, GLenum destination) {
  ffglex::web::BlendFuncIndexed(buffer, source, destination);
}
inline void glBlendEquationSeparatei(GLuint buffer, GLenum rgb, GLenum alpha) {
  ffglex::web::BlendEquationSeparateIndexed(buffer, rgb, alpha);
}
inline void glBlendEquationi(GLuint buffer, GLenum mode) {
  ffglex::web::BlendEquationSeparateIndexed(buffer, mode, mode);
}

inline void glQueryCounter(GLuint, GLenum) {}
inline void glGetQueryObjectui64v(GLuint, GLenum, GLuint64* result) {
  if (result != nullptr) *result = 0;
}
