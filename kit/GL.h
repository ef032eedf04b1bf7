// One place that pulls in the OpenGL declarations, so every file sees the same loader, and the
// one place that says what the GL of this build lacks:
//   TESSERA_GLSL_VERSION        the first line of every shader written in C++ text
//   TESSERA_GL_GEOMETRY_SHADERS whether geometry shaders can be compiled at all
// The browser build (WebGL2) takes its declarations and the stand-ins for what WebGL2 lacks
// from kit/GLWeb.h.
#pragma once

#if defined(__EMSCRIPTEN__)
#include "kit/GLWeb.h"
#else
#include <GL/glew.h>
#define TESSERA_GLSL_VERSION "#version 410 core\n"
#define TESSERA_GL_GEOMETRY_SHADERS 1
#endif

namespace ffglex {

// Binds a program for drawing (0: none). The plugin binds every program through here, never
// with glUseProgram itself: the browser build keeps its record of the bound program by it,
// which its glProgramUniform* stand-ins rely on (kit/GLWeb.h, where a direct glUseProgram does
// not compile).
inline void UseProgram(GLuint program) {
#if defined(__EMSCRIPTEN__)
  web::UseProgram(program);
#else
  glUseProgram(program);
#endif
}

}  // namespace ffglex
